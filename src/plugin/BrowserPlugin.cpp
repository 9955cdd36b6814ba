#include "BrowserPlugin.h"

#include "platform/RegistryValues.h"
#include "platform/platform.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QUrl>

namespace {

const QString enabledNotice = QStringLiteral(
    "Your download was Vesperflyed. Click \"Previous\" button to return to browsing.");
const QString disabledNotice = QStringLiteral(
    "Vesperfly browser integration is disabled, but plugin wasn't uninstalled correctly."
    "\n Turn off browser integration in Vesperfly preferences or in browser's plugins section.");

// The folder the program is installed in, as its installer recorded it.
QString installFolder()
{
    return platform::registryValue(platform::RegistryHive::LocalMachine, RegistryValues::InstallFolderKey,
                                   RegistryValues::InstallFolderName)
        .value_or(QString());
}

// Integration is on when the user turned it on in the program and the program is
// installed. A folder that is not an absolute path names no installation: the
// program would be looked for wherever the browser happens to run.
bool integrationOn(const QString& folder)
{
    return platform::registryValue(platform::RegistryHive::CurrentUser, RegistryValues::PluginSwitchKey,
                                   RegistryValues::PluginSwitchName)
               == RegistryValues::PluginSwitchOn
           && QDir::isAbsolutePath(folder)
           && QFileInfo(QDir(folder).filePath(QStringLiteral("Vesperfly"))).isFile();
}

// Only addresses the program can download from are handed over.
bool isDownloadAddress(const QString& address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid()
           && (scheme == QLatin1String("http") || scheme == QLatin1String("https")
               || scheme == QLatin1String("ftp"));
}

} // namespace

BrowserPlugin::BrowserPlugin() = default;

BrowserPlugin::~BrowserPlugin() = default;

QString BrowserPlugin::text() const
{
    return notice;
}

void BrowserPlugin::setText(const QString&)
{
    update();
}

void BrowserPlugin::paintEvent(QPaintEvent*)
{
    const QString folder = installFolder();
    const bool on = integrationOn(folder);
    const QString address = on ? pageUrl() : QString();
    notice = on ? enabledNotice : disabledNotice;
    paintNotice();
    if (address != url && isDownloadAddress(address)) {
        url = address;
        // Whether it started is not reported: the page has nowhere to show it.
        QProcess::startDetached(QDir(folder).filePath(QStringLiteral("Vesperfly")),
                                {QStringLiteral("-link"), address}, folder);
    }
}

void BrowserPlugin::paintNotice()
{
    QPainter painter(this);
    const QRect frame = rect().adjusted(0, 0, -1, -1);
    painter.drawRect(frame);
    painter.drawText(frame, Qt::AlignCenter, notice);
}
