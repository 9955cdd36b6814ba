#include "ConfigManager.h"

#include "app/DataFolder.h"
#include "app/LogStream.h"
#include "app/ProcessCheck.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "engine/EnginePassword.h"
#include "platform/RegistryValues.h"
#include "platform/platform.h"
#include "ui/ChangePasswordDialog.h"
#include "ui/QmlMainWindow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <utility>

namespace {

const QString General = QStringLiteral("general");
const QString Download = QStringLiteral("download");
const QString DownloadFolder = QStringLiteral("download_folder");
const QString MinFreeSpace = QStringLiteral("min_free_space");
const QString Remote = QStringLiteral("remote");
const QString Activated = QStringLiteral("activated");
const QString Webinterface = QStringLiteral("webinterface");
const QString Host = QStringLiteral("host");
const QString GlobalHost = QStringLiteral("0.0.0.0");
const QString LocalHost = QStringLiteral("localhost");
// How long an opening waits for the restarted engine, in milliseconds.
constexpr int EngineRestartWait = 10000;

bool isUsableFolder(const QFileInfo& folder)
{
    return folder.exists() && folder.isDir() && folder.isWritable();
}

// Why downloads cannot go into a folder, as the settings page tells the user;
// empty when they can.
QString unusableReason(const QFileInfo& folder)
{
    if (!folder.exists())
        return ConfigManager::tr("\"%1\" does not exist.").arg(folder.filePath());
    if (!folder.isDir())
        return ConfigManager::tr("\"%1\" is not a folder.").arg(folder.filePath());
    if (!folder.isWritable())
        return ConfigManager::tr("\"%1\" cannot be written to.").arg(folder.filePath());
    return QString();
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

ConfigManager::ConfigManager(Api* api, QmlMainWindow* mainWindow, QObject* parent)
    : QObject(parent)
    , api(api)
    , mainWindow(mainWindow)
    , clipboardMonitor(api)
{
    storage.onWriteFailure([this] { settingsNotKept(); });
    storage.open(dataFolder());
    if (!storage.canKeepSettings())
        settingsNotKept();
    if (storage.getClipboardMonitorStatus())
        clipboardMonitor.enableMonitoring();
}

ConfigManager::~ConfigManager() = default;

void ConfigManager::setDestDir(const QString& path)
{
    const QString refusal = applyDestDir(QDir::fromNativeSeparators(path));
    if (refusal.isEmpty())
        return;
    const QString stored = storage.getDestinationDirectory();
    emit destDirNotApplied(refusal, stored.isEmpty() ? unstoredDestDir() : QDir::toNativeSeparators(stored));
}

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
    loggedDestDirProblem.clear();
    if (!api->setConfigValue(General, DownloadFolder, folder))
        qCritical("could not save dest dir in pyload");
    return QString();
}

// The list asks for the folder every second, and a folder that cannot be used
// stays so until the user acts: its problem is logged once, not every time.
bool ConfigManager::isNewDestDirProblem(const QString& reason)
{
    if (reason == loggedDestDirProblem)
        return false;
    loggedDestDirProblem = reason;
    return true;
}

QString ConfigManager::getDestDir()
{
    const QString stored = storage.getDestinationDirectory();
    if (!stored.isEmpty())
        return QDir::toNativeSeparators(stored);
    const QString folder = unstoredDestDir();
    applyDestDir(folder);
    return folder;
}

QString ConfigManager::unstoredDestDir()
{
    QString folder = api->getConfigValue(General, DownloadFolder);
    // The engine's template holds a folder relative to its configuration, which
    // the user would never find; the desktop's download folder is where a user
    // looks, and it may never have been made on this account.
    if (folder.isEmpty() || folder == QLatin1String("Downloads")) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
        QDir().mkpath(folder);
    }
    // The engine's text keeps the escapes of its JSON string, a backslash doubled.
    folder.replace(QLatin1String("\\\\"), QLatin1String("\\"));
    return QDir::toNativeSeparators(folder);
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

bool ConfigManager::getWebinterfaceGlobal()
{
    return api->getConfigValue(Webinterface, Host) == GlobalHost;
}

bool ConfigManager::setWebinterfaceGlobal(bool status, bool askPassword)
{
    const bool isOpen = getWebinterfaceGlobal();
    if (status && !isOpen && askPassword)
        askForPassword();
    // The built-in password can be read in the program, and nobody knows the
    // random one: the engine is reachable from the network only under a password
    // that its user typed.
    if (status && !hasOwnPassword()) {
        qWarning("web interface not opened: it needs a password of the user's own");
        applyWebinterfaceGlobal(false, isOpen);
        mainWindow->webinterfacePasswordNeeded();
        return false;
    }
    return applyWebinterfaceGlobal(status, isOpen);
}

bool ConfigManager::applyWebinterfaceGlobal(bool status, bool isOpen)
{
    const auto finish = [this](bool result) {
        emit setWebinterfaceGlobalFinished();
        return result;
    };
    storage.storeWebinterfaceGlobal(status);
    if (isOpen == status)
        return finish(true);
    const QString host = status ? GlobalHost : LocalHost;
    if (!api->setConfigValue(Webinterface, Host, host)) {
        LogStream(QtWarningMsg) << "could not set web interface global value to:" << host;
        return finish(false);
    }
    if (!api->restartCore()) {
        qWarning("could not restart pyload");
        return finish(false);
    }
    if (!status)
        return finish(true);
    waitForEngine();
    // Its answer ends the page's progress mark.
    api->checkWebinterfaceGlobalAccess(false);
    return true;
}

void ConfigManager::setPassword(const QString& newPass)
{
    const QString oldPass = currentPassword();
    const bool oldChosen = hasOwnPassword();
    if (!api->changePassword(EnginePassword::User, oldPass, newPass)) {
        qWarning("could not change the web interface password");
        return;
    }
    // A password the program does not keep would lock it out of the engine at
    // its next start.
    if (!keepPassword(newPass, true)) {
        qWarning("the new web interface password could not be stored, the engine keeps the old one");
        if (api->changePassword(EnginePassword::User, newPass, oldPass))
            keepPassword(oldPass, oldChosen);
    }
}

QString ConfigManager::getPassword()
{
    return keptPassword.isEmpty() ? storage.getPassword() : keptPassword;
}

QString ConfigManager::currentPassword()
{
    const QString password = getPassword();
    return password.isEmpty() ? ProgramSettings::defaultEnginePassword() : password;
}

bool ConfigManager::hasOwnPassword()
{
    const bool chosen = keptPassword.isEmpty() ? storage.getPasswordChosenByUser() : keptPasswordChosenByUser;
    return chosen && currentPassword() != ProgramSettings::defaultEnginePassword();
}

bool ConfigManager::keepPassword(const QString& password, bool chosenByUser)
{
    keptPassword = password;
    keptPasswordChosenByUser = chosenByUser;
    return storage.storePassword(password) && storage.storePasswordChosenByUser(chosenByUser);
}

QString ConfigManager::enginePasswordFor(bool databaseIsNew)
{
    if (currentPassword() != ProgramSettings::defaultEnginePassword())
        return databaseIsNew ? currentPassword() : QString();
    const QString password = EnginePassword::random();
    if (!password.isEmpty())
        keepPassword(password, false);
    return password;
}

// The built-in password is in the program for anyone to read: with it, any
// account on the machine could drive the engine and, say, point its download
// folder at the user's autostart folder.
void ConfigManager::replaceDefaultPassword()
{
    const QString defaultPassword = ProgramSettings::defaultEnginePassword();
    if (currentPassword() != defaultPassword)
        return;
    const QString password = EnginePassword::random();
    if (password.isEmpty() || !api->changePassword(EnginePassword::User, defaultPassword, password)) {
        qWarning("the engine keeps the built-in password: it could not be changed");
        return;
    }
    keepPassword(password, false);
    qWarning("the engine was given a random password in place of the built-in one");
}

void ConfigManager::askForPassword()
{
    const QString current = currentPassword();
    ChangePasswordDialog dialog(mainWindow);
    dialog.setPasswordText(current);
    dialog.setModal(true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    qWarning("accepted");
    const QString chosen = dialog.getPasswordText();
    if (chosen.isEmpty())
        qWarning("empty new password");
    else if (chosen != current)
        setPassword(chosen);
}

void ConfigManager::settingsNotKept()
{
    if (std::exchange(settingsNotKeptTold, true))
        return;
    qWarning("config.db cannot keep the settings");
    mainWindow->settingsCannotBeKept(QDir::toNativeSeparators(dataFolder() + QLatin1String("/config.db")));
}

// The engine is gone for a moment after its restart. The remote-access check
// means something only once it listens again on its new address, and a negative
// answer that came before would find no engine to close the interface of.
void ConfigManager::waitForEngine()
{
    const QDeadlineTimer deadline(EngineRestartWait);
    while (api->getConfigValue(Webinterface, Host).isNull()) {
        if (deadline.hasExpired()) {
            qWarning("pyload did not answer after its restart");
            return;
        }
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
    }
}

void ConfigManager::initPyloadConfig()
{
    disableRemote();
    disableMinFreeSpace();
    applyStoredDestDir();
    setBandwidthLimit(getBandwidthLimit());
    setMaxSimDownloads(storage.getMaxSimDownloads());
    setMaxThreadsPerFile(storage.getMaxThreadsPerFile());
    setWebinterfaceGlobal(storage.getWebinterfaceGlobal(), false);
}

// Only the exact text "True" is on.
void ConfigManager::disableRemote()
{
    if (api->getConfigValue(Remote, Activated) == QLatin1String("True")
        && !api->setConfigValue(Remote, Activated, QStringLiteral("False")))
        qCritical("Could not disable remote.");
}

void ConfigManager::disableMinFreeSpace()
{
    if (api->getConfigValue(General, MinFreeSpace) != QLatin1String("0")
        && !api->setConfigValue(General, MinFreeSpace, QStringLiteral("0")))
        qCritical("Could not disable free space limit.");
}

QString ConfigManager::applyStoredDestDir()
{
    const QString stored = storage.getDestinationDirectory();
    if (stored.isEmpty() || api->getConfigValue(General, DownloadFolder) == stored)
        return QString();
    applyDestDir(stored);
    return stored;
}

void ConfigManager::refreshConfigDiglo()
{
    const QString applied = applyStoredDestDir();
    if (!applied.isEmpty()) {
        LogStream(QtWarningMsg) << applied;
        emit newChosenDirectory(applied);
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

QMap<int, SqliteLocalStorage::FinishedFile> ConfigManager::getFinishedFiles() const
{
    return storage.getFinishedFiles();
}

bool ConfigManager::storeFinishedFile(int linkId, const SqliteLocalStorage::FinishedFile& file)
{
    return storage.storeFinishedFile(linkId, file);
}

bool ConfigManager::removeFinishedFile(int linkId)
{
    return storage.removeFinishedFile(linkId);
}
