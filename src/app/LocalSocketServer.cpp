#include "LocalSocketServer.h"

#include "DataFolder.h"
#include "LocalSocketMessage.h"
#include "LogStream.h"

#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>

namespace {

const char* const ServerName = "VesperflyLocalServer";
const char* const FinishedProperty = "vfMessageRead";
// A link text may be long; the log keeps its beginning.
constexpr int LoggedMessageLength = 1024;
// How often the server looks whether it still listens.
constexpr int WatchInterval = 1000;
// A server that runs accepts a local connection at once.
constexpr int ProbeLimit = 1000;

bool messageComplete(QLocalSocket* connection)
{
    const QByteArray head = connection->peek(4);
    const std::optional<qsizetype> size = LocalSocketMessage::expectedSize(head);
    return (size && connection->bytesAvailable() >= *size)
           || connection->bytesAvailable() >= LocalSocketMessage::MaximumSize;
}

QTimer* singleShotTimer(QObject* parent, int interval)
{
    auto* timer = new QTimer(parent);
    timer->setSingleShot(true);
    timer->setInterval(interval);
    return timer;
}

// Whether a server answers at the socket path. A start makes a server only while
// it holds the instance lock, so a socket file that refuses connections is left
// from a run that ended without closing its server, and is removed; one that
// answers is left to whoever serves it.
bool anotherServerAnswers(const QString& path)
{
    if (!QFileInfo::exists(path))
        return false;
    QLocalSocket probe;
    probe.connectToServer(path);
    if (probe.waitForConnected(ProbeLimit)) {
        probe.abort();
        return true;
    }
    if (probe.error() == QLocalSocket::ConnectionRefusedError)
        QLocalServer::removeServer(path);
    return false;
}

} // namespace

LocalSocketServer::LocalSocketServer(QObject* parent)
    : QObject(parent)
{
    server.setSocketOptions(QLocalServer::UserAccessOption);
    connect(&server, &QLocalServer::newConnection, this, &LocalSocketServer::socketNewConnection);
    connect(&watchdog, &QTimer::timeout, this, &LocalSocketServer::listenAgainIfStopped);
    const Listening listening = listen();
    if (listening != Listening::Yes)
        reportListenFailure();
    if (listening != Listening::TakenByAnotherServer)
        watchdog.start(WatchInterval);
}

LocalSocketServer::~LocalSocketServer()
{
    // The later starts that sent them have ended, sure that they were delivered.
    for (const QString& message : std::as_const(heldMessages))
        LogStream(QtCriticalMsg) << "A message of a later start was never taken; lost:"
                                 << message.left(LoggedMessageLength);
    qCritical("closing server");
    server.close();
    // Connections still open go with the server, unread.
    const QList<QLocalSocket*> connections = server.findChildren<QLocalSocket*>();
    for (QLocalSocket* connection : connections)
        disconnect(connection, nullptr, this, nullptr);
}

QString LocalSocketServer::fullServerName(const QString& name)
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString folder = !runtime.isEmpty() && QDir(runtime).exists() ? runtime : dataFolder();
    return QDir(folder).filePath(name);
}

void LocalSocketServer::setWaitLimit(int milliseconds)
{
    waitLimit = milliseconds;
}

void LocalSocketServer::setDeadline(int milliseconds)
{
    deadline = milliseconds;
}

LocalSocketServer::Listening LocalSocketServer::listen()
{
    const QString path = fullServerName(QLatin1String(ServerName));
    if (anotherServerAnswers(path))
        return Listening::TakenByAnotherServer;
    if (!server.listen(path))
        return Listening::Failed;
    failureLogged = false;
    return Listening::Yes;
}

void LocalSocketServer::listenAgainIfStopped()
{
    if (server.isListening())
        return;
    if (!failureLogged)
        LogStream(QtCriticalMsg) << "local server stopped:" << server.errorString();
    switch (listen()) {
    case Listening::Yes:
        return;
    case Listening::TakenByAnotherServer:
        // The channel belongs to an instance that runs; leave it to it.
        watchdog.stop();
        break;
    case Listening::Failed:
        break;
    }
    reportListenFailure();
}

void LocalSocketServer::reportListenFailure()
{
    // Once for each time the server cannot listen, however often it retries.
    if (!failureLogged)
        qCritical("Failed to launch local server");
    failureLogged = true;
}

void LocalSocketServer::socketNewConnection()
{
    while (QLocalSocket* connection = server.nextPendingConnection()) {
        if (connectionCount >= MaximumConnections) {
            connection->abort();
            connection->deleteLater();
            continue;
        }
        ++connectionCount;
        // Counted while the server lives: its connections go with it.
        connect(connection, &QObject::destroyed, &server, [this] { --connectionCount; });
        collect(connection);
    }
}

void LocalSocketServer::collect(QLocalSocket* connection)
{
    connection->setReadBufferSize(LocalSocketMessage::MaximumSize);
    QTimer* silence = singleShotTimer(connection, waitLimit);
    QTimer* overall = singleShotTimer(connection, deadline);
    const auto arrived = [this, connection, silence, overall] {
        if (messageComplete(connection)) {
            finish(connection);
            return;
        }
        silence->start();
        if (connection->bytesAvailable() > 0 && !overall->isActive())
            overall->start();
    };
    connect(silence, &QTimer::timeout, this, [this, connection] { finish(connection); });
    connect(overall, &QTimer::timeout, this, [this, connection] { finish(connection); });
    connect(connection, &QLocalSocket::disconnected, this, [this, connection] { finish(connection); });
    connect(connection, &QLocalSocket::readyRead, this, arrived);
    arrived();
}

void LocalSocketServer::finish(QLocalSocket* connection)
{
    if (connection->property(FinishedProperty).toBool())
        return;
    connection->setProperty(FinishedProperty, true);
    disconnect(connection, nullptr, this, nullptr);
    connect(connection, &QLocalSocket::disconnected, connection, &QObject::deleteLater);

    if (connection->bytesAvailable() < 2) {
        qCritical("bytesAvailable() less than sizeof quint16");
        connection->deleteLater();
        return;
    }
    const QString message = LocalSocketMessage::decode(connection->readAll());
    if (connection->state() == QLocalSocket::UnconnectedState)
        connection->deleteLater();
    else
        connection->disconnectFromServer();
    deliver(message);
}

void LocalSocketServer::holdMessages()
{
    holding = true;
}

// A receiver may run an event loop (a dialog) in which more messages arrive, or
// the holding starts again: they wait behind the ones kept.
void LocalSocketServer::releaseMessages()
{
    holding = false;
    while (!holding && !heldMessages.isEmpty())
        emit messageReceived(heldMessages.takeFirst());
}

void LocalSocketServer::deliver(const QString& message)
{
    if (holding || !heldMessages.isEmpty())
        heldMessages << message;
    else
        emit messageReceived(message);
}
