#include "platform.h"

#include <QCoreApplication>
#include <QProcess>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

extern char** environ;

namespace platform {

namespace {

// Where the socket-activation convention puts the first socket it hands over.
constexpr int FirstHandedSocket = 3;
// A free IPv4 port may be taken on ::1; so many tries find one free on both.
constexpr int FreePortAttempts = 16;
// Digits enough for any process id.
constexpr int PidDigits = 20;
constexpr char PidVariable[] = "LISTEN_PID=";

// Whether sockets of this account may bind the port of `socket` beside it; the
// kernel never lets another account's do so.
bool sharePort(int socket, bool shared)
{
    const int value = shared ? 1 : 0;
    return ::setsockopt(socket, SOL_SOCKET, SO_REUSEPORT, &value, sizeof value) == 0;
}

// A socket listening on the loopback or the wildcard address of `family`, sharing
// its port as `shared` says; -1 with errno set when it cannot be bound.
int listenAt(int family, bool wildcard, quint16 port, bool shared)
{
    sockaddr_storage address = {};
    socklen_t length;
    if (family == AF_INET) {
        auto* ipv4 = reinterpret_cast<sockaddr_in*>(&address);
        ipv4->sin_family = AF_INET;
        ipv4->sin_port = htons(port);
        ipv4->sin_addr.s_addr = htonl(wildcard ? INADDR_ANY : INADDR_LOOPBACK);
        length = sizeof *ipv4;
    } else {
        auto* ipv6 = reinterpret_cast<sockaddr_in6*>(&address);
        ipv6->sin6_family = AF_INET6;
        ipv6->sin6_port = htons(port);
        ipv6->sin6_addr = wildcard ? in6addr_any : in6addr_loopback;
        length = sizeof *ipv6;
    }
    const int socket = ::socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    const int on = 1;
    // The wildcard IPv6 socket takes IPv4 connections as well; ::1 only its own.
    const int ipv6Only = wildcard ? 0 : 1;
    if (::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) == 0 && sharePort(socket, shared)
        && (family != AF_INET6
            || ::setsockopt(socket, IPPROTO_IPV6, IPV6_V6ONLY, &ipv6Only, sizeof ipv6Only) == 0)
        && ::bind(socket, reinterpret_cast<const sockaddr*>(&address), length) == 0
        && ::listen(socket, SOMAXCONN) == 0)
        return socket;
    const int error = errno;
    ::close(socket);
    errno = error;
    return -1;
}

// What a machine without IPv6 answers when asked for an IPv6 socket or address.
bool lacksIpv6(int error)
{
    return error == EAFNOSUPPORT || error == EADDRNOTAVAIL;
}

// One attempt at the sockets of `scope`; empty with errno set.
QList<int> listenOnce(ListenScope scope, quint16 port, bool shared)
{
    if (scope == ListenScope::AllInterfaces) {
        int socket = listenAt(AF_INET6, true, port, shared);
        if (socket < 0 && lacksIpv6(errno))
            socket = listenAt(AF_INET, true, port, shared);
        return socket < 0 ? QList<int>() : QList<int>{socket};
    }
    const int ipv4 = listenAt(AF_INET, false, port, shared);
    if (ipv4 < 0)
        return {};
    const int ipv6 = listenAt(AF_INET6, false, listeningPort(ipv4), shared);
    if (ipv6 >= 0)
        return {ipv4, ipv6};
    if (lacksIpv6(errno))
        return {ipv4};
    const int error = errno;
    ::close(ipv4);
    errno = error;
    return {};
}

// The environment of a child that takes over listening sockets: the parent's
// without socket-activation variables of its own, LISTEN_FDS, and LISTEN_PID with
// room for the child's id, which only the child knows. Made before the fork, so
// that the child allocates nothing.
struct HandoverEnvironment
{
    std::vector<QByteArray> entries;
    std::vector<char*> pointers; // as `environ` has it, ending in a null
    char* pidDigits = nullptr;   // the value of the LISTEN_PID entry
    std::vector<int> sockets;
    std::vector<int> moved; // room for the sockets' copies in the child
};

bool isActivationVariable(const QByteArray& entry)
{
    return entry.startsWith("LISTEN_PID=") || entry.startsWith("LISTEN_FDS=")
           || entry.startsWith("LISTEN_FDNAMES=");
}

void prepare(HandoverEnvironment& handover, const QList<int>& sockets)
{
    for (char** entry = environ; entry && *entry; ++entry) {
        const QByteArray text(*entry);
        if (!isActivationVariable(text))
            handover.entries.push_back(text);
    }
    handover.entries.push_back("LISTEN_FDS=" + QByteArray::number(sockets.size()));
    handover.entries.push_back(QByteArray(PidVariable) + QByteArray(PidDigits + 1, '\0'));
    for (QByteArray& entry : handover.entries)
        handover.pointers.push_back(entry.data());
    handover.pointers.push_back(nullptr);
    handover.pidDigits = handover.entries.back().data() + sizeof PidVariable - 1;
    handover.sockets.assign(sockets.cbegin(), sockets.cend());
    handover.moved.resize(handover.sockets.size());
}

// Async-signal-safe, as everything between fork and exec.
void writeDecimal(char* out, long value)
{
    char reversed[PidDigits];
    int count = 0;
    do {
        reversed[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0 && count < PidDigits);
    for (int i = 0; i < count; ++i)
        out[i] = reversed[count - 1 - i];
    out[count] = '\0';
}

// In the child before it runs its program: only async-signal-safe calls. The
// sockets are copied above their targets first, so that none is overwritten
// while it still waits for its own place.
void takeOver(HandoverEnvironment& handover)
{
    const int count = int(handover.sockets.size());
    for (int i = 0; i < count; ++i) {
        handover.moved[size_t(i)] = ::fcntl(handover.sockets[size_t(i)], F_DUPFD_CLOEXEC,
                                            FirstHandedSocket + count);
        if (handover.moved[size_t(i)] < 0)
            ::_exit(127);
    }
    // dup2 leaves the copy open across exec.
    for (int i = 0; i < count; ++i) {
        if (::dup2(handover.moved[size_t(i)], FirstHandedSocket + i) < 0)
            ::_exit(127);
        ::close(handover.moved[size_t(i)]);
    }
    writeDecimal(handover.pidDigits, long(::getpid()));
    environ = handover.pointers.data();
}

} // namespace

QList<int> listenOn(ListenScope scope, quint16 port, int* error)
{
    const int attempts = port == 0 ? FreePortAttempts : 1;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QList<int> sockets = listenOnce(scope, port, false);
        if (!sockets.isEmpty())
            return sockets;
        if (errno != EADDRINUSE)
            break;
    }
    if (error)
        *error = errno;
    return {};
}

// The port is shared no longer than the change: another program of this account
// that binds it, such as an instance on another data folder, is refused as ever.
QList<int> listenBeside(const QList<int>& held, ListenScope scope, int* error)
{
    for (const int socket : held)
        sharePort(socket, true);
    const QList<int> sockets = listenOnce(scope, held.isEmpty() ? 0 : listeningPort(held.first()), true);
    const int bindError = errno;
    for (const int socket : held + sockets)
        sharePort(socket, false);
    if (sockets.isEmpty() && error)
        *error = bindError;
    return sockets;
}

quint16 listeningPort(int socket)
{
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    return 0;
}

void closeSocket(int socket)
{
    ::close(socket);
}

void startWithSockets(QProcess& process, const QString& program, const QStringList& arguments,
                      const QList<int>& sockets)
{
    HandoverEnvironment handover;
    prepare(handover, sockets);
    const qint64 parentPid = QCoreApplication::applicationPid();
    process.setChildProcessModifier([parentPid, &handover] {
        endWithParent(parentPid);
        takeOver(handover);
    });
    char** const ownEnvironment = environ;
    process.start(program, arguments, QIODevice::ReadWrite);
    // Qt may start the child as vfork does, in this process's memory until it runs
    // its program: its choice of environment is this process's then, and is undone.
    if (environ == handover.pointers.data())
        environ = ownEnvironment;
    // The modifier refers to this function's data, which goes now.
    process.setChildProcessModifier({});
}

} // namespace platform
