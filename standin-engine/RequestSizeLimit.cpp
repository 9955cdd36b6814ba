#include "RequestSizeLimit.h"

#include "HttpReply.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <sys/socket.h>

namespace {

// How long a refused client may go on sending before its connection is reset:
// time to read the answer and stop.
constexpr int LingerMs = 2000;

// More than any head the HTTP server's parser takes (80 KiB): a head that has not
// ended by then is never served, and only the cap counts for it.
constexpr qsizetype MostHeadBytes = 128 * 1024;

// Where the head at the start of `bytes` ends, past its empty line; -1 while it
// has not ended. Lines end in LF or CR LF, and line ends before the request line
// are passed over, as the server's parser does. The search goes on from
// `scanned`, which it moves on.
qsizetype headEnd(const QByteArray& bytes, qsizetype* scanned)
{
    qsizetype start = 0;
    while (start < bytes.size() && (bytes.at(start) == '\r' || bytes.at(start) == '\n'))
        ++start;
    for (qsizetype lineEnd = bytes.indexOf('\n', qMax(start, *scanned)); lineEnd >= 0;
         lineEnd = bytes.indexOf('\n', lineEnd + 1)) {
        const qsizetype next = lineEnd + 1;
        if (bytes.mid(next, 1) == "\n")
            return next + 1;
        if (bytes.mid(next, 2) == "\r\n")
            return next + 2;
    }
    // The last two bytes may begin the empty line.
    *scanned = qMax<qsizetype>(start, bytes.size() - 2);
    return -1;
}

// The body length of a Content-Length header line; -1 for any other line, and
// for a value that the server's parser refuses anyway.
qint64 contentLength(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    if (colon < 0 || line.left(colon).compare("content-length", Qt::CaseInsensitive) != 0)
        return -1;
    const QByteArray value = line.mid(colon + 1).trimmed();
    if (value.isEmpty()
        || !std::all_of(value.cbegin(), value.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return -1;
    bool fits = false;
    const qint64 length = value.toLongLong(&fits);
    return fits ? length : std::numeric_limits<qint64>::max();
}

} // namespace

RequestSizeLimit::RequestSizeLimit(QTcpSocket* socket)
    : QObject(socket)
    , m_socket(socket)
{
    // The server reads a request into the socket's buffer and keeps it there until
    // the request is complete: one byte beyond the cap is as far as it gets.
    socket->setReadBufferSize(MostRequestBytes + 1);
    connect(socket, &QTcpSocket::readyRead, this, &RequestSizeLimit::arrived);
}

void RequestSizeLimit::requestDelivered()
{
    m_received = 0;
    m_head.clear();
    m_scanned = 0;
    m_headLooked = false;
}

void RequestSizeLimit::arrived()
{
    // The server takes every byte at each arrival: what is there now is new.
    const qint64 arriving = m_socket->bytesAvailable();
    m_received += arriving;
    if (!m_headLooked) {
        m_head += m_socket->peek(qMin<qint64>(arriving, MostHeadBytes - m_head.size()));
        const qint64 declared = declaredLength();
        m_headLooked = declared >= 0 || m_head.size() >= MostHeadBytes;
        if (m_headLooked)
            m_head = QByteArray();
        if (declared > MostRequestBytes) {
            refuse();
            return;
        }
    }
    if (m_received > MostRequestBytes)
        refuse();
}

qint64 RequestSizeLimit::declaredLength()
{
    const qsizetype end = headEnd(m_head, &m_scanned);
    if (end < 0)
        return -1;
    qint64 body = 0;
    for (const QByteArray& line : m_head.left(end).split('\n'))
        body = qMax(body, contentLength(line));
    // Any longer body is refused alike; so clamped, the sum cannot overflow.
    return end + qMin(body, MostRequestBytes + 1);
}

void RequestSizeLimit::refuse()
{
    // What arrived goes no further: not to the server, and not into the socket's buffer.
    disconnect(m_socket, &QTcpSocket::readyRead, nullptr, nullptr);
    if (m_socket->isTransactionStarted())
        m_socket->commitTransaction();
    m_socket->skip(m_socket->bytesAvailable());
    m_socket->write(HttpReply::json(QStringLiteral("Payload Too Large"), 413).bytes());
    m_socket->flush();
    // The answer ends the connection from this side. A connection closed while its
    // client still sends is reset, and the answer lost with it: what comes is
    // dropped as it comes, until the client closes or its time is up.
    ::shutdown(int(m_socket->socketDescriptor()), SHUT_WR);
    QTcpSocket* socket = m_socket;
    connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->skip(socket->bytesAvailable()); });
    QTimer::singleShot(LingerMs, socket, &QTcpSocket::abort);
}
