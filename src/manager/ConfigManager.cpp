// Settings kept in config.db and given to the engine, a second start's messages, where finished files went.

#include "ConfigManager.h"

#include "EngineOptions.h"
#include "app/DataFolder.h"
#include "app/LogStream.h"
#include "engine/Api.h"
#include "ui/QmlMainWindow.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>

#include <utility>

namespace {

// Engine section that holds limit_speed, max_speed and the options written by storeAndApplyCount.
const QString Download = QStringLiteral("download");

// A leading "~" stands for the home folder, as a shell and a file dialog take
// it: "~" alone and "~/…"; anywhere else it is part of a name.
QString withHomeFolder(const QString& path)
{
    // With a home of /home/me, "~/films" loses its first character and becomes "/home/me/films";
    // "~films" matches neither test and comes back unchanged.
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        return QDir::homePath() + path.mid(1);
    return path;
}

bool isUsableFolder(const QFileInfo& folder)
{
    return folder.exists() && folder.isDir() && folder.isWritable();
}

// Why downloads cannot go into a folder, as the settings page tells the user;
// empty when they can.
QString unusableReason(const QFileInfo& folder)
{
    // The order decides which reason the user reads: a missing path is no folder and not writable
    // either, so existence is asked first.
    if (!folder.exists())
        return ConfigManager::tr("\"%1\" does not exist.").arg(folder.filePath());
    if (!folder.isDir())
        return ConfigManager::tr("\"%1\" is not a folder.").arg(folder.filePath());
    if (!folder.isWritable())
        return ConfigManager::tr("\"%1\" cannot be written to.").arg(folder.filePath());
    return QString();
}

} // namespace

ConfigManager::ConfigManager(Api* api, QmlMainWindow* mainWindow, QObject* parent)
    : QObject(parent)
    , api(api)
    , mainWindow(mainWindow)
    , clipboardMonitor(api)
{
    // Registered before open(), so that a write failing as early as that is heard too. The handler
    // needs mainWindow, which the initializer list has already set.
    storage.onWriteFailure([this] { settingsNotKept(); });
    storage.open(dataFolder());
    if (!storage.canKeepSettings())
        settingsNotKept();
    // Read only after open(), since the stored choice comes from the database.
    if (storage.getClipboardMonitorStatus())
        clipboardMonitor.enableMonitoring();
}

ConfigManager::~ConfigManager() = default;

void ConfigManager::setDestDir(const QString& path)
{
    // Separators are turned first because withHomeFolder looks for "~/" with a forward slash; on
    // Windows "~\films" would otherwise not be expanded.
    const QString refusal = applyDestDir(withHomeFolder(QDir::fromNativeSeparators(path)));
    if (refusal.isEmpty())
        return;
    // A refused folder was not stored, so storage still names the one in effect, or none, and then
    // the engine's or the desktop's folder is reported.
    const QString stored = storage.getDestinationDirectory();
    emit destDirNotApplied(refusal, stored.isEmpty() ? unstoredDestDir() : QDir::toNativeSeparators(stored));
}

// Checks, then stores, then tells the engine; each refusal returns before the next step. The
// caller gets the reason every time, while the log gets it only when isNewDestDirProblem says it
// is new.
QString ConfigManager::applyDestDir(const QString& folder)
{
    if (folder.isEmpty()) {
        const QString reason = tr("No folder was given.");
        if (isNewDestDirProblem(reason))
            qCritical("dest dir is empty");
        return reason;
    }
    const QFileInfo info(folder);
    const QString unusable = unusableReason(info);
    if (!unusable.isEmpty()) {
        if (isNewDestDirProblem(unusable))
            LogStream(QtCriticalMsg) << "dest dir error, exists: " << info.exists()
                                     << ", isDir:" << info.isDir() << ", writable:" << info.isWritable();
        return unusable;
    }
    if (!storage.storeDestinationDirectory(folder)) {
        const QString reason = tr("\"%1\" could not be saved.").arg(folder);
        if (isNewDestDirProblem(reason))
            qCritical("could not save dest dir in storage");
        return reason;
    }
    // Forgetting the last problem lets the same one be logged again if it comes back after a
    // folder was taken.
    loggedDestDirProblem.clear();
    // An engine that refuses the value does not undo the choice: the folder is stored, counts as
    // taken, and applyStoredDestDir offers it again later.
    if (!api->setConfigValue(EngineOptions::General, EngineOptions::DownloadFolder, folder))
        qCritical("could not save dest dir in pyload");
    return QString();
}

// The list asks for the folder every second, and a folder that cannot be used
// stays so until the user acts: its problem is logged once, not every time.
bool ConfigManager::isNewDestDirProblem(const QString& reason)
{
    // Only the last reason is remembered, so the problems A, A, B, A are logged three times. The
    // reasons about a folder contain its path, so another folder with the same trouble counts as
    // new.
    if (reason == loggedDestDirProblem)
        return false;
    loggedDestDirProblem = reason;
    return true;
}

QString ConfigManager::getDestDir()
{
    // A stored folder is returned without testing that it still exists.
    const QString stored = storage.getDestinationDirectory();
    if (!stored.isEmpty())
        return QDir::toNativeSeparators(stored);
    const QString folder = unstoredDestDir();
    // The result is not needed: the folder is shown even when it was refused, and as nothing is
    // stored then, the next call tries again. Once stored, the early return above is taken.
    applyDestDir(folder);
    return folder;
}

QString ConfigManager::unstoredDestDir()
{
    QString folder = api->getConfigValue(EngineOptions::General, EngineOptions::DownloadFolder);
    // The engine's template holds a folder relative to its configuration, which
    // the user would never find; the desktop's download folder is where a user
    // looks, and it may never have been made on this account.
    if (folder.isEmpty() || folder == QLatin1String("Downloads")) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        // Creates missing parent folders as well and does no harm when the folder is already
        // there.
        QDir().mkpath(folder);
    }
    // The engine's text keeps the escapes of its JSON string, a backslash doubled.
    folder.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return QDir::toNativeSeparators(folder);
}

void ConfigManager::setBandwidthLimit(int bandwidthLimit)
{
    // A value of 500 stores 500 and sends "true" and "500"; -1 stores 0 and sends "false" and "0".
    // Each step runs only if the one before it succeeded.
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
    // Asked first because the monitor warns when it is switched to the state it already has.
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
    // The stored choice, which can differ from the monitor's real state when enabling failed.
    return storage.getClipboardMonitorStatus();
}

void ConfigManager::onBrowseClicked(const QString& path)
{
    const QString typed = withHomeFolder(QDir::fromNativeSeparators(path));
    // An unusable or half-typed path opens the chooser in the home folder instead.
    const QString start = isUsableFolder(QFileInfo(typed)) ? typed : QDir::homePath();
    const QString folder = QFileDialog::getExistingDirectory(mainWindow, tr("Choose Directory"), start,
                                                             QFileDialog::ShowDirsOnly);
    // The chooser returns an empty text when the user cancels.
    if (folder.isEmpty()) {
        qWarning("no dir selected");
        return;
    }
    // Only announces the folder; nothing is stored until setDestDir is called with it.
    emit newChosenDirectory(QDir::toNativeSeparators(folder));
}

bool ConfigManager::getCaptchaTaskHandling()
{
    return storage.getCaptchaTaskHandlingStatus();
}

void ConfigManager::setCaptchaTaskHandling(bool handlingState)
{
    // An unchanged state is neither written nor announced.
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

// The shared path of both counts: `store` picks the storage method, `option` the engine's name for
// it. A value of -2 is stored as 0 and sent as "0"; when storing fails, the engine keeps its old
// count.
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

void ConfigManager::settingsNotKept()
{
    // Sets the flag and reads its old value in one step, so that the failure handler and the
    // constructor's own check together tell the user once.
    if (std::exchange(settingsNotKeptTold, true))
        return;
    qWarning("config.db cannot keep the settings");
    mainWindow->settingsCannotBeKept(QDir::toNativeSeparators(dataFolder() + QLatin1String("/config.db")));
}

void ConfigManager::messageArrived(const QString& message)
{
    // Commands must match exactly; all other text is passed on as links, so a new command needs
    // its branch before the last else.
    if (message == QLatin1String("/refreshsettings")) {
        refreshConfigDiglo();
    } else if (message == QLatin1String("/raisevf")) {
        // A window that is not put away is left as it is; otherwise this acts like a plain click
        // on the tray icon.
        if (mainWindow->isPutAway())
            mainWindow->trayIconClicked(QSystemTrayIcon::Trigger);
    } else {
        emit addLinks(message);
    }
}

QMap<int, SqliteLocalStorage::FinishedFile> ConfigManager::getFinishedFiles() const
{
    return storage.getFinishedFiles();
}

bool ConfigManager::changeFinishedFiles(const SqliteLocalStorage::FinishedFileChanges& changes)
{
    return storage.changeFinishedFiles(changes);
}
