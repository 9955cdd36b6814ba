/*
 * Binds the listening sockets, routes each request by its path and sends the reply at once or
 * after a delay. listenOn binds addresses itself and tries again on a timer, serveOn adopts
 * sockets that are bound already, and both lead to serve. An API call runs from handleRequest
 * through answerApiCall and sendLater to answer, which hands a kept connection back to
 * ConnectionLimits. Delayed replies have the socket as their context, so they vanish with it.
 */
#include "ApiServer.h"

#include "ConnectionLimits.h"
#include "EngineApi.h"
#include "FormFields.h"
#include "HttpReply.h"
#include "LimitedTcpServer.h"
#include "TestControl.h"

#include <QHttpServerRequest>
#include <QTcpServer>
#include <QTcpSocket>

namespace {

const int ListenAttempts = 25;
const int ListenRetryMs = 200;

const char* const IndexPage =
    "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>pyLoadCore</title></head>"
    "<body><h1>pyLoadCore</h1><p>Download engine. Its API answers at /api/.</p></body></html>";

} // namespace

ApiServer::ApiServer(EngineApi& api, TestControl* testControl, QObject* parent)
    : QAbstractHttpServer(parent)
    , m_api(api)
    , m_testControl(testControl)
    , m_connections(new ConnectionLimits(this))
{
    // Single-shot, because tryListen starts the timer again itself after a failed attempt.
    m_retry.setSingleShot(true);
    m_retry.setInterval(ListenRetryMs);
    connect(&m_retry, &QTimer::timeout, this, &ApiServer::tryListen);
}

void ApiServer::listenOn(const QString& host, quint16 port)
{
    m_host = host;
    m_port = port;
    m_attempts = 0;
    tryListen();
}

bool ApiServer::isLoopback(const QHostAddress& address)
{
    bool mapped = false;
    const quint32 ipv4 = address.toIPv4Address(&mapped);
    return mapped ? QHostAddress(ipv4).isLoopback() : address.isLoopback();
}

// The call to delivered has to stay first in the condition below: besides telling whether this is
// the first request, it counts the request and marks the connection as busy, which must happen for
// later requests too.
bool ApiServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket)
{
    // The Host rule is checked on a connection's first request, and a connection
    // that breaks it is closed: a browser keeps the connections of each host
    // name apart, so a page that reaches the engine through a name of its own
    // never sends on a connection that a page of an allowed name opened.
    if (m_connections->delivered(socket) && !m_hosts.allows(hostHeaders(request))) {
        HttpReply::forbidden().sendTo(socket);
        return true;
    }
    const bool keepOpen = !asksToClose(request);
    const QString path = request.url().path();
    // Cutting the five characters of "/api/" leaves the method, so /api/login calls "login". A
    // test path from outside the loopback interface falls through to the not-found reply, just as
    // it does without a test control.
    if (path.startsWith(QLatin1String("/api/")))
        answerApiCall(path.mid(5), request, socket, keepOpen);
    else if (m_testControl && path.startsWith(QLatin1String("/_test/"))
             && isLoopback(request.remoteAddress()))
        m_testControl->handle(request, socket);
    else if (path == QLatin1String("/"))
        answer(HttpReply::text(200, "text/html; charset=utf-8", IndexPage), socket, keepOpen);
    else
        answer(HttpReply::notFound(), socket, keepOpen);
    return true;
}

void ApiServer::missingHandler(const QHttpServerRequest&, QTcpSocket* socket)
{
    HttpReply::notFound().sendTo(socket);
}

void ApiServer::answer(const HttpReply& reply, QTcpSocket* socket, bool keepOpen)
{
    reply.sendTo(socket, keepOpen);
    // The wait for the next request begins only after the reply is handed over. A connection that
    // is not kept open stays marked as delivered, so no request timer cuts its reply short.
    if (keepOpen)
        m_connections->awaitNext(socket);
}

// Binds all the addresses or none: when one fails, the servers bound so far are deleted and the
// next attempt starts with new ones.
void ApiServer::tryListen()
{
    QList<QTcpServer*> bound;
    QString failure;
    // Port 0 asks for any free port: the first address picks it, the others follow.
    quint16 port = m_port;
    for (const QHostAddress& address : addresses()) {
        auto* server = new LimitedTcpServer(*m_connections, m_peers, this);
        if (server->listen(address, port)) {
            bound << server;
            port = server->serverPort();
        } else {
            // A host without IPv6 has no ::1; the IPv4 loopback is enough then.
            if (address != QHostAddress(QHostAddress::LocalHostIPv6))
                failure = server->errorString();
            delete server;
        }
    }
    // Both conditions are needed: when ::1 is the only address and cannot be bound, failure stays
    // empty although nothing listens.
    if (!bound.isEmpty() && failure.isEmpty()) {
        serve(bound);
        return;
    }
    qDeleteAll(bound);
    if (++m_attempts < ListenAttempts)
        m_retry.start();
    else
        emit listenFailed(QStringLiteral("cannot listen on %1:%2: %3").arg(m_host).arg(m_port).arg(failure));
}

bool ApiServer::serveOn(const QList<qintptr>& descriptors, QString* error)
{
    QList<QTcpServer*> adopted;
    for (const qintptr descriptor : descriptors) {
        auto* server = new LimitedTcpServer(*m_connections, m_peers, this);
        // Added to the list before the descriptor is tried, so that qDeleteAll also reaches the
        // server that failed.
        adopted << server;
        if (!server->setSocketDescriptor(descriptor)) {
            *error = QStringLiteral("the inherited socket %1 cannot be served: %2")
                         .arg(descriptor)
                         .arg(server->errorString());
            qDeleteAll(adopted);
            return false;
        }
    }
    serve(adopted);
    return true;
}

// Needs at least one server, since the first one gives the port to report. The allowed hosts are
// settled before listening is emitted, so a receiver that connects at once finds them ready.
void ApiServer::serve(const QList<QTcpServer*>& servers)
{
    bool open = false;
    for (QTcpServer* server : servers) {
        bind(server);
        // One socket beyond loopback is enough to allow the machine's own names; the wildcard
        // address is not loopback and counts as open.
        open = open || !isLoopback(server->serverAddress());
    }
    m_hosts.setOpenToNetwork(open);
    emit listening(servers.first()->serverPort());
}

QList<QHostAddress> ApiServer::addresses() const
{
    if (m_host == QLatin1String("localhost"))
        return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    // Only "localhost" is known by name. Any other host name is not looked up and ends in the
    // loopback pair below.
    const QHostAddress address(m_host);
    if (address.isNull()) {
        qWarning("webinterface host %s is no address; serving on the loopback interface", qPrintable(m_host));
        return {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)};
    }
    return {address == QHostAddress(QHostAddress::AnyIPv4) ? QHostAddress(QHostAddress::Any) : address};
}

void ApiServer::answerApiCall(const QString& method, const QHttpServerRequest& request, QTcpSocket* socket,
                              bool keepOpen)
{
    const FormFields fields = FormFields::parse(request.body());
    const QHostAddress client = request.remoteAddress();
    TestControl::Fault fault;
    if (m_testControl) {
        // Recorded before the fault is looked up, so calls that are dropped or given a prepared
        // reply appear in the record as well.
        m_testControl->recordCall(method, fields);
        fault = m_testControl->takeFault(method);
    }
    // The socket is the timers' context: a client that gives up cancels them.
    if (fault.drop) {
        QTimer::singleShot(fault.delayMs, socket, [socket] { socket->abort(); });
        return;
    }
    if (fault.reply) {
        sendLater(*fault.reply, fault.delayMs, socket, keepOpen);
        return;
    }
    const bool fromLoopback = isLoopback(client);
    if (method != QLatin1String("login")) {
        // The call itself runs now; a test delay holds back only its reply.
        sendLater(m_api.call(method, fields, fromLoopback), fault.delayMs, socket, keepOpen);
        return;
    }
    // A login is looked at when its turn comes, and a wrong one answered in its turn.
    const LoginThrottle::Lane lane = fromLoopback ? LoginThrottle::Lane::Loopback
                                                  : LoginThrottle::Lane::Network;
    // The lambda holds copies and not the request, which is only valid while handleRequest runs;
    // the login may get its turn later.
    m_logins.whenTurnComes(
        lane, socket, [this, fields, fromLoopback, lane, delayMs = fault.delayMs, socket, keepOpen] {
            const HttpReply reply = m_api.call(QStringLiteral("login"), fields, fromLoopback);
            // A status other than 200 counts as a failed login, as does the body "false". The
            // throttle's delay is added to the test delay: 100 ms and 500 ms make 600 ms. An
            // accepted login never calls failed.
            const bool accepted = reply.status == 200 && reply.body != "false";
            sendLater(reply, delayMs + int(accepted ? 0 : m_logins.failed(lane)), socket, keepOpen);
        });
}

// A delay of zero or less answers within the call. Otherwise the lambda copies the reply, because
// the reference may be to a temporary, as with the result of m_api.call.
void ApiServer::sendLater(const HttpReply& reply, int delayMs, QTcpSocket* socket, bool keepOpen)
{
    if (delayMs <= 0)
        answer(reply, socket, keepOpen);
    else
        QTimer::singleShot(delayMs, socket,
                           [this, socket, reply, keepOpen] { answer(reply, socket, keepOpen); });
}

bool ApiServer::asksToClose(const QHttpServerRequest& request)
{
    for (const auto& header : request.headers()) {
        if (header.first.compare("connection", Qt::CaseInsensitive) == 0
            && header.second.trimmed().compare("close", Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Repeated headers are kept as separate values, so that AllowedHosts can tell one Host header from
// none or several.
QList<QByteArray> ApiServer::hostHeaders(const QHttpServerRequest& request)
{
    QList<QByteArray> values;
    for (const auto& header : request.headers()) {
        if (header.first.compare("host", Qt::CaseInsensitive) == 0)
            values << header.second;
    }
    return values;
}
