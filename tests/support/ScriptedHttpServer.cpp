/*
 * Collects the bytes of each loopback connection until a whole request is there, records it, asks
 * the responder for a reply and carries that out on the socket. A request and its socket share one
 * index in two parallel lists, which is how a held request can be answered later. A socket has a
 * buffer only while its request is incomplete, so a missing buffer means that further bytes are
 * ignored. Sockets are kept as QPointer, since a client may leave before its answer is due.
 */
#include "ScriptedHttpServer.h"

#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <optional>

namespace {

const QByteArray HeaderEnd = "\r\n\r\n";

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// The request at the start of the buffer, once its head and its whole body
// (by Content-Length) have arrived.
std::optional<ScriptedHttpServer::Request> parseRequest(const QByteArray& buffer)
{
    const qsizetype headEnd = buffer.indexOf(HeaderEnd);
    if (headEnd < 0)
        return std::nullopt;
    // Splitting at the line feed leaves a carriage return on the lines, which trimmed() takes off.
    const QList<QByteArray> lines = buffer.left(headEnd).split('\n');
    const QList<QByteArray> requestLine = lines.first().trimmed().split(' ');
    ScriptedHttpServer::Request request;
    // value() yields an empty text for a missing part, so a malformed request line is still
    // recorded.
    request.method = requestLine.value(0);
    request.target = requestLine.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.append({lines[i].left(colon).trimmed(), lines[i].mid(colon + 1).trimmed()});
    }
    // Without the header the empty text converts to 0, and the request is complete with its head.
    const qsizetype length = request.header("Content-Length").toLongLong();
    const qsizetype bodyStart = headEnd + HeaderEnd.size();
    // With the head ending at 40 the body starts at 44, so a length of 10 needs 54 bytes in the
    // buffer; until then the caller waits for more.
    if (buffer.size() - bodyStart < length)
        return std::nullopt;
    request.body = buffer.mid(bodyStart, length);
    return request;
}

} // namespace

QByteArray ScriptedHttpServer::Request::path() const
{
    const qsizetype query = target.indexOf('?');
    // "/list?page=2" gives "/list"; a target without a query is returned whole.
    return query < 0 ? target : target.left(query);
}

bool ScriptedHttpServer::Request::hasHeader(const QByteArray& name) const
{
    for (const Header& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray ScriptedHttpServer::Request::header(const QByteArray& name) const
{
    // Names match in any letter case, as HTTP has it, and the first of several equal headers wins.
    for (const Header& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QByteArray();
}

ScriptedHttpServer::Reply ScriptedHttpServer::Reply::answer(int status, const QByteArray& body,
                                                            const QByteArray& contentType)
{
    Reply reply;
    reply.status = status;
    reply.body = body;
    reply.headers.append({"Content-Type", contentType});
    return reply;
}

ScriptedHttpServer::Reply ScriptedHttpServer::Reply::hold()
{
    Reply reply;
    reply.action = Action::Hold;
    return reply;
}

ScriptedHttpServer::Reply ScriptedHttpServer::Reply::drop()
{
    Reply reply;
    reply.action = Action::Drop;
    return reply;
}

ScriptedHttpServer::Reply ScriptedHttpServer::Reply::stream(const QByteArray& chunk)
{
    Reply reply = answer(200, chunk, "application/octet-stream");
    reply.action = Action::Stream;
    return reply;
}

ScriptedHttpServer::Reply ScriptedHttpServer::Reply::chunkedStream(const QByteArray& chunk)
{
    Reply reply = stream(chunk);
    reply.chunked = true;
    return reply;
}

ScriptedHttpServer::Reply ScriptedHttpServer::Reply::leftOpen() const
{
    // Like after() and withHeader(), this changes a copy, so calls can be chained and the original
    // reply reused.
    Reply reply = *this;
    reply.keepOpen = true;
    return reply;
}

ScriptedHttpServer::Reply ScriptedHttpServer::Reply::after(int milliseconds) const
{
    Reply reply = *this;
    reply.delay = milliseconds;
    return reply;
}

ScriptedHttpServer::Reply ScriptedHttpServer::Reply::withHeader(const QByteArray& name,
                                                                const QByteArray& value) const
{
    Reply reply = *this;
    reply.headers.append({name, value});
    return reply;
}

ScriptedHttpServer::ScriptedHttpServer(QObject* parent)
    : QObject(parent)
{
    // Set before any connection can arrive, because calling an empty responder would throw.
    answerEvery(Reply::json("true"));
    connect(&server, &QTcpServer::newConnection, this, &ScriptedHttpServer::acceptConnections);
}

ScriptedHttpServer::~ScriptedHttpServer()
{
    // The sockets belong to the server member, which goes last: the end of a
    // connection still open must not reach the members that are gone by then.
    for (QTcpSocket* socket : server.findChildren<QTcpSocket*>())
        disconnect(socket, nullptr, this, nullptr);
}

bool ScriptedHttpServer::listen()
{
    // Port 0 lets the system choose, so port() and baseUrl() are meaningful only after this
    // succeeds.
    return server.listen(QHostAddress::LocalHost, 0);
}

quint16 ScriptedHttpServer::port() const
{
    return server.serverPort();
}

QString ScriptedHttpServer::baseUrl() const
{
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

void ScriptedHttpServer::setResponder(Responder newResponder)
{
    responder = std::move(newResponder);
}

void ScriptedHttpServer::answerEvery(const Reply& reply)
{
    // The reply is captured by value and outlives the caller's object.
    setResponder([reply](const Request&) { return reply; });
}

void ScriptedHttpServer::answer(int requestIndex, const Reply& reply)
{
    respond(requestIndex, reply);
}

int ScriptedHttpServer::requestsFor(const QByteArray& path) const
{
    return int(std::count_if(received.cbegin(), received.cend(),
                             [&path](const Request& request) { return request.path() == path; }));
}

bool ScriptedHttpServer::isConnectionOpen(int requestIndex) const
{
    // An index out of range gives a null pointer, and so does a socket already deleted; both count
    // as closed.
    const QPointer<QTcpSocket> socket = connections.value(requestIndex);
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

quint16 ScriptedHttpServer::unusedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort(); // closed again when the probe goes away
}

void ScriptedHttpServer::acceptConnections()
{
    // One signal may stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* socket = server.nextPendingConnection()) {
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            buffers.remove(socket);
            // Deleted later because the socket is still emitting its signal here.
            socket->deleteLater();
        });
        buffers.insert(socket, QByteArray());
    }
}

void ScriptedHttpServer::readRequest(QTcpSocket* socket)
{
    auto buffer = buffers.find(socket);
    if (buffer == buffers.end())
        return; // its request is complete; later bytes are not read
    buffer->append(socket->readAll());
    const std::optional<Request> request = parseRequest(*buffer);
    if (!request)
        return;
    // The request holds its own data by now, so the buffer can go; its absence stops a second
    // request on this connection.
    buffers.erase(buffer);
    received.append(*request);
    // Both lists grow before the responder runs: respond() finds the socket by index, and a
    // responder that counts requests sees the current one included.
    connections.append(socket);
    const int index = int(received.size()) - 1;
    respond(index, responder(*request));
    // Comes after respond(), so a slot can already answer a request that was held.
    emit requestReceived(index);
}

void ScriptedHttpServer::respond(int requestIndex, const Reply& reply)
{
    const QPointer<QTcpSocket> socket = connections.value(requestIndex);
    // The client may have gone while the request was held or delayed; there is then nobody to
    // answer.
    if (!socket || reply.action == Reply::Action::Hold)
        return;
    if (reply.delay > 0) {
        Reply now = reply;
        // Without this the second call would start the timer again instead of answering. The
        // socket is the timer's context, so its deletion cancels the answer.
        now.delay = 0;
        QTimer::singleShot(reply.delay, socket, [this, requestIndex, now] { respond(requestIndex, now); });
        return;
    }
    switch (reply.action) {
    case Reply::Action::Answer:
        // Apart, so that a large body is not copied once more into a whole answer.
        socket->write(responseHead(reply));
        socket->write(reply.body);
        if (!reply.keepOpen)
            socket->disconnectFromHost();
        break;
    case Reply::Action::Stream:
        startStream(socket, reply);
        break;
    case Reply::Action::Drop:
        // Closes at once and discards whatever is unsent.
        socket->abort();
        break;
    case Reply::Action::Hold:
        break;
    }
}

void ScriptedHttpServer::startStream(QTcpSocket* socket, const Reply& reply)
{
    // Written as the client takes it, so that the server never holds more than
    // a chunk however long the client reads. A plain stream comes a chunk a
    // millisecond at most, as over a network: fed faster than it reads, Qt's
    // network thread stays in its read loop and reaches the client's abort only
    // when the feed pauses. A chunked one comes as fast as the client takes it.
    const QByteArray chunk = reply.chunked
                                 ? QByteArray::number(reply.body.size(), 16) + "\r\n" + reply.body + "\r\n"
                                 : reply.body;
    const int pause = reply.chunked ? 0 : 1;
    connect(socket, &QTcpSocket::bytesWritten, socket, [socket, chunk, pause] {
        // One chunk may go out in several parts, each with its own signal; only the part that
        // empties the queue schedules the next chunk, or chunks would pile up.
        if (socket->bytesToWrite() == 0)
            QTimer::singleShot(pause, socket, [socket, chunk] { socket->write(chunk); });
    });
    // This first write sets off the chain of bytesWritten signals, which runs until the socket is
    // gone.
    socket->write(responseHead(reply) + chunk);
}

QByteArray ScriptedHttpServer::responseHead(const Reply& reply)
{
    QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status)
                       + "\r\n";
    // A stream has no length; a length the test gives may promise more than the body.
    bool addLength = reply.action != Reply::Action::Stream;
    for (const Header& header : reply.headers) {
        bytes += header.first + ": " + header.second + "\r\n";
        // One given length, in any letter case, suppresses the computed one. A body of 3 bytes
        // under a given length of 10 leaves the client expecting 7 more.
        addLength = addLength && header.first.compare("Content-Length", Qt::CaseInsensitive) != 0;
    }
    if (addLength)
        bytes += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    if (reply.chunked)
        bytes += "Transfer-Encoding: chunked\r\n";
    return bytes + "Connection: close\r\n\r\n";
}
