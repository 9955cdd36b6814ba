#pragma once

#include "platform/platform.h"

#include <QList>
#include <QString>

// The listening sockets of the engine's web interface. The program binds them and
// hands them to every engine it starts, and holds them for as long as it runs: the
// port stays the program's from before the first start until the end, also while
// an engine that crashed is started again, so that the password and the session
// it sends there reach no other account's listener.
class EngineSockets
{
public:
    EngineSockets() = default;
    ~EngineSockets();
    EngineSockets(const EngineSockets&) = delete;
    EngineSockets& operator=(const EngineSockets&) = delete;

    // Listens for the web interface's `host` ("0.0.0.0": every interface, any
    // other host the loopback) on `port`, 0 for a free one, in place of the
    // sockets held so far, which keep the port until the new ones are bound.
    // False, holding none, when a socket cannot be bound, with the errno value
    // in `error`.
    bool listen(const QString& host, quint16 port, int* error);
    // Whether the sockets held serve `host` on `port`.
    bool holds(const QString& host, quint16 port) const;
    // 0 while none are held.
    quint16 port() const { return m_port; }
    QList<int> descriptors() const { return m_descriptors; }
    void close();

private:
    static platform::ListenScope scopeOf(const QString& host);

    platform::ListenScope m_scope = platform::ListenScope::Loopback;
    QList<int> m_descriptors;
    quint16 m_port = 0;
};
