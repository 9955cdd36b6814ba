#include "LocalSocketServer.h"

#include "DataFolder.h"
#include "LocalSocketMessage.h"

#include <QDir>
#include <QLocalSocket>
#include <QTimer>

namespace {

const char* const ServerName = "VesperflyLocalServer";
const char* const FinishedProperty = "vfMessageRead";

bool messageComplete(QLocalSocket* connection)
{
    const QByteArray head = connection->peek(4);
    const std::optional<qsizetype> size = LocalSocketMessage::expectedSize(head);
    return (size && connection->bytesAvailable() >= *size)
           || connection->bytesAvailable() >= LocalSocketMessage::MaximumSize;
}

} // namespace

LocalSocketServer::LocalSocketServer(QObject* parent)
    : QObject(parent)
{
    // Only the first instance makes a server, after its process scan found no
    // other one, so a socket file left at the path belongs to a crashed run.
    const QString path = fullServerName(QLatin1String(ServerName));
    QLocalServer::removeServer(path);
    server.setSocketOptions(QLocalServer::UserAccessOption);
    if (!server.listen(path))
        qCritical("Failed to launch local server");
    connect(&server, &QLocalServer::newConnection, this, &LocalSocketServer::socketNewConnection);
}

LocalSocketServer::~LocalSocketServer()
{
    qCritical("closing server");
    server.close();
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

void LocalSocketServer::socketNewConnection()
{
    while (QLocalSocket* connection = server.nextPendingConnection())
        collect(connection);
}

void LocalSocketServer::collect(QLocalSocket* connection)
{
    connection->setReadBufferSize(LocalSocketMessage::MaximumSize);
    auto* silence = new QTimer(connection);
    silence->setSingleShot(true);
    silence->setInterval(waitLimit);
    connect(silence, &QTimer::timeout, this, [this, connection] { finish(connection); });
    connect(connection, &QLocalSocket::disconnected, this, [this, connection] { finish(connection); });
    connect(connection, &QLocalSocket::readyRead, this, [this, connection, silence] {
        if (messageComplete(connection))
            finish(connection);
        else
            silence->start();
    });
    if (messageComplete(connection))
        finish(connection);
    else
        silence->start();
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
    emit messageReceived(message);
}
