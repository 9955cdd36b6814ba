#include "EngineSockets.h"

EngineSockets::~EngineSockets()
{
    close();
}

bool EngineSockets::listen(const QString& host, quint16 port, int* error)
{
    close();
    m_scope = scopeOf(host);
    m_descriptors = platform::listenOn(m_scope, port, error);
    m_port = m_descriptors.isEmpty() ? 0 : platform::listeningPort(m_descriptors.first());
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
