// What the user does on a row of the download list, against the real engine: its
// real downloads for the actions, its database for the rows, its recorded calls
// for what was sent. The desktop is stood in for by a file manager on a bus of
// the test's own and an opener that only notes what it is asked to open.
#include "ConfigDb.h"
#include "DesktopOpener.h"
#include "DownloadListEngine.h"
#include "EngineTestControl.h"
#include "FakeFileManager.h"
#include "LoadedInterface.h"
#include "LogCapture.h"
#include "PrivateSessionBus.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include "app/DataFolder.h"
#include "engine/Api.h"
#include "manager/ConfigManager.h"
#include "manager/RoleItemModel.h"
#include "manager/TaskListModelHandler.h"
#include "manager/TaskListRole.h"
#include "ui/QmlMainWindow.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QQuickItem>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStandardItem>
#include <QtTest>

#include <memory>

namespace {

// In milliseconds, the longest a QTRY wait on the engine or the test server may take.
constexpr int deadline = 30000;

using Link = EngineFilesDb::Link;

// Link ids of the rows the menu and navigation tests use.
constexpr int finishedFile = 20; // package 2, its file on disk
constexpr int queuedFile = 30;   // package 3, nothing on disk yet
constexpr int unsafeFile = 40;   // package 4, a name that gives no path
constexpr int bigPackage = 7;    // links 11 to 13

// A download of the engine's test host that runs until it is stopped.
QString endlessDownload(const QString& name)
{
    return EngineTestControl::url(QStringLiteral("file/%1?size=500000000&rate=20000").arg(name));
}

QUrl fileUrl(const QString& path)
{
    return QUrl::fromLocalFile(path);
}

// The form in which the file manager is given a file. The space in "done notes.txt" becomes %20,
// so a plain path would not compare equal.
QString fileUri(const QString& path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

// After a start the engine may be caught at any of these stages, so tests that start a download
// accept each of them instead of waiting for one.
bool isUnderWay(int status)
{
    return status == 3 || status == 7 || status == 12; // queued, starting, downloading
}

} // namespace

class RowActionsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void actions_data();
    void actions();
    void removal_data();
    void removal();
    void badIdsNeverReachTheEngine_data();
    void badIdsNeverReachTheEngine();
    void refusedActions_data();
    void refusedActions();
    void startAndRestartPackageSendTheSame();
    void stopPackageReplies_data();
    void stopPackageReplies();

    void rightClick_data();
    void rightClick();
    void menuEntries_data();
    void menuEntries();
    void menuWithoutSelectionDoesNothing();
    void menuActsOnTheRightClickedFile_data();
    void menuActsOnTheRightClickedFile();
    void finishedRowAfterRestart();
    void doubleClickOnFileRow_data();
    void doubleClickOnFileRow();
    void doubleClickEntersPackageAndHeaderLeaves();
    void doubleClickOnBadRow_data();
    void doubleClickOnBadRow();

    void packageStartFetchesNoFinishedFileAgain_data();
    void packageStartFetchesNoFinishedFileAgain();

private:
    int status(int fileId) const;
    QList<int> statuses(const QList<int>& fileIds) const;
    void waitUntilDownloading(const QList<int>& fileIds) const;
    void act(const char* slot, int id, int index = 0);
    void refresh();
    int rowOf(int role, const QVariant& value) const;
    // Packages 2, 3, 4 and 7 in the engine's database, outside its queue.
    void fillRows();
    QString dest(const QString& name) const { return m_dest + QLatin1Char('/') + name; }
    void saveScreenshot(const QString& name);

    // Belongs to the test object and runs for all tests. Each fake file manager registers at its
    // address.
    PrivateSessionBus m_bus;
    // One engine serves the whole run. init and cleanup therefore have to empty its database,
    // queue, faults and folder between tests.
    std::unique_ptr<DownloadListEngine> m_engine;
    std::unique_ptr<QWidget> m_window;
    // New for each test, so selection, current package and timer start from their initial state.
    std::unique_ptr<TaskListModelHandler> m_handler;
    std::unique_ptr<DesktopOpener> m_opener;
    std::unique_ptr<LoadedInterface> m_interface; // outlives the handler, whose menu it holds
    // The engine's download folder. It must be set before the engine is created, which receives it
    // as an argument.
    QString m_dest;
};

void RowActionsTest::initTestCase()
{
    // start() returns a description of what went wrong, and an empty text means the bus is
    // running.
    const QString problem = m_bus.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    m_dest = dataFolder() + QLatin1String("/Finished downloads");
    m_engine = std::make_unique<DownloadListEngine>(m_dest);
    QVERIFY(m_engine->isUp());
}

void RowActionsTest::init()
{
    // Done before the handler exists, so the handler starts on an empty database.
    QVERIFY(m_engine->database().clear());
    m_window = std::make_unique<QWidget>();
    // A known window position, which rightClick uses to work out where the menu must appear.
    m_window->move(100, 50);
    m_handler = std::make_unique<TaskListModelHandler>(&m_engine->api(), m_window.get(), &m_engine->config(),
                                                       true);
    QVERIFY(m_handler->storage.open());
    m_opener = std::make_unique<DesktopOpener>();
    // Forgets the calls made by the setup, so each test counts from its own first call.
    EngineTestControl::calls(true);
}

void RowActionsTest::cleanup()
{
    m_opener.reset();
    // The handler has to go before the interface whose menu it holds. Left to the destructor, the
    // members would go in reverse order of declaration, the interface first.
    m_handler.reset();
    m_interface.reset();
    m_window.reset();
    // The tests use the same link ids again and again. A record of a finished file left behind
    // would attach itself to the next test's link of that id.
    QVERIFY(ConfigDb().exec("DELETE FROM finished_files"));
    // These are the methods for which the tests here plant faults or faked replies. They are
    // cleared before the packages are removed, as a leftover fault on deletePackages would get in
    // the way.
    EngineTestControl::removeFaults({"restartFile", "restartPackage", "stopDownloads", "deleteFiles",
                                     "deletePackages", "getPackageInfo"});
    QVERIFY(m_engine->removePackages());
    // A leftover file would change the result for the next file of its name, as "photo.jpg" then
    // becomes "photo(1).jpg". The folder is made again at once because it stays the destination of
    // later tests.
    QVERIFY(QDir(m_dest).removeRecursively());
    QVERIFY(QDir().mkpath(m_dest));
}

void RowActionsTest::cleanupTestCase()
{
    // Ends the engine as part of the run, not in the destructor of the test object.
    m_engine.reset();
}

// Returns the engine's status number, or -1 when the engine does not know the file. removal()
// relies on that -1 to see that a link is gone.
int RowActionsTest::status(int fileId) const
{
    const QVariant data = m_engine->api().getFileData(fileId);
    return data.isValid() ? data.toMap().value(QStringLiteral("status")).toInt() : -1;
}

QList<int> RowActionsTest::statuses(const QList<int>& fileIds) const
{
    QList<int> result;
    for (int fileId : fileIds)
        result << status(fileId);
    return result;
}

void RowActionsTest::waitUntilDownloading(const QList<int>& fileIds) const
{
    // The whole list is compared at each try, so all the files must be downloading at the same
    // moment, not merely one after the other.
    QTRY_COMPARE_WITH_TIMEOUT(statuses(fileIds), QList<int>(fileIds.size(), 12), deadline);
}

// Calls a row-action slot the way the QML list does.
void RowActionsTest::act(const char* slot, int id, int index)
{
    // removeTask and removePackage also take the row number. invokeMethod finds a slot by its name
    // and arguments, so a call with the wrong number of them would fail.
    const bool withIndex = QByteArray(slot).startsWith("remove");
    const bool invoked = withIndex ? QMetaObject::invokeMethod(m_handler.get(), slot, Q_ARG(int, id),
                                                               Q_ARG(int, index))
                                   : QMetaObject::invokeMethod(m_handler.get(), slot, Q_ARG(int, id));
    // A failed check leaves only this helper. The test is marked as failed, but the calling
    // function runs on.
    QVERIFY2(invoked, slot);
}

// Fills the model directly from the engine's present state, so the rows are up to date on return
// and the tests need not wait for the refresh timer.
void RowActionsTest::refresh()
{
    m_handler->fillTaskModel(m_engine->api().statusDownloads());
}

// Returns the first row holding the value under the role, or -1. Rows may move at a refresh, so a
// row number should be looked up again after one.
int RowActionsTest::rowOf(int role, const QVariant& value) const
{
    const RoleItemModel* model = m_handler->getModel();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->data(model->index(row, 0), role) == value)
            return row;
    }
    return -1;
}

void RowActionsTest::fillRows()
{
    EngineFilesDb& db = m_engine->database();
    QVERIFY(db.addPackage(2, "Done", "Done"));
    // Status 0 stands for a finished link. The size of 5 matches the five bytes of "notes" written
    // on the next line.
    QVERIFY(db.addLink({finishedFile, 2, "done notes.txt", 0, 5}));
    // Written into the package's own folder, before the refresh that takes the file out of it.
    QVERIFY(writeFile(dest("Done/done notes.txt"), "notes"));
    QVERIFY(db.addPackage(3, "Later", "Later"));
    QVERIFY(db.addLink({queuedFile, 3, "later.bin", 3, 1000}));
    QVERIFY(db.addPackage(4, "Odd", "Odd"));
    // A link whose name is the parent directory, so that no file path can be made from it.
    QVERIFY(db.addLink({unsafeFile, 4, "..", 3, 1000}));
    QVERIFY(db.addPackage(bigPackage, "Seven", "Seven"));
    // Three links make this a row of its own kind: a double click enters it, while the packages of
    // one link are shown as a file.
    for (int fileId : {11, 12, 13})
        QVERIFY(db.addLink({fileId, bigPackage, QStringLiteral("part%1.rar").arg(fileId), 3, 1000}));
    refresh();
    // The refresh moved the finished file out of its package folder.
    QVERIFY(QFileInfo::exists(dest("done notes.txt")));
}

void RowActionsTest::saveScreenshot(const QString& name)
{
    const QDir folder(TestEnvironment::buildDir() + QStringLiteral("/screenshots"));
    // mkpath with a dot creates the folder itself along with any missing parents.
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(m_handler->contextMenu.grab().save(folder.filePath(name)));
}

// --- Row actions ------------------------------------------------------------------

void RowActionsTest::actions_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<bool>("package"); // the slot takes the package id, not the link id
    QTest::addColumn<bool>("stoppedBefore");
    QTest::newRow("stop a running file") << QByteArray("stopTask") << false << false;
    QTest::newRow("start a stopped file") << QByteArray("startTask") << false << true;
    QTest::newRow("restart a stopped file") << QByteArray("restartTask") << false << true;
    QTest::newRow("stop a running package") << QByteArray("stopPackage") << true << false;
    QTest::newRow("start a stopped package") << QByteArray("startPackage") << true << true;
    QTest::newRow("restart a stopped package") << QByteArray("restartPackage") << true << true;
}

// A package of one link for the file actions, of two for the package actions.
void RowActionsTest::actions()
{
    QFETCH(QByteArray, slot);
    QFETCH(bool, package);
    QFETCH(bool, stoppedBefore);
    // Downloads that do not end by themselves, so a file cannot finish between the action and the
    // check.
    QStringList links{endlessDownload(QStringLiteral("first.bin"))};
    if (package)
        links << endlessDownload(QStringLiteral("second.bin"));
    const int packageId = m_engine->addPackage(QStringLiteral("Running"), links);
    const QList<int> fileIds = m_engine->filesOf(packageId);
    QCOMPARE(fileIds.size(), links.size());
    waitUntilDownloading(fileIds);
    // 9 is the status the engine reports for a link once it has been stopped.
    const QList<int> stopped(fileIds.size(), 9);
    if (stoppedBefore) {
        // Stopped directly through the Api and not through the handler, so the row tests the start
        // or restart slot alone.
        QVERIFY(m_engine->api().stopDownloads(fileIds));
        QCOMPARE(statuses(fileIds), stopped);
    }
    // The waiting above asked the engine many times. Without this, the record would not begin with
    // the action.
    EngineTestControl::calls(true);
    LogCapture log;
    act(slot, package ? packageId : fileIds[0]);
    // Read before the statuses are checked, because each status check is an engine call too and
    // would become the last one.
    const QJsonObject lastCall = EngineTestControl::calls().last().toObject();
    if (stoppedBefore) {
        // The engine goes on working after the slot returns, so the exact stage is open. Only a
        // link that is not under way is a failure.
        for (int fileStatus : statuses(fileIds))
            QVERIFY2(isUnderWay(fileStatus), qPrintable(QString::number(fileStatus)));
    } else {
        QCOMPARE(statuses(fileIds), stopped);
        // A package is stopped by its own link ids, in the engine's order.
        QCOMPARE(lastCall.value("method").toString(), QStringLiteral("stopDownloads"));
        QCOMPARE(lastCall.value("fields").toObject().value("fids").toVariant(),
                 QVariant(QVariantList(fileIds.begin(), fileIds.end())));
    }
    // A successful action leaves nothing in the log.
    QCOMPARE(log.texts(), QStringList());
}

void RowActionsTest::removal_data()
{
    QTest::addColumn<bool>("package");
    QTest::newRow("file") << false;
    QTest::newRow("package") << true;
}

// The row goes at once; the engine forgets the file or package.
void RowActionsTest::removal()
{
    QFETCH(bool, package);
    // A second package that must survive, still downloading, to show that only the requested one
    // is removed.
    const int keptId = m_engine->addPackage(QStringLiteral("Kept"),
                                            {endlessDownload(QStringLiteral("kept.bin"))});
    const int goneId =
        package ? m_engine->addPackage(QStringLiteral("Gone"), {endlessDownload(QStringLiteral("a.bin")),
                                                                endlessDownload(QStringLiteral("b.bin"))})
                : m_engine->addPackage(QStringLiteral("Gone"), {endlessDownload(QStringLiteral("gone.bin"))});
    const QList<int> goneFiles = m_engine->filesOf(goneId);
    waitUntilDownloading(m_engine->filesOf(keptId) + goneFiles);
    refresh();
    const RoleItemModel* model = m_handler->getModel();
    QCOMPARE(model->rowCount(), 2);
    // A package of two links is found by its package id, the package of one link by the id of its
    // file.
    const int row = package ? rowOf(TaskListRole::packageId, goneId)
                            : rowOf(TaskListRole::fileId, goneFiles[0]);
    QVERIFY(row >= 0);

    LogCapture log;
    if (package)
        act("removePackage", goneId, row);
    else
        act("removeTask", goneFiles[0], row);
    // There is no refresh in between, so the slot itself must have taken the row out of the model.
    QCOMPARE(model->rowCount(), 1);
    QCOMPARE(model->data(model->index(0, 0), TaskListRole::packageId), QVariant(keptId));
    QVERIFY(!m_engine->api().getPackageInfo(goneId).isValid());
    // The statuses come back as -1 for each removed link, the sign that the engine no longer knows
    // it.
    QCOMPARE(statuses(goneFiles), QList<int>(goneFiles.size(), -1));
    QCOMPARE(statuses(m_engine->filesOf(keptId)), QList<int>{12});
    QCOMPARE(log.texts(), QStringList());
}

void RowActionsTest::badIdsNeverReachTheEngine_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("warning");
    // startPackage and restartPackage share one text, as both ask the engine to restart the
    // package.
    const QList<QPair<const char*, const char*>> actions{
        {"startTask", "start - wrong file ID:"},   {"restartTask", "restart - wrong file ID:"},
        {"stopTask", "stop - wrong file ID:"},     {"removeTask", "remove - wrong file ID:"},
        {"startPackage", "wrong pid to restart:"}, {"restartPackage", "wrong pid to restart:"},
        {"stopPackage", "wrong pid to stop:"},     {"removePackage", "wrong pid to remove:"}};
    for (const auto& [slot, warning] : actions) {
        // Eight slots with two ids each make sixteen rows. For example, stopTask(0) expects "stop
        // - wrong file ID: 0 ", with the space at the end.
        for (int id : {0, -1})
            QTest::addRow("%s(%d)", slot, id)
                << QByteArray(slot) << id << QStringLiteral("%1 %2 ").arg(warning).arg(id);
    }
}

void RowActionsTest::badIdsNeverReachTheEngine()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, id);
    QFETCH(QString, warning);
    fillRows();
    const int rows = m_handler->getModel()->rowCount();
    // fillRows talks to the engine itself, so its calls are dropped before the method list is
    // expected to be empty.
    EngineTestControl::calls(true);
    LogCapture log;
    // Row 0 exists, so a remove slot that acted on the row in spite of the bad id would show up in
    // the row count below.
    act(slot, id, 0);
    QCOMPARE(log.texts(), QStringList{warning});
    QCOMPARE(log.messages()[0].type, QtWarningMsg);
    QCOMPARE(EngineTestControl::methods(), QStringList());
    QCOMPARE(m_handler->getModel()->rowCount(), rows);
}

void RowActionsTest::refusedActions_data()
{
    QTest::addColumn<QByteArray>("slot");
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("warning");
    // The method column shows what a slot really sends. startTask and restartTask both go to
    // restartFile, and both package starts go to restartPackage.
    QTest::newRow("start") << QByteArray("startTask") << queuedFile << "restartFile"
                           << "could not start task. ID:  30 ";
    QTest::newRow("restart") << QByteArray("restartTask") << queuedFile << "restartFile"
                             << "could not restart task. ID:  30 ";
    QTest::newRow("stop") << QByteArray("stopTask") << queuedFile << "stopDownloads"
                          << "could not stop task. ID:  30 ";
    QTest::newRow("remove") << QByteArray("removeTask") << queuedFile << "deleteFiles"
                            << "could not remove task. ID:  30 ";
    QTest::newRow("start package") << QByteArray("startPackage") << bigPackage << "restartPackage"
                                   << "could not restart package: 7 ";
    QTest::newRow("restart package") << QByteArray("restartPackage") << bigPackage << "restartPackage"
                                     << "could not restart package: 7 ";
    // Here the warning also lists the link ids, since the package is stopped through its single
    // links 11, 12 and 13.
    QTest::newRow("stop package") << QByteArray("stopPackage") << bigPackage << "stopDownloads"
                                  << "could not stop downloads for package: 7 (11, 12, 13) ";
    QTest::newRow("remove package") << QByteArray("removePackage") << bigPackage << "deletePackages"
                                    << "could not remove package. ID:  7 ";
}

// The engine refuses: a warning, and the row stays until the next refresh.
void RowActionsTest::refusedActions()
{
    QFETCH(QByteArray, slot);
    QFETCH(int, id);
    QFETCH(QString, method);
    QFETCH(QString, warning);
    fillRows();
    const int rows = m_handler->getModel()->rowCount();
    // The slot's name tells which kind of id it takes, and so under which role its row is found.
    const int row = rowOf(slot.endsWith("Package") ? TaskListRole::packageId : TaskListRole::fileId, id);
    QVERIFY(row >= 0);
    EngineTestControl::get(QStringLiteral("fault?method=%1&status=500").arg(method));
    LogCapture log;
    // The row number reaches only the remove slots; act() leaves it out for the others.
    act(slot, id, row);
    QCOMPARE(log.texts(), QStringList{warning});
    QCOMPARE(log.messages()[0].type, QtWarningMsg);
    // Only the last call is compared, because stopPackage first asks for the package's links with
    // getPackageInfo and then sends stopDownloads.
    QCOMPARE(EngineTestControl::methods().last(), method);
    QCOMPARE(m_handler->getModel()->rowCount(), rows);
    // An equal row count alone could hide an exchange of rows, so the same id must still be found
    // in the same place.
    QCOMPARE(m_handler->getModel()->data(m_handler->getModel()->index(row, 0), slot.endsWith("Package")
                                                                                   ? TaskListRole::packageId
                                                                                   : TaskListRole::fileId),
             QVariant(id));
}

void RowActionsTest::startAndRestartPackageSendTheSame()
{
    const int packageId = m_engine->addPackage(QStringLiteral("Twice"),
                                               {endlessDownload(QStringLiteral("twice.bin"))});
    QVERIFY(packageId > 0);
    EngineTestControl::calls(true);
    m_handler->startPackage(packageId);
    m_handler->restartPackage(packageId);
    const QJsonArray calls = EngineTestControl::calls();
    QCOMPARE(calls.size(), 2);
    QCOMPARE(calls[0].toObject().value("method").toString(), QStringLiteral("restartPackage"));
    QCOMPARE(calls[0].toObject().value("fields").toObject().value("pid").toVariant(), QVariant(packageId));
    // Compares the two recorded calls as a whole, including their fields, so neither slot may add
    // anything of its own.
    QCOMPARE(calls[0], calls[1]);
}

void RowActionsTest::stopPackageReplies_data()
{
    QTest::addColumn<QByteArray>("reply"); // the engine's getPackageInfo answer; empty: an error
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<QVariant>("stopped"); // the fids stopDownloads was given; invalid: not called
    // The expected text is Qt's debug output of the parsed map. A QMap prints its keys in sorted
    // order, so name comes before pid although the reply has them the other way round.
    QTest::newRow("no fids") << QByteArray(R"({"pid":7,"name":"Seven"})")
                             << QStringList{"wrong package info response: 7 QVariant(QVariantMap, "
                                            "QMap((\"name\", QVariant(QString, \"Seven\"))"
                                            "(\"pid\", QVariant(qlonglong, 7)))) "}
                             << QVariant();
    // A list without entries is reported just like a missing one, and nothing is sent to stop.
    QTest::newRow("empty fids") << QByteArray(R"({"fids":[]})")
                                << QStringList{"wrong package info response: 7 QVariant(QVariantMap, "
                                               "QMap((\"fids\", QVariant(QVariantList, ())))) "}
                                << QVariant();
    QTest::newRow("engine error") << QByteArray()
                                  << QStringList{"wrong package info response: 7 QVariant(Invalid) "}
                                  << QVariant();
    // Of the five entries, "x" is no number and 0 and -3 are not positive, so each gets a warning.
    // 12 and the text "13" remain and are sent as the numbers 12 and 13.
    QTest::newRow("some unusable")
        << QByteArray(R"({"fids":["x",12,0,-3,"13"]})")
        << QStringList{"stop package could not convert fid: QVariant(QString, \"x\") ",
                       "stop package could not convert fid: QVariant(qlonglong, 0) ",
                       "stop package could not convert fid: QVariant(qlonglong, -3) "}
        << QVariant(QVariantList{12, 13});
    // With both entries rejected there is nothing left to stop. A third warning then shows the
    // whole reply, and stopDownloads is not called.
    QTest::newRow("none usable")
        << QByteArray(R"({"fids":[0,null]})")
        << QStringList{"stop package could not convert fid: QVariant(qlonglong, 0) ",
                       "stop package could not convert fid: QVariant(Invalid) ",
                       "no fids found in response: QVariant(QVariantMap, "
                       "QMap((\"fids\", QVariant(QVariantList, (QVariant(qlonglong, 0), "
                       "QVariant(Invalid)))))) "}
        << QVariant();
}

void RowActionsTest::stopPackageReplies()
{
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, warnings);
    QFETCH(QVariant, stopped);
    fillRows();
    // An empty reply in the table stands for an engine error, so a status of 500 is planted
    // instead of a faked answer.
    if (reply.isEmpty())
        EngineTestControl::get(QStringLiteral("fault?method=getPackageInfo&status=500"));
    else
        DownloadListEngine::fakeReply("getPackageInfo", reply);
    EngineTestControl::calls(true);
    LogCapture log;
    m_handler->stopPackage(bigPackage);
    QCOMPARE(log.texts(), warnings);
    const QJsonArray calls = EngineTestControl::calls();
    // When nothing could be stopped, the question about the package must still be the last call.
    // That rules out a stopDownloads with an empty list.
    QCOMPARE(calls.last().toObject().value("method").toString(),
             QLatin1String(stopped.isValid() ? "stopDownloads" : "getPackageInfo"));
    if (stopped.isValid())
        QCOMPARE(calls.last().toObject().value("fields").toObject().value("fids").toVariant(), stopped);
}

// --- Context menu -------------------------------------------------------------------

void RowActionsTest::rightClick_data()
{
    QTest::addColumn<int>("fileId"); // -1: no such row
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<QString>("warning");
    QTest::newRow("finished file") << finishedFile << true << QString();
    // This link has a usable path but no file there yet. The two rows below do not even give a
    // path, which is why their warning differs.
    QTest::newRow("unfinished file") << queuedFile << false << "right clicked item path does not exist";
    QTest::newRow("name that gives no path") << unsafeFile << false << "right clicked item path is empty";
    QTest::newRow("no such row") << -1 << false << "right clicked item path is empty";
}

void RowActionsTest::rightClick()
{
    QFETCH(int, fileId);
    QFETCH(bool, enabled);
    QFETCH(QString, warning);
    fillRows();
    // 99 is far beyond the few rows that fillRows creates.
    const int row = fileId > 0 ? rowOf(TaskListRole::fileId, fileId) : 99;
    QVERIFY(row >= 0);
    const QVariant earlier(QStringLiteral("/earlier/choice"));
    // A value from before the click. It must be replaced by a click on a finished file and kept by
    // a click that finds no file.
    m_handler->selectedFile = earlier;
    QMenu& menu = m_handler->contextMenu;

    // A menu already open moves to the new place.
    m_handler->listItemRightClicked(row, 10, 10);
    QTRY_VERIFY(menu.isVisible());
    // Created after the first click, so a warning is counted for the second click only.
    LogCapture log;
    m_handler->listItemRightClicked(row, 40, 60);
    QTRY_VERIFY(menu.isVisible());
    // Window position (100, 50) plus click (40, 60) plus the handler's fixed offset (25, 80) gives
    // (165, 190). The first click at (10, 10) would have led to (135, 140).
    QCOMPARE(menu.pos(), QPoint(100 + 40 + 25, 50 + 60 + 80));
    QStringList entries;
    for (const QAction* action : menu.actions()) {
        entries << action->text();
        QCOMPARE(action->isEnabled(), enabled);
    }
    QCOMPARE(entries, (QStringList{"Open", "Open dir", "Properties"}));
    QCOMPARE(m_handler->selectedFile, enabled ? QVariant(dest("done notes.txt")) : earlier);
    // A null text in the table means that no line is expected.
    QCOMPARE(log.programTexts(), warning.isNull() ? QStringList() : QStringList{warning});
    // One picture of the enabled menu and one of the disabled menu are enough. The other two rows
    // would overwrite the second one.
    if (fileId == finishedFile || fileId == queuedFile)
        saveScreenshot(QStringLiteral("context-menu-%1.png").arg(enabled ? "enabled" : "disabled"));
    // Nothing was opened by the click itself.
    QCOMPARE(m_opener->urls, QList<QUrl>());
    menu.hide();
}

void RowActionsTest::menuEntries_data()
{
    // The position in the menu: 0 is Open, 1 is Open dir and 2 is Properties, the order that
    // rightClick checks.
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("fileStays");
    QTest::addColumn<bool>("fileManager");
    QTest::addColumn<QString>("opened");      // what the opener was given: "file", "folder" or nothing
    QTest::addColumn<QString>("managerCall"); // the method the file manager was asked for
    QTest::addColumn<QString>("warning");     // the slot's own warning
    QTest::newRow("Open") << 0 << true << true << "file" << QString() << QString();
    QTest::newRow("Open dir") << 1 << true << true << QString() << "ShowItems" << QString();
    QTest::newRow("Properties") << 2 << true << true << QString() << "ShowItemProperties" << QString();
    QTest::newRow("Open, file gone") << 0 << false << true << "folder" << QString() << QString();
    QTest::newRow("Open dir, file gone") << 1 << false << true << "folder" << QString() << QString();
    QTest::newRow("Properties, file gone") << 2 << false << true << "folder" << QString() << QString();
    // Without a file manager to ask, the entry falls back to the opener with the download folder,
    // as it does for a missing file.
    QTest::newRow("Open dir, no file manager") << 1 << true << false << "folder" << QString() << QString();
    // The one row with a warning: the folder opened instead cannot show the properties that were
    // asked for.
    QTest::newRow("Properties, no file manager")
        << 2 << true << false << "folder" << QString() << "no file manager shows file properties";
}

// Each entry acts on the file of the row last right-clicked, or opens the download
// folder when that file is gone.
void RowActionsTest::menuEntries()
{
    QFETCH(int, entry);
    QFETCH(bool, fileStays);
    QFETCH(bool, fileManager);
    QFETCH(QString, opened);
    QFETCH(QString, managerCall);
    QFETCH(QString, warning);
    std::unique_ptr<FakeFileManager> manager;
    if (fileManager) {
        // Registered on the test's bus before the entry is triggered, so that the handler finds it
        // there.
        manager = std::make_unique<FakeFileManager>(m_bus.address());
        QVERIFY(manager->isRegistered());
    }
    fillRows();
    const QString file = dest("done notes.txt");
    m_handler->listItemRightClicked(rowOf(TaskListRole::fileId, finishedFile), 10, 10);
    // Deleted only after the right click. Had the file been missing earlier, the click would not
    // have selected it and the entries would be disabled.
    if (!fileStays)
        QVERIFY(QFile::remove(file));
    LogCapture log;
    m_handler->contextMenu.actions().at(entry)->trigger();

    QList<QUrl> expectedUrls;
    if (opened == QLatin1String("file"))
        expectedUrls << fileUrl(file);
    else if (opened == QLatin1String("folder"))
        expectedUrls << fileUrl(m_dest);
    // Also checked when the file manager was asked, so an entry may not use both ways at once.
    QCOMPARE(m_opener->urls, expectedUrls);
    // Each recorded call is the method name, a space and the encoded file address, for example
    // "ShowItems" followed by the address of "done%20notes.txt".
    if (manager)
        QCOMPARE(manager->calls(), managerCall.isNull()
                                       ? QStringList()
                                       : QStringList{managerCall + QLatin1Char(' ') + fileUri(file)});
    const QStringList texts = log.programTexts();
    if (warning.isNull()) {
        QCOMPARE(texts, QStringList());
    } else {
        QCOMPARE(texts.size(), 1);
        // The beginning and the quoted path are fixed. The rest of the line is left open.
        QVERIFY2(texts[0].startsWith(warning) && texts[0].contains(QStringLiteral("\"%1\"").arg(file)),
                 qPrintable(texts[0]));
    }
    m_handler->contextMenu.hide();
}

void RowActionsTest::menuWithoutSelectionDoesNothing()
{
    FakeFileManager manager(m_bus.address());
    fillRows();
    // A right click on a row that is not there selects nothing.
    m_handler->listItemRightClicked(99, 10, 10);
    m_handler->contextMenu.hide();
    // The handler is new for this test, so an invalid value means that nothing has been selected
    // so far.
    QVERIFY(!m_handler->selectedFile.isValid());
    {
        // The capture starts after the right click, which logs a warning of its own for the row
        // that is not there.
        LogCapture log;
        for (QAction* action : m_handler->contextMenu.actions())
            action->trigger();
        QCOMPARE(log.programTexts(), QStringList());
    }
    QCOMPARE(m_opener->urls, QList<QUrl>());
    QCOMPARE(manager.calls(), QStringList());
}

void RowActionsTest::menuActsOnTheRightClickedFile_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<QString>("managerCall"); // empty: the opener is given the file
    QTest::newRow("Open") << 0 << QString();
    QTest::newRow("Open dir") << 1 << "ShowItems";
    QTest::newRow("Properties") << 2 << "ShowItemProperties";
}

// A link that arrives while the menu is open puts its row above the others: the
// entries still act on the file that was right-clicked.
void RowActionsTest::menuActsOnTheRightClickedFile()
{
    QFETCH(int, entry);
    QFETCH(QString, managerCall);
    FakeFileManager manager(m_bus.address());
    QVERIFY(manager.isRegistered());
    EngineFilesDb& db = m_engine->database();
    // Two more finished files, so that the neighbouring rows hold different files and a mix-up can
    // be noticed. Package 5 gets link 51 and package 6 link 61.
    for (int package : {5, 6}) {
        const QString name = QStringLiteral("file of %1.txt").arg(package);
        QVERIFY(db.addPackage(package, QString::number(package), QString::number(package)));
        QVERIFY(db.addLink({package * 10 + 1, package, name, 0, 5}));
        QVERIFY(writeFile(dest(QString::number(package) + QLatin1Char('/') + name), "text"));
    }
    fillRows();
    const int row = rowOf(TaskListRole::fileId, 51);
    m_handler->listItemRightClicked(row, 10, 10);
    QTRY_VERIFY(m_handler->contextMenu.isVisible());

    QVERIFY(db.addPackage(9, "Arrived", "Arrived"));
    QVERIFY(db.addLink({91, 9, "arrived.txt", 3, 5}));
    refresh();
    // The row has moved down by one, so its old number now belongs to another row. An entry that
    // looked up the file by that number would act on the wrong one.
    QCOMPARE(rowOf(TaskListRole::fileId, 51), row + 1);
    m_handler->contextMenu.actions().at(entry)->trigger();
    m_handler->contextMenu.hide();
    // The refresh has taken the file out of the folder of package 5, so it now lies directly in
    // the download folder.
    const QString file = dest("file of 5.txt");
    if (managerCall.isEmpty()) {
        QCOMPARE(m_opener->urls, QList<QUrl>{fileUrl(file)});
        QCOMPARE(manager.calls(), QStringList());
    } else {
        QCOMPARE(m_opener->urls, QList<QUrl>());
        QCOMPARE(manager.calls(), QStringList{managerCall + QLatin1Char(' ') + fileUri(file)});
    }
}

// After a restart the row of the second of two files of one name shows the date
// of its own file, and its menu opens that file.
void RowActionsTest::finishedRowAfterRestart()
{
    EngineFilesDb& db = m_engine->database();
    QVERIFY(db.addPackage(1, "First", "First"));
    QVERIFY(db.addLink({61, 1, "photo.jpg", 0, 5}));
    QVERIFY(writeFile(dest("First/photo.jpg"), "first"));
    QVERIFY(db.addPackage(2, "Second", "Second"));
    // Same name as the link of the first package. When both files are moved to the download
    // folder, this one becomes "photo(1).jpg".
    QVERIFY(db.addLink({62, 2, "photo.jpg", 0, 7}));
    QVERIFY(writeFile(dest("Second/photo.jpg"), "second!"));
    refresh();
    // Dates three years apart, so that a row showing the date of the other file fails the
    // comparison.
    for (const auto& [name, year] : {std::pair{"photo.jpg", 2020}, std::pair{"photo(1).jpg", 2023}}) {
        QFile file(dest(name));
        // A file time can be set only while the file is open.
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(
            file.setFileTime(QDateTime(QDate(year, 5, 6), QTime(7, 8)), QFileDevice::FileModificationTime));
    }

    // A new handler on the same engine and configuration plays the part of the restarted program:
    // what it knows of the finished files can no longer come from the old handler's memory.
    m_handler.reset();
    // Created before the handler, which is given its window.
    m_interface = std::make_unique<LoadedInterface>();
    m_handler = std::make_unique<TaskListModelHandler>(&m_engine->api(), &m_interface->window(),
                                                       &m_engine->config(), true);
    QVERIFY(m_handler->storage.open());
    refresh();
    const RoleItemModel* model = m_handler->getModel();
    QCOMPARE(model->rowCount(), 2);
    // An item can belong to one model only, so the interface's own model receives copies and the
    // handler's rows stay where they are.
    for (int row = 0; row < model->rowCount(); ++row)
        m_interface->tasks().appendRow(model->item(row)->clone());
    QVERIFY(m_interface->load({{QStringLiteral("initComplete"), true}}));
    // The signal is declared in QML and has no C++ member to point at, so the connection is made
    // by its signature.
    QVERIFY(QObject::connect(m_interface->root(), SIGNAL(itemRightClicked(int, int, int)), m_handler.get(),
                             SLOT(listItemRightClicked(int, int, int))));
    QTRY_VERIFY(m_interface->taskRow(1));

    const QString second = dest("photo(1).jpg");
    // Row 0 is the file of the second package, although that file was added last.
    QCOMPARE(model->data(model->index(0, 0), TaskListRole::filePath), QVariant(second));
    // Formatted from the file on disk with the system locale, so the comparison holds under
    // whatever locale the test runs.
    const QString date = QLocale::system().toString(QFileInfo(second).lastModified(), QLocale::ShortFormat);
    QCOMPARE(model->data(model->index(0, 0), TaskListRole::taskDate), QVariant(date));
    // To the right of the date, which the picture shows beside the menu.
    m_interface->click(m_interface->taskRow(0), Qt::RightButton, QPointF(330, 40));
    QMenu& menu = m_handler->contextMenu;
    QTRY_VERIFY(menu.isVisible());
    for (const QAction* action : menu.actions())
        QVERIFY(action->isEnabled());

    // The menu is a window of its own and is missing from a picture of the main window. It is
    // drawn on top at its distance from the window's corner.
    QImage picture = m_interface->window().grab().toImage();
    QPainter(&picture).drawPixmap(menu.pos() - m_interface->window().pos(), menu.grab());
    const QDir folder(TestEnvironment::buildDir() + QStringLiteral("/screenshots"));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(picture.save(folder.filePath(QStringLiteral("finished-row-after-restart.png"))));

    menu.actions().at(0)->trigger();
    menu.hide();
    QCOMPARE(m_opener->urls, QList<QUrl>{fileUrl(second)});
}

// --- Double click and header ----------------------------------------------------------

void RowActionsTest::doubleClickOnFileRow_data()
{
    QTest::addColumn<int>("fileId");
    QTest::addColumn<QString>("opened");
    QTest::newRow("finished file") << finishedFile << "done notes.txt";
    // An empty name means that there is no file to open, so the download folder is expected
    // instead.
    QTest::newRow("unfinished file") << queuedFile << "";
}

void RowActionsTest::doubleClickOnFileRow()
{
    QFETCH(int, fileId);
    QFETCH(QString, opened);
    fillRows();
    const int row = rowOf(TaskListRole::fileId, fileId);
    QSignalSpy header(m_handler.get(), &TaskListModelHandler::changeHeaderVisibility);
    LogCapture log;
    m_handler->listItemDoubleClicked(row);
    // The path is selected whether the file exists or not. For the unfinished link this is
    // "later.bin", though the opener gets the folder.
    QCOMPARE(m_handler->selectedFile, QVariant(dest(opened.isEmpty() ? "later.bin" : opened)));
    QCOMPARE(m_opener->urls, QList<QUrl>{fileUrl(opened.isEmpty() ? m_dest : dest(opened))});
    QCOMPARE(log.texts(), QStringList());
    QCOMPARE(header.size(), 0);
    // -1 stands for the top level of the list: a double click on a file does not enter its
    // package.
    QCOMPARE(m_handler->currentPackageId, -1);
}

void RowActionsTest::doubleClickEntersPackageAndHeaderLeaves()
{
    fillRows();
    const RoleItemModel* model = m_handler->getModel();
    const int topLevelRows = model->rowCount();
    const int row = rowOf(TaskListRole::packageId, bigPackage);
    // The number of files is what makes a double click enter the row instead of opening a file.
    QCOMPARE(model->data(model->index(row, 0), TaskListRole::filesCount), QVariant(3));
    QSignalSpy header(m_handler.get(), &TaskListModelHandler::changeHeaderVisibility);

    m_handler->listItemDoubleClicked(row);
    QCOMPARE(m_handler->currentPackageId, bigPackage);
    QCOMPARE(header.size(), 1);
    // The signal's parameter is itself a QVariant, so the value has to be unwrapped once before it
    // is compared.
    QCOMPARE(header[0][0].value<QVariant>(), QVariant(true));
    QVERIFY(m_handler->refreshTimer.isActive());
    QList<QVariant> fileIds;
    for (int n = 0; n < model->rowCount(); ++n)
        fileIds << model->data(model->index(n, 0), TaskListRole::fileId);
    // No refresh is called here, so the double click itself has to replace the top-level rows by
    // the package's three links.
    QCOMPARE(fileIds, (QList<QVariant>{11, 12, 13}));
    QCOMPARE(m_opener->urls, QList<QUrl>());

    m_handler->changeToTopMenu();
    QCOMPARE(m_handler->currentPackageId, -1);
    QCOMPARE(header.size(), 2);
    QCOMPARE(header[1][0].value<QVariant>(), QVariant(false));
    // Leaving must bring back the full list at once, again without a refresh by the test.
    QCOMPARE(model->rowCount(), topLevelRows);
    // Entering the package started the timer. It is stopped so that it does not fire while the
    // test is being taken down.
    m_handler->refreshTimer.stop();
}

void RowActionsTest::doubleClickOnBadRow_data()
{
    QTest::addColumn<int>("row"); // of the big package; -1: beyond the list
    QTest::addColumn<QVariant>("filesCount");
    QTest::addColumn<QVariant>("packageId");
    QTest::addColumn<QString>("critical");
    QTest::addColumn<int>("currentPackageId");
    QTest::newRow("no such row") << -1 << QVariant() << QVariant()
                                 << "Invalid item data while double clicking item." << -1;
    QTest::newRow("files count no number")
        << 0 << QVariant("many") << QVariant() << "Files count conversion error: QVariant -> int" << -1;
    // A text that is no number converts to 0, and this row expects that 0 in currentPackageId,
    // where the rows above expect the initial -1.
    QTest::newRow("package id no number") << 0 << QVariant() << QVariant("seven")
                                          << "Current package id conversion error: QVariant -> int" << 0;
}

void RowActionsTest::doubleClickOnBadRow()
{
    QFETCH(int, row);
    QFETCH(QVariant, filesCount);
    QFETCH(QVariant, packageId);
    QFETCH(QString, critical);
    QFETCH(int, currentPackageId);
    fillRows();
    RoleItemModel* model = m_handler->getModel();
    // rowCount() is the first number past the last row, the nearest one that is not valid.
    const int index = row < 0 ? model->rowCount() : rowOf(TaskListRole::packageId, bigPackage);
    // Written straight into the model after the last refresh. Another refresh would fill the row
    // from the engine again and undo it.
    if (filesCount.isValid())
        model->item(index)->setData(filesCount, TaskListRole::filesCount);
    if (packageId.isValid())
        model->item(index)->setData(packageId, TaskListRole::packageId);
    QSignalSpy header(m_handler.get(), &TaskListModelHandler::changeHeaderVisibility);
    LogCapture log;
    m_handler->listItemDoubleClicked(index);
    QCOMPARE(log.texts(), QStringList{critical});
    QCOMPARE(log.messages()[0].type, QtCriticalMsg);
    QCOMPARE(m_handler->currentPackageId, currentPackageId);
    QVERIFY(!m_handler->selectedFile.isValid()); // neither such a row nor a package has a file
    QCOMPARE(header.size(), 0);
    QVERIFY(!m_handler->refreshTimer.isActive());
    QCOMPARE(m_opener->urls, QList<QUrl>());
}

// --- A package started again ---------------------------------------------------

void RowActionsTest::packageStartFetchesNoFinishedFileAgain_data()
{
    QTest::addColumn<bool>("deleted");       // the finished file is deleted before the start
    QTest::addColumn<bool>("folderChanged"); // "Save files to" names another folder before the start
    QTest::newRow("finished file there") << false << false;
    QTest::newRow("finished file deleted") << true << false;
    QTest::newRow("download folder changed") << false << true;
}

// A package stopped after its first link finished and started again: the server
// is asked for that file again only when it is gone, also when later files go to
// another folder, and the row opens the one file of its name.
void RowActionsTest::packageStartFetchesNoFinishedFileAgain()
{
    QFETCH(bool, deleted);
    QFETCH(bool, folderChanged);
    const QByteArray body(3000, 'a');
    // Must live as long as the responder below, which refers to it and to the local variables of
    // the test.
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    const ScriptedHttpServer::Reply file = ScriptedHttpServer::Reply::answer(200, body,
                                                                             "application/octet-stream");
    // The second link waits at its first request, until the package is stopped;
    // the first, fetched again, until a refresh has seen it under way.
    server.setResponder([&](const ScriptedHttpServer::Request& request) {
        // The count already includes the request being answered. So the first request for a2.bin
        // is held and its repeat is answered, while a1.bin is held on its second request, and only
        // if the file was deleted.
        if ((request.path() == "/a2.bin" && server.requestsFor("/a2.bin") == 1)
            || (deleted && request.path() == "/a1.bin" && server.requestsFor("/a1.bin") == 2))
            return ScriptedHttpServer::Reply::hold();
        return file;
    });
    // One at a time: a link queued again is fetched before the later ones start.
    QVERIFY(m_engine->api().setConfigValue(QStringLiteral("download"), QStringLiteral("max_downloads"),
                                           QStringLiteral("1")));
    // The engine is shared by all tests. The guard restores three downloads at a time even when a
    // failed check leaves the function early.
    const auto allAtOnce = qScopeGuard([this] {
        m_engine->api().setConfigValue(QStringLiteral("download"), QStringLiteral("max_downloads"),
                                       QStringLiteral("3"));
    });
    const int packageId = m_engine->addPackage(QStringLiteral("Pack"),
                                               {server.baseUrl() + QStringLiteral("/a1.bin"),
                                                server.baseUrl() + QStringLiteral("/a2.bin"),
                                                server.baseUrl() + QStringLiteral("/a3.bin")});
    const QList<int> fileIds = m_engine->filesOf(packageId);
    QCOMPARE(fileIds.size(), 3);
    // With one download at a time, a request for the second link means that the first has
    // finished, which the next line confirms.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestsFor("/a2.bin"), 1, deadline);
    QCOMPARE(status(fileIds[0]), 0);
    act("stopPackage", packageId);
    // Stopping leaves the finished link at 0. Only the other two turn to 9.
    QCOMPARE(statuses(fileIds), (QList<int>{0, 9, 9}));
    // Out of downloads, the package's finished file is taken out of its folder.
    refresh();
    // The file must be in its final place before it is deleted or the folder changes, so that the
    // start below meets the state the row describes.
    QCOMPARE(readFile(dest("a1.bin")), body);
    if (deleted)
        QVERIFY(QFile::remove(dest("a1.bin")));
    const QString otherDest = dataFolder() + QLatin1String("/Other downloads");
    // Declared outside the condition below so that it lasts to the end of the test. The engine's
    // configuration is shared, so the old folder has to be restored on each way out.
    const auto backToDest = qScopeGuard([this, otherDest] {
        m_engine->config().setDestDir(m_dest);
        QDir(otherDest).removeRecursively();
    });
    if (folderChanged) {
        QVERIFY(QDir().mkpath(otherDest));
        m_engine->config().setDestDir(otherDest);
        QCOMPARE(m_engine->config().getDestDir(), otherDest);
    }
    LogCapture log;
    act("startPackage", packageId);
    if (deleted) {
        // Waits until the repeated request has arrived and is held, so that the refresh sees the
        // first link under way again.
        QTRY_COMPARE_WITH_TIMEOUT(server.requestsFor("/a1.bin"), 2, deadline);
        refresh();
        // Requests are numbered from 0, so the last one is size minus 1. It is the held a1.bin,
        // because no other download may run beside it.
        server.answer(int(server.requests().size()) - 1, file);
    }
    QTRY_COMPARE_WITH_TIMEOUT(statuses(fileIds), (QList<int>{0, 0, 0}), deadline);
    refresh();
    // Two requests only if the file was deleted. Otherwise the start must not have fetched it a
    // second time.
    QCOMPARE(server.requestsFor("/a1.bin"), deleted ? 2 : 1);
    const QStringList later{"a2.bin", "a3.bin"};
    // The complete content of the folder is compared, so a second copy under another name or a
    // package folder left behind would fail.
    QCOMPARE(QDir(m_dest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             folderChanged ? QStringList{"a1.bin"} : QStringList{"a1.bin"} + later);
    // The files fetched after the change go to the new folder, while the finished one stays in the
    // old folder.
    if (folderChanged)
        QCOMPARE(QDir(otherDest).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), later);
    QCOMPARE(readFile(dest("a1.bin")), body);

    // Set directly to put the list inside the package, so the refresh lists its files and not the
    // package.
    m_handler->currentPackageId = packageId;
    refresh();
    const int row = rowOf(TaskListRole::fileId, fileIds[0]);
    QCOMPARE(m_handler->getModel()->data(m_handler->getModel()->index(row, 0), TaskListRole::taskName),
             QVariant("a1.bin"));
    m_handler->listItemDoubleClicked(row);
    // The finished file is opened where it lies, even when the configuration meanwhile names
    // another folder.
    QCOMPARE(m_opener->urls, QList<QUrl>{fileUrl(dest("a1.bin"))});
    QCOMPARE(log.texts(), QStringList());
}

VF_TEST_MAIN(RowActionsTest)
#include "RowActionsTest.moc"
