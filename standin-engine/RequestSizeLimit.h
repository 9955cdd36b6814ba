#pragma once

#include <QByteArray>
#include <QObject>

class QTcpSocket;

// Keeps each request of a connection within MostRequestBytes. The HTTP server
// holds every byte of a request until the request is complete, twice (as it came
// and as the body), before the engine sees any of it; so the bytes are looked at
// as they arrive, before the server takes them: a request whose head declares a
// longer body (Content-Length), or whose bytes pass the cap (a chunked body, a
// head that never ends), is refused with 413 and its connection closed. The
// socket never buffers more than the cap either.
class RequestSizeLimit : public QObject
{
    Q_OBJECT

public:
    // The largest honest request is an addPackage of the largest text the program
    // takes in: a hand-over through its single-instance channel, at most 1 MiB of
    // UTF-16, so 512 Ki characters. Percent-encoded, a character takes at most 9
    // bytes (3 of UTF-8), and a link of 256 characters adds some 20 of quotes,
    // comma and scheme: about 4.6 MiB in all. The cap leaves room beyond that.
    static constexpr qint64 MostRequestBytes = 16 * 1024 * 1024;

    // Sees every arrival on `socket` before the HTTP server does, when made
    // before the server takes the socket; it goes with the socket.
    explicit RequestSizeLimit(QTcpSocket* socket);

    // The server has taken a complete request: what arrives next is a new one.
    void requestDelivered();

private:
    void arrived();
    // The length of the current request as its head declares it, the head and its
    // largest Content-Length (none: 0), once the head is complete; -1 while not.
    qint64 declaredLength();
    void refuse();

    QTcpSocket* m_socket;
    qint64 m_received = 0;   // bytes of the current request so far
    QByteArray m_head;       // its first bytes, while its head is not complete
    qsizetype m_scanned = 0; // of m_head, looked through for the head's end
    bool m_headLooked = false;
};
