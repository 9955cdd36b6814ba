#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QThread>

class QTcpServer;
class QTcpSocket;

// Stands between the program and its engine on the loopback interface: every
// connection the program opens is passed on, byte for byte, to a connection of
// its own to the engine, and the API calls that go through are counted by
// method, each with the time it was made. It runs on a thread of its own, so that
// the program's calls never wait for the benchmark.
class EngineCallCounter : public QObject
{
    Q_OBJECT

public:
    struct Counts
    {
        QHash<QString, int> byMethod;
        QList<qint64> statusTimesMs; // when each statusDownloads call was made
        int connections = 0;         // connections the program opened
    };

    // Passes connections on to the engine at `enginePort`.
    explicit EngineCallCounter(quint16 enginePort);
    ~EngineCallCounter() override;

    // The port the program is to call; 0 when nothing listens.
    quint16 port() const { return m_port; }
    // What went through since the last take, which starts counting anew.
    Counts take();

private:
    void accept();
    void pass(QTcpSocket* from, QTcpSocket* to, QByteArray* carry);
    // Counts the calls whose request lines `bytes` holds; where the part to keep
    // for the next read begins.
    qsizetype count(const QByteArray& bytes);

    QThread m_thread;
    QTcpServer* m_server = nullptr; // lives on m_thread
    quint16 m_enginePort;
    quint16 m_port = 0;
    QElapsedTimer m_clock;
    QMutex m_mutex;
    Counts m_counts;
};
