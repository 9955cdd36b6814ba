// The download list against the real engine and a real files.db: the engine
// answers getPackageInfo and getFileData from the database the test fills, and its
// test control stands in for the active downloads where a case needs entries the
// engine would not produce on its own.
#include "ConfigDb.h"
#include "DownloadListEngine.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "app/DataFolder.h"
#include "app/FileHelpers.h"
#include "engine/Api.h"
#include "engine/PyLoad.h"
#include "engine/SqliteLocalStorage.h"
#include "manager/ConfigManager.h"
#include "manager/RoleItemModel.h"
#include "manager/TaskListModelHandler.h"
#include "manager/TaskListRole.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QSignalSpy>
#include <QStandardItem>
#include <QtTest>
#include <qpa/qwindowsysteminterface.h>

#include <csignal>
#include <functional>
#include <memory>

namespace {

using Engine = DownloadListEngine;
using Link = EngineFilesDb::Link;
// Something done to a link behind the list's back; false when it failed.
using LinkChange = std::function<bool(Engine&)>;

// The date text a row's taskDate is compared with, made from the file as it is at the moment of
// the call. A case that changes a file's time has to do so before calling this. A missing file has
// no valid time and would give an empty text, so cases without a file compare with "N/A" instead.
QString fileDate(const QString& path)
{
    return QLocale::system().toString(QFileInfo(path).lastModified(), QLocale::ShortFormat);
}

QString url(const char* host)
{
    return QStringLiteral("http://%1/file").arg(QLatin1String(host));
}

// A column of files.db under another name while this lives: the program's reads
// that name it fail, the others go on.
class RenamedColumn
{
public:
    // The column changes its name on construction and gets it back on destruction, so the scope of
    // the object is the time in which reads fail. It has to end before the next case's init()
    // clears the database.
    RenamedColumn(EngineFilesDb& database, const char* table, const char* column, const char* other)
        : m_database(database)
        , m_table(QLatin1String(table))
        , m_column(QLatin1String(column))
        , m_other(QLatin1String(other))
    {
        QVERIFY(rename(m_column, m_other));
    }
    ~RenamedColumn() { QVERIFY(rename(m_other, m_column)); }
    RenamedColumn(const RenamedColumn&) = delete;
    RenamedColumn& operator=(const RenamedColumn&) = delete;

private:
    // Serves both directions, with the two names swapped. The names are put into the statement as
    // text because SQLite binds parameters to values, not to tables or columns. They must
    // therefore be plain identifiers, as those in the cases are.
    bool rename(const QString& from, const QString& to)
    {
        return m_database.exec(
            QStringLiteral("ALTER TABLE %1 RENAME COLUMN %2 TO %3").arg(m_table, from, to));
    }

    // Not owned. The destructor still runs a statement through it, so the database has to outlive
    // this object.
    EngineFilesDb& m_database;
    QString m_table;
    QString m_column;
    QString m_other;
};

// ReadWrite opens the file without emptying it, and setFileTime needs an open file. The content
// therefore stays as it was, which matters to cases that read the file again after its time was
// set.
bool setModified(const QString& path, const QDateTime& time)
{
    QFile file(path);
    return file.open(QIODevice::ReadWrite) && file.setFileTime(time, QFileDevice::FileModificationTime);
}

// Keeps a process stopped, as a debugger or a full swap would, while it lives.
class StoppedProcess
{
public:
    // The pid is checked before the signal is sent, because kill() takes 0 and negative numbers
    // for whole process groups, the test's own among them. SIGSTOP cannot be caught or ignored, so
    // the process cannot go on answering. Whether it worked is for the caller to ask through
    // isStopped().
    explicit StoppedProcess(qint64 pid)
        : m_pid(pid)
        , m_stopped(pid > 0 && ::kill(pid_t(pid), SIGSTOP) == 0)
    {
    }
    // Runs as well when a failed check leaves the test function early. Without it the engine
    // shared by all cases would stay stopped, and cleanup(), which asks it to remove its packages,
    // would wait for it in vain. A process that this object did not stop gets no signal.
    ~StoppedProcess()
    {
        if (m_stopped)
            ::kill(pid_t(m_pid), SIGCONT);
    }
    bool isStopped() const { return m_stopped; }

private:
    qint64 m_pid;
    bool m_stopped;
};

// Notes the key presses a widget receives and how many engine replies had
// timed out by each.
class KeyWitness : public QObject
{
public:
    // Does nothing until it is installed as an event filter on the widget to watch. The Api is
    // kept by reference and is asked for its count at each key press.
    explicit KeyWitness(const Api& api)
        : m_api(api)
    {
    }
    // One number for each key press, in the order of arrival. Subtracting the count noted when a
    // key was sent gives the number of timeouts that the key had to sit through.
    QList<int> timedOutAtPress;

protected:
    // The count is taken before the widget handles the key. The event then goes to the base class,
    // whose filter returns false, so the widget receives it as if nobody watched.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::KeyPress)
            timedOutAtPress << m_api.timedOutReplies();
        return QObject::eventFilter(watched, event);
    }

private:
    const Api& m_api;
};

} // namespace

// Lets QtTest store the function type in a data column, as deletedLinksLoseTheirRecord_data()
// does. The macro specialises a Qt template and so has to stand outside the anonymous namespace.
Q_DECLARE_METATYPE(LinkChange)

class TaskListModelHandlerTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest finds these four slots by their names. The first and the last run once around the
    // whole test, init() and cleanup() around each test function and, where there is a _data
    // function, around each of its rows. State that has to be fresh for a row belongs into init().
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void freshHandler_data();
    void freshHandler();
    void formatSize_data();
    void formatSize();
    void formatSpeed();
    void realHostname_data();
    void realHostname();
    void hostsAreReadOnce();

    void activeFileRowPath();
    void activeFileRowError_data();
    void activeFileRowError();
    void storedFinishedRowPath_data();
    void storedFinishedRowPath();
    void storedFinishedRowSize_data();
    void storedFinishedRowSize();
    void storedRowStatusTexts_data();
    void storedRowStatusTexts();
    void captchaPluginIgnoresCase();
    void namesLeavingTheDownloadFolderGiveNoPath();

    void topLevelExample();
    void everyRoleOfEachRowKind();
    void engineCallsOfOneRefresh();
    void entriesShownFromTheDatabase_data();
    void entriesShownFromTheDatabase();
    void entryWithoutPackage_data();
    void entryWithoutPackage();
    void entryWithoutStatus();
    void packageIdThatIsNoNumber();
    void storedPackageStatus_data();
    void storedPackageStatus();
    void packageHost_data();
    void packageHost();
    void packageTimeLeft_data();
    void packageTimeLeft();
    void finishedLinkMovesOncePerRun_data();
    void finishedLinkMovesOncePerRun();
    void finishedFilesOfOneNameAcrossRestart();
    void folderChangeWhileDownloading();
    void downloadedAgainIsMovedAgain();
    void packageView();
    void databaseReads_data();
    void databaseReads();
    void stoppedEngineHoldsInputOneWait();
    void slowEngineTimesOutOncePerRefresh();
    void downloadFolderOfEachRefresh();
    void getTasksStartsTheTimer();
    void unchangedListChangesNothing();
    void nestedRefreshFinishesSafely();

    void filesMovedBeforeTheirRecordAreSettledQuietly();
    void deletedLinksLoseTheirRecord_data();
    void deletedLinksLoseTheirRecord();
    void finishedFilesOfARefreshInOneTransaction_data();
    void finishedFilesOfARefreshInOneTransaction();
    void batchThatCannotEndKeepsWritesOfTheWait();

private:
    // Goes through the same two steps as a timer tick, in the test's own call, so that a case
    // decides exactly how many refreshes happen.
    void refresh();
    // A new handler in place of the running one, as at the program's next start.
    void restartHandler();
    QList<QVariantMap> rows() const;
    QVariantMap rowAt(int row) const;
    // Takes a name relative to the download folder, with or without a package folder before it:
    // "photo.zip" or "Nine/photo.zip".
    QString dest(const QString& name) const { return m_dest + QLatin1Char('/') + name; }
    void fillFourKinds(int refreshes = 1);
    QVariantMap expectedDownloadingPackageRow() const;
    QVariantMap expectedStoredPackageRow() const;
    QVariantMap expectedStoredFileRow() const;
    QVariantMap expectedActiveFileRow() const;

    // Shared by all cases, since it is started once. Whatever a case changes in it, such as
    // packages, faked replies or the download folder, has to be undone by cleanup() or init().
    std::unique_ptr<DownloadListEngine> m_engine;
    // Points into m_engine and is valid as long as that lives.
    EngineFilesDb* m_db = nullptr;
    // Holds pointers to the engine's api and config, so it has to be gone before m_engine is. It
    // is new for each case and can be replaced within one by restartHandler().
    std::unique_ptr<TaskListModelHandler> m_handler;
    QString m_dest;
};

// m_dest is set first because the engine is started with it as its download folder. The engine
// must be up before its database is used.
void TaskListModelHandlerTest::initTestCase()
{
    m_dest = dataFolder() + QLatin1String("/Finished downloads");
    m_engine = std::make_unique<DownloadListEngine>(m_dest);
    QVERIFY(m_engine->isUp());
    m_db = &m_engine->database();
}

// Brings the shared engine, the disk and config.db back to nothing before the handler is made, so
// that the new handler finds no link, file or record of an earlier case.
void TaskListModelHandlerTest::init()
{
    QVERIFY(m_db->clear());
    QVERIFY(QDir(m_dest).removeRecursively());
    QVERIFY(QDir().mkpath(m_dest));
    // Each case's links are new downloads, whatever their ids were in another case.
    QVERIFY(ConfigDb().exec("DELETE FROM finished_files"));
    // Faked replies are counted, and a case can leave some unused.
    // slowEngineTimesOutOncePerRefresh() asks for 8 delayed getPackageInfo replies and uses 1. The
    // other 7 would hit the cases after it.
    EngineTestControl::removeFaults({"statusDownloads", "getPackageInfo", "getFileData"});
    restartHandler();
    // Passing true empties the engine's list of calls after reading it. It comes last, so that a
    // case which looks at the list finds its own calls and none made here.
    EngineTestControl::calls(true);
}

void TaskListModelHandlerTest::restartHandler()
{
    // The old handler is destroyed before the new one is made. With the assignment alone,
    // make_unique would run first and two handlers would exist side by side, which does not happen
    // between two program starts.
    m_handler.reset();
    m_handler = std::make_unique<TaskListModelHandler>(&m_engine->api(), nullptr, &m_engine->config(), true);
    // The handler reads files.db through a storage of its own. Without it being open, a refresh
    // could show nothing from the database.
    QVERIFY(m_handler->storage.open());
}

// QtTest calls this after failed cases too. The handler goes first, so that no refresh of it can
// run while the engine removes the packages. The folder is set back because
// folderChangeWhileDownloading() ends with another one.
void TaskListModelHandlerTest::cleanup()
{
    m_handler.reset();
    m_engine->config().setDestDir(m_dest);
    QVERIFY(m_engine->removePackages());
}

void TaskListModelHandlerTest::cleanupTestCase()
{
    // The handler is already gone at this point, since cleanup() follows each case. Ending the
    // engine here and not in the destructor of the test object keeps it within the time in which
    // QtTest runs.
    m_engine.reset();
}

// One refresh as the timer runs it, without starting the timer.
void TaskListModelHandlerTest::refresh()
{
    // The reply is fetched first and handed over complete. Cases that must arm a timer or reset a
    // count between the two steps call them separately.
    m_handler->fillTaskModel(m_engine->api().statusDownloads());
}

// The values a row holds, by role name; an unset role is not there.
QVariantMap TaskListModelHandlerTest::rowAt(int row) const
{
    const RoleItemModel* model = m_handler->getModel();
    const QHash<int, QByteArray> names = model->roleNames();
    QVariantMap values;
    for (auto name = names.begin(); name != names.end(); ++name) {
        // An invalid value is a role that was not set and is left out of the map. A role set to an
        // empty text is valid and stays in. Comparing whole maps therefore also fails when a row
        // has one role too many.
        const QVariant value = model->data(model->index(row, 0), name.key());
        if (value.isValid())
            values.insert(QString::fromLatin1(name.value()), value);
    }
    return values;
}

// Copies the values, so a list taken before a refresh can be compared with one taken after it.
QList<QVariantMap> TaskListModelHandlerTest::rows() const
{
    QList<QVariantMap> all;
    for (int row = 0; row < m_handler->getModel()->rowCount(); ++row)
        all << rowAt(row);
    return all;
}

// --- The handler and the texts of its rows ---------------------------------------

void TaskListModelHandlerTest::freshHandler_data()
{
    // A null text means that the setting is deleted from config.db, and the handler then has to
    // come up with captcha handling switched on.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("captchaHandling");
    QTest::newRow("nothing stored") << QString() << true;
    QTest::newRow("off") << "0" << false;
    QTest::newRow("on") << "1" << true;
}

void TaskListModelHandlerTest::freshHandler()
{
    QFETCH(QString, stored);
    QFETCH(bool, captchaHandling);
    {
        // The block closes this connection before the handler is built, since the handler reads
        // the setting in its constructor: the check below follows without any refresh. The setting
        // is not reset afterwards. In a full run the last row leaves "1", which has the same
        // effect as no setting at all.
        ConfigDb settings;
        if (stored.isNull())
            QVERIFY(settings.exec("DELETE FROM settings WHERE key = 'captcha_task_handling_status'"));
        else
            settings.store(QStringLiteral("captcha_task_handling_status"), stored);
    }
    // Declared before the handler and so destroyed after it. The handler's context menu is a
    // member whose parent is this window. If the window went first, it would delete the menu as
    // its child, although it was not allocated on its own.
    QWidget window;
    TaskListModelHandler handler(&m_engine->api(), &window, &m_engine->config(), false);

    const RoleItemModel* model = handler.getModel();
    QCOMPARE(model->rowCount(), 0);
    // The order matters: the first name belongs to Qt::UserRole + 1, the second to + 2, and so on
    // up to errorMsg at + 17. The number of names is compared first, so a role added to the model
    // without being listed here fails as well.
    const QList<QByteArray> names{
        "icon",        "taskName",   "taskPercentage",    "size",     "timeLeft", "host",     "speed",
        "fileId",      "taskStatus", "taskStatusMessage", "taskDate", "timeWait", "filePath", "packageId",
        "fileCaptcha", "filesCount", "errorMsg"};
    QCOMPARE(model->roleNames().size(), names.size());
    for (int n = 0; n < names.size(); ++n)
        QCOMPARE(model->roleNames().value(Qt::UserRole + 1 + n), names[n]);
    QCOMPARE(handler.currentPackageId, -1);
    QVERIFY(!handler.selectedFile.isValid());
    QVERIFY(!handler.refreshTimer.isActive());
    QCOMPARE(handler.captchaHandling, captchaHandling);
    QCOMPARE(handler.contextMenu.parent(), &window);
    QStringList entries;
    for (const QAction* action : handler.contextMenu.actions()) {
        entries << action->text();
        // The entries must come without a keyboard shortcut.
        QVERIFY(action->shortcut().isEmpty());
    }
    QCOMPARE(entries, (QStringList{"Open", "Open dir", "Properties"}));
}

void TaskListModelHandlerTest::formatSize_data()
{
    // The unit changes only when the number is above 1000, not at 1000: 1000 bytes stay "1000 B",
    // while 1000.5 are divided once and give "1 kB". For 1000000001 bytes, two divisions leave
    // slightly more than 1000 MB, so a third follows and gives "1 GB". One byte less stops at
    // "1000 MB". Zero, negative numbers and NaN end as "0 B".
    QTest::addColumn<double>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("zero") << 0.0 << "0 B";
    QTest::newRow("negative") << -5.0 << "0 B";
    QTest::newRow("not a number") << qQNaN() << "0 B";
    QTest::newRow("one byte") << 1.0 << "1 B";
    QTest::newRow("1000 bytes") << 1000.0 << "1000 B";
    QTest::newRow("just over 1000") << 1000.5 << "1 kB";
    QTest::newRow("1000 kB") << 1000000.0 << "1000 kB";
    QTest::newRow("1000 MB") << 1000000000.0 << "1000 MB";
    QTest::newRow("one byte over 1000 MB") << 1000000001.0 << "1 GB";
    QTest::newRow("3 GB") << 3000000000.0 << "3 GB";
    // More than a 32-bit integer can hold, so a size that is cut down to an int on its way shows
    // up here.
    QTest::newRow("beyond 32 bits") << 5000000000.0 << "5 GB";
}

void TaskListModelHandlerTest::formatSize()
{
    QFETCH(double, bytes);
    QFETCH(QString, text);
    QCOMPARE(m_handler->getFormatSize(bytes), text);
}

void TaskListModelHandlerTest::formatSpeed()
{
    // A speed has the text of the same number as a size, with "/s" after it, also for 0.
    QCOMPARE(m_handler->getFormatSpeed(2000), QStringLiteral("2 kB/s"));
    QCOMPARE(m_handler->getFormatSpeed(0), QStringLiteral("0 B/s"));
}

void TaskListModelHandlerTest::realHostname_data()
{
    // The generic plug-in says nothing about where a file comes from, so the host is read from the
    // link's address. An address without a scheme still gives its host. If the link is missing, or
    // its address is invalid or has no host, the plug-in's name is shown and one warning tells
    // why.
    QTest::addColumn<QString>("plugin");
    QTest::addColumn<QString>("storedUrl"); // null: no such link
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("generic plug-in, address with host") << "BasePlugin"
                                                        << "https://mirror.example.org/pub/a.iso"
                                                        << "mirror.example.org" << QStringList();
    QTest::newRow("generic plug-in, bare host") << "BasePlugin"
                                                << "downloads.example.net/b.zip"
                                                << "downloads.example.net" << QStringList();
    QTest::newRow("generic plug-in, no host") << "BasePlugin"
                                              << "file:///srv/c.bin"
                                              << "BasePlugin" << QStringList{"Empty host returned"};
    QTest::newRow("generic plug-in, no link")
        << "BasePlugin" << QString() << "BasePlugin" << QStringList{"Empty link returned"};
    QTest::newRow("generic plug-in, invalid address") << "BasePlugin"
                                                      << "ht tp://x"
                                                      << "BasePlugin" << QStringList{"Invalid url returned"};
    // The name of the generic plug-in is compared with its letter case. Any other spelling counts
    // as a hoster, whose name is shown as it is, without a look at the address and so without a
    // warning.
    QTest::newRow("other letter case reads nothing") << "basePlugin"
                                                     << "https://mirror.example.org/a.iso"
                                                     << "basePlugin" << QStringList();
    QTest::newRow("hoster plug-in") << "UploadHoster"
                                    << "https://mirror.example.org/a.iso"
                                    << "UploadHoster" << QStringList();
}

void TaskListModelHandlerTest::realHostname()
{
    QFETCH(QString, plugin);
    QFETCH(QString, storedUrl);
    QFETCH(QString, host);
    QFETCH(QStringList, warnings);
    QVERIFY(m_db->addPackage(1, "P", "P"));
    // The values of a Link are its id, package id, name, status, size, plug-in, address and, where
    // given, error text. Without this link, the lookup of id 5 finds no record.
    if (!storedUrl.isNull())
        QVERIFY(m_db->addLink({5, 1, "a", 3, 0, plugin, storedUrl}));
    LogCapture log;
    QCOMPARE(m_handler->getRealHostname(plugin, 5), host);
    QCOMPARE(log.texts(), warnings);
    for (const LogCapture::Message& message : log.messages())
        QCOMPARE(message.type, QtWarningMsg);
}

// A link's address never changes: its host is read once, not in every refresh.
void TaskListModelHandlerTest::hostsAreReadOnce()
{
    // Two links on different hosts make "multiple hosts" for package 9. The single link of package
    // 8 is shown as a row of its own with its own host. Packages come in descending order of their
    // ids, so 9 is in row 0.
    QVERIFY(m_db->addPackage(9, "Nine", "Nine"));
    QVERIFY(m_db->addLink({30, 9, "a.bin", 3, 100, "BasePlugin", url("a.example")}));
    QVERIFY(m_db->addLink({31, 9, "b.bin", 3, 100, "BasePlugin", url("b.example")}));
    QVERIFY(m_db->addPackage(8, "Eight", "Eight"));
    QVERIFY(m_db->addLink({40, 8, "c.bin", 3, 100, "BasePlugin", url("c.example")}));
    refresh();
    const QList<QVariantMap> list = rows();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].value("host"), QVariant("multiple hosts"));
    QCOMPARE(list[1].value("host"), QVariant("c.example"));

    LogCapture log;
    // From here on, reading an address fails and is logged. The second refresh must give the same
    // rows and an empty log, which it can do only with the hosts kept from the first one.
    const RenamedColumn unreadable(*m_db, "links", "url", "address");
    refresh();
    QCOMPARE(rows(), list);
    QCOMPARE(log.texts(), QStringList());
}

void TaskListModelHandlerTest::activeFileRowPath()
{
    // Nothing is put into the database or on disk: the path is made from the download folder and
    // the entry's package and file name alone. A running download is shown in its package folder,
    // since it is moved out only when it has finished.
    const QVariantMap entry{{"fid", 3}, {"packageID", 2}, {"name", "a.zip"}, {"packageName", "Pack"}};
    // The row is not put into any model, so the caller owns it and has to delete it.
    const std::unique_ptr<QStandardItem> item(m_handler->createItemFromDownload(entry, {}));
    QCOMPARE(item->data(TaskListRole::icon).toString(), dest("Pack/a.zip"));
    QCOMPARE(item->data(TaskListRole::filePath).toString(), dest("Pack/a.zip"));
}

void TaskListModelHandlerTest::activeFileRowError_data()
{
    // The error comes from the record of the same id, not from the engine's entry. Id 0 does have
    // a record with an error, and still no error is expected. An id that is missing or no number
    // gives -1 in the row.
    QTest::addColumn<QVariant>("fid");
    QTest::addColumn<int>("fileId");
    QTest::addColumn<QVariant>("errorMsg");
    QTest::newRow("record with error") << QVariant(7) << 7 << QVariant("connection reset");
    QTest::newRow("record without error") << QVariant(8) << 8 << QVariant();
    QTest::newRow("no record") << QVariant(9) << 9 << QVariant();
    QTest::newRow("id 0") << QVariant(0) << 0 << QVariant();
    QTest::newRow("not a number") << QVariant("x7") << -1 << QVariant();
    QTest::newRow("missing") << QVariant() << -1 << QVariant();
}

void TaskListModelHandlerTest::activeFileRowError()
{
    QFETCH(QVariant, fid);
    QFETCH(int, fileId);
    QFETCH(QVariant, errorMsg);
    QMap<int, PyloadTask> records;
    // Record 8 has a null error, which has to leave the role unset and not set it to an empty
    // text. There is no record for id 9.
    for (int id : {0, 7, 8}) {
        records[id].id = id;
        records[id].error = id == 8 ? QString() : QStringLiteral("connection reset");
    }
    QVariantMap entry{{"plugin", "UploadHoster"}};
    if (fid.isValid())
        entry.insert("fid", fid);
    const std::unique_ptr<QStandardItem> item(m_handler->createItemFromDownload(entry, records));
    QCOMPARE(item->data(TaskListRole::fileId), QVariant(fileId));
    QCOMPARE(item->data(TaskListRole::errorMsg), errorMsg);
}

void TaskListModelHandlerTest::storedFinishedRowPath_data()
{
    // With a.tar.gz and a(1).tar.gz taken, the next free name is a(2).tar.gz: the number goes
    // before the first dot, so that the double suffix stays whole. In "taken out before" there is
    // nothing in the package folder, so the row names the file already in the download folder
    // instead of a numbered one.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QStringList>("taken"); // files of the download folder before the move
    QTest::addColumn<bool>("downloaded");   // the file is in its package folder
    QTest::addColumn<bool>("move");
    QTest::addColumn<QString>("filePath");
    QTest::newRow("numbered at the first dot")
        << "a.tar.gz" << QStringList{"a.tar.gz", "a(1).tar.gz"} << true << true << "a(2).tar.gz";
    QTest::newRow("numbered without suffix")
        << "readme" << QStringList{"readme"} << true << true << "readme(1)";
    QTest::newRow("own name") << "a.tar.gz" << QStringList() << true << true << "a.tar.gz";
    QTest::newRow("taken out before") << "a.tar.gz" << QStringList{"a.tar.gz"} << false << true << "a.tar.gz";
    QTest::newRow("not moved yet") << "a.tar.gz" << QStringList{"a.tar.gz"} << true << false
                                   << "Pack/a.tar.gz";
}

// The row names the file that the move gave, or the one still in its package folder,
// and shows the name it has there. A file that an earlier run took out of its
// package folder is not moved again.
void TaskListModelHandlerTest::storedFinishedRowPath()
{
    QFETCH(QString, name);
    QFETCH(QStringList, taken);
    QFETCH(bool, downloaded);
    QFETCH(bool, move);
    QFETCH(QString, filePath);
    PyloadTask record;
    record.id = 4;
    record.name = name;
    record.folder = QStringLiteral("Pack");
    record.status = 0;
    record.size = 10;
    record.plugin = QStringLiteral("UploadHoster");
    // The two contents tell the files apart. Checking the content under the expected path shows
    // that the row names the file of this download and not merely some file that exists.
    for (const QString& file : taken)
        QVERIFY(writeFile(dest(file), "earlier"));
    if (downloaded)
        QVERIFY(writeFile(dest("Pack/" + name), "downloaded"));
    LogCapture log;
    // Moves the file as a refresh would do for a finished link. The row is built afterwards,
    // because it has to show the result of the move.
    if (move)
        m_handler->moveOnce(record);
    const std::unique_ptr<QStandardItem> item(m_handler->createItemFromRecord(record));
    QCOMPARE(item->data(TaskListRole::filePath).toString(), dest(filePath));
    QCOMPARE(item->data(TaskListRole::taskName).toString(), QFileInfo(filePath).fileName());
    // The icon keeps the name from the record, also where the file got a number or still lies in
    // its package folder.
    QCOMPARE(item->data(TaskListRole::icon).toString(), dest(name));
    QCOMPARE(readFile(dest(filePath)), QByteArray(downloaded ? "downloaded" : "earlier"));
    QCOMPARE(log.texts(), QStringList());
}

void TaskListModelHandlerTest::storedFinishedRowSize_data()
{
    // A recorded size is used whenever there is one: 5000000 gives "5 MB" although the file has
    // 2600 bytes. With a recorded size of 0 the file itself is measured, and 2600 bytes are
    // rounded to "3 kB". If the file is gone too, "0 B" is left.
    QTest::addColumn<qint64>("recordSize");
    QTest::addColumn<bool>("fileExists");
    QTest::addColumn<QString>("size");
    QTest::newRow("size 0, file there") << qint64(0) << true << "3 kB";
    QTest::newRow("size 0, file gone") << qint64(0) << false << "0 B";
    QTest::newRow("recorded size wins") << qint64(5000000) << true << "5 MB";
}

void TaskListModelHandlerTest::storedFinishedRowSize()
{
    QFETCH(qint64, recordSize);
    QFETCH(bool, fileExists);
    QFETCH(QString, size);
    if (fileExists)
        QVERIFY(writeFile(dest("done.bin"), QByteArray(2600, 'x')));
    // No package folder is set, so the file is looked for directly in the download folder.
    PyloadTask record;
    record.id = 4;
    record.name = QStringLiteral("done.bin");
    record.status = 0;
    record.size = recordSize;
    record.plugin = QStringLiteral("UploadHoster");
    const std::unique_ptr<QStandardItem> item(m_handler->createItemFromRecord(record));
    QCOMPARE(item->data(TaskListRole::size).toString(), size);
    QCOMPARE(item->data(TaskListRole::taskDate).toString(),
             fileExists ? fileDate(dest("done.bin")) : QStringLiteral("N/A"));
}

void TaskListModelHandlerTest::storedRowStatusTexts_data()
{
    // A null QVariant means that the role must not be set, while QVariant(QString()) means set to
    // an empty text, as the percentage of a queued link is. For 5 and 12 a stored row gets no
    // message, time or percentage.
    QTest::addColumn<int>("status");
    QTest::addColumn<QVariant>("message");
    QTest::addColumn<QVariant>("timeLeft");
    QTest::addColumn<QVariant>("percentage");
    QTest::newRow("offline") << 1 << QVariant("offline") << QVariant("N/A") << QVariant();
    QTest::newRow("online") << 2 << QVariant("online") << QVariant("N/A") << QVariant();
    QTest::newRow("queued") << 3 << QVariant("queued") << QVariant("N/A") << QVariant(QString());
    QTest::newRow("skipped") << 4 << QVariant("skipped") << QVariant("N/A") << QVariant();
    QTest::newRow("waiting") << 5 << QVariant() << QVariant() << QVariant();
    QTest::newRow("failed") << 8 << QVariant("failed") << QVariant("N/A") << QVariant();
    QTest::newRow("aborted") << 9 << QVariant("aborted") << QVariant("N/A") << QVariant();
    QTest::newRow("downloading") << 12 << QVariant() << QVariant() << QVariant();
}

void TaskListModelHandlerTest::storedRowStatusTexts()
{
    QFETCH(int, status);
    QFETCH(QVariant, message);
    QFETCH(QVariant, timeLeft);
    QFETCH(QVariant, percentage);
    PyloadTask record;
    record.id = 6;
    record.name = QStringLiteral("a.bin");
    record.status = status;
    record.plugin = QStringLiteral("UploadHoster");
    record.error = QStringLiteral("server went away");
    // The error text is shown whatever the status is. Date and icon are not set for any of these
    // statuses, as opposed to a finished link.
    const std::unique_ptr<QStandardItem> item(m_handler->createItemFromRecord(record));
    QCOMPARE(item->data(TaskListRole::taskStatus), QVariant(status));
    QCOMPARE(item->data(TaskListRole::errorMsg), QVariant("server went away"));
    QCOMPARE(item->data(TaskListRole::taskStatusMessage), message);
    QCOMPARE(item->data(TaskListRole::timeLeft), timeLeft);
    QCOMPARE(item->data(TaskListRole::taskPercentage), percentage);
    QVERIFY(!item->data(TaskListRole::taskDate).isValid());
    QVERIFY(!item->data(TaskListRole::icon).isValid());
}

void TaskListModelHandlerTest::captchaPluginIgnoresCase()
{
    // The list holds the name in lower case, the records and entries in other spellings. Both ways
    // of building a row have to match it without regard to case, unlike the comparison with the
    // generic plug-in in realHostname().
    m_handler->captchaPlugins = QStringList{QStringLiteral("captchatesthoster")};
    PyloadTask record;
    record.id = 6;
    record.name = QStringLiteral("a.bin");
    record.plugin = QStringLiteral("CAPTCHATESTHOSTER");
    const std::unique_ptr<QStandardItem> stored(m_handler->createItemFromRecord(record));
    QCOMPARE(stored->data(TaskListRole::fileCaptcha), QVariant(true));
    const std::unique_ptr<QStandardItem> active(
        m_handler->createItemFromDownload({{"fid", 6}, {"plugin", "CaptchaTestHoster"}}, {}));
    QCOMPARE(active->data(TaskListRole::fileCaptcha), QVariant(true));
    record.plugin = QStringLiteral("UploadHoster");
    const std::unique_ptr<QStandardItem> other(m_handler->createItemFromRecord(record));
    QCOMPARE(other->data(TaskListRole::fileCaptcha), QVariant(false));
}

// The engine hands on names that remote servers chose; no row path may lead out
// of the download folder, where the row actions would open whatever it names.
void TaskListModelHandlerTest::namesLeavingTheDownloadFolderGiveNoPath()
{
    // The name alone climbs out of the folder here. The path is set, but to an empty text, and the
    // date is "N/A", so the file outside is not even looked at for its time.
    PyloadTask record;
    record.id = 6;
    record.name = QStringLiteral("../../.profile");
    record.status = 0;
    record.plugin = QStringLiteral("UploadHoster");
    const std::unique_ptr<QStandardItem> stored(m_handler->createItemFromRecord(record));
    QCOMPARE(stored->data(TaskListRole::filePath), QVariant(QString()));
    QCOMPARE(stored->data(TaskListRole::taskDate), QVariant("N/A"));
    // Here the file name is harmless and the package name does it: "<download folder>/../a.zip"
    // lies beside the download folder. Both parts of a path have to be checked.
    const std::unique_ptr<QStandardItem> active(m_handler->createItemFromDownload(
        {{"fid", 6}, {"name", "a.zip"}, {"packageName", ".."}, {"plugin", "UploadHoster"}}, {}));
    QCOMPARE(active->data(TaskListRole::filePath), QVariant(QString()));
}

// --- Refresh --------------------------------------------------------------------

void TaskListModelHandlerTest::topLevelExample()
{
    // Package 7 has an active download and becomes one row for its three links. Package 9 has none
    // and a single link, which is shown as a file row. The faked list of active downloads is good
    // for two refreshes, as many as the case runs.
    QVERIFY(m_db->addPackage(7, "Seven", "Seven"));
    QVERIFY(m_db->addPackage(9, "Nine", "Nine"));
    QVERIFY(m_db->addLink({11, 7, "movie.part1.rar", 12, 0, "BasePlugin", url("a.example")}));
    QVERIFY(m_db->addLink({12, 7, "movie.part2.rar", 3, 1000, "BasePlugin", url("a.example")}));
    QVERIFY(m_db->addLink({13, 7, "movie.part3.rar", 3, 1000, "BasePlugin", url("a.example")}));
    QVERIFY(m_db->addLink({20, 9, "photo.zip", 0, 2000, "BasePlugin", url("b.example")}));
    QVERIFY(writeFile(dest("Nine/photo.zip"), "photo"));
    Engine::fakeActiveDownloads({Engine::activeEntry(11, 7, "movie.part1.rar", "Seven")}, 2);

    LogCapture log;
    refresh();
    const QList<QVariantMap> list = rows();
    QCOMPARE(list.size(), 2);
    QCOMPARE(list[0].value("fileId"), QVariant(20));
    QCOMPARE(list[0].value("packageId"), QVariant(9));
    QCOMPARE(list[0].value("taskStatusMessage"), QVariant("finished"));
    QCOMPARE(list[0].value("filePath"), QVariant(dest("photo.zip")));
    QCOMPARE(list[1].value("packageId"), QVariant(7));
    QCOMPARE(list[1].value("filesCount"), QVariant(3));
    QCOMPARE(list[1].value("taskStatusMessage"), QVariant("downloading"));
    QVERIFY(!list[1].contains("fileId"));
    // The two lists keep apart the packages grouped because of active downloads and those that
    // came from the database.
    QCOMPARE(m_handler->groupedPackageIds, QList<int>{7});
    QCOMPARE(m_handler->dbPackageIds, QList<int>{9});

    // Link 20 moved out of its package folder, once.
    QCOMPARE(m_handler->movedFileIndex, (QMap<int, int>{{20, 0}}));
    // The package folder is removed once its last file has been moved. A new file is then put in
    // the same place while the link stays finished. The second refresh has to leave that file
    // there and show the same rows, since link 20 counts as moved.
    QVERIFY(QFileInfo::exists(dest("photo.zip")));
    QVERIFY(!QFileInfo::exists(dest("Nine")));
    QVERIFY(writeFile(dest("Nine/photo.zip"), "again"));
    refresh();
    QCOMPARE(rows(), list);
    QVERIFY(QFileInfo::exists(dest("Nine/photo.zip")));
    QCOMPARE(log.texts(), QStringList());
}

// Four packages, one of each kind of top-level row, and what the engine says of
// them in the next `refreshes` refreshes.
void TaskListModelHandlerTest::fillFourKinds(int refreshes)
{
    // Package 9 is a stored package, 7 one that is downloading, 5 a stored single file and 3 a
    // running single file. Finished links get a real file in their package folder, so that the
    // refresh has something to move.
    QVERIFY(m_db->addPackage(9, "Nine", "Nine"));
    QVERIFY(m_db->addLink({30, 9, "a.iso", 0, 4000, "HosterA", url("x.example")}));
    QVERIFY(m_db->addLink({31, 9, "b.iso", 8, 1000, "HosterA", url("x.example"), "connection reset"}));
    QVERIFY(writeFile(dest("Nine/a.iso"), "image"));
    QVERIFY(m_db->addPackage(7, "Seven", "Seven"));
    QVERIFY(m_db->addLink({11, 7, "movie.part1.rar", 12, 0, "BasePlugin", url("a.example")}));
    QVERIFY(m_db->addLink({12, 7, "movie.part2.rar", 3, 2000, "BasePlugin", url("a.example")}));
    QVERIFY(m_db->addLink({13, 7, "movie.part3.rar", 0, 1000, "BasePlugin", url("b.example")}));
    QVERIFY(writeFile(dest("Seven/movie.part3.rar"), "part 3"));
    QVERIFY(m_db->addPackage(5, "Five", "Five"));
    QVERIFY(m_db->addLink({40, 5, "photo.zip", 0, 4000, "BasePlugin", url("d.example")}));
    QVERIFY(writeFile(dest("Five/photo.zip"), "photo"));
    QVERIFY(m_db->addPackage(3, "Three", "Three"));
    QVERIFY(m_db->addLink({50, 3, "clip.avi", 12, 0, "BasePlugin", url("c.example")}));
    // The time left is changed for link 11 alone, so that the row of package 7 can be told from
    // the row of link 50, which keeps the default of the entry.
    QJsonObject first = Engine::activeEntry(11, 7, "movie.part1.rar", "Seven");
    first.insert("format_eta", "0:05:10");
    Engine::fakeActiveDownloads({first, Engine::activeEntry(50, 3, "clip.avi", "Three")}, refreshes);
    // The database has no size for a running download yet; the engine has.
    Engine::fakeReply("getFileData", R"({"fid":11,"size":1500000})", refreshes);
}

// Link 30 is finished and link 31 failed, which makes the package "incomplete". The sizes add up
// to 4000 + 1000 = 5000 bytes, "5 kB". Roles not named here, such as fileId and filePath, have to
// be unset in the row.
QVariantMap TaskListModelHandlerTest::expectedStoredPackageRow() const
{
    return {{"taskName", "Nine"}, {"packageId", 9},   {"filesCount", 2},
            {"size", "5 kB"},     {"taskStatus", 15}, {"taskStatusMessage", "incomplete"},
            {"host", "HosterA"}};
}

// The size is 1500000 from the engine for link 11 plus 2000 and 1000 from the database, 1503000
// bytes in all, rounded to "2 MB". With the database alone it would be "3 kB". The time left is
// that of the running file, and taskStatus is not set.
QVariantMap TaskListModelHandlerTest::expectedDownloadingPackageRow() const
{
    return {{"taskName", "Seven"},  {"packageId", 7},           {"filesCount", 3},
            {"size", "2 MB"},       {"host", "multiple hosts"}, {"taskStatusMessage", "downloading"},
            {"timeLeft", "0:05:10"}};
}

// The refresh has moved the file out of the folder "Five", so path, icon and date refer to the
// download folder itself. The percentage is the text "100" here, but a number in the row of an
// active download.
QVariantMap TaskListModelHandlerTest::expectedStoredFileRow() const
{
    return {{"icon", dest("photo.zip")},
            {"taskName", "photo.zip"},
            {"taskPercentage", "100"},
            {"size", "4 kB"},
            {"host", "d.example"},
            {"fileId", 40},
            {"taskStatus", 0},
            {"taskStatusMessage", "finished"},
            {"taskDate", fileDate(dest("photo.zip"))},
            {"filePath", dest("photo.zip")},
            {"packageId", 5},
            {"fileCaptcha", false},
            {"filesCount", 0}};
}

// Progress, speed, size and times come from the engine's entry, the host from the address of link
// 50 in the database. The file still lies in its package folder and has no date yet.
QVariantMap TaskListModelHandlerTest::expectedActiveFileRow() const
{
    return {{"icon", dest("Three/clip.avi")},
            {"taskName", "clip.avi"},
            {"taskPercentage", 40},
            {"size", "3 MB"},
            {"timeLeft", "0:02:00"},
            {"host", "c.example"},
            {"speed", "250 kB/s"},
            {"fileId", 50},
            {"taskStatus", 12},
            {"taskStatusMessage", "downloading"},
            {"taskDate", "N/A"},
            {"timeWait", "00:00:00"},
            {"filePath", dest("Three/clip.avi")},
            {"packageId", 3},
            {"fileCaptcha", false},
            {"filesCount", 0}};
}

void TaskListModelHandlerTest::everyRoleOfEachRowKind()
{
    fillFourKinds();
    LogCapture log;
    refresh();
    const QList<QVariantMap> list = rows();
    // Rows are ordered by package id, highest first, whatever their kind: 9, 7, 5, 3. The fixed
    // indexes below rely on it.
    QCOMPARE(list.size(), 4);
    QCOMPARE(list[0], expectedStoredPackageRow());
    QCOMPARE(list[1], expectedDownloadingPackageRow());
    QCOMPARE(list[2], expectedStoredFileRow());
    QCOMPARE(list[3], expectedActiveFileRow());
    QCOMPARE(log.texts(), QStringList());
}

void TaskListModelHandlerTest::engineCallsOfOneRefresh()
{
    fillFourKinds();
    refresh();
    QStringList calls;
    // Each call becomes one line such as "getPackageInfo pid=7". The session is taken out because
    // it depends on the login and not on the refresh. The other fields need no sorting, since a
    // QJsonObject goes through its keys in order.
    for (const QJsonValue call : EngineTestControl::calls()) {
        QJsonObject fields = call[QLatin1String("fields")].toObject();
        fields.remove(QStringLiteral("session"));
        QString text = call[QLatin1String("method")].toString();
        for (auto field = fields.begin(); field != fields.end(); ++field)
            text += QLatin1Char(' ') + field.key() + QLatin1Char('=') + field.value().toVariant().toString();
        calls << text;
    }
    // The active downloads, then per package met first among them its files (and
    // the size of a running file the database does not know yet). The packages
    // without active downloads (9 and 5) are read from the database.
    QCOMPARE(calls, (QStringList{"statusDownloads", "getPackageInfo pid=7", "getFileData fid=11",
                                 "getPackageInfo pid=3"}));
}

void TaskListModelHandlerTest::entriesShownFromTheDatabase_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::newRow("skipped") << 4 << "skipped";
    QTest::newRow("failed") << 8 << "failed";
    QTest::newRow("finished") << 0 << "finished";
}

void TaskListModelHandlerTest::entriesShownFromTheDatabase()
{
    // The engine can still report a link that was skipped, has failed or has just finished. Entry
    // and database have the same status here, and the row has to be built from the database
    // record. The missing speed proves it, because the entry does carry one.
    QFETCH(int, status);
    QFETCH(QString, message);
    QVERIFY(m_db->addPackage(3, "Three", "Three"));
    QVERIFY(m_db->addLink({50, 3, "clip.avi", status, 100, "UploadHoster"}));
    QVERIFY(writeFile(dest("Three/clip.avi"), "clip"));
    QJsonObject entry = Engine::activeEntry(50, 3, "clip.avi", "Three");
    entry.insert("status", status);
    Engine::fakeActiveDownloads({entry});
    refresh();
    const QList<QVariantMap> list = rows();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].value("fileId"), QVariant(50));
    QCOMPARE(list[0].value("taskStatusMessage"), QVariant(message));
    QVERIFY(!list[0].contains("speed")); // a stored row, not the entry's
}

void TaskListModelHandlerTest::entryWithoutPackage_data()
{
    // An entry with package id -1 is shown as a row of its own while it is downloading or waiting.
    // With the other two statuses it is left out. The warning about the id comes in each case.
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("shown");
    QTest::newRow("downloading") << 12 << true;
    QTest::newRow("waiting") << 5 << true;
    QTest::newRow("processing") << 13 << false;
    QTest::newRow("skipped") << 4 << false;
}

void TaskListModelHandlerTest::entryWithoutPackage()
{
    QFETCH(int, status);
    QFETCH(bool, shown);
    // Package 0 is a real package and must not be mistaken for a missing one. It is listed after 4
    // and before the stray entry with -1.
    QVERIFY(m_db->addPackage(0, "Zero", "Zero"));
    QVERIFY(m_db->addLink({60, 0, "z.bin", 3, 100, "UploadHoster"}));
    QVERIFY(m_db->addPackage(4, "Four", "Four"));
    QVERIFY(m_db->addLink({61, 4, "f.bin", 3, 100, "UploadHoster"}));
    QJsonObject entry = Engine::activeEntry(70, -1, "stray.bin", "");
    entry.insert("status", status);
    entry.insert("plugin", "UploadHoster");
    Engine::fakeActiveDownloads({entry});
    LogCapture log;
    refresh();
    QCOMPARE(log.texts(), QStringList{QStringLiteral("Invalid package id for file with id:  70 ")});
    QCOMPARE(log.messages()[0].type, QtWarningMsg);
    const QList<QVariantMap> list = rows();
    QCOMPARE(list.size(), shown ? 3 : 2);
    QCOMPARE(list[0].value("packageId"), QVariant(4));
    QCOMPARE(list[1].value("packageId"), QVariant(0));
    if (shown) {
        QCOMPARE(list[2].value("packageId"), QVariant(-1));
        QCOMPARE(list[2].value("fileId"), QVariant(70));
    }
}

void TaskListModelHandlerTest::entryWithoutStatus()
{
    QVERIFY(m_db->addPackage(3, "Three", "Three"));
    QVERIFY(m_db->addLink({50, 3, "clip.avi", 12, 0, "UploadHoster"}));
    QJsonObject entry = Engine::activeEntry(50, 3, "clip.avi", "Three");
    // An entry without a status gets 14 in its row, not the 12 from the database. It still counts
    // as an active download and keeps its speed.
    entry.remove("status");
    Engine::fakeActiveDownloads({entry});
    refresh();
    const QList<QVariantMap> list = rows();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].value("taskStatus"), QVariant(14));
    QCOMPARE(list[0].value("speed"), QVariant("250 kB/s"));
}

// A package id that is no number sorts as 0 and says so.
void TaskListModelHandlerTest::packageIdThatIsNoNumber()
{
    // The three ids are chosen around 0: 2 comes before the odd one and -1 after it, which fixes
    // the place of "odd". The row itself keeps the id as the engine gave it. The number of
    // warnings is left open, as the id may be converted more than once while sorting.
    QVERIFY(m_db->addPackage(2, "Two", "Two"));
    QVERIFY(m_db->addLink({60, 2, "a.bin", 3, 100, "UploadHoster"}));
    QJsonObject entry = Engine::activeEntry(70, 0, "odd.bin", "Odd");
    entry.insert("packageID", "odd");
    entry.insert("plugin", "UploadHoster");
    Engine::fakeActiveDownloads({entry, Engine::activeEntry(71, -1, "stray.bin", "")});
    LogCapture log;
    refresh();
    const QList<QVariantMap> list = rows();
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[0].value("packageId"), QVariant(2));
    QCOMPARE(list[1].value("packageId"), QVariant("odd"));
    QCOMPARE(list[2].value("packageId"), QVariant(-1));
    QVERIFY(log.count(QtWarningMsg, QStringLiteral("could not convert to int: \"odd\" ")) > 0);
}

void TaskListModelHandlerTest::storedPackageStatus_data()
{
    // A package is "finished" when all its links are, otherwise "incomplete"; the number 15 is the
    // same for both. A link with status 14 is not read from the database. It still counts as one
    // of the two files, but adds nothing to the size, so 2 kB are left of 4.
    QTest::addColumn<QList<int>>("statuses");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("size");
    QTest::newRow("all finished") << QList<int>{0, 0} << "finished"
                                  << "4 kB";
    QTest::newRow("one queued") << QList<int>{0, 3} << "incomplete"
                                << "4 kB";
    QTest::newRow("one without record") << QList<int>{0, 14} << "incomplete"
                                        << "2 kB";
}

void TaskListModelHandlerTest::storedPackageStatus()
{
    QFETCH(QList<int>, statuses);
    QFETCH(QString, message);
    QFETCH(QString, size);
    QVERIFY(m_db->addPackage(9, "Nine", "Nine"));
    for (int n = 0; n < statuses.size(); ++n) {
        const QString name = QStringLiteral("f%1.bin").arg(n);
        QVERIFY(m_db->addLink({30 + n, 9, name, statuses[n], 2000, "UploadHoster"}));
        QVERIFY(writeFile(dest("Nine/" + name), "done"));
    }
    refresh();
    const QList<QVariantMap> list = rows();
    QCOMPARE(list.size(), 1);
    QCOMPARE(list[0].value("taskStatusMessage"), QVariant(message));
    QCOMPARE(list[0].value("taskStatus"), QVariant(15));
    QCOMPARE(list[0].value("filesCount"), QVariant(2));
    QCOMPARE(list[0].value("size"), QVariant(size));
}

void TaskListModelHandlerTest::packageHost_data()
{
    // The hosts of all links are compared, and one that differs is enough for "multiple hosts". An
    // id that is no number logs a critical message, and its position matters: after links of one
    // host the result is "N/A", before a link it is "multiple hosts". An id without a record also
    // makes the hosts differ, but logs nothing.
    QTest::addColumn<bool>("downloading");
    QTest::addColumn<QString>("fids"); // the engine's list, when not its own
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("critical");
    for (const bool downloading : {false, true}) {
        const char* kind = downloading ? "downloading" : "stored";
        // The two kinds of package rows report the same problem with slightly different words,
        // "File id" and "Files id", so the expected text depends on the kind.
        const QString error = downloading ? QStringLiteral("File id conversion error: QVariant -> Int")
                                          : QStringLiteral("Files id conversion error: QVariant -> Int");
        QTest::addRow("%s: A, A, B", kind) << downloading << QString() << "multiple hosts" << QString();
        QTest::addRow("%s: A, A", kind) << downloading << "[30,31]"
                                        << "HosterA" << QString();
        QTest::addRow("%s: no number last", kind) << downloading << R"([30,31,"x"])"
                                                  << "N/A" << error;
        QTest::addRow("%s: no number first", kind) << downloading << R"(["x",30])"
                                                   << "multiple hosts" << error;
        QTest::addRow("%s: link without record", kind) << downloading << "[30,99]"
                                                       << "multiple hosts" << QString();
    }
}

void TaskListModelHandlerTest::packageHost()
{
    QFETCH(bool, downloading);
    QFETCH(QString, fids);
    QFETCH(QString, host);
    QFETCH(QString, critical);
    QVERIFY(m_db->addPackage(9, "Nine", "Nine"));
    QVERIFY(m_db->addLink({30, 9, "a.bin", 3, 100, "HosterA"}));
    QVERIFY(m_db->addLink({31, 9, "b.bin", 3, 100, "HosterA"}));
    QVERIFY(m_db->addLink({32, 9, "c.bin", 3, 100, "HosterB"}));
    if (downloading)
        Engine::fakeActiveDownloads({Engine::activeEntry(30, 9, "a.bin", "Nine")});
    if (!fids.isNull())
        Engine::fakeReply("getPackageInfo",
                          QStringLiteral(R"({"pid":9,"name":"Nine","fids":%1})").arg(fids).toUtf8());
    // The engine's list of a package without active downloads counts only when
    // the database read of the packages failed.
    std::optional<RenamedColumn> unreadable;
    // Renaming a column of packages makes that one read fail, while the links and their plug-ins
    // can still be read. The rows then depend on the faked list of ids. The object lasts to the
    // end of the function, which gives the column its name back before cleanup().
    if (!downloading && !fids.isNull())
        unreadable.emplace(*m_db, "packages", "name", "title");
    LogCapture log;
    refresh();
    const QList<QVariantMap> list = rows();
    QCOMPARE(list.size(), 1);
    // Makes sure that the row is of the kind the data row is about. Otherwise a stored package
    // could pass for a downloading one with the same host.
    QCOMPARE(list[0].value("taskStatusMessage").toString() == QLatin1String("downloading"), downloading);
    QCOMPARE(list[0].value("host"), QVariant(host));
    QStringList texts = log.texts();
    // The failed read of the packages logs first. That message is expected and taken off the list,
    // so that the comparison below sees just what the file ids caused.
    if (unreadable)
        QVERIFY2(texts.takeFirst().startsWith(QLatin1String("pyload SQLite statement error: getPackages, ")),
                 qPrintable(log.texts().join('\n')));
    QCOMPARE(texts, critical.isNull() ? QStringList() : QStringList{critical});
    if (!critical.isNull())
        QCOMPARE(log.messages().constLast().type, QtCriticalMsg);
}

void TaskListModelHandlerTest::packageTimeLeft_data()
{
    // A time is shown when it is a time of day other than zero. "24:00:00" is no such time and is
    // left out like "N/A" and an empty text. An undefined value stands for an entry without the
    // field.
    QTest::addColumn<QJsonValue>("eta");
    QTest::addColumn<QVariant>("timeLeft");
    QTest::newRow("minutes") << QJsonValue("0:05:10") << QVariant("0:05:10");
    QTest::newRow("two-digit hours") << QJsonValue("23:59:59") << QVariant("23:59:59");
    QTest::newRow("zero") << QJsonValue("00:00:00") << QVariant();
    QTest::newRow("not known") << QJsonValue("N/A") << QVariant();
    QTest::newRow("empty") << QJsonValue("") << QVariant();
    QTest::newRow("a day") << QJsonValue("24:00:00") << QVariant();
    QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << QVariant();
}

void TaskListModelHandlerTest::packageTimeLeft()
{
    QFETCH(QJsonValue, eta);
    QFETCH(QVariant, timeLeft);
    QVERIFY(m_db->addPackage(7, "Seven", "Seven"));
    QVERIFY(m_db->addLink({11, 7, "a.rar", 12, 100, "UploadHoster"}));
    // The second link makes package 7 a package row. With a single link the running file itself
    // would be shown, with its own time left.
    QVERIFY(m_db->addLink({12, 7, "b.rar", 3, 100, "UploadHoster"}));
    QJsonObject entry = Engine::activeEntry(11, 7, "a.rar", "Seven");
    entry.remove("format_eta");
    if (!eta.isUndefined())
        entry.insert("format_eta", eta);
    Engine::fakeActiveDownloads({entry});
    refresh();
    QCOMPARE(rowAt(0).value("taskStatusMessage"), QVariant("downloading"));
    QCOMPARE(rowAt(0).value("timeLeft"), timeLeft);
}

void TaskListModelHandlerTest::finishedLinkMovesOncePerRun_data()
{
    QTest::addColumn<bool>("moveFails");
    QTest::newRow("moved") << false;
    QTest::newRow("move failed") << true;
}

void TaskListModelHandlerTest::finishedLinkMovesOncePerRun()
{
    QFETCH(bool, moveFails);
    // The finished link is not the first of its package.
    QVERIFY(m_db->addPackage(9, "Nine", "Nine"));
    // In the package view below, this link takes row 0 and the finished one row 1.
    QVERIFY(m_db->addLink({20, 9, "notes.txt", 3, 2000, "UploadHoster"}));
    QVERIFY(m_db->addLink({21, 9, "photo.zip", 0, 2000, "UploadHoster"}));
    QVERIFY(writeFile(dest("photo.zip"), "earlier"));
    QVERIFY(writeFile(dest("Nine/photo.zip"), "photo"));
    // With every numbered name taken too, the move finds no name.
    for (int number = 1; moveFails && number <= 100; ++number)
        QVERIFY(writeFile(dest(numberedFileName("photo.zip", number)), "taken"));
    LogCapture log;
    refresh();
    // The index is the number in the new name: 0 for the file's own name, 1 for photo(1).zip, and
    // -1 when the move failed. In the failing case photo.zip and the numbers 1 to 100 are all
    // taken. A link that was not handled at all would give 0 here and fail in both data rows.
    QCOMPARE(m_handler->movedFileIndex.value(21), moveFails ? -1 : 1);
    QCOMPARE(log.texts().size(), moveFails ? 1 : 0);

    // The package is opened so that its links have rows of their own. Two more refreshes follow
    // with a new file in the package folder. Neither of them may move it or repeat the warning,
    // whether the first move worked or not.
    m_handler->currentPackageId = 9;
    QVERIFY(writeFile(dest("Nine/photo.zip"), "again"));
    refresh();
    refresh();
    QCOMPARE(log.texts().size(), moveFails ? 1 : 0);
    QVERIFY(QFileInfo::exists(dest("Nine/photo.zip")));
    // A link whose move failed shows the file that lies in its package folder.
    QCOMPARE(rowAt(1).value("filePath"), QVariant(dest(moveFails ? "Nine/photo.zip" : "photo(1).zip")));
}

// Each row keeps the file its own download gave, also after a restart, and a
// file that is gone is never stood in for by another of that name.
void TaskListModelHandlerTest::finishedFilesOfOneNameAcrossRestart()
{
    QVERIFY(m_db->addPackage(1, "First", "First"));
    QVERIFY(m_db->addLink({61, 1, "photo.jpg", 0, 5, "UploadHoster"}));
    QVERIFY(writeFile(dest("First/photo.jpg"), "first"));
    QVERIFY(m_db->addPackage(2, "Second", "Second"));
    QVERIFY(m_db->addLink({62, 2, "photo.jpg", 0, 7, "UploadHoster"}));
    QVERIFY(writeFile(dest("Second/photo.jpg"), "second!"));
    refresh();
    // Without different times both files could carry the same date, and a row that names one file
    // but shows the date of the other would go unnoticed.
    QVERIFY(setModified(dest("photo.jpg"), QDateTime(QDate(2020, 1, 2), QTime(3, 4))));
    QVERIFY(setModified(dest("photo(1).jpg"), QDateTime(QDate(2021, 6, 7), QTime(8, 9))));

    // The new handler knows the moves only from what was kept in config.db. Package 2 is listed
    // first, so link 62 is in row 0 with the numbered name, while link 61 got the plain one.
    restartHandler();
    LogCapture log;
    refresh();
    QCOMPARE(rowAt(0).value("fileId"), QVariant(62));
    QCOMPARE(rowAt(0).value("filePath"), QVariant(dest("photo(1).jpg")));
    QCOMPARE(rowAt(0).value("taskDate"), QVariant(fileDate(dest("photo(1).jpg"))));
    QCOMPARE(rowAt(1).value("fileId"), QVariant(61));
    QCOMPARE(rowAt(1).value("filePath"), QVariant(dest("photo.jpg")));
    QCOMPARE(rowAt(1).value("taskDate"), QVariant(fileDate(dest("photo.jpg"))));
    QCOMPARE(log.texts(), QStringList()); // nothing is moved a second time
    QCOMPARE(readFile(dest("photo(1).jpg")), QByteArray("second!"));
    QCOMPARE(QDir(m_dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             (QStringList{"photo(1).jpg", "photo.jpg"}));

    // The row goes on naming photo(1).jpg after the file is gone and takes its size, 7 bytes, from
    // the record. It must not switch to photo.jpg, which belongs to link 61.
    QVERIFY(QFile::remove(dest("photo(1).jpg")));
    restartHandler();
    refresh();
    QCOMPARE(rowAt(0).value("filePath"), QVariant(dest("photo(1).jpg")));
    QCOMPARE(rowAt(0).value("taskDate"), QVariant("N/A"));
    QCOMPARE(rowAt(0).value("size"), QVariant("7 B"));
}

// A download that began before the download folder changed ends in the folder it
// began in; the file of that name in the new folder is another one.
void TaskListModelHandlerTest::folderChangeWhileDownloading()
{
    const QString other = dataFolder() + QLatin1String("/Other downloads");
    QVERIFY(QDir(other).removeRecursively());
    QVERIFY(writeFile(other + QLatin1String("/clip.bin"), "older"));
    const int packageId = m_engine->addPackage(QStringLiteral("Clip"),
                                               {EngineTestControl::fileLink("clip.bin", 300000, 100000)});
    const QList<int> fileIds = m_engine->filesOf(packageId);
    QCOMPARE(fileIds.size(), 1);
    // Asks the engine itself and not the list. It gives -1 while there is no usable answer, which
    // matches neither 12 nor 0, so the waits below simply go on.
    const auto status = [&] {
        return m_engine->api().getFileData(fileIds[0]).toMap().value(QStringLiteral("status"), -1).toInt();
    };
    QTRY_COMPARE_WITH_TIMEOUT(status(), 12, 30000);
    // The handler has to see the link running while the first folder is still set. That is why the
    // refresh comes after the wait for status 12 and before the folder changes.
    refresh();
    m_engine->config().setDestDir(other);
    QTRY_COMPARE_WITH_TIMEOUT(status(), 0, 30000);

    // The first pass settles the file with the handler that saw the download running. The second
    // has a new handler, which can find the old folder only through what was kept.
    for (int run = 0; run < 2; ++run) {
        LogCapture log;
        refresh();
        QCOMPARE(rowAt(0).value("fileId"), QVariant(fileIds[0]));
        QCOMPARE(rowAt(0).value("filePath"), QVariant(dest("clip.bin")));
        QCOMPARE(rowAt(0).value("taskDate"), QVariant(fileDate(dest("clip.bin"))));
        QCOMPARE(log.texts(), QStringList());
        restartHandler();
    }
    QCOMPARE(readFile(dest("clip.bin")).size(), 300000);
    QVERIFY(!QFileInfo::exists(dest("Clip")));
    QCOMPARE(readFile(other + QLatin1String("/clip.bin")), QByteArray("older"));
}

// A finished link that is downloaded again leaves a new file, which is moved too.
void TaskListModelHandlerTest::downloadedAgainIsMovedAgain()
{
    QVERIFY(m_db->addPackage(9, "Nine", "Nine"));
    QVERIFY(m_db->addLink({20, 9, "photo.zip", 0, 2000, "UploadHoster"}));
    QVERIFY(writeFile(dest("Nine/photo.zip"), "first"));
    refresh();
    // The link goes from finished to queued and back, with a refresh at each state. The refresh in
    // between shows the handler that a new download has begun; in topLevelExample(), where the
    // link stays finished, a new file is left alone.
    QVERIFY(m_db->exec(QStringLiteral("UPDATE links SET status = 3 WHERE id = 20")));
    refresh();
    QVERIFY(writeFile(dest("Nine/photo.zip"), "second"));
    QVERIFY(m_db->exec(QStringLiteral("UPDATE links SET status = 0 WHERE id = 20")));
    refresh();
    // The first file still has the plain name, so the second one gets the number 1. After a
    // restart the row has to name the latest file and not the first.
    QCOMPARE(rowAt(0).value("filePath"), QVariant(dest("photo(1).zip")));
    QCOMPARE(readFile(dest("photo(1).zip")), QByteArray("second"));
    QCOMPARE(readFile(dest("photo.zip")), QByteArray("first"));

    restartHandler();
    LogCapture log;
    refresh();
    QCOMPARE(rowAt(0).value("filePath"), QVariant(dest("photo(1).zip")));
    QCOMPARE(log.texts(), QStringList());
}

void TaskListModelHandlerTest::packageView()
{
    fillFourKinds();
    // Out of link order, and with a download of another package.
    Engine::fakeActiveDownloads({Engine::activeEntry(50, 3, "clip.avi", "Three"),
                                 Engine::activeEntry(12, 7, "movie.part2.rar", "Seven"),
                                 Engine::activeEntry(11, 7, "movie.part1.rar", "Seven")});
    m_handler->currentPackageId = 7;
    QSignalSpy header(m_handler.get(), &TaskListModelHandler::changeHeaderVisibility);
    refresh();
    QList<int> fileIds;
    for (const QVariantMap& row : rows())
        fileIds << row.value("fileId").toInt();
    QCOMPARE(fileIds, (QList<int>{11, 12, 13}));
    QCOMPARE(rowAt(0).value("speed"), QVariant("250 kB/s")); // the running one
    QCOMPARE(header.size(), 0);
    // Finished links move whichever package is open.
    QCOMPARE(m_handler->movedFileIndex, (QMap<int, int>{{13, 0}, {30, 0}, {40, 0}}));

    // The package loses its links: the same refresh goes back to the top level.
    QVERIFY(m_db->exec(QStringLiteral("DELETE FROM links WHERE package = 7")));
    refresh();
    // Going back to the top level starts the refresh timer. It is stopped so that no further
    // refresh changes the list or the number of signals while they are checked.
    m_handler->refreshTimer.stop();
    QCOMPARE(m_handler->currentPackageId, -1);
    QCOMPARE(header.size(), 1);
    QCOMPARE(header[0][0].value<QVariant>(), QVariant(false));
    QList<int> packageIds;
    for (const QVariantMap& row : rows())
        packageIds << row.value("packageId").toInt();
    QCOMPARE(packageIds, (QList<int>{9, 5, 3}));
}

void TaskListModelHandlerTest::databaseReads_data()
{
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<int>("packageView"); // -1: top level
    QTest::newRow("emptied") << false << -1;
    QTest::newRow("unreadable") << true << -1;
    QTest::newRow("unreadable, in a package") << true << 7;
}

// A database that holds no package empties the list; one that cannot be read
// leaves the list as it is.
void TaskListModelHandlerTest::databaseReads()
{
    QFETCH(bool, readFails);
    QFETCH(int, packageView);
    fillFourKinds();
    m_handler->currentPackageId = packageView;
    refresh();
    // The list must not be empty before the change. Otherwise "unchanged" and "emptied" would look
    // the same afterwards.
    const QList<QVariantMap> before = rows();
    QVERIFY(!before.isEmpty());
    QAbstractItemModelTester tester(m_handler->getModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy header(m_handler.get(), &TaskListModelHandler::changeHeaderVisibility);
    if (readFails) {
        // The engine's database keeps a write-ahead log, so that no lock keeps a
        // reader out; tables that are not there fail every read of the list.
        QVERIFY(m_db->exec(QStringLiteral("ALTER TABLE packages RENAME TO packages_away")));
        QVERIFY(m_db->exec(QStringLiteral("ALTER TABLE links RENAME TO links_away")));
        refresh();
        QVERIFY(m_db->exec(QStringLiteral("ALTER TABLE packages_away RENAME TO packages")));
        QVERIFY(m_db->exec(QStringLiteral("ALTER TABLE links_away RENAME TO links")));
    } else {
        QVERIFY(m_db->clear());
        refresh();
    }
    QCOMPARE(rows(), readFails ? before : QList<QVariantMap>());
    // A failed read must not be taken for a package without links: the open package stays open and
    // the header does not change. packageView() has the opposite case, in which the links are
    // really gone.
    QCOMPARE(m_handler->currentPackageId, packageView);
    QCOMPARE(header.size(), 0);
}

// Rows show the download folder that is set when their refresh runs.
void TaskListModelHandlerTest::downloadFolderOfEachRefresh()
{
    QVERIFY(m_db->addPackage(3, "Three", "Three"));
    QVERIFY(m_db->addLink({50, 3, "clip.avi", 3, 100, "UploadHoster"}));
    refresh();
    // Neither folder holds a file for this queued link. The row then gives the place directly in
    // the download folder, without the package folder "Three".
    QCOMPARE(rowAt(0).value("filePath"), QVariant(dest("clip.avi")));

    const QString other = dataFolder() + QLatin1String("/Other downloads");
    QVERIFY(QDir().mkpath(other));
    m_engine->config().setDestDir(other);
    refresh();
    m_engine->config().setDestDir(m_dest);
    QCOMPARE(rowAt(0).value("filePath"), QVariant(other + QLatin1String("/clip.avi")));
}

void TaskListModelHandlerTest::getTasksStartsTheTimer()
{
    fillFourKinds();
    // Refreshes at once and starts the timer with one second between refreshes. The four rows are
    // there when the call returns, before the timer can have fired.
    m_handler->getTasks();
    QVERIFY(m_handler->refreshTimer.isActive());
    QCOMPARE(m_handler->refreshTimer.interval(), 1000);
    QCOMPARE(m_handler->getModel()->rowCount(), 4);
    // The timer goes on refreshing: the engine hears from it again.
    EngineTestControl::calls(true);
    QTRY_VERIFY_WITH_TIMEOUT(EngineTestControl::methods().contains("statusDownloads"), 20000);
    // Stopped here so that the check further down can tell that changeToTopMenu() starts it again.
    m_handler->refreshTimer.stop();

    m_handler->currentPackageId = 7;
    QSignalSpy header(m_handler.get(), &TaskListModelHandler::changeHeaderVisibility);
    m_handler->changeToTopMenu();
    QCOMPARE(header.size(), 1);
    QCOMPARE(header[0][0].value<QVariant>(), QVariant(false));
    QCOMPARE(m_handler->currentPackageId, -1);
    QVERIFY(m_handler->refreshTimer.isActive());
    QCOMPARE(m_handler->getModel()->rowCount(), 4);
}

// The list changes in place: a view keeps its rows, and an unchanged list tells
// it nothing at all.
void TaskListModelHandlerTest::unchangedListChangesNothing()
{
    // One faked reply for each refresh: the first one below and the 99 of the loop. If they ran
    // out, the engine's own list would answer and the rows would change.
    fillFourKinds(100);
    RoleItemModel* model = m_handler->getModel();
    QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    // Resets and layout changes are watched from before the first refresh, because even filling
    // the empty list must not cause one. The other three signals are watched after it, since the
    // first refresh does insert rows.
    QSignalSpy reset(model, &QAbstractItemModel::modelReset);
    QSignalSpy layout(model, &QAbstractItemModel::layoutChanged);
    refresh();
    QCOMPARE(model->rowCount(), 4);
    QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    const QList<QVariantMap> first = rows();
    for (int n = 1; n < 100; ++n)
        refresh();
    QCOMPARE(rows(), first);
    QCOMPARE(reset.size(), 0);
    QCOMPARE(layout.size(), 0);
    QCOMPARE(inserted.size() + removed.size(), 0);
    QCOMPARE(changed.size(), 0);
}

// A refresh started by the program itself (the first after the login, a double
// click) can have the timer's refresh run inside one of its engine waits.
void TaskListModelHandlerTest::nestedRefreshFinishesSafely()
{
    // Three replies for three refreshes: the outer one takes the first through statusDownloads()
    // below, the nested one the second, and the last refresh of the case the third.
    fillFourKinds(3);
    QAbstractItemModelTester tester(m_handler->getModel(),
                                    QAbstractItemModelTester::FailureReportingMode::QtTest);
    bool outerRunning = false;
    bool innerRanInside = false;
    // Fetched before the timer is armed. This call waits for the engine as well, and the timer
    // would fire in that wait instead of inside the outer refresh.
    const QVariant activeDownloads = m_engine->api().statusDownloads();
    // Runs at the outer refresh's first engine wait.
    QTimer::singleShot(0, m_handler.get(), [&] {
        m_handler->getTasks();
        innerRanInside = outerRunning;
    });
    LogCapture log;
    outerRunning = true;
    // The test runs no event loop of its own, so the zero timer can fire only in a wait inside
    // this call. The flags around it prove that it did. Without that check the case could pass
    // with the two refreshes one after the other.
    m_handler->fillTaskModel(activeDownloads);
    outerRunning = false;
    m_handler->refreshTimer.stop();
    QVERIFY(innerRanInside);

    // The outer refresh met the packages the inner one handled as handled; its
    // list would lack them, so the inner one's complete list stays.
    const QList<QVariantMap> list = rows();
    QCOMPARE(list.size(), 4);
    QCOMPARE(list[0], expectedStoredPackageRow());
    QCOMPARE(list[1], expectedDownloadingPackageRow());
    QCOMPARE(list[2], expectedStoredFileRow());
    QCOMPARE(list[3], expectedActiveFileRow());
    // Each file was moved once, although two refreshes met it: a second move would have left
    // another number or a warning. Link 13 is finished too, but its package is still downloading
    // and not open, so its file stays where it is.
    QCOMPARE(m_handler->movedFileIndex, (QMap<int, int>{{30, 0}, {40, 0}}));
    QCOMPARE(log.texts(), QStringList());

    // The next refresh shows the same.
    refresh();
    QCOMPARE(rows(), list);
}

// An engine that answers too late is asked nothing more once one of its answers
// has timed out: a refresh waits for it once, not once per package, and lists
// every link from the database.
void TaskListModelHandlerTest::slowEngineTimesOutOncePerRefresh()
{
    const int packages = 4;
    QJsonArray entries;
    // Package 1 gets the links 10 and 11, package 2 the links 20 and 21, and so on. The first of
    // each is running and has an entry, the second is queued.
    for (int package = 1; package <= packages; ++package) {
        const QString name = QStringLiteral("Package %1").arg(package);
        QVERIFY(m_db->addPackage(package, name, name));
        QVERIFY(m_db->addLink({10 * package, package, QStringLiteral("a%1.bin").arg(package), 12}));
        QVERIFY(m_db->addLink({10 * package + 1, package, QStringLiteral("b%1.bin").arg(package), 3, 1000}));
        entries.append(
            Engine::activeEntry(10 * package, package, QStringLiteral("a%1.bin").arg(package), name));
    }
    Engine::fakeActiveDownloads(entries);
    // Every package's answer comes well after the program has stopped waiting.
    EngineTestControl::get(QStringLiteral("fault?method=getPackageInfo&count=%1&delay=%2")
                               .arg(2 * packages)
                               .arg(3 * Api::EngineReplyTimeout));
    const QVariant activeDownloads = m_engine->api().statusDownloads();
    // Emptied after statusDownloads(), so that the calls counted below are those of the refresh
    // alone.
    EngineTestControl::calls(true);

    LogCapture log;
    m_handler->fillTaskModel(activeDownloads);
    QCOMPARE(log.texts().filter(QStringLiteral("reply timed out for:")).size(), 1);
    QCOMPARE(EngineTestControl::methods().count(QStringLiteral("getPackageInfo")), 1);
    // Eight rows for four packages: without the engine's answers the links are not grouped but
    // listed one by one.
    QCOMPARE(m_handler->getModel()->rowCount(), 2 * packages);
}

// An engine that has stopped answering holds the window for one wait of a
// refresh, not one per package: the refresh asks it nothing more, and lists every
// link from the database.
void TaskListModelHandlerTest::stoppedEngineHoldsInputOneWait()
{
    for (int package = 1; package <= 13; ++package) {
        QVERIFY(m_db->addPackage(package, QStringLiteral("Package %1").arg(package), QString()));
        QVERIFY(m_db->addLink({100 + package, package, QStringLiteral("file%1.bin").arg(package), 3, 1000}));
    }
    QWidget window;
    // The window has to be visible before the key is sent, since the key goes through its native
    // window handle.
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    KeyWitness witness(m_engine->api());
    window.installEventFilter(&witness);

    // Stopped after the packages were written and the window was shown. The object ends with the
    // function, so the engine runs again when cleanup() asks it to remove its packages.
    const StoppedProcess engine(m_engine->engineProcessId());
    QVERIFY(engine.isStopped());
    // A key pressed while a refresh waits for the engine, the first wait that
    // this timer meets: engine waits run an event loop of their own, the test none.
    int timedOutAtKey = -1;
    QTimer keyPress;
    keyPress.setInterval(50);
    connect(&keyPress, &QTimer::timeout, &window, [&] {
        // At loop level 0 the timer was called from the waiting macro below, which processes
        // events without entering a loop. A higher level means that an engine wait of a refresh is
        // running, and the key has to be pressed in one of those.
        if (QThread::currentThread()->loopLevel() == 0)
            return;
        keyPress.stop();
        timedOutAtKey = m_engine->api().timedOutReplies();
        // The key is queued as one from the window system and not sent straight to the widget. It
        // therefore arrives when a real key press would, after any wait that holds input back.
        QWindowSystemInterface::handleKeyEvent<QWindowSystemInterface::AsynchronousDelivery>(
            window.windowHandle(), QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    });
    keyPress.start();
    // Driven by the timer and not by refresh(), so that control returns to the event loop between
    // refreshes, as in the running program.
    m_handler->refreshTimer.start(1000);
    QTRY_VERIFY2_WITH_TIMEOUT(!witness.timedOutAtPress.isEmpty(), "the key press never arrived", 60000);
    m_handler->refreshTimer.stop();
    // The wait the key arrived in ran out; no other may follow before the key.
    const int waits = witness.timedOutAtPress[0] - timedOutAtKey;
    QVERIFY2(waits == 1,
             qPrintable(QStringLiteral("the key waited for %1 timed-out engine calls").arg(waits)));
    QCOMPARE(m_handler->getModel()->rowCount(), 13);
}

// --- What is kept of finished files ----------------------------------------------

// Files that an earlier version took out of their package folders, before it
// kept where they went, are not moved again at each start, and say nothing.
void TaskListModelHandlerTest::filesMovedBeforeTheirRecordAreSettledQuietly()
{
    // Nothing lies in the folder "Nine". The file of link 20 is already in the download folder,
    // and that of link 21 is nowhere, as if the user had deleted it.
    QVERIFY(m_db->addPackage(9, "Nine", "Nine"));
    QVERIFY(m_db->addLink({20, 9, "kept.zip", 0, 6, "UploadHoster"}));
    QVERIFY(m_db->addLink({21, 9, "deleted.zip", 0, 6, "UploadHoster"}));
    QVERIFY(writeFile(dest("kept.zip"), "earlier"));
    m_handler->currentPackageId = 9;
    for (int start = 0; start < 2; ++start) {
        LogCapture log;
        refresh();
        QCOMPARE(log.texts(), QStringList());
        QCOMPARE(rowAt(0).value("filePath"), QVariant(dest("kept.zip")));
        QCOMPARE(rowAt(0).value("taskDate"), QVariant(fileDate(dest("kept.zip"))));
        QCOMPARE(rowAt(1).value("filePath"), QVariant(dest("deleted.zip")));
        QCOMPARE(rowAt(1).value("taskDate"), QVariant("N/A"));
        // A new handler starts at the top level, so the package has to be opened again for its
        // links to have rows in the next round.
        restartHandler();
        m_handler->currentPackageId = 9;
    }
    // No kept(1).zip has appeared. Both links are recorded, also the one without a file, so that
    // later starts find them settled.
    QCOMPARE(QDir(m_dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"kept.zip"});
    QCOMPARE(m_engine->config().getFinishedFiles().keys(), (QList<int>{20, 21}));
}

void TaskListModelHandlerTest::deletedLinksLoseTheirRecord_data()
{
    // Each change reaches the links without the handler being told. The next refresh has to find
    // out from the database which links are gone.
    QTest::addColumn<LinkChange>("change");
    QTest::addColumn<QList<int>>("kept");
    QTest::newRow("a link") << LinkChange([](Engine& engine) { return engine.api().deleteFiles({20}); })
                            << QList<int>{21, 30};
    QTest::newRow("its package") << LinkChange([](Engine& engine) {
        return engine.api().deletePackages({9});
    }) << QList<int>{30};
    // Not read, since the list shows no link of that status, and still in its
    // package.
    QTest::newRow("a link of unknown status") << LinkChange([](Engine& engine) {
        return engine.database().exec(QStringLiteral("UPDATE links SET status = 14 WHERE id = 20"));
    }) << QList<int>{20, 21, 30};
}

// The files stay where they are.
void TaskListModelHandlerTest::deletedLinksLoseTheirRecord()
{
    QFETCH(LinkChange, change);
    QFETCH(QList<int>, kept);
    QVERIFY(m_db->addPackage(9, "Nine", "Nine"));
    QVERIFY(m_db->addLink({20, 9, "photo.zip", 0, 5, "UploadHoster"}));
    QVERIFY(m_db->addLink({21, 9, "notes.txt", 0, 5, "UploadHoster"}));
    QVERIFY(m_db->addPackage(8, "Eight", "Eight"));
    QVERIFY(m_db->addLink({30, 8, "other.zip", 0, 5, "UploadHoster"}));
    for (const char* file : {"Nine/photo.zip", "Nine/notes.txt", "Eight/other.zip"})
        QVERIFY(writeFile(dest(QLatin1String(file)), "file!"));
    refresh();
    // All three links must have a record before the change. Otherwise a missing one would prove
    // nothing afterwards.
    QCOMPARE(m_engine->config().getFinishedFiles().keys(), (QList<int>{20, 21, 30}));

    QVERIFY(change(*m_engine));
    refresh();
    QCOMPARE(m_engine->config().getFinishedFiles().keys(), kept);
    // The handler's own list has to lose the same ids as config.db. The check of the folder then
    // shows that dropping a record does not delete the file.
    QCOMPARE(m_handler->finishedFiles.keys(), kept);
    QCOMPARE(QDir(m_dest).entryList(QDir::Files, QDir::Name),
             (QStringList{"notes.txt", "other.zip", "photo.zip"}));
}

void TaskListModelHandlerTest::finishedFilesOfARefreshInOneTransaction_data()
{
    QTest::addColumn<bool>("deleted"); // the refresh after the package was deleted
    QTest::newRow("settled") << false;
    QTest::newRow("deleted") << true;
}

// Each commit of config.db waits for the disk: thousands of them held the window
// for seconds.
void TaskListModelHandlerTest::finishedFilesOfARefreshInOneTransaction()
{
    QFETCH(bool, deleted);
    constexpr int links = 10000;
    // One transaction for the test's own inserts, so that preparing 10000 links does not itself
    // wait for a commit each. It concerns files.db and does not enter the count of config.db
    // commits.
    QVERIFY(m_db->exec(QStringLiteral("BEGIN")));
    QVERIFY(m_db->addPackage(9, "Nine", "Nine"));
    for (int link = 1; link <= links; ++link)
        QVERIFY(m_db->addLink({link, 9, QStringLiteral("file%1.bin").arg(link), 0, 5, "UploadHoster"}));
    QVERIFY(m_db->exec(QStringLiteral("COMMIT")));
    // For the second data row the records are first written by a refresh of their own, and the
    // links then deleted. The refresh measured below has to remove 10000 records instead of adding
    // them.
    if (deleted) {
        refresh();
        QCOMPARE(m_engine->config().getFinishedFiles().size(), links);
        // Deleted in the database: the engine can take longer to delete them all
        // than the program waits for an answer.
        QVERIFY(m_db->clear());
    }
    const quint32 before = ConfigDb::commits();
    refresh();
    // Exactly one commit: more would mean that records are written one by one, and none that
    // nothing was written. The number of records afterwards shows that the single commit covers
    // all of them.
    QCOMPARE(ConfigDb::commits() - before, 1u);
    QCOMPARE(m_engine->config().getFinishedFiles().size(), deleted ? 0 : links);
}

// A refresh that waits for the engine lets other handlers write config.db
// meanwhile, as the engine's password when the engine is started again. The
// refresh's own writes, which another program reading the file keeps from
// ending, take none of theirs with them.
void TaskListModelHandlerTest::batchThatCannotEndKeepsWritesOfTheWait()
{
    // No file is written for this link. The refresh settles it all the same, and that gives the
    // record whose writing is to be held up.
    QVERIFY(m_db->addPackage(9, "Nine", "Nine"));
    QVERIFY(m_db->addLink({20, 9, "photo.zip", 0, 5, "UploadHoster"}));
    // Just finished: the engine still reports it, so the refresh asks it about the
    // package once the file is settled.
    QJsonObject entry = Engine::activeEntry(20, 9, "photo.zip", "Nine");
    entry.insert("status", 0);
    Engine::fakeActiveDownloads({entry});
    // Fetched before the timer starts, so that the wait the timer looks for belongs to the refresh
    // and not to this call.
    const QVariant activeDownloads = m_engine->api().statusDownloads();
    QTemporaryDir restarted;
    const QString restartedDatabase = restarted.filePath("files.db");
    QVERIFY(QFile::copy(":/files.db", restartedDatabase));
    // A file copied out of Qt's resources is read-only. Storing the password for an engine needs a
    // database that can be written.
    QVERIFY(QFile::setPermissions(restartedDatabase, QFile::ReadOwner | QFile::WriteOwner));

    // A second connection to config.db, which plays the other program. It is declared outside the
    // callback because its open transaction has to last beyond the end of the refresh.
    ConfigDb reader;
    bool reading = false;
    QTimer inWait;
    connect(&inWait, &QTimer::timeout, m_handler.get(), [&] {
        // Both conditions are needed: an engine wait must be running, and link 20 must already be
        // settled, so that the refresh has writes that are not yet ended. Until then the timer
        // fires again at each turn of the loop.
        if (QThread::currentThread()->loopLevel() == 0 || !m_handler->finishedFiles.contains(20))
            return;
        inWait.stop();
        // The password is written first and the reader begins after it. A plain BEGIN takes no
        // lock in SQLite; the SELECT does, and it is held until COMMIT. So the password gets
        // through, while the refresh's writes cannot be ended.
        m_engine->config().giveEnginePassword(restartedDatabase, PyLoad::PasswordNeed::Refused);
        reading = reader.exec("BEGIN; SELECT COUNT(*) FROM settings;");
    });
    inWait.start(0);
    {
        // Takes up what the refresh logs about the batch it could not end. The messages are not
        // compared.
        const LogCapture log;
        m_handler->fillTaskModel(activeDownloads);
    }
    inWait.stop();
    // Without this check, a refresh that never waited after settling the file would pass through
    // the rest without testing anything.
    QVERIFY2(reading, "no engine wait after the file was settled");
    QVERIFY(reader.exec("COMMIT"));

    // Opened anew, so that the comparison is with what config.db holds and not with what the
    // running config remembers. The password of the wait has to be there, the record of link 20
    // not.
    SqliteLocalStorage stored;
    QVERIFY(stored.open(dataFolder()));
    QCOMPARE(stored.getPassword(), m_engine->config().getPassword());
    QVERIFY(!stored.getFinishedFiles().contains(20));
    // The next start settles the file again.
    restartHandler();
    // The reader is done by now, so the new handler can write the record that the first one could
    // not.
    refresh();
    QVERIFY(m_engine->config().getFinishedFiles().contains(20));
}

// The test class is declared in a source file and not in a header, so the code that moc makes for
// its Q_OBJECT has to be included after it.
VF_TEST_MAIN(TaskListModelHandlerTest)
#include "TaskListModelHandlerTest.moc"
