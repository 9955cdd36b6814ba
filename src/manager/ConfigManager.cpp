#include "ConfigManager.h"

#include "app/DataFolder.h"
#include "app/LogStream.h"
#include "engine/Api.h"
#include "ui/QmlMainWindow.h"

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

// Web-interface access, the engine password, browser integration and autostart
// are not built yet: these change nothing and report the off state.
bool ConfigManager::getWebinterfaceGlobal()
{
    return false;
}

bool ConfigManager::setWebinterfaceGlobal(bool, bool)
{
    return false;
}

void ConfigManager::setBrowserIntegration(bool)
{
}

bool ConfigManager::getAutostart()
{
    return false;
}

void ConfigManager::setAutostart(bool)
{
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
