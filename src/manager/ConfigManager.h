#pragma once

#include "BrowserId.h"
#include "ClipboardMonitor.h"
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

    // Pushes the stored settings into the engine after a login.
    void initPyloadConfig();

    // Puts the browser plug-in into one browser's folder, where it is missing, and
    // turns the plug-in's switch on; true on success.
    bool installBrowserPlugin(BrowserId browserId);
    // Takes the plug-in out of one browser's folder; for InternetExplorer, which
    // has no folder, turns the switch off. True on success.
    bool removeBrowserPlugin(BrowserId browserId);

signals:
    void newChosenDirectory(QVariant path);
    void captchaTaskHandlingChanged(bool state);
    void setWebinterfaceGlobalFinished();
    void browserIntegrationError(BrowserId browserId, bool isBrowserRunning = false);
    void addLinks(QString links);

public slots:
    // Only an existing, writable folder is taken.
    void setDestDir(const QString& path);
    // The download folder in native form: the stored one, else the engine's, else
    // ~/Downloads; never created.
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
    bool getWebinterfaceGlobal();
    bool setWebinterfaceGlobal(bool status, bool askPassword = true);
    bool getBrowserIntegration();
    // Installs the plug-in for every browser or removes it, when the stored choice
    // changes; a browser that fails is reported by browserIntegrationError.
    void setBrowserIntegration(bool status);
    // Whether the desktop starts the program, hidden, when the user logs in.
    bool getAutostart();
    void setAutostart(bool autostart);
    void setPassword(const QString& newPass);
    QString getPassword();
    // Applies the stored settings to the engine again and shows them on the page.
    void refreshConfigDiglo();
    // A message of a second start: "/refreshsettings", "/raisevf" or link text.
    void messageArrived(const QString& message);

private:
    void disableRemote();
    void disableMinFreeSpace();
    // Stores a count, then writes it to the engine option download/`option`.
    void storeAndApplyCount(int value, bool (SqliteLocalStorage::*store)(int), const char* option,
                            const char* storeFailure, const char* engineFailure);

    Api* api;
    SqliteLocalStorage storage;
    QmlMainWindow* mainWindow;
    ClipboardMonitor clipboardMonitor;
};
