#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QTcpSocket;

// The test host's file answer: `size` bytes at `rate` bytes per second (0: as fast
// as the connection takes them). Byte i of the body is i % 251, so that a test can
// check what arrived. Lives as long as its connection.
class TestFileStream : public QObject
{
    Q_OBJECT

public:
    TestFileStream(QTcpSocket* socket, qint64 size, qint64 rate);

    // Writes `head` (status line and headers), then the body piece by piece.
    void start(const QByteArray& head);

    static QByteArray body(qint64 offset, qint64 length);

private:
    void writeMore();

    QPointer<QTcpSocket> m_socket;
    qint64 m_size;
    qint64 m_rate;
    qint64 m_sent = 0;
    QTimer m_timer;
    QElapsedTimer m_clock;
};
