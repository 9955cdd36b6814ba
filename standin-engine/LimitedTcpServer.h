#pragma once

#include <QTcpServer>

class ConnectionLimits;
class PeerAccount;

// A listening socket whose connections stay within the engine's limits. A
// connection of another account of this machine is closed before anything is
// read from it, and accepting lets the other work of the engine go on however fast
// connections come. When accepting fails because the process has run out of file
// descriptors, it frees one and accepts again, instead of pausing for good.
class LimitedTcpServer : public QTcpServer
{
    Q_OBJECT

public:
    LimitedTcpServer(ConnectionLimits& limits, PeerAccount& peers, QObject* parent = nullptr);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void acceptFailed();
    void eventLoopHadItsTurn();

    ConnectionLimits& m_limits;
    PeerAccount& m_peers;
    int m_mostPending = 0;
    int m_acceptedInARow = 0;
};
