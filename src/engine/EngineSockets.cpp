#include "EngineSockets.h"

EngineSockets::~EngineSockets()
{
    close();
}

// The new sockets are bound while the old ones still hold the port: closed
// first, the port would be free for a moment, for any account to take.
bool EngineSockets::listen(const QString& host, quint16 port, int* error)
{
    const platform::ListenScope scope = scopeOf(host);
    const QList<int> bound = port != 0 && port == m_port ? platform::listenBeside(m_descriptors, scope, error)
                                                         : platform::listenOn(scope, port, error);
    close();
    if (bound.isEmpty())
        return false;
    m_scope = scope;
    m_descriptors = bound;
    m_port = platform::listeningPort(bound.first());
    return m_port != 0;
}

bool EngineSockets::holds(const QString& host, quint16 port) const
{
    return m_port != 0 && m_port == port && m_scope == scopeOf(host);
}

void EngineSockets::close()
{
    for (const int descriptor : std::as_const(m_descriptors))
        platform::closeSocket(descriptor);
    m_descriptors.clear();
    m_port = 0;
}

// The settings page writes one of the two. The program reaches the engine through
// the loopback alone, so any other host is served there.
platform::ListenScope EngineSockets::scopeOf(const QString& host)
{
    return host == QLatin1String("0.0.0.0") ? platform::ListenScope::AllInterfaces
                                            : platform::ListenScope::Loopback;
}
