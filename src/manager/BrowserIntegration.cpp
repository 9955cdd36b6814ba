// The settings page's browser plug-in and autostart switches: files, registry values and the desktop entry.

#include "ConfigManager.h"

#include "app/LogStream.h"
#include "app/ProcessCheck.h"
#include "platform/RegistryValues.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace {

// The plug-in as the build lays it out beside the program. Qt's libraries are the
// system's here, so it is the one file a browser's folder needs.
const QString PluginFile = QStringLiteral("libnpVesperfly.so");

const QString AutostartName = QStringLiteral("Vesperfly");

struct Browser
{
    BrowserId id;
    const char* installFailure;
    const char* removalFailure;
    QStringList executables; // the names its processes run under
};

const Browser browsers[] = {
    {BrowserId::Firefox,
     "Couldn't install Firefox plugin",
     "Couldn't remove Firefox plugin",
     {QStringLiteral("firefox"), QStringLiteral("firefox-esr")}},
    {BrowserId::Chrome,
     "Couldn't install Chrome plugin",
     "Couldn't remove Chrome plugin",
     {QStringLiteral("chrome"), QStringLiteral("chromium")}},
    {BrowserId::InternetExplorer, "Couldn't install IE plugin", "Couldn't remove IE plugin", {}},
};

// One look at the process list, without waiting.
bool isRunning(const Browser& browser)
{
    for (const QString& executable : browser.executables) {
        if (checkProcess(executable, 0, true))
            return true;
    }
    return false;
}

bool isKnownBrowser(BrowserId browserId)
{
    for (const Browser& browser : browsers) {
        if (browser.id == browserId)
            return true;
    }
    LogStream(QtWarningMsg) << "Unknown browser id: " << browserId;
    return false;
}

// The folder Firefox or Chrome loads plug-ins from; empty when it is not known.
// Only Chrome's installer names its folder, and without it there is no Chrome to
// give a plug-in to: a folder at the root of the disk would be a guess that no
// Chrome reads.
QString pluginFolder(BrowserId browserId)
{
    if (browserId == BrowserId::Firefox)
        return QDir::homePath() + QLatin1String("/.mozilla/plugins");
    const QString chrome = platform::registryValue(platform::RegistryHive::LocalMachine,
                                                   RegistryValues::ChromeFolderKey,
                                                   RegistryValues::ChromeFolderName)
                               .value_or(QString());
    if (!QDir::isAbsolutePath(chrome))
        return QString();
    return QDir(chrome).filePath(QStringLiteral("plugins"));
}

// Chrome without a known folder is not installed: there is nothing to put in
// place or take away, and nothing the user could mend.
bool isMissingChrome(BrowserId browserId)
{
    if (browserId != BrowserId::Chrome || !pluginFolder(browserId).isEmpty())
        return false;
    qWarning("Plugin not installed.");
    return true;
}

// A plug-in already in the folder is kept, whatever its age.
bool copyPluginInto(const QString& folder)
{
    // A folder that cannot be made shows as a failed copy.
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(PluginFile);
    return QFileInfo::exists(target) || QFile::copy(PluginFile, target);
}

// The folder itself stays.
bool removePluginFrom(const QString& folder)
{
    if (!QFileInfo(folder).isDir()) {
        qWarning("Plugin not installed.");
        return true;
    }
    const QString target = QDir(folder).filePath(PluginFile);
    return !QFileInfo::exists(target) || QFile::remove(target);
}

// The switch the plug-in obeys. A switch that could not be written leaves the
// plug-in doing what it did, so it counts as a failure of the browser.
bool setPluginSwitch(bool on)
{
    return platform::setRegistryValue(platform::RegistryHive::CurrentUser, RegistryValues::PluginSwitchKey,
                                      RegistryValues::PluginSwitchName,
                                      on ? RegistryValues::PluginSwitchOn : RegistryValues::PluginSwitchOff);
}

} // namespace

bool ConfigManager::getBrowserIntegration()
{
    return storage.getBrowserIntegration();
}

void ConfigManager::setBrowserIntegration(bool status)
{
    // The files and the switch follow the user's choice only when it changes.
    if (status == storage.getBrowserIntegration())
        return;
    for (const Browser& browser : browsers) {
        if (status ? installBrowserPlugin(browser.id) : removeBrowserPlugin(browser.id))
            continue;
        qWarning("%s", status ? browser.installFailure : browser.removalFailure);
        emit browserIntegrationError(browser.id, !status && isRunning(browser));
    }
    // The user's choice, also when a browser failed: turning it off and on again retries.
    storage.storeBrowserIntegration(status);
}

bool ConfigManager::installBrowserPlugin(BrowserId browserId)
{
    if (isMissingChrome(browserId))
        return true;
    if (!QFileInfo::exists(PluginFile)) {
        qCritical("Plugin not found");
        return false;
    }
    if (!isKnownBrowser(browserId))
        return false;
    if (browserId != BrowserId::InternetExplorer && !copyPluginInto(pluginFolder(browserId)))
        return false;
    return setPluginSwitch(true);
}

bool ConfigManager::removeBrowserPlugin(BrowserId browserId)
{
    if (isMissingChrome(browserId))
        return true;
    if (!isKnownBrowser(browserId))
        return false;
    if (browserId == BrowserId::InternetExplorer)
        return setPluginSwitch(false);
    return removePluginFrom(pluginFolder(browserId));
}

bool ConfigManager::getAutostart()
{
    return platform::hasAutostartEntry(AutostartName);
}

void ConfigManager::setAutostart(bool autostart)
{
    if (!autostart) {
        if (!platform::removeAutostartEntry(AutostartName))
            qWarning("could not remove the autostart entry");
        return;
    }
    if (!platform::setAutostartEntry(AutostartName, QCoreApplication::applicationFilePath(),
                                     {QStringLiteral("/minimized")}))
        qWarning("could not write the autostart entry");
}
