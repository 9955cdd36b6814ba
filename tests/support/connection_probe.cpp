// What another account of the machine can do to an engine's port, run as that
// account by OtherAccount::Probe. Connections go to 127.0.0.1:<port> and are made
// again as soon as the port takes them, also before it is open.
//
//   connection_probe idle <port> <connections> <seconds>
//       keeps that many connections open that send nothing, reopening each one
//       that the engine closes;
//   connection_probe logins <port> <connections> <seconds>
//       the same, each connection sending a login with a wrong password;
//   connection_probe body <port> <declared bytes> <bytes to send> <seconds>
//       one request whose head declares a body of that length, followed by at
//       most that many bytes of body, as fast as the engine takes them.
//
// It prints "started" once a connection has been made, then, after the seconds
// or at SIGTERM, what came of it: "connections <made> closed <by the engine>
// answered <with bytes>" or "body sent <bytes> answer <status line>".

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stopAsked = 0;

void askStop(int)
{
    stopAsked = 1;
}

struct Options
{
    std::string mode;
    unsigned short port = 0;
    long long count = 0;
    long long toSend = 0;
    Clock::time_point end;
};

// Thousands of connections need as many descriptors as the account may have.
void raiseDescriptorLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

// A connection on its way to the engine's port; -1 when none could be begun.
int connectTo(unsigned short port)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (socket < 0)
        return -1;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0
        && errno != EINPROGRESS) {
        ::close(socket);
        return -1;
    }
    return socket;
}

bool sendAll(int socket, const std::string& bytes)
{
    return ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
}

std::string wrongLogin(unsigned short port)
{
    const std::string form = "username=Vesperfly&password=not-the-password";
    // The engine closes the connection once it has answered, and it is made again.
    return "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
           + "\r\nConnection: close\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
           + std::to_string(form.size()) + "\r\n\r\n" + form;
}

struct Connection
{
    int socket = -1;
    bool open = false; // the connect has completed
    bool answered = false;
};

// The connections of "idle" and "logins".
int holdConnections(const Options& options)
{
    const std::string request = options.mode == "logins" ? wrongLogin(options.port) : std::string();
    std::vector<Connection> connections(std::size_t(options.count));
    long long made = 0;
    long long closed = 0;
    long long answered = 0;
    bool started = false;
    bool refused = false;
    std::vector<pollfd> polled;
    while (!stopAsked && Clock::now() < options.end) {
        // A port that is not open yet is tried again a moment later.
        if (refused)
            ::usleep(10000);
        refused = false;
        polled.clear();
        for (Connection& connection : connections) {
            if (connection.socket < 0)
                connection = Connection{connectTo(options.port), false, false};
            polled.push_back({connection.socket, short(connection.open ? POLLIN : POLLOUT), 0});
        }
        ::poll(polled.data(), polled.size(), 10);
        for (std::size_t i = 0; i < connections.size(); ++i) {
            Connection& connection = connections[i];
            if (connection.socket < 0 || polled[i].revents == 0)
                continue;
            int error = 0;
            socklen_t length = sizeof error;
            if (!connection.open) {
                ::getsockopt(connection.socket, SOL_SOCKET, SO_ERROR, &error, &length);
                if (error == 0) {
                    connection.open = true;
                    ++made;
                    if (!started)
                        std::printf("started\n");
                    started = true;
                    std::fflush(stdout);
                    if (request.empty() || sendAll(connection.socket, request))
                        continue;
                }
                refused = refused || error == ECONNREFUSED;
            } else {
                char buffer[4096];
                const ssize_t received = ::recv(connection.socket, buffer, sizeof buffer, 0);
                if (received > 0 && !connection.answered) {
                    connection.answered = true;
                    ++answered;
                }
                if (received > 0 || (received < 0 && errno == EAGAIN))
                    continue;
                ++closed;
            }
            ::close(connection.socket);
            connection.socket = -1;
        }
    }
    std::printf("connections %lld closed %lld answered %lld\n", made, closed, answered);
    return 0;
}

// The request of "body".
int sendBody(const Options& options, long long declared)
{
    int socket = -1;
    while (socket < 0 && !stopAsked && Clock::now() < options.end) {
        socket = connectTo(options.port);
        pollfd connecting{socket, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (socket >= 0
            && (::poll(&connecting, 1, 1000) != 1
                || ::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)) {
            ::close(socket);
            socket = -1;
            ::usleep(10000);
        }
    }
    if (socket < 0)
        return 1;
    std::printf("started\n");
    std::fflush(stdout);
    long long sent = 0;
    const std::string head = "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(options.port)
                             + "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                             + std::to_string(declared) + "\r\n\r\n";
    bool sending = sendAll(socket, head);
    const std::string chunk(64 * 1024, '0');
    std::string answer;
    while (!stopAsked && Clock::now() < options.end) {
        pollfd ready{socket, short(POLLIN | (sending ? POLLOUT : 0)), 0};
        if (::poll(&ready, 1, 100) <= 0)
            continue;
        if (ready.revents & POLLIN) {
            char buffer[4096];
            const ssize_t received = ::recv(socket, buffer, sizeof buffer, 0);
            if (received <= 0 && !(received < 0 && errno == EAGAIN))
                break;
            answer.append(buffer, std::size_t(std::max<ssize_t>(received, 0)));
        } else if (ready.revents & (POLLERR | POLLHUP)) {
            break;
        } else if (sending) {
            const std::size_t size = std::size_t(std::min<long long>(chunk.size(), options.toSend - sent));
            const ssize_t written = ::send(socket, chunk.data(), size, MSG_NOSIGNAL);
            if (written > 0)
                sent += written;
            sending = written >= 0 && sent < options.toSend;
        }
    }
    ::close(socket);
    std::printf("body sent %lld answer %s\n", sent, answer.substr(0, answer.find('\r')).c_str());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const bool body = !arguments.empty() && arguments[0] == "body";
    if (arguments.size() != (body ? 5u : 4u)
        || (!body && arguments[0] != "idle" && arguments[0] != "logins")) {
        std::fprintf(stderr,
                     "usage: connection_probe idle|logins <port> <connections> <seconds>\n"
                     "       connection_probe body <port> <declared bytes> <bytes to send> <seconds>\n");
        return 2;
    }
    std::signal(SIGTERM, askStop);
    std::signal(SIGINT, askStop);
    raiseDescriptorLimit();
    Options options;
    options.mode = arguments[0];
    options.port = static_cast<unsigned short>(std::atoi(arguments[1].c_str()));
    options.count = std::atoll(arguments[2].c_str());
    options.end = Clock::now() + std::chrono::seconds(std::atoll(arguments.back().c_str()));
    if (!body)
        return holdConnections(options);
    options.toSend = std::atoll(arguments[3].c_str());
    return sendBody(options, options.count);
}
