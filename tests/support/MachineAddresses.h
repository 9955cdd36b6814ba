#pragma once

#include <QHostAddress>

// This machine's addresses, for tests of what listens where.
namespace MachineAddresses {

// An IPv4 address of this machine other than the loopback; null when it has
// none, and the checks that need one are left out.
QHostAddress outside();

// Whether something accepts connections on `port` at `address`.
bool acceptsOn(const QHostAddress& address, quint16 port);

} // namespace MachineAddresses
