#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

class QLocalSocket;

// Receives the messages of later starts: one text per connection. A connection's
// bytes are collected as they come, without blocking the GUI thread; a client that
// stays silent for the wait limit, is still sending at its deadline, goes away, or
// sends more than a message's maximum size ends its connection with what it sent.
// Any process of the user can connect, so the server holds only so many
// connections at once, and it listens again whenever it finds itself stopped (a
// process out of file descriptors stops a local server for good).
class LocalSocketServer : public QObject
{
    Q_OBJECT
public:
    static constexpr int DefaultWaitLimit = 30000;
    static constexpr int DefaultDeadline = 60000;
    static constexpr int MaximumConnections = 64;

    explicit LocalSocketServer(QObject* parent = nullptr);
    ~LocalSocketServer() override;

    // The socket path of a server name: in the user's runtime folder, or in the
    // data folder when there is none.
    static QString fullServerName(const QString& name);

    // Longest silence, in milliseconds, that a connection may keep before its
    // message is read from what has arrived.
    void setWaitLimit(int milliseconds);
    // Longest time, in milliseconds from its first byte, that a connection may
    // take to deliver its message before it is read from what has arrived.
    void setDeadline(int milliseconds);

    // Keeps the messages that arrive from now on, in the order they come, instead
    // of emitting them: while nothing could take them (the engine is not logged in
    // to), a later start still hands its message over and ends.
    void holdMessages();
    // Emits the messages kept, oldest first, and every later one as it comes.
    void releaseMessages();

signals:
    void messageReceived(QString message);

public slots:
    void socketNewConnection();

private:
    enum class Listening { Yes, Failed, TakenByAnotherServer };

    Listening listen();
    void listenAgainIfStopped();
    void reportListenFailure();
    void collect(QLocalSocket* connection);
    void finish(QLocalSocket* connection);
    void deliver(const QString& message);

    QLocalServer server;
    QTimer watchdog;
    int waitLimit = DefaultWaitLimit;
    int deadline = DefaultDeadline;
    int connectionCount = 0;
    bool failureLogged = false;
    bool holding = false;
    QStringList heldMessages;
};
