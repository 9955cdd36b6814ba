#include "LocalSocketClient.h"

#include "LocalSocketMessage.h"
#include "LocalSocketServer.h"
#include "LogStream.h"

namespace {

constexpr int WaitLimit = 30000;

} // namespace

LocalSocketClient::LocalSocketClient(QString serverName, QObject* parent)
    : QObject(parent)
    , socket(new QLocalSocket(this))
    , serverName(std::move(serverName))
{
    connect(socket, &QLocalSocket::connected, this, &LocalSocketClient::socketConnected);
    connect(socket, &QLocalSocket::disconnected, this, &LocalSocketClient::socketDisconnected);
    connect(socket, &QLocalSocket::readyRead, this, &LocalSocketClient::socketReadReady);
    connect(socket, &QLocalSocket::errorOccurred, this, &LocalSocketClient::socketError);
}

LocalSocketClient::~LocalSocketClient()
{
    socket->abort();
    delete socket;
}

bool LocalSocketClient::sendMessage(QString text)
{
    socket->abort();
    message = std::move(text);
    written = false;
    socket->connectToServer(LocalSocketServer::fullServerName(serverName), QIODevice::ReadWrite);
    // A local socket usually connects at once; should it not, the caller still
    // expects the message to be on its way when this returns.
    if (socket->state() == QLocalSocket::ConnectingState)
        socket->waitForConnected(WaitLimit);
    return written;
}

void LocalSocketClient::socketConnected()
{
    const QByteArray block = LocalSocketMessage::encode(message);
    const bool accepted = socket->write(block) == block.size();
    if (!accepted)
        qCritical("Couldn't write data block");
    socket->flush();
    socket->waitForBytesWritten(WaitLimit);
    written = accepted && socket->bytesToWrite() == 0;
}

void LocalSocketClient::socketDisconnected()
{
}

void LocalSocketClient::socketReadReady()
{
}

// A client that tries again and again while the running instance starts up
// logs each kind of failure once.
void LocalSocketClient::socketError(QLocalSocket::LocalSocketError error)
{
    if (loggedError == error)
        return;
    loggedError = error;
    LogStream(QtWarningMsg) << "socket error: " << error;
}
