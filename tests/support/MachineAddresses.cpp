/*
 * Takes the first IPv4 address of the interfaces that is neither loopback nor link-local, and
 * finds out whether a port accepts by opening a TCP connection to it.
 */
#include "MachineAddresses.h"

#include <QNetworkInterface>
#include <QTcpSocket>

namespace MachineAddresses {

QHostAddress outside()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()
            && !address.isLinkLocal())
            return address;
    }
    return QHostAddress();
}

bool acceptsOn(const QHostAddress& address, quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(address, port);
    return socket.waitForConnected(5000);
}

} // namespace MachineAddresses
