/*
 * Answers the test requests under "/_test/" and keeps what they need between calls. handle picks
 * by path: file answers, hangs and crashes write to the socket themselves, while the others return
 * an HttpReply that handle sends. Two members carry state between requests: recordCall fills the
 * list that calls returns, and setFault stores faults by method name, which takeFault hands out
 * and counts down. Sessions and captcha tasks are only read, through references that must outlive
 * this object.
 */
#include "TestControl.h"

#include "CaptchaTasks.h"
#include "FormFields.h"
#include "SessionStore.h"
#include "TestFileStream.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>

#include <cstdlib>

namespace {

// Calls kept for inspection, the oldest going first; of each call the first
// fields, and a few KiB of each, so that large requests do not fill the memory.
const int KeptCalls = 2000;
const int KeptFields = 64;
const qsizetype KeptCharacters = 2048;

QByteArray queryBytes(const QUrlQuery& query, const QString& name)
{
    // The value stays percent-encoded, hence plain ASCII, until it is decoded straight to bytes,
    // so that "%FF" arrives as the one byte FF although it is no valid UTF-8.
    return QByteArray::fromPercentEncoding(query.queryItemValue(name, QUrl::FullyEncoded).toLatin1());
}

qint64 queryNumber(const QUrlQuery& query, const QString& name, qint64 fallback)
{
    bool ok = false;
    // A missing value reads as an empty string, which is no number, so it gives the fallback just
    // as "abc" does; a negative number passes.
    const qint64 value = query.queryItemValue(name).toLongLong(&ok);
    return ok ? value : fallback;
}

QString stateName(CaptchaTasks::State state)
{
    switch (state) {
    case CaptchaTasks::State::Waiting:
        return QStringLiteral("waiting");
    case CaptchaTasks::State::Solved:
        return QStringLiteral("solved");
    case CaptchaTasks::State::Wrong:
        return QStringLiteral("wrong");
    case CaptchaTasks::State::Expired:
        return QStringLiteral("expired");
    case CaptchaTasks::State::Dropped:
        return QStringLiteral("dropped");
    }
    return QString();
}

} // namespace

TestControl::TestControl(const SessionStore& sessions, const CaptchaTasks& captchas, QObject* parent)
    : QObject(parent)
    , m_sessions(sessions)
    , m_captchas(captchas)
{
}

bool TestControl::isEnabled()
{
    return qEnvironmentVariable("VESPERFLY_ENGINE_TEST") == QLatin1String("1");
}

std::optional<qint64> TestControl::portOverride()
{
    bool ok = false;
    const qint64 port = qEnvironmentVariableIntValue("VESPERFLY_ENGINE_PORT", &ok);
    if (!isEnabled() || !ok)
        return std::nullopt;
    return port;
}

void TestControl::recordCall(const QString& method, const FormFields& fields)
{
    m_calls.append(QJsonObject{
        {QStringLiteral("method"), method.left(KeptCharacters)},
        {QStringLiteral("fields"), QJsonObject::fromVariantMap(fields.decoded(KeptFields, KeptCharacters))}});
    while (m_calls.size() > KeptCalls)
        m_calls.removeFirst();
}

TestControl::Fault TestControl::takeFault(const QString& method)
{
    const auto found = m_faults.find(method);
    if (found == m_faults.end())
        return Fault();
    // Copied first, since erasing the entry ends what found points to. With a count of 2, the
    // first call leaves 1 and the second reaches 0 and removes the entry.
    const Fault fault = found->fault;
    if (--found->count <= 0)
        m_faults.erase(found);
    return fault;
}

void TestControl::handle(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QString path = request.url().path();
    if (path.startsWith(QLatin1String("/_test/file/")) || path.startsWith(QLatin1String("/_test/captcha/"))) {
        serveFile(request, socket);
        return;
    }
    if (path == QLatin1String("/_test/hang")) {
        hang(request, socket);
        return;
    }
    if (path == QLatin1String("/_test/crash")) {
        // Answered first: a client sends a request that went unanswered again,
        // and the engine started next on the same sockets would take it.
        HttpReply::json(true).sendTo(socket);
        std::abort();
    }
    // In "/_test/status/503" the empty text before the first slash is section 0, which makes "503"
    // section 3; text that is no number becomes 0, which testStatus answers with 400. A path that
    // matches nothing keeps this reply.
    HttpReply reply = HttpReply::notFound();
    if (path.startsWith(QLatin1String("/_test/status/")))
        reply = testStatus(path.section(QLatin1Char('/'), 3, 3).toInt());
    else if (path == QLatin1String("/_test/fault"))
        reply = setFault(request);
    else if (path == QLatin1String("/_test/calls"))
        reply = calls(request);
    else if (path == QLatin1String("/_test/sessions"))
        reply = sessions();
    else if (path == QLatin1String("/_test/captchas"))
        reply = captchaTasks();
    reply.sendTo(socket);
}

void TestControl::serveFile(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const QUrlQuery query = request.query();
    const qint64 size = queryNumber(query, QStringLiteral("size"), 1024);
    // Without a length, the client knows the end of the body by the closing of the connection,
    // which TestFileStream does after the last byte.
    const bool withLength = query.queryItemValue(QStringLiteral("nolength")) != QLatin1String("1");
    QByteArray head = HttpReply::head(200, "application/octet-stream", withLength ? size : -1);
    // The header goes in two bytes before the end of the head, ahead of the CRLF of the closing
    // blank line; behind that it would count as body.
    const QByteArray disposition = queryBytes(query, QStringLiteral("disposition"));
    if (!disposition.isEmpty())
        head.insert(head.size() - 2, "Content-Disposition: " + disposition + "\r\n");
    auto* stream = new TestFileStream(socket, size, queryNumber(query, QStringLiteral("rate"), 0));
    stream->start(head);
}

HttpReply TestControl::testStatus(int status)
{
    return HttpReply::text(status >= 100 && status < 600 ? status : 400, "text/plain", "test status");
}

HttpReply TestControl::setFault(const QHttpServerRequest& request)
{
    const QUrlQuery query = request.query();
    const QString method = query.queryItemValue(QStringLiteral("method"));
    if (method.isEmpty())
        return HttpReply::error(QStringLiteral("a fault needs a method"));
    PendingFaults pending;
    pending.count = int(queryNumber(query, QStringLiteral("count"), 1));
    pending.fault.delayMs = int(queryNumber(query, QStringLiteral("delay"), 0));
    pending.fault.drop = query.queryItemValue(QStringLiteral("drop")) == QLatin1String("1");
    // 0 stands for no status given: a body alone is answered with 200, a status alone with an
    // empty body, and with neither the reply stays unset, leaving just the delay or the drop.
    const int status = int(queryNumber(query, QStringLiteral("status"), 0));
    if (status > 0 || query.hasQueryItem(QStringLiteral("body"))) {
        pending.fault.reply = HttpReply::text(status > 0 ? status : 200, "application/json",
                                              queryBytes(query, QStringLiteral("body")));
    }
    // A new fault replaces the one waiting for the method, its count included; count=0 takes it
    // away.
    if (pending.count > 0)
        m_faults.insert(method, pending);
    else
        m_faults.remove(method);
    return HttpReply::json(true);
}

HttpReply TestControl::calls(const QHttpServerRequest& request)
{
    // Built before the clearing, so that clear=1 still returns the calls it removes.
    const HttpReply reply = HttpReply::json(m_calls);
    if (request.query().queryItemValue(QStringLiteral("clear")) == QLatin1String("1"))
        m_calls = QJsonArray();
    return reply;
}

HttpReply TestControl::sessions() const
{
    return HttpReply::json(QJsonArray::fromStringList(m_sessions.ids()));
}

HttpReply TestControl::captchaTasks() const
{
    QJsonArray tasks;
    for (const CaptchaTasks::Task& task : m_captchas.all()) {
        tasks.append(QJsonObject{{QStringLiteral("tid"), task.id},
                                 {QStringLiteral("fid"), task.linkId},
                                 {QStringLiteral("word"), task.word},
                                 {QStringLiteral("state"), stateName(task.state)},
                                 {QStringLiteral("answers"), QJsonArray::fromStringList(task.answers)}});
    }
    return HttpReply::json(tasks);
}

void TestControl::hang(const QHttpServerRequest& request, QTcpSocket* socket)
{
    const qint64 ms = queryNumber(request.query(), QStringLiteral("ms"), 0);
    // Answered first, since this thread handles nothing more until the deadline.
    HttpReply::json(true).sendTo(socket);
    // The whole engine stops: the API thread and the transfers.
    const QDeadlineTimer deadline = ms > 0 ? QDeadlineTimer(ms) : QDeadlineTimer(QDeadlineTimer::Forever);
    // Emitted before this thread sleeps, or listeners would hear of the hang only after it. The
    // deadline is a point in time, so threads that start sleeping at different moments still wake
    // together, give or take a step.
    emit hanging(deadline);
    sleepUntil(deadline);
}

void TestControl::sleepUntil(const QDeadlineTimer& deadline)
{
    // A deadline of Forever never expires, so the loop does not end then.
    while (!deadline.hasExpired())
        QThread::msleep(50);
}
