#include "ConnectionLimits.h"

#include "TestControl.h"

#include <QTcpSocket>
#include <QTimer>

ConnectionLimits::ConnectionLimits(QObject* parent)
    : QObject(parent)
    , m_requestTimeoutMs(requestTimeoutMs())
{
}

int ConnectionLimits::requestTimeoutMs()
{
    bool ok = false;
    const int milliseconds = qEnvironmentVariableIntValue("VESPERFLY_ENGINE_REQUEST_TIMEOUT", &ok);
    return TestControl::isEnabled() && ok && milliseconds > 0 ? milliseconds : RequestTimeoutMs;
}

bool ConnectionLimits::admit(QTcpSocket* socket)
{
    dropClosed();
    if (m_connections.size() >= MostConnections && !closeOldestWaiting())
        return false;
    m_connections.append({socket, false});
    QTimer::singleShot(m_requestTimeoutMs, socket, [this, socket] { closeIfWaiting(socket); });
    return true;
}

void ConnectionLimits::delivered(QTcpSocket* socket)
{
    for (Connection& connection : m_connections) {
        if (connection.socket == socket)
            connection.delivered = true;
    }
}

bool ConnectionLimits::closeOldestWaiting()
{
    dropClosed();
    for (qsizetype i = 0; i < m_connections.size(); ++i) {
        if (!m_connections.at(i).delivered) {
            close(m_connections.takeAt(i).socket);
            return true;
        }
    }
    return false;
}

void ConnectionLimits::dropClosed()
{
    m_connections.removeIf([](const Connection& connection) {
        return !connection.socket || connection.socket->state() == QAbstractSocket::UnconnectedState;
    });
}

void ConnectionLimits::closeIfWaiting(QTcpSocket* socket)
{
    for (qsizetype i = 0; i < m_connections.size(); ++i) {
        if (m_connections.at(i).socket == socket && !m_connections.at(i).delivered) {
            m_connections.removeAt(i);
            close(socket);
            return;
        }
    }
}

void ConnectionLimits::close(QTcpSocket* socket)
{
    // The HTTP server lets go of a connection whose request it could not read
    // without deleting it; this one goes in any case.
    socket->abort();
    socket->deleteLater();
}
