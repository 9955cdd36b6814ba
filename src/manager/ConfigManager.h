#pragma once

#include "BrowserId.h"
#include "ClipboardMonitor.h"
#include "engine/PyLoad.h"
#include "engine/SqliteLocalStorage.h"

#include <QObject>
#include <QString>
#include <QVariant>

class Api;
class QmlMainWindow;

// The one object behind the settings page. Every setting is kept in config.db;
// those the engine also has are written there first and then into the engine's
// configuration, and a failed store write leaves the engine untouched. It also
// owns the clipboard monitor and answers the messages of a second start.
class ConfigManager : public QObject
{
    Q_OBJECT

public:
    ConfigManager(Api* api, QmlMainWindow* mainWindow, QObject* parent = nullptr);
    ~ConfigManager() override;

    // Pushes the stored settings into the engine after a login, switches the
    // engine's own remote interface and its free-space check off, and restores
    // the stored web-interface access without asking for a password.
    void initPyloadConfig();

    // Gives the engine's database the password the program logs in with, before
    // the engine starts (PyLoad::PasswordSource): a random one, made here, while
    // the program has none but the built-in one, or the engine refused its own;
    // for a database just copied from the template, the program's own; else none.
    // A new password is kept only once the database holds it.
    void giveEnginePassword(const QString& databaseFile, PyLoad::PasswordNeed need);
    // Gives the engine a random password, kept here, while the built-in one is
    // in force; the login does this before anything else.
    void replaceDefaultPassword();

    // Puts the browser plug-in into one browser's folder, where it is missing, and
    // turns the plug-in's switch on; true on success.
    bool installBrowserPlugin(BrowserId browserId);
    // Takes the plug-in out of one browser's folder; for InternetExplorer, which
    // has no folder, turns the switch off. True on success.
    bool removeBrowserPlugin(BrowserId browserId);

    // Where the finished files of engine links ended up, kept across runs.
    QMap<int, SqliteLocalStorage::FinishedFile> getFinishedFiles() const;
    bool changeFinishedFiles(const SqliteLocalStorage::FinishedFileChanges& changes);

signals:
    void newChosenDirectory(QVariant path);
    void captchaTaskHandlingChanged(bool state);
    void setWebinterfaceGlobalFinished();
    void browserIntegrationError(BrowserId browserId, bool isBrowserRunning = false);
    void addLinks(QString links);
    // A folder of the page was not taken: why, and the folder still in effect.
    void destDirNotApplied(QVariant reason, QVariant folderInEffect);

public slots:
    // Only an existing, writable folder is taken; a refused one is reported by
    // destDirNotApplied.
    void setDestDir(const QString& path);
    // The download folder in native form: the stored one, else the engine's, else
    // the desktop's download folder, made when it is missing. A folder that is not
    // stored yet is stored and given to the engine when it can be used.
    QString getDestDir();
    // kB/s; 0 or less is no limit.
    void setBandwidthLimit(int bandwidthLimit);
    int getBandwidthLimit();
    void setClipboardMonitoring(bool status);
    bool getClipboardMonitoring();
    // Opens a folder chooser at `path` when that is a usable folder.
    void onBrowseClicked(const QString& path);
    bool getCaptchaTaskHandling();
    void setCaptchaTaskHandling(bool handlingState);
    void setAutoUpdateCheck(bool status);
    bool getAutoUpdateCheck();
    void setMaxSimDownloads(int max);
    uint getMaxSimDownloads();
    void setMaxThreadsPerFile(int max);
    uint getMaxThreadsPerFile();
    // Whether the engine's web interface listens on every network interface.
    bool getWebinterfaceGlobal();
    // Opens the web interface to the network, or closes it again, and restarts
    // the engine so that it listens on the new address. An opening first offers
    // the password dialog when `askPassword` is set, and goes ahead only under a
    // password the user typed there; otherwise the interface is closed, and the
    // window says why. Ends with setWebinterfaceGlobalFinished(), or, for an
    // opening, with the remote-access check it starts.
    bool setWebinterfaceGlobal(bool status, bool askPassword = true);
    bool getBrowserIntegration();
    // Installs the plug-in for every browser or removes it, when the stored choice
    // changes; a browser that fails is reported by browserIntegrationError.
    void setBrowserIntegration(bool status);
    // Whether the desktop starts the program, hidden, when the user logs in.
    bool getAutostart();
    void setAutostart(bool autostart);
    // Changes the engine user's password to one of the user's own and stores
    // it; a refused change keeps the stored one.
    void setPassword(const QString& newPass);
    // The engine user's password as the program keeps it; empty while the
    // default one applies.
    QString getPassword();
    // Applies the stored settings to the engine again and shows them on the page.
    void refreshConfigDiglo();
    // A message of a second start: "/refreshsettings", "/raisevf" or link text.
    void messageArrived(const QString& message);

private:
    // Stores a folder and gives it to the engine; why it was not taken, or an
    // empty text.
    QString applyDestDir(const QString& folder);
    // The download folder while none is stored: the engine's, or the desktop's.
    QString unstoredDestDir();
    // Whether a folder's problem, told by its reason, differs from the last one
    // logged, and is now the last one.
    bool isNewDestDirProblem(const QString& reason);
    void disableRemote();
    void disableMinFreeSpace();
    // Writes the stored download folder to the engine when the engine has
    // another one; the folder it wrote, or an empty text.
    QString applyStoredDestDir();
    // The kept password, else the default one.
    QString currentPassword();
    // Whether the current password is one the user typed in the password dialog.
    bool hasOwnPassword();
    // Keeps the password the engine now has, also in memory for this run when
    // config.db cannot keep it; false when it could not be stored.
    bool keepPassword(const QString& password, bool chosenByUser);
    // The password dialog of an opening.
    void askForPassword();
    // Stores the access state and brings the engine to it; `isOpen` is the
    // engine's state now.
    bool applyWebinterfaceGlobal(bool status, bool isOpen);
    // Waits until the restarted engine answers again, ten seconds at most.
    void waitForEngine();
    // Tells the user, once a run, that changes of the settings are not kept.
    void settingsNotKept();
    // Stores a count, then writes it to the engine option download/`option`.
    void storeAndApplyCount(int value, bool (SqliteLocalStorage::*store)(int), const char* option,
                            const char* storeFailure, const char* engineFailure);

    Api* api;
    SqliteLocalStorage storage;
    QmlMainWindow* mainWindow;
    ClipboardMonitor clipboardMonitor;
    // The engine's password as this run gave it, for when config.db fails.
    QString keptPassword;
    bool keptPasswordChosenByUser = false;
    bool settingsNotKeptTold = false;
    // The reason of the last problem logged about a download folder; empty since
    // a folder was taken.
    QString loggedDestDirProblem;
};
