#include "LimitedTcpServer.h"

#include "ConnectionLimits.h"

#include <QTcpSocket>
#include <QTimer>

namespace {

// How long accepting rests when nothing could be freed, so that it does not spin.
const int AcceptPauseMs = 100;

} // namespace

LimitedTcpServer::LimitedTcpServer(ConnectionLimits& limits, QObject* parent)
    : QTcpServer(parent)
    , m_limits(limits)
{
    connect(this, &QTcpServer::acceptError, this, &LimitedTcpServer::acceptFailed);
}

void LimitedTcpServer::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    socket->setSocketDescriptor(descriptor);
    if (m_limits.admit(socket))
        addPendingConnection(socket);
    else
        delete socket; // closes the connection
}

void LimitedTcpServer::acceptFailed()
{
    // QTcpServer has paused accepting.
    const bool freed = m_limits.closeOldestWaiting();
    QTimer::singleShot(freed ? 0 : AcceptPauseMs, this, &QTcpServer::resumeAccepting);
}
