#pragma once

#include <QAbstractHttpServer>
#include <QHostAddress>
#include <QTimer>

class ConnectionLimits;
class EngineApi;
class TestControl;

// The engine's web interface: "/api/<method>" for the program, a small page at
// "/", and "/_test/..." when a TestControl is given. Every request is answered on
// its own connection, which is closed after the answer; the connections stay
// within ConnectionLimits.
class ApiServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    ApiServer(EngineApi& api, TestControl* testControl, QObject* parent = nullptr);

    // Listens on the configured host ("localhost": the loopback interfaces,
    // "0.0.0.0": all of them) and retries for a few seconds while the port is
    // still taken, by an engine that has just ended for instance.
    void listenOn(const QString& host, quint16 port);

    static bool isLoopback(const QHostAddress& address);

signals:
    void listening(quint16 port);
    void listenFailed(const QString& reason);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void tryListen();
    QList<QHostAddress> addresses() const;
    void answerApiCall(const QString& method, const QHttpServerRequest& request, QTcpSocket* socket);

    EngineApi& m_api;
    TestControl* m_testControl;
    ConnectionLimits* m_connections;
    QString m_host;
    quint16 m_port = 0;
    int m_attempts = 0;
    QTimer m_retry;
};
