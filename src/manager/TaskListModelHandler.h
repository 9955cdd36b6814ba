#pragma once

#include "engine/PyloadPackage.h"
#include "engine/PyloadSqliteStorage.h"
#include "engine/PyloadTask.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMenu>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Api;
class ConfigManager;
class PyLoad;
class QStandardItem;
class QWidget;
class RoleItemModel;

// The controller of the download list: the item model that QML shows as
// `taskListModel`, rebuilt from the engine's active downloads and its database
// once a second, the row actions, the context menu of a row, and the captcha
// cycle.
class TaskListModelHandler : public QObject
{
    Q_OBJECT
public:
    TaskListModelHandler(Api* api, QWidget* mainWindow, ConfigManager* config, bool showWindow,
                         QObject* parent = nullptr);
    ~TaskListModelHandler() override;

    // Logs in to the engine at start-up and sets the list going; returns once the
    // first refresh is done, or once the user has declined to try again.
    void connectToPyLoad();
    // The engine process whose start the login waits for, and after whose every
    // later start the program logs in again; without one, every failed attempt
    // counts, and a refused password is never the program's own engine's.
    void setEngine(PyLoad* engine);
    RoleItemModel* getModel() const { return model; }

signals:
    void newCaptchaRequest(int taskId, QByteArray data);
    // True while the list shows the files of one package.
    void changeHeaderVisibility(QVariant isVisible);
    // A login to the engine is over, done or given up: the one at start-up, or
    // one after a later start of the engine.
    void engineLoginFinished();
    // A login waits for the user to answer a message box.
    void loginAsksUser();

public slots:
    void startTask(int fid);
    void stopTask(int fid);
    void removeTask(int fid, int index);
    void restartTask(int fid);
    void startPackage(int pid);
    void stopPackage(int pid);
    void removePackage(int pid, int index);
    void restartPackage(int pid);
    void checkForCaptcha();
    void newCaptchaTaskHandlingStatus(bool status);
    void listItemRightClicked(int itemIndex, int mouseX, int mouseY);
    void listItemDoubleClicked(int itemIndex);
    void openTaskFile();
    void openTaskContainingDir();
    void openTaskProperties();
    // Back to the list of all downloads, refreshed at once.
    void changeToTopMenu();

private slots:
    // One refresh, with the engine's statusDownloads reply.
    void fillTaskModel(QVariant tasksInDownload);
    QString getFormatSpeed(double speed);
    QString getFormatSize(double size);
    // The refresh of the timer.
    void getTasks();
    void showCaptcha(int taskId, QByteArray data);
    void fillCaptchaPlugins();
    // The host of a link: the one of its address for the engine's generic
    // plug-in, else the plug-in's name.
    QString getRealHostname(QString hostname, int fileId);
    // Logs in to an engine that was started again, asking as the start-up does
    // when it does not answer.
    void logInAgain();

private:
    friend class TaskListModelHandlerTest;
    friend class TaskListBenchmark;
    friend class RowActionsTest;
    friend class CaptchaCycleTest;
    friend class EngineLoginTest;

    enum class Login { Done, Refused, NoAnswer };
    enum class LoginState { NotYet, Running, Over };

    using Rows = std::vector<std::unique_ptr<QStandardItem>>;
    // What one refresh gathers before its rows go into the model.
    struct Refresh
    {
        QMap<int, PyloadTask> records; // by link id
        // The packages as the database has them, read at the top level; none
        // when the read failed.
        std::optional<QMap<int, PyloadPackage>> packages;
        QList<int> shownFileIds;   // links shown by an active row or a downloading package
        QList<int> seenPackageIds; // packages met among the active downloads
        Rows rows;
        int timedOutRepliesBefore = 0; // the engine's timed-out replies when the refresh began
        // The download folder, read once a refresh: a folder changed meanwhile
        // counts from the next one.
        std::optional<QString> destDir;
    };

    // Reads what a refresh needs of files.db in one read transaction, in which
    // nothing waits for the engine (which may have to write before it answers):
    // the links, at the top level the packages, and the hosts of new links of the
    // generic plug-in. Gives the number of rows the view shows.
    int readDatabase(Refresh& refresh);
    // A link's address does not change, so the host of each link is read once;
    // a link without a host is read again by every row that needs it, which
    // reports why.
    void cacheHosts(const QMap<int, PyloadTask>& records);
    QStandardItem* createItemFromDownload(const QVariantMap& entry, const QMap<int, PyloadTask>& records);
    QStandardItem* createItemFromRecord(const PyloadTask& record);

    // One refresh with the engine's statusDownloads reply; the engine's count of
    // timed-out replies from before that call.
    void runRefresh(const QVariant& tasksInDownload, int timedOutRepliesBefore);
    // Whether one of the refresh's engine calls has run out of time: the engine
    // does not answer, and every further call would hold the window as long again.
    bool engineTimedOut(const Refresh& refresh) const;
    void addActiveRows(Refresh& refresh, const QVariantList& entries);
    void addActiveRow(Refresh& refresh, const QVariantMap& entry);
    void applyFileRule(Refresh& refresh, const QVariantMap& entry);
    QStandardItem* createDownloadingPackageItem(Refresh& refresh, int packageId, const QVariantMap& info,
                                                const QVariantMap& entry);
    void addStoredRows(Refresh& refresh);
    void addStoredRow(Refresh& refresh, const PyloadTask& record);
    // The name and link ids of a package, as the engine's getPackageInfo gives
    // them; empty when the call failed.
    QVariantMap packageInfo(const Refresh& refresh, int packageId);
    QStandardItem* createStoredPackageItem(const Refresh& refresh, int packageId, const QVariantMap& info);
    // Walks the link ids of a package row: the host of every link goes into
    // `host`, and every id that is a number reaches `visit` with its record (null
    // when none was read).
    void visitPackageFiles(const QVariantList& fids, const QMap<int, PyloadTask>& records,
                           const char* conversionError, QString& host,
                           const std::function<void(int, const PyloadTask*)>& visit);
    qint64 downloadingFileSize(const Refresh& refresh, int fileId, const PyloadTask* record);
    // The download folder, read at the first use in a refresh and kept to its end.
    // It cannot differ within one refresh: it changes only through the settings
    // page, whose input waits until the refresh is over, and a folder that the
    // first read takes from the engine is the one stored for the next reads.
    // Every folder read goes into downloadFolders.
    QString destDir();
    void moveOnce(const PyloadTask& record);
    // Whether where the finished file of `record` ended up is kept.
    bool isFileKept(const PyloadTask& record) const;
    void keepFinishedFile(const PyloadTask& record, const QString& path);
    // A link that is downloaded again leaves a new file to move.
    void forgetMove(const PyloadTask& record);
    // Drops what is kept of the finished files of links that the engine no
    // longer has; their files stay where they are.
    void forgetDeletedLinks(const Refresh& refresh);
    void forgetFinishedFile(int linkId);
    // Writes the changes to the kept files gathered so far to config.db, in one
    // transaction: at the end of each refresh, after its last wait for the engine.
    void saveFinishedFiles();
    // The download folder of this run in whose package folder the finished file
    // of `record` still lies; empty when it lies in none.
    QString folderHolding(const PyloadTask& record) const;
    // The file a finished link produced: where its move put it, else where it
    // still lies in the folder it was downloaded into, else its name in the
    // download folder (a file moved before moves were kept).
    QString finishedFilePath(const PyloadTask& record);
    void showRows(Rows& rows, int shownBefore);

    // The value of a role in column 0 of a row; invalid when there is no such row.
    QVariant rowValue(int row, int role) const;
    // Runs `operation` on the selected file; a file that is not there opens the
    // download folder instead.
    void actOnSelectedFile(bool (*operation)(const QString&), const char* failureWarning);
    // One look at the engine's captcha tasks, without scheduling the next.
    void pollCaptcha();
    // Tells the user that the engine refused the program's password.
    void reportRefusedLogin();
    // The "Connection error" question; true for another round of attempts.
    bool askToRetry();
    // Whether the engine the program started has said that it listens, waiting
    // for it as long as the start-up allows one.
    bool waitForEngine(int attempts);
    // One round of login attempts with the program's password.
    Login logIn(int attempts);
    // A round of attempts; when the engine the program started refuses the
    // password, it is given a new one, and a second round follows.
    Login logInToEngine();
    // What a login sets going: the captcha scan and poll, the engine database,
    // the refresh, and the stored settings in the engine.
    void setListGoing();

    RoleItemModel* model;
    Api* api;
    QWidget* mainWindow;
    QList<int> handledCaptchaIds;
    bool captchaHandling;
    PyloadSqliteStorage storage;
    ConfigManager* config;
    QMenu contextMenu;
    // The file of the row last right-clicked while its file was there, or last
    // double-clicked: kept as a path, since the rows change under an open menu.
    // Invalid until then.
    QVariant selectedFile;
    QList<int> groupedPackageIds; // packages shown as downloading package rows
    QList<int> dbPackageIds;      // packages the database stage has handled
    int currentPackageId;         // -1 at top level, else the package whose files are listed
    QStringList captchaPlugins;   // hoster plug-ins that use captchas
    QTimer refreshTimer;
    bool showWindow;
    QMap<int, int> movedFileIndex; // link id to what moving its finished file gave in this run
    // Where finished files ended up, by link id, as config.db keeps it.
    QMap<int, SqliteLocalStorage::FinishedFile> finishedFiles;
    // Changes to finishedFiles that config.db does not have yet: gathered while a
    // refresh waits for the engine, when no transaction may be open, since the
    // writes of other handlers in that wait would join it.
    SqliteLocalStorage::FinishedFileChanges unsavedFinishedFiles;
    // The download folders this run has seen, the latest first: a download stays
    // in the folder that was set when it began.
    QStringList downloadFolders;
    int shownRefreshes;               // refreshes whose rows went into the model
    QHash<int, QString> hostByFileId; // hosts of links of the generic plug-in
    PyLoad* engineProcess = nullptr;
    LoginState loginState = LoginState::NotYet;
    QElapsedTimer lastRetry; // since the user's last Yes to trying the login again
    // The refresh under way, if any; a refresh that starts inside an engine wait
    // of another has its own, and gives the outer one back when it ends.
    Refresh* activeRefresh = nullptr;
};
