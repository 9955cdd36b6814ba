#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QTcpSocket;

// What the engine's web interface holds open, across all the addresses it listens
// on: at most MostConnections connections, and none that has not delivered a
// complete request within RequestTimeoutMs. A client that opens connections and
// sends nothing cannot take every place or every file descriptor from the program.
// In test mode, VESPERFLY_ENGINE_REQUEST_TIMEOUT (milliseconds) replaces the
// request time-out, so that tests of it need not sit through the real one.
class ConnectionLimits : public QObject
{
    Q_OBJECT

public:
    static const int MostConnections = 512;
    static const int RequestTimeoutMs = 10000;

    explicit ConnectionLimits(QObject* parent = nullptr);

    // Takes a new connection in. When every place is taken, the oldest connection
    // that still waits for its request makes room; false (and the new one is to be
    // closed) when all of them are being served.
    bool admit(QTcpSocket* socket);
    // The connection has delivered a complete request: it stays until answered.
    void delivered(QTcpSocket* socket);
    // Closes the oldest connection that still waits for its request, to free its
    // file descriptor; false when there is none.
    bool closeOldestWaiting();

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        bool delivered = false;
    };

    static int requestTimeoutMs();
    void dropClosed();
    void closeIfWaiting(QTcpSocket* socket);
    static void close(QTcpSocket* socket);

    const int m_requestTimeoutMs;
    QList<Connection> m_connections; // oldest first
};
