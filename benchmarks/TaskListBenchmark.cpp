// What one refresh of the download list costs, in this process, against the
// real engine and a real files.db of 100, 1,000 and 10,000 links: the time of a
// refresh and how much of it the GUI thread is busy rather than waiting for the
// engine, the engine calls, config.db reads and files.db statements it makes,
// the same engine calls made on their own, and the time of the bare database
// read of the same links. Then, over one package of 1,000 and 10,000 finished
// links, the refresh that settles their files and the refresh after the package
// was deleted.
#include "BenchmarkList.h"
#include "ConfigDb.h"
#include "DownloadListEngine.h"
#include "EngineTestControl.h"
#include "TestEnvironment.h"

#include "app/DataFolder.h"
#include "engine/Api.h"
#include "manager/RoleItemModel.h"
#include "manager/TaskListModelHandler.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QtTest>

#include <functional>
#include <memory>
#include <sqlite3.h>

// Every statement the program runs reaches SQLite through sqlite3_step, which
// this executable is linked to route through here (-Wl,--wrap), so that the
// executions on each database file can be counted.
extern "C" int __real_sqlite3_step(sqlite3_stmt* statement);

namespace {

int configReads = 0;
int engineDatabaseReads = 0;

} // namespace

extern "C" int __wrap_sqlite3_step(sqlite3_stmt* statement)
{
    // The first step of a statement starts its execution.
    if (!sqlite3_stmt_busy(statement)) {
        const char* file = sqlite3_db_filename(sqlite3_db_handle(statement), "main");
        const QByteArray name = QByteArray(file ? file : "");
        if (name.endsWith("/config.db"))
            ++configReads;
        else if (name.endsWith("/files.db"))
            ++engineDatabaseReads;
    }
    return __real_sqlite3_step(statement);
}

namespace {

constexpr int downloadingLinks = 3;
constexpr int finishedPackage = 1;

// The time the GUI thread spends working rather than asleep waiting for an
// event: during a refresh it sleeps only while it waits for the engine.
class BusyTime
{
public:
    BusyTime()
    {
        QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &m_context,
                         [this] { m_asleep.start(); });
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, &m_context, [this] {
            if (m_asleep.isValid())
                m_sleptNs += m_asleep.nsecsElapsed();
            m_asleep.invalidate();
        });
        m_total.start();
    }
    qint64 busyNs() const { return m_total.nsecsElapsed() - m_sleptNs; }

private:
    QObject m_context;
    QElapsedTimer m_total;
    QElapsedTimer m_asleep;
    qint64 m_sleptNs = 0;
};

// Messages of the refreshes (a finished file that an earlier run moved is tried
// again once per run, and says so) would drown the figures.
void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

class TaskListBenchmark : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void refresh_data() { sizes(); }
    void refresh();
    void engineCallsPerRefresh_data() { sizes(); }
    void engineCallsPerRefresh();
    void configReadsPerRefresh_data() { sizes(); }
    void configReadsPerRefresh();
    void engineDatabaseReadsPerRefresh_data() { sizes(); }
    void engineDatabaseReadsPerRefresh();
    void busyTimePerRefresh_data() { sizes(); }
    void busyTimePerRefresh();
    void engineConversation_data() { sizes(); }
    void engineConversation();
    void busyTimePerConversation_data() { sizes(); }
    void busyTimePerConversation();
    void getTasks_data() { sizes(); }
    void getTasks();
    void settlingRefresh_data() { finishedPackageSizes(); }
    void settlingRefresh();
    void refreshAfterDeletion_data() { finishedPackageSizes(); }
    void refreshAfterDeletion();

private:
    static void sizes();
    static void finishedPackageSizes();
    // Fills files.db with the fetched number of packages, unless it holds them,
    // and gives a handler that has made its first refresh (and its moves).
    void prepare();
    void fillDatabase(int packages);
    void refreshOnce() { m_handler->fillTaskModel(m_engine->api().statusDownloads()); }
    void converseOnce();
    // A fresh handler over one package of the fetched number of finished links,
    // none of whose files config.db keeps yet.
    void prepareFinishedPackage();
    // The GUI thread's busy time of `run`, in milliseconds, on average over a few runs.
    static void reportBusyTime(const std::function<void()>& run);

    std::unique_ptr<DownloadListEngine> m_engine;
    EngineFilesDb* m_db = nullptr;
    std::unique_ptr<TaskListModelHandler> m_handler;
    QString m_dest;
    int m_packages = 0;
};

void TaskListBenchmark::sizes()
{
    QTest::addColumn<int>("packages");
    QTest::newRow("10 packages, 100 links") << 10;
    QTest::newRow("100 packages, 1000 links") << 100;
    QTest::newRow("1000 packages, 10000 links") << 1000;
}

void TaskListBenchmark::finishedPackageSizes()
{
    QTest::addColumn<int>("links");
    QTest::newRow("1000 finished links") << 1000;
    QTest::newRow("10000 finished links") << 10000;
}

void TaskListBenchmark::initTestCase()
{
    m_dest = dataFolder() + QLatin1String("/Downloads");
    m_engine = std::make_unique<DownloadListEngine>(m_dest);
    QVERIFY(m_engine->isUp());
    m_db = &m_engine->database();
    qInstallMessageHandler(quiet);
}

void TaskListBenchmark::cleanupTestCase()
{
    qInstallMessageHandler(nullptr);
    m_handler.reset();
    m_engine.reset();
}

void TaskListBenchmark::fillDatabase(int packages)
{
    QVERIFY(m_db->clear());
    QJsonArray active;
    QVERIFY(BenchmarkList::fill(*m_db, packages, m_dest, downloadingLinks, &active));
    // The engine itself is not downloading them; it reports them as running.
    DownloadListEngine::fakeActiveDownloads(active, 1000000);
}

void TaskListBenchmark::prepare()
{
    QFETCH(int, packages);
    if (packages == m_packages)
        return;
    m_handler.reset();
    QVERIFY(QDir(m_dest).removeRecursively());
    QVERIFY(QDir().mkpath(m_dest));
    fillDatabase(packages);
    m_packages = packages;
    m_handler = std::make_unique<TaskListModelHandler>(&m_engine->api(), nullptr, &m_engine->config(), true);
    QVERIFY(m_handler->storage.open());
    refreshOnce();
    QCOMPARE(m_handler->getModel()->rowCount(), packages);
}

void TaskListBenchmark::refresh()
{
    prepare();
    QBENCHMARK
    {
        refreshOnce();
    }
}

void TaskListBenchmark::engineCallsPerRefresh()
{
    prepare();
    EngineTestControl::calls(true);
    refreshOnce();
    QTest::setBenchmarkResult(EngineTestControl::calls().size(), QTest::Events);
}

void TaskListBenchmark::configReadsPerRefresh()
{
    prepare();
    configReads = 0;
    refreshOnce();
    QTest::setBenchmarkResult(configReads, QTest::Events);
}

void TaskListBenchmark::engineDatabaseReadsPerRefresh()
{
    prepare();
    engineDatabaseReads = 0;
    refreshOnce();
    QTest::setBenchmarkResult(engineDatabaseReads, QTest::Events);
}

void TaskListBenchmark::reportBusyTime(const std::function<void()>& run)
{
    constexpr int runs = 5;
    const BusyTime busy;
    for (int n = 0; n < runs; ++n)
        run();
    QTest::setBenchmarkResult(qreal(busy.busyNs()) / runs / 1000000, QTest::WalltimeMilliseconds);
}

void TaskListBenchmark::busyTimePerRefresh()
{
    prepare();
    reportBusyTime([this] { refreshOnce(); });
}

// The engine calls of one refresh alone, one after the other: what the
// conversation with the engine costs however cheap the rest becomes.
void TaskListBenchmark::converseOnce()
{
    QFETCH(int, packages);
    m_engine->api().statusDownloads();
    for (int package = 1; package <= packages; ++package)
        m_engine->api().getPackageInfo(package);
}

void TaskListBenchmark::engineConversation()
{
    prepare();
    QBENCHMARK
    {
        converseOnce();
    }
}

void TaskListBenchmark::busyTimePerConversation()
{
    prepare();
    reportBusyTime([this] { converseOnce(); });
}

void TaskListBenchmark::getTasks()
{
    prepare();
    QBENCHMARK
    {
        m_handler->storage.getTasks();
    }
}

void TaskListBenchmark::prepareFinishedPackage()
{
    QFETCH(int, links);
    m_handler.reset();
    m_packages = 0;
    EngineTestControl::removeFaults({"statusDownloads"});
    QVERIFY(ConfigDb().exec("DELETE FROM finished_files"));
    QVERIFY(QDir(m_dest).removeRecursively());
    QVERIFY(QDir().mkpath(m_dest));
    QVERIFY(m_db->clear());
    QVERIFY(BenchmarkList::fillFinishedPackage(*m_db, finishedPackage, links, m_dest));
    m_handler = std::make_unique<TaskListModelHandler>(&m_engine->api(), nullptr, &m_engine->config(), true);
    QVERIFY(m_handler->storage.open());
}

void TaskListBenchmark::settlingRefresh()
{
    QFETCH(int, links);
    prepareFinishedPackage();
    QBENCHMARK_ONCE
    {
        refreshOnce();
    }
    QCOMPARE(m_handler->finishedFiles.size(), links);
}

void TaskListBenchmark::refreshAfterDeletion()
{
    prepareFinishedPackage();
    refreshOnce();
    // Deleted in the database: the engine can take longer to delete them all
    // than the program waits for an answer.
    QVERIFY(m_db->clear());
    QBENCHMARK_ONCE
    {
        refreshOnce();
    }
    QVERIFY(m_handler->finishedFiles.isEmpty());
}

VF_TEST_MAIN(TaskListBenchmark)
#include "TaskListBenchmark.moc"
