#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

class QLocalSocket;

// Receives the messages of later starts: one text per connection. A connection's
// bytes are collected as they come, without blocking the GUI thread; a client that
// stays silent for the wait limit, goes away, or sends more than a message's
// maximum size ends its connection with what it sent.
class LocalSocketServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultWaitLimit = 30000;

    explicit LocalSocketServer(QObject* parent = nullptr);
    ~LocalSocketServer() override;

    // The socket path of a server name: in the user's runtime folder, or in the
    // data folder when there is none.
    static QString fullServerName(const QString& name);

    // Longest silence, in milliseconds, that a connection may keep before its
    // message is read from what has arrived.
    void setWaitLimit(int milliseconds);

signals:
    void messageReceived(QString message);

public slots:
    void socketNewConnection();

private:
    void collect(QLocalSocket* connection);
    void finish(QLocalSocket* connection);

    QLocalServer server;
    int waitLimit = DefaultWaitLimit;
};
