/*
 * Builds a set of host texts and looks up the host of a request in it. The set is filled anew
 * whenever the network setting changes, and a Host value is brought to the same form, lower case
 * and IPv6 in brackets, before the lookup.
 */
#include "AllowedHosts.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>

namespace {

const QSet<QString> Loopback = {QStringLiteral("localhost"), QStringLiteral("127.0.0.1"),
                                QStringLiteral("[::1]")};

QString hostText(QHostAddress address)
{
    // Link-local IPv6 addresses come with a scope, as in fe80::1%eth0. The pattern in hostOf takes
    // no percent sign, so an entry with a scope could never match.
    address.setScopeId(QString());
    return address.protocol() == QAbstractSocket::IPv6Protocol
               ? QLatin1Char('[') + address.toString() + QLatin1Char(']')
               : address.toString();
}

} // namespace

AllowedHosts::AllowedHosts()
    : m_hosts(Loopback)
{
}

void AllowedHosts::setOpenToNetwork(bool open)
{
    m_hosts = Loopback;
    if (!open)
        return;
    for (const QHostAddress& address : QNetworkInterface::allAddresses())
        m_hosts.insert(hostText(address));
    const QString name = QHostInfo::localHostName().toLower();
    const QString domain = QHostInfo::localDomainName().toLower();
    if (!name.isEmpty())
        m_hosts.insert(name);
    if (!name.isEmpty() && !domain.isEmpty())
        m_hosts.insert(name + QLatin1Char('.') + domain);
}

bool AllowedHosts::allows(const QList<QByteArray>& hostHeaders) const
{
    if (hostHeaders.size() != 1)
        return false;
    const QString host = hostOf(hostHeaders.first());
    return !host.isEmpty() && m_hosts.contains(host);
}

QString AllowedHosts::hostOf(const QByteArray& value)
{
    // A name or an IPv4 address, or an IPv6 address in brackets; then perhaps ":port".
    static const QRegularExpression form(QStringLiteral(R"(^(\[[0-9A-Fa-f:.]+\]|[^\[\]:]+)(:[0-9]{1,5})?$)"));
    // "[::1]:8000" gives "[::1]" and "Example.org" gives "example.org"; a bare "::1" does not
    // match and gives an empty text.
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(value.trimmed()));
    return match.hasMatch() ? match.captured(1).toLower() : QString();
}
