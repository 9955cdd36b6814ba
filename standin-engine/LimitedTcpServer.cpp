#include "LimitedTcpServer.h"

#include "ConnectionLimits.h"
#include "PeerAccount.h"

#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// How long accepting rests when nothing could be freed, so that it does not spin.
const int AcceptPauseMs = 100;
// Connections accepted in a row before the event loop has its turn: a client that
// connects again as fast as the engine closes its connections must not keep it
// accepting while the connections it has taken in wait to be read.
const int MostAcceptedInARow = 64;

// Closed with a reset: what the peer sent is dropped unread, and the engine keeps
// no trace of the connection (no TIME-WAIT) however often the peer comes back.
void refuse(qintptr descriptor)
{
    const linger reset{1, 0};
    ::setsockopt(int(descriptor), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    ::close(int(descriptor));
}

} // namespace

LimitedTcpServer::LimitedTcpServer(ConnectionLimits& limits, PeerAccount& peers, QObject* parent)
    : QTcpServer(parent)
    , m_limits(limits)
    , m_peers(peers)
{
    // As deep a queue of connections to be accepted as the program's own sockets
    // have: another account's connections, which go as they are accepted, leave
    // room in it for the program's.
    setListenBacklogSize(SOMAXCONN);
    m_mostPending = maxPendingConnections();
    connect(this, &QTcpServer::acceptError, this, &LimitedTcpServer::acceptFailed);
}

void LimitedTcpServer::incomingConnection(qintptr descriptor)
{
    if (m_acceptedInARow++ == 0)
        QTimer::singleShot(0, this, &LimitedTcpServer::eventLoopHadItsTurn);
    // QTcpServer accepts until no connection is left, unless as many wait to be
    // taken as it may hold: with none allowed, it stops after this one.
    if (m_acceptedInARow == MostAcceptedInARow)
        setMaxPendingConnections(0);
    // Another account's connection takes no place, no request and no login turn
    // from the user's program, and none of the engine's memory.
    if (m_peers.of(descriptor) == PeerAccount::Peer::OtherAccount) {
        refuse(descriptor);
        return;
    }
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

void LimitedTcpServer::eventLoopHadItsTurn()
{
    m_acceptedInARow = 0;
    if (maxPendingConnections() == m_mostPending)
        return;
    setMaxPendingConnections(m_mostPending);
    resumeAccepting();
}
