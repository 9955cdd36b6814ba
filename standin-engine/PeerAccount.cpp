#include "PeerAccount.h"

#include <QHostAddress>
#include <QNetworkInterface>

#include <cerrno>
#include <cstring>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// How long the kernel may take to answer; it answers as it takes the question.
constexpr time_t AnswerTimeoutSeconds = 1;

struct Question
{
    nlmsghdr header;
    inet_diag_req_v2 request;
};

} // namespace

struct PeerAccount::Answer
{
    enum Kind { Found, NoSuchSocket, Failed } kind = Failed;
    inet_diag_msg socket{};
};

// One end of the connection, in the form the kernel is asked in.
struct PeerAccount::End
{
    int family = AF_UNSPEC;
    quint8 address[16] = {};
    quint16 port = 0; // in network order
    QHostAddress host;

    explicit End(const sockaddr_storage& address);
};

PeerAccount::End::End(const sockaddr_storage& socketAddress)
    : host(reinterpret_cast<const sockaddr*>(&socketAddress))
{
    if (socketAddress.ss_family == AF_INET) {
        const auto& ipv4 = reinterpret_cast<const sockaddr_in&>(socketAddress);
        family = AF_INET;
        std::memcpy(address, &ipv4.sin_addr, sizeof ipv4.sin_addr);
        port = ipv4.sin_port;
        return;
    }
    const auto& ipv6 = reinterpret_cast<const sockaddr_in6&>(socketAddress);
    port = ipv6.sin6_port;
    // A listening socket of both families sees an IPv4 peer as an IPv4 address
    // mapped into IPv6; the peer's own socket is asked for in IPv4.
    if (IN6_IS_ADDR_V4MAPPED(&ipv6.sin6_addr)) {
        family = AF_INET;
        std::memcpy(address, ipv6.sin6_addr.s6_addr + 12, 4);
        host = QHostAddress(host.toIPv4Address());
        return;
    }
    family = AF_INET6;
    std::memcpy(address, &ipv6.sin6_addr, sizeof ipv6.sin6_addr);
}

PeerAccount::~PeerAccount()
{
    if (m_netlink >= 0)
        ::close(m_netlink);
}

PeerAccount::Peer PeerAccount::of(qintptr descriptor)
{
    sockaddr_storage peer{};
    sockaddr_storage engine{};
    socklen_t peerLength = sizeof peer;
    socklen_t engineLength = sizeof engine;
    // A connection that has ended before it was looked at has nothing to be served.
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &peerLength) != 0
        || ::getsockname(int(descriptor), reinterpret_cast<sockaddr*>(&engine), &engineLength) != 0
        || (peer.ss_family != AF_INET && peer.ss_family != AF_INET6))
        return Peer::OtherAccount;
    const End peerEnd(peer);
    const Answer answer = ask(peerEnd, End(engine));
    if (answer.kind != Answer::Found)
        return isOnThisMachine(peerEnd) ? Peer::OtherAccount : Peer::OtherMachine;
    // With no connected socket of that address, the kernel names a listening one;
    // a socket that its process has closed (inode 0) belongs to no account.
    const inet_diag_msg& socket = answer.socket;
    const bool held = socket.idiag_state != TCP_LISTEN && socket.idiag_inode != 0;
    return held && socket.idiag_uid == ::geteuid() ? Peer::ThisAccount : Peer::OtherAccount;
}

PeerAccount::Answer PeerAccount::ask(const End& peer, const End& engine)
{
    if (m_netlink < 0) {
        m_netlink = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        const timeval timeout{AnswerTimeoutSeconds, 0};
        if (m_netlink < 0 || ::setsockopt(m_netlink, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout) != 0)
            return failed("cannot open a netlink socket", errno);
    }
    Question question{};
    question.header.nlmsg_len = sizeof question;
    question.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    question.header.nlmsg_flags = NLM_F_REQUEST;
    question.header.nlmsg_seq = ++m_sequence;
    question.request.sdiag_family = quint8(peer.family);
    question.request.sdiag_protocol = IPPROTO_TCP;
    question.request.idiag_states = ~0U;
    // The peer's own socket: its source is the peer, its destination the engine.
    question.request.id.idiag_sport = peer.port;
    question.request.id.idiag_dport = engine.port;
    std::memcpy(question.request.id.idiag_src, peer.address, sizeof peer.address);
    std::memcpy(question.request.id.idiag_dst, engine.address, sizeof engine.address);
    question.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
    question.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(m_netlink, &question, sizeof question, 0, reinterpret_cast<const sockaddr*>(&kernel),
                 sizeof kernel)
        != ssize_t(sizeof question))
        return failed("the kernel takes no question about sockets", errno);
    alignas(nlmsghdr) char buffer[8192];
    for (;;) {
        const ssize_t received = ::recv(m_netlink, buffer, sizeof buffer, 0);
        if (received <= 0)
            return failed("the kernel does not answer a question about sockets", errno);
        int left = int(received);
        for (auto* message = reinterpret_cast<const nlmsghdr*>(buffer); NLMSG_OK(message, left);
             message = NLMSG_NEXT(message, left)) {
            // An answer to an earlier question, whose wait ran out.
            if (message->nlmsg_seq != m_sequence)
                continue;
            if (message->nlmsg_type == NLMSG_ERROR) {
                const auto* error = static_cast<const nlmsgerr*>(NLMSG_DATA(message));
                return error->error == -ENOENT
                           ? Answer{Answer::NoSuchSocket, {}}
                           : failed("the kernel refuses a question about sockets", -error->error);
            }
            if (message->nlmsg_type == SOCK_DIAG_BY_FAMILY
                && message->nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
                Answer answer{Answer::Found, {}};
                std::memcpy(&answer.socket, NLMSG_DATA(message), sizeof answer.socket);
                return answer;
            }
        }
    }
}

// Said once: without the kernel's answer, every connection from this machine is
// refused, the program's own too.
PeerAccount::Answer PeerAccount::failed(const char* what, int error)
{
    if (!m_failureSaid)
        qWarning("pyLoadCore: %s (%s): connections from this machine are refused", what,
                 std::strerror(error));
    m_failureSaid = true;
    if (m_netlink >= 0)
        ::close(m_netlink);
    m_netlink = -1;
    return Answer{};
}

bool PeerAccount::isOnThisMachine(const End& peer)
{
    return peer.host.isLoopback() || QNetworkInterface::allAddresses().contains(peer.host);
}
