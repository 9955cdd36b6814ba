#pragma once

#include <QObject>
#include <QString>
#include <QTimer>

class Api;
class ConfigManager;
class QmlMainWindow;

// Decides when the program asks the maker's site for a newer version, and what
// follows when there is one: a tray message, a question unless the check was
// automatic, the installer's download and its silent start. While automatic
// checks are on, every check schedules the next one a full interval later, until
// an update has been reported.
class UpdateManager : public QObject
{
    Q_OBJECT

public:
    UpdateManager(Api* api, ConfigManager* config, QmlMainWindow* window);
    ~UpdateManager() override;

public slots:
    // An automatic check (`autoCheck`) downloads and starts a found update
    // without asking.
    void check(bool autoCheck);
    // A check the user asked for.
    void check();
    void download();
    void appUpdateCheckResponse(bool status);
    // Starts the installer at `updatePath` in its silent mode; an empty path is
    // a download that failed.
    void appUpdateDownloadResponse(const QString& updatePath);
    void updateCheckTimerTimeout();
    // The setting for automatic checks was ticked (a check now) or unticked.
    void configAutoUpdateCheck(bool status);

private:
    friend class UpdateManagerTest; // reads the timer

    Api* api;
    ConfigManager* config;
    QmlMainWindow* window;
    QTimer updateCheckTimer;
    bool silent = false;
};
