/*
 * Builds complete HTTP/1.1 answers and writes them to a socket. The ready-made answers go through
 * json, which fills a reply by way of text; bytes then puts the head in front of the body, and
 * sendTo writes the two together. Nothing reaches a socket before sendTo.
 */
#include "HttpReply.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>

namespace {

QByteArray reason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 410:
        return "Gone";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    case 503:
        return "Service Unavailable";
    default:
        // Codes not listed still get a phrase: 206 reads "OK", 502 reads "Error".
        return status < 400 ? "OK" : "Error";
    }
}

} // namespace

HttpReply HttpReply::json(const QJsonValue& value, int status)
{
    // QJsonDocument writes only objects and arrays: wrap the value and unwrap the text.
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // The text ["Forbidden"] loses its first and last byte, the brackets added above, and leaves
    // the bare string.
    return text(status, "application/json", wrapped.mid(1, wrapped.size() - 2));
}

HttpReply HttpReply::forbidden()
{
    return json(QStringLiteral("Forbidden"), 403);
}

HttpReply HttpReply::notFound()
{
    return json(QStringLiteral("Not Found"), 404);
}

HttpReply HttpReply::error(const QString& message)
{
    return json(QJsonObject{{QStringLiteral("error"), message}}, 500);
}

HttpReply HttpReply::text(int status, const QByteArray& contentType, const QByteArray& body)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = contentType;
    reply.body = body;
    return reply;
}

QByteArray HttpReply::head(int status, const QByteArray& contentType, qint64 contentLength, bool keepOpen)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
    head += "Content-Type: " + contentType + "\r\n";
    // Zero is stated too, so that an empty body is known to be complete.
    if (contentLength >= 0)
        head += "Content-Length: " + QByteArray::number(contentLength) + "\r\n";
    head += keepOpen ? "Connection: keep-alive\r\n\r\n" : "Connection: close\r\n\r\n";
    return head;
}

QByteArray HttpReply::bytes(bool keepOpen) const
{
    return head(status, contentType, body.size(), keepOpen) + body;
}

void HttpReply::sendTo(QTcpSocket* socket, bool keepOpen) const
{
    socket->write(bytes(keepOpen));
    socket->flush();
    // disconnectFromHost waits until the pending bytes are written, so closing here does not cut
    // the answer short.
    if (!keepOpen)
        socket->disconnectFromHost();
}
