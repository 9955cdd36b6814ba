#pragma once

#include "AllowedHosts.h"
#include "LoginThrottle.h"
#include "PeerAccount.h"

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QTimer>

class ConnectionLimits;
class EngineApi;
class TestControl;
struct HttpReply;

// The engine's web interface: "/api/<method>" for the program, a small page at
// "/", and "/_test/..." when a TestControl is given. A connection stays open for
// the client's next request (HTTP/1.1 keep-alive) unless the client asks to
// close it; another account's connections are closed unread (PeerAccount), the
// others stay within ConnectionLimits, requests name one of the AllowedHosts, and
// failed logins are slowed down by a LoginThrottle.
class ApiServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    ApiServer(EngineApi& api, TestControl* testControl, QObject* parent = nullptr);

    // Listens on the configured host ("localhost": the loopback interfaces,
    // "0.0.0.0": all of them) and retries for a few seconds while the port is
    // still taken, by an engine that has just ended for instance.
    void listenOn(const QString& host, quint16 port);
    // Serves on listening sockets that the engine's program bound and handed
    // over; false with the reason when one of them is none.
    bool serveOn(const QList<qintptr>& descriptors, QString* error);

    static bool isLoopback(const QHostAddress& address);

signals:
    void listening(quint16 port);
    void listenFailed(const QString& reason);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void tryListen();
    void serve(const QList<QTcpServer*>& servers);
    QList<QHostAddress> addresses() const;
    void answerApiCall(const QString& method, const QHttpServerRequest& request, QTcpSocket* socket,
                       bool keepOpen);
    void answer(const HttpReply& reply, QTcpSocket* socket, bool keepOpen);
    void sendLater(const HttpReply& reply, int delayMs, QTcpSocket* socket, bool keepOpen);
    // A "Connection: close" header.
    static bool asksToClose(const QHttpServerRequest& request);
    static QList<QByteArray> hostHeaders(const QHttpServerRequest& request);

    EngineApi& m_api;
    TestControl* m_testControl;
    ConnectionLimits* m_connections;
    PeerAccount m_peers;
    AllowedHosts m_hosts;
    LoginThrottle m_logins;
    QString m_host;
    quint16 m_port = 0;
    int m_attempts = 0;
    QTimer m_retry;
};
