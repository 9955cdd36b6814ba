#pragma once

#include "HttpReply.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QJsonArray>
#include <QObject>
#include <optional>

class CaptchaTasks;
class FormFields;
class QHttpServerRequest;
class QTcpSocket;
class SessionStore;

// What tests may do to the engine, only when it runs with VESPERFLY_ENGINE_TEST=1
// and only from the loopback interface (see README.md):
// a test host to download from, faults for the next calls of an API method,
// a crash or a hang on request, and a look at the calls, sessions and captcha
// tasks the engine has seen.
class TestControl : public QObject
{
    Q_OBJECT

public:
    struct Fault
    {
        int delayMs = 0;
        bool drop = false;              // close the connection without an answer
        std::optional<HttpReply> reply; // answer this instead of calling the method
    };

    TestControl(const SessionStore& sessions, const CaptchaTasks& captchas, QObject* parent = nullptr);

    static bool isEnabled();
    // In test mode, VESPERFLY_ENGINE_PORT replaces the port of pyload.conf, so
    // that tests run engines of their own beside any engine of the user's; 0 asks
    // for any free port.
    static std::optional<qint64> portOverride();

    void recordCall(const QString& method, const FormFields& fields);
    // The fault set for the next call of the method, used up by this call.
    Fault takeFault(const QString& method);
    // Answers a "/_test/..." request on the socket, now or piece by piece.
    void handle(const QHttpServerRequest& request, QTcpSocket* socket);
    // Sleeps the calling thread until the deadline, which may be never.
    static void sleepUntil(const QDeadlineTimer& deadline);

signals:
    // A hang was asked for: every thread of the engine is to sleep until then.
    void hanging(const QDeadlineTimer& deadline);

private:
    void serveFile(const QHttpServerRequest& request, QTcpSocket* socket);
    static HttpReply testStatus(int status);
    HttpReply setFault(const QHttpServerRequest& request);
    HttpReply calls(const QHttpServerRequest& request);
    HttpReply sessions() const;
    HttpReply captchaTasks() const;
    void hang(const QHttpServerRequest& request, QTcpSocket* socket);

    struct PendingFaults
    {
        Fault fault;
        int count = 0;
    };

    const SessionStore& m_sessions;
    const CaptchaTasks& m_captchas;
    QJsonArray m_calls;
    QHash<QString, PendingFaults> m_faults;
};
