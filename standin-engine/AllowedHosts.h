#pragma once

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

// The Host values the web interface answers: the loopback interface by name or
// address ("localhost", "127.0.0.1", "[::1]"), with or without a port, and, while
// the interface is open to the network, the machine's own addresses and names. A
// web page that reaches the engine through a name of its own (DNS rebinding) is
// refused.
class AllowedHosts
{
public:
    AllowedHosts();

    // Adds or drops the machine's own addresses and names.
    void setOpenToNetwork(bool open);
    // Exactly one Host header, naming an allowed host.
    bool allows(const QList<QByteArray>& hostHeaders) const;

private:
    // The host of a Host value in lower case, without a port; empty when the
    // value is malformed.
    static QString hostOf(const QByteArray& value);

    QSet<QString> m_hosts;
};
