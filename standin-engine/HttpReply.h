#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QString>

class QTcpSocket;

// One complete HTTP answer of the engine. Every answer states its length, so a
// client never waits for more, and says whether its connection stays open for
// the client's next request.
struct HttpReply
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;

    // Any JSON value at the top level, "/" not escaped, no trailing whitespace.
    static HttpReply json(const QJsonValue& value, int status = 200);
    static HttpReply forbidden();                   // 403 "Forbidden"
    static HttpReply notFound();                    // 404 "Not Found"
    static HttpReply error(const QString& message); // 500 {"error":message}
    static HttpReply text(int status, const QByteArray& contentType, const QByteArray& body);

    // Status line and headers; a negative length leaves Content-Length out.
    static QByteArray head(int status, const QByteArray& contentType, qint64 contentLength,
                           bool keepOpen = false);
    QByteArray bytes(bool keepOpen = false) const;
    // Writes the answer; unless the connection is kept open, it is closed once the
    // answer is sent.
    void sendTo(QTcpSocket* socket, bool keepOpen = false) const;
};
