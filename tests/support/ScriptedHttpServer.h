#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QTcpServer>

#include <functional>

class QTcpSocket;

// An HTTP server on the loopback interface whose answers a test scripts. It
// records every request exactly as it arrived and answers each one the way the
// test's responder says: with a status and a body (at once or after a delay),
// not at all until the test answers it, or by dropping the connection. One
// request per connection; every answer closes its connection.
class ScriptedHttpServer : public QObject
{
    Q_OBJECT
public:
    using Header = QPair<QByteArray, QByteArray>;

    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query, as sent
        QList<Header> headers;
        QByteArray body;

        QByteArray path() const;
        bool hasHeader(const QByteArray& name) const;
        QByteArray header(const QByteArray& name) const; // empty when absent
    };

    struct Reply
    {
        enum class Action { Answer, Hold, Drop, Stream };

        Action action = Action::Answer;
        int status = 200;
        QByteArray body;
        // Besides Connection, and Content-Length unless it is given here.
        QList<Header> headers;
        int delay = 0;         // milliseconds before an answer is written
        bool keepOpen = false; // the connection stays open after the answer
        bool chunked = false;  // a stream in chunked transfer encoding

        static Reply answer(int status, const QByteArray& body,
                            const QByteArray& contentType = "application/json");
        static Reply json(const QByteArray& body) { return answer(200, body); }
        static Reply hold(); // read the request, never answer unless told to
        static Reply drop(); // read the request, close without an answer
        // A 200 answer without a length whose body is `chunk` over and over, for
        // as long as the client reads it.
        static Reply stream(const QByteArray& chunk);
        // The same in chunked transfer encoding, `chunk` being each chunk and none
        // the last, written as fast as the client takes it.
        static Reply chunkedStream(const QByteArray& chunk);
        Reply after(int milliseconds) const;
        Reply withHeader(const QByteArray& name, const QByteArray& value) const;
        // The answer is written, then the connection stays open, so that the
        // client waits for the rest of a body that its Content-Length promised.
        Reply leftOpen() const;
    };

    using Responder = std::function<Reply(const Request&)>;

    explicit ScriptedHttpServer(QObject* parent = nullptr);
    ~ScriptedHttpServer() override;

    // Listens on 127.0.0.1 at a free port.
    bool listen();
    quint16 port() const;
    // "http://127.0.0.1:<port>"
    QString baseUrl() const;

    // Decides the answer of every request from now on; by default every request
    // is answered 200 with the JSON body true.
    void setResponder(Responder responder);
    void answerEvery(const Reply& reply);
    // Answers a request that was held.
    void answer(int requestIndex, const Reply& reply);

    QList<Request> requests() const { return received; }
    // How many of them asked for `path`.
    int requestsFor(const QByteArray& path) const;
    // Whether the client still holds the request's connection open.
    bool isConnectionOpen(int requestIndex) const;

    // A loopback port at which nothing listens (a connection there is refused).
    static quint16 unusedPort();

signals:
    // A request is complete and its answer has been set going.
    void requestReceived(int requestIndex);

private:
    void acceptConnections();
    void readRequest(QTcpSocket* socket);
    void respond(int requestIndex, const Reply& reply);
    void startStream(QTcpSocket* socket, const Reply& reply);
    static QByteArray responseHead(const Reply& reply);

    QTcpServer server;
    Responder responder;
    QList<Request> received;
    QList<QPointer<QTcpSocket>> connections; // one per request, by index
    QHash<QTcpSocket*, QByteArray> buffers;  // bytes of requests not yet complete
};
