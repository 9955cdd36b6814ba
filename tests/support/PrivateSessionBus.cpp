/*
 * Runs a dbus-daemon from a configuration written into a temporary folder, reads the address it
 * prints and exports that address to the process. A probe name, taken on the process's session bus
 * and looked up over a second connection, then proves that both are the same bus. Each failing
 * step returns its own text at once, and the destructor ends the daemon whichever step was
 * reached.
 */
#include "PrivateSessionBus.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFile>

namespace {

const char* const busConfiguration =
    R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

} // namespace

PrivateSessionBus::PrivateSessionBus() = default;

PrivateSessionBus::~PrivateSessionBus()
{
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(5000))
        m_daemon.kill();
    m_daemon.waitForFinished(5000);
}

QString PrivateSessionBus::start()
{
    const QString configPath = m_dir.filePath(QStringLiteral("bus.conf"));
    QFile config(configPath);
    if (!config.open(QIODevice::WriteOnly)
        || config.write(QString::fromLatin1(busConfiguration).arg(m_dir.path()).toUtf8()) < 0)
        return QStringLiteral("cannot write the bus configuration");
    config.close();

    // Without a fork the daemon stays this QProcess's own child, which the destructor can end;
    // descriptor 1 is the standard output read below.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                    QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(10000))
        return QStringLiteral("dbus-daemon does not start: ") + m_daemon.errorString();
    // Ends at a complete line, or when the daemon exits or is silent for ten seconds; with nothing
    // to read the address stays empty.
    while (!m_daemon.canReadLine() && m_daemon.waitForReadyRead(10000)) {}
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (m_address.isEmpty())
        return QStringLiteral("dbus-daemon gives no address");
    // Must precede the first use of QDBusConnection::sessionBus(), which connects once and keeps
    // that connection.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

    // A name taken on the process's session bus must show up on this bus; had a
    // session bus been connected earlier elsewhere, it would not.
    const QString probe =
        QStringLiteral("org.vesperfly.test.probe%1").arg(QCoreApplication::applicationPid());
    if (!QDBusConnection::sessionBus().registerService(probe))
        return QStringLiteral("the session bus cannot be reached");
    // Connects by address, not through the environment, so the answer does not depend on the
    // connection being checked.
    QDBusConnection own = QDBusConnection::connectToBus(m_address, QStringLiteral("session-bus-check"));
    const bool same = own.interface() && own.interface()->isServiceRegistered(probe).value();
    QDBusConnection::disconnectFromBus(QStringLiteral("session-bus-check"));
    QDBusConnection::sessionBus().unregisterService(probe);
    if (!same)
        return QStringLiteral("the session bus of the process is not the test's own");
    return QString();
}
