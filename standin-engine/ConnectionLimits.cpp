/*
 * Tracks the open connections and aborts those that wait too long for a request or whose place is
 * needed. admit enters a connection, delivered marks it busy, and awaitNext makes it wait again.
 * Each wait has its own timer, and busy connections are not closed here.
 */
#include "ConnectionLimits.h"

#include "RequestSizeLimit.h"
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
    // Zero, a negative number, text that is no number or an unset variable leaves the built-in
    // time-out in force.
    return TestControl::isEnabled() && ok && milliseconds > 0 ? milliseconds : RequestTimeoutMs;
}

bool ConnectionLimits::admit(QTcpSocket* socket)
{
    dropClosed();
    if (m_connections.size() >= MostConnections && !closeOldestWaiting())
        return false;
    m_connections.append({socket, new RequestSizeLimit(socket), false, 0});
    startTimer(socket, 0);
    return true;
}

bool ConnectionLimits::delivered(QTcpSocket* socket)
{
    for (Connection& connection : m_connections) {
        if (connection.socket == socket) {
            connection.delivered = true;
            connection.requestSize->requestDelivered();
            // Compared before it is raised: the first request finds 0, returns true and leaves 1.
            return connection.requests++ == 0;
        }
    }
    // A socket that is not in the list is treated as being on its first request, so the caller
    // still checks its host.
    return true;
}

void ConnectionLimits::awaitNext(QTcpSocket* socket)
{
    for (Connection& connection : m_connections) {
        if (connection.socket == socket) {
            connection.delivered = false;
            startTimer(socket, connection.requests);
        }
    }
}

void ConnectionLimits::startTimer(QTcpSocket* socket, int requests)
{
    QTimer::singleShot(m_requestTimeoutMs, socket,
                       [this, socket, requests] { closeIfWaiting(socket, requests); });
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
    // The QPointer turns null when the socket is deleted elsewhere, so such entries go here as
    // well.
    m_connections.removeIf([](const Connection& connection) {
        return !connection.socket || connection.socket->state() == QAbstractSocket::UnconnectedState;
    });
}

void ConnectionLimits::closeIfWaiting(QTcpSocket* socket, int requests)
{
    for (qsizetype i = 0; i < m_connections.size(); ++i) {
        const Connection& connection = m_connections.at(i);
        // Timers are not cancelled when a request arrives. One started with count 0 that fires
        // after the first answer finds count 1 and does nothing; the timer started by awaitNext
        // watches that wait.
        if (connection.socket == socket && !connection.delivered && connection.requests == requests) {
            // Taken off the list before the abort, whose signals may run other code at once.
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
