#pragma once

#include <QtGlobal>

// Who is at the other end of a TCP connection that the engine accepted. Every
// account of this machine reaches the loopback, and the machine's outside
// addresses as well; the kernel knows which account holds each socket of this
// machine, and names it through its socket-diagnostics netlink interface (the uid
// column of /proc/net/tcp), asked for the socket whose own end is the peer's
// address and port and whose far end is the engine's.
class PeerAccount
{
public:
    enum class Peer {
        // A socket of the engine's own account on this machine.
        ThisAccount,
        // A socket of another account; or a peer on this machine whose socket the
        // kernel does not name: it is gone already, no process holds it any more,
        // or the question itself failed.
        OtherAccount,
        // No socket of this machine: a peer elsewhere on the network.
        OtherMachine,
    };

    PeerAccount() = default;
    ~PeerAccount();
    PeerAccount(const PeerAccount&) = delete;
    PeerAccount& operator=(const PeerAccount&) = delete;

    // Reads nothing from `descriptor`, a connected TCP socket.
    Peer of(qintptr descriptor);

private:
    struct Answer;
    struct End;

    Answer ask(const End& peer, const End& engine);
    Answer failed(const char* what, int error);
    static bool isOnThisMachine(const End& peer);

    // Kept open, so that asking takes no file descriptor of its own, also when the
    // engine has run out of them.
    int m_netlink = -1;
    quint32 m_sequence = 0;
    bool m_failureSaid = false;
};
