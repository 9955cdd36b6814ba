#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

class QTcpSocket;
class RequestSizeLimit;

// What the engine's web interface holds open, across all the addresses it listens
// on: at most MostConnections connections, none that has not delivered a
// complete request within RequestTimeoutMs of being opened or of its previous
// answer, and no request larger than RequestSizeLimit allows. A client that opens
// connections and sends nothing cannot take every place or every file descriptor
// from the program; one that keeps its connection for its next calls keeps it
// while it calls.
// In test mode, VESPERFLY_ENGINE_REQUEST_TIMEOUT (milliseconds) replaces the
// request time-out, so that tests of it need not sit through the real one.
class ConnectionLimits : public QObject
{
    Q_OBJECT

public:
    static const int MostConnections = 512;
    static const int RequestTimeoutMs = 10000;

    explicit ConnectionLimits(QObject* parent = nullptr);

    // Takes a new connection in, before the HTTP server takes it. When every place
    // is taken, the oldest connection that still waits for its request makes room;
    // false (and the new one is to be closed) when all of them are being served.
    bool admit(QTcpSocket* socket);
    // The connection has delivered a complete request: it stays until answered.
    // True when it is the connection's first request.
    bool delivered(QTcpSocket* socket);
    // The connection has been answered and stays open for its next request.
    void awaitNext(QTcpSocket* socket);
    // Closes the oldest connection that still waits for its request, to free its
    // file descriptor; false when there is none.
    bool closeOldestWaiting();

private:
    struct Connection
    {
        QPointer<QTcpSocket> socket;
        RequestSizeLimit* requestSize = nullptr; // goes with the socket
        bool delivered = false;                  // its request is complete and not yet answered
        int requests = 0;                        // delivered so far
    };

    static int requestTimeoutMs();
    void dropClosed();
    // Closes the connection when it still waits for the request it had not
    // delivered when the timer started (its `requests`-th).
    void closeIfWaiting(QTcpSocket* socket, int requests);
    void startTimer(QTcpSocket* socket, int requests);
    static void close(QTcpSocket* socket);

    const int m_requestTimeoutMs;
    QList<Connection> m_connections; // oldest first
};
