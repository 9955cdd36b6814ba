#include "ConfigManager.h"

#include "app/DataFolder.h"
#include "app/LogStream.h"
#include "app/ProcessCheck.h"
#include "engine/Api.h"
#include "platform/RegistryValues.h"
#include "platform/platform.h"
#include "ui/QmlMainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace {

const QString General = QStringLiteral("general");
const QString Download = QStringLiteral("download");
const QString DownloadFolder = QStringLiteral("download_folder");

bool isUsableFolder(const QFileInfo& folder)
{
    return folder.exists() && folder.isDir() && folder.isWritable();
}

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
// Without Chrome's own folder there is no place for its plug-in: a folder at the
// root of the disk would be a guess that no Chrome reads.
QString pluginFolder(BrowserId browserId)
{
    if (browserId == BrowserId::Firefox)
        return QDir::homePath() + QLatin1String("/.mozilla/plugins");
    const QString chrome = platform::registryValue(platform::RegistryHive::LocalMachine,
                                                   RegistryValues::ChromeFolderKey,
                                                   RegistryValues::ChromeFolderName)
                               .value_or(QString());
    if (!QDir::isAbsolutePath(chrome)) {
        qWarning("Chrome's folder is not known");
        return QString();
    }
    return QDir(chrome).filePath(QStringLiteral("plugins"));
}

// A plug-in already in the folder is kept, whatever its age.
bool copyPluginInto(const QString& folder)
{
    if (folder.isEmpty())
        return false;
    // A folder that cannot be made shows as a failed copy.
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(PluginFile);
    return QFileInfo::exists(target) || QFile::copy(PluginFile, target);
}

// The folder itself stays.
bool removePluginFrom(const QString& folder)
{
    if (folder.isEmpty())
        return false;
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

ConfigManager::ConfigManager(Api* api, QmlMainWindow* mainWindow, QObject* parent)
    : QObject(parent)
    , api(api)
    , mainWindow(mainWindow)
    , clipboardMonitor(api)
{
    storage.open(dataFolder());
    if (storage.getClipboardMonitorStatus())
        clipboardMonitor.enableMonitoring();
}

ConfigManager::~ConfigManager() = default;

void ConfigManager::setDestDir(const QString& path)
{
    const QString folder = QDir::fromNativeSeparators(path);
    if (folder.isEmpty()) {
        qCritical("dest dir is empty");
        return;
    }
    // The page sends its folder field on every keystroke, so partial paths end here.
    const QFileInfo info(folder);
    if (!isUsableFolder(info)) {
        LogStream(QtCriticalMsg) << "dest dir error, exists: " << info.exists() << ", isDir:" << info.isDir()
                                 << ", writable:" << info.isWritable();
        return;
    }
    if (!storage.storeDestinationDirectory(folder)) {
        qCritical("could not save dest dir in storage");
        return;
    }
    if (!api->setConfigValue(General, DownloadFolder, folder))
        qCritical("could not save dest dir in pyload");
}

QString ConfigManager::getDestDir()
{
    const QString stored = storage.getDestinationDirectory();
    if (!stored.isEmpty())
        return QDir::toNativeSeparators(stored);
    QString folder = api->getConfigValue(General, DownloadFolder);
    // The engine's template holds a folder relative to its configuration.
    if (folder.isEmpty() || folder == QLatin1String("Downloads"))
        folder = QDir::homePath() + QLatin1String("/Downloads");
    // The engine's text keeps the escapes of its JSON string, a backslash doubled.
    folder.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    folder = QDir::toNativeSeparators(folder);
    setDestDir(folder);
    return folder;
}

void ConfigManager::setBandwidthLimit(int bandwidthLimit)
{
    const bool limited = bandwidthLimit > 0;
    const int limit = limited ? bandwidthLimit : 0;
    if (!storage.storeBandwidthLimit(limit)) {
        qCritical("could not save bandwidth limit in storage");
        return;
    }
    if (!api->setConfigValue(Download, QStringLiteral("limit_speed"),
                             QLatin1String(limited ? "true" : "false"))) {
        qCritical("could not save bandwidth limit in pyload");
        return;
    }
    if (!api->setConfigValue(Download, QStringLiteral("max_speed"), QString::number(limit)))
        qCritical("could not save bandwidth limit speed in pyload");
}

int ConfigManager::getBandwidthLimit()
{
    return qMax(storage.getBandwidthLimit(), 0);
}

void ConfigManager::setClipboardMonitoring(bool status)
{
    if (clipboardMonitor.isMonitoringEnabled() != status) {
        if (status)
            clipboardMonitor.enableMonitoring();
        else
            clipboardMonitor.disableMonitoring();
    }
    // Stored as chosen, also when the monitor refused.
    storage.storeClipboardMonitorStatus(status);
}

bool ConfigManager::getClipboardMonitoring()
{
    return storage.getClipboardMonitorStatus();
}

void ConfigManager::onBrowseClicked(const QString& path)
{
    const QString start = isUsableFolder(QFileInfo(path)) ? path : QDir::homePath();
    const QString folder = QFileDialog::getExistingDirectory(mainWindow, tr("Choose Directory"), start,
                                                             QFileDialog::ShowDirsOnly);
    if (folder.isEmpty()) {
        qWarning("no dir selected");
        return;
    }
    emit newChosenDirectory(QDir::toNativeSeparators(folder));
}

bool ConfigManager::getCaptchaTaskHandling()
{
    return storage.getCaptchaTaskHandlingStatus();
}

void ConfigManager::setCaptchaTaskHandling(bool handlingState)
{
    if (handlingState == storage.getCaptchaTaskHandlingStatus())
        return;
    storage.storeCaptchaTaskHandlingStatus(handlingState);
    emit captchaTaskHandlingChanged(handlingState);
}

void ConfigManager::setAutoUpdateCheck(bool status)
{
    storage.storeAutoUpdateStatus(status);
}

bool ConfigManager::getAutoUpdateCheck()
{
    return storage.getAutoUpdateStatus();
}

void ConfigManager::setMaxSimDownloads(int max)
{
    storeAndApplyCount(max, &SqliteLocalStorage::storeMaxSimDownloads, "max_downloads",
                       "could not store max sim downloads", "could not save max sim downloads in pyload");
}

uint ConfigManager::getMaxSimDownloads()
{
    return uint(storage.getMaxSimDownloads());
}

void ConfigManager::setMaxThreadsPerFile(int max)
{
    storeAndApplyCount(max, &SqliteLocalStorage::storeMaxThreadsPerFile, "chunks",
                       "could not store max threads per file",
                       "could not save max threads per file in pyload");
}

uint ConfigManager::getMaxThreadsPerFile()
{
    return uint(storage.getMaxThreadsPerFile());
}

void ConfigManager::storeAndApplyCount(int value, bool (SqliteLocalStorage::*store)(int), const char* option,
                                       const char* storeFailure, const char* engineFailure)
{
    const int count = qMax(value, 0);
    if (!(storage.*store)(count)) {
        qWarning("%s", storeFailure);
        return;
    }
    if (!api->setConfigValue(Download, QLatin1String(option), QString::number(count)))
        qCritical("%s", engineFailure);
}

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

// Web-interface access and the engine password are not built yet: these change
// nothing and report the off state.
bool ConfigManager::getWebinterfaceGlobal()
{
    return false;
}

bool ConfigManager::setWebinterfaceGlobal(bool, bool)
{
    return false;
}

void ConfigManager::setPassword(const QString&)
{
}

QString ConfigManager::getPassword()
{
    return QString();
}

void ConfigManager::initPyloadConfig()
{
}

void ConfigManager::disableRemote()
{
}

void ConfigManager::disableMinFreeSpace()
{
}

void ConfigManager::refreshConfigDiglo()
{
    const QString stored = storage.getDestinationDirectory();
    if (!stored.isEmpty()) {
        const QString engineFolder = api->getConfigValue(General, DownloadFolder);
        if (engineFolder != stored) {
            setDestDir(stored);
            LogStream(QtWarningMsg) << stored;
            emit newChosenDirectory(stored);
        }
    }
    const int bandwidthLimit = getBandwidthLimit();
    const int simDownloads = storage.getMaxSimDownloads();
    const int threadsPerFile = storage.getMaxThreadsPerFile();
    setBandwidthLimit(bandwidthLimit);
    setMaxSimDownloads(simDownloads);
    setMaxThreadsPerFile(threadsPerFile);
    mainWindow->updateDigloConfig(bandwidthLimit, threadsPerFile, simDownloads);
}

void ConfigManager::messageArrived(const QString& message)
{
    if (message == QLatin1String("/refreshsettings")) {
        refreshConfigDiglo();
    } else if (message == QLatin1String("/raisevf")) {
        if (!mainWindow->isVisible())
            mainWindow->trayIconClicked(QSystemTrayIcon::Trigger);
    } else {
        emit addLinks(message);
    }
}
