/*
 * Checks how PyloadSqliteStorage reads the engine's SQLite file, using a real database in the data
 * folder. Before each test run the file is built afresh from two SQL texts through a separate
 * connection that plays the engine, and it is removed afterwards. A test may first change rows or
 * take a lock through that connection, then opens a storage of its own and compares both the
 * returned values and the captured log. The file path is the state both sides share, so rows must
 * be committed before the storage reads them.
 */
#include "LogCapture.h"
#include "TestEnvironment.h"

#include "app/DataFolder.h"
#include "engine/PyloadSqliteStorage.h"

#include <QDir>
#include <QFile>
#include <QtTest>

#include <sqlite3.h>

namespace {

// The engine's tables as its database holds them, filled with rows of the
// engine's kind: what the reader meets in the data folder.
const char* const schema = R"(
CREATE TABLE packages (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT NOT NULL, folder TEXT,
    password TEXT DEFAULT '', site TEXT DEFAULT '', queue INTEGER DEFAULT 0 NOT NULL,
    packageorder INTEGER DEFAULT 0 NOT NULL);
CREATE TABLE links (id INTEGER PRIMARY KEY AUTOINCREMENT, url TEXT NOT NULL, name TEXT,
    size INTEGER DEFAULT 0 NOT NULL, status INTEGER DEFAULT 3 NOT NULL,
    plugin TEXT DEFAULT 'BasePlugin' NOT NULL, error TEXT DEFAULT '', linkorder INTEGER DEFAULT 0 NOT NULL,
    package INTEGER DEFAULT 0 NOT NULL, FOREIGN KEY(package) REFERENCES packages(id));
CREATE INDEX pIdIndex ON links(package);
)";

// Ids are inserted out of order so that a result in id order can't come from insertion order. Link
// 7 names package 42, which doesn't exist; SQLite accepts it because foreign keys are not enforced
// unless a connection turns them on. Link 9 has a size above 32 bits, and link 1 and package 2
// carry NULL texts. Many expected values below depend on these rows, so a change here must be
// carried through the tests.
const char* const rows = R"(
INSERT INTO packages (id, name, folder, packageorder) VALUES (1, 'Holiday', 'Holiday', 0);
INSERT INTO packages (id, name, folder, packageorder) VALUES (2, 'No folder', NULL, 1);
INSERT INTO packages (id, name, folder, packageorder) VALUES (3, 'Ünïcode', 'Ünïcode ✓', 2);
INSERT INTO links (id, url, name, size, status, plugin, error, package)
    VALUES (5, 'http://example.org/a.rar', 'a.rar', 1024, 0, 'BasePlugin', '', 1);
INSERT INTO links (id, url, name, size, status, plugin, error, package)
    VALUES (2, 'http://example.org/b.rar', 'b.rar', 0, 14, 'BasePlugin', '', 1);
INSERT INTO links (id, url, name, size, status, plugin, error, package)
    VALUES (9, 'http://example.org/c.iso', 'c.iso', 5000000000, 8, 'UploadHoster', 'connection reset', 3);
INSERT INTO links (id, url, name, size, status, plugin, error, package)
    VALUES (1, 'http://example.org/d.zip', NULL, 0, 3, 'BasePlugin', NULL, 2);
INSERT INTO links (id, url, name, size, status, plugin, error, package)
    VALUES (7, 'http://example.org/orphan', 'orphan', 1, 0, 'BasePlugin', '', 42);
INSERT INTO links (id, url, name, size, status, plugin, error, package)
    VALUES (4, 'https://example.org/ä?x=1&y=2', 'e.bin', 10, 1, 'BasePlugin', '', 3);
)";

// Stands in for the engine's side of the file: one object owns one read-write connection. Used as
// a temporary it commits its change and closes within the statement; kept as a variable it can
// hold a transaction, and so a lock, across several calls.
class EngineDatabase
{
public:
    // The storage is built without a path, so this has to name the same file that it opens by
    // itself.
    static QString path() { return dataFolder() + QLatin1String("/files.db"); }

    EngineDatabase()
    {
        // SQLite creates a missing file but not a missing folder, so the folder has to exist
        // first.
        QDir().mkpath(dataFolder());
        // SQLite takes the file name as UTF-8. The temporary byte array lives until the call
        // returns, which is long enough.
        sqlite3_open_v2(path().toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                        nullptr);
    }
    // Closing also rolls back an open transaction and drops its lock, so a test that ends early
    // doesn't leave the file locked.
    ~EngineDatabase() { sqlite3_close(m_db); }

    // Runs several statements separated by semicolons and stops at the first that fails, so one
    // true result covers them all. Outside a transaction each statement commits on its own.
    bool exec(const char* sql) { return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

private:
    sqlite3* m_db = nullptr;
};

} // namespace

class PyloadSqliteStorageTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test runs this before every test function and before every data row, with cleanup() after
    // each, so rows added for one case don't reach the next.
    void init();
    void cleanup();
    void missingDatabaseIsNotCreated();
    void getTasksReadsEveryListedLink();
    void getTasksSkipsNumbersBeyondInt_data();
    void getTasksSkipsNumbersBeyondInt();
    void getPackagesReadsEveryPackageWhole();
    void getPackagesGivesNoneForNumbersBeyondInt_data();
    void getPackagesGivesNoneForNumbersBeyondInt();
    void counts_data();
    void counts();
    void getLink_data();
    void getLink();
    void getLinkHoldsNoLockBetweenCalls();
    void lockedDatabaseGivesNoRows_data();
    void lockedDatabaseGivesNoRows();
};

void PyloadSqliteStorageTest::init()
{
    // A file left by an interrupted run would make CREATE TABLE fail. The result is ignored
    // because normally there is nothing to remove.
    QFile::remove(EngineDatabase::path());
    EngineDatabase database;
    QVERIFY(database.exec(schema));
    QVERIFY(database.exec(rows));
}

void PyloadSqliteStorageTest::cleanup()
{
    QFile::remove(EngineDatabase::path());
}

void PyloadSqliteStorageTest::missingDatabaseIsNotCreated()
{
    // The check on remove() also proves that init() had put a file at this path.
    QVERIFY(QFile::remove(EngineDatabase::path()));
    LogCapture log;
    PyloadSqliteStorage storage;
    QVERIFY(!storage.open());
    // Log texts are compared exactly, double and trailing spaces included. The 14 is SQLite's code
    // for a file that can't be opened.
    QCOMPARE(log.texts(), QStringList{QStringLiteral("pyload sqlLite db open error:  14 ")});
    QVERIFY(!QFileInfo::exists(EngineDatabase::path()));

    // Emptied so that the next comparison holds just the messages of the four reads, one from
    // each, in call order.
    log.clear();
    // Failure must differ from an empty result where the return type allows it: -1 is not a count
    // of 0, and a missing optional is not an empty map. The task map and the link text can't show
    // the difference, so there the log has to.
    QCOMPARE(storage.tasksCount(), -1);
    QVERIFY(storage.getTasks().isEmpty());
    QVERIFY(!storage.getPackages());
    QVERIFY(storage.getLink(1).isEmpty());
    QCOMPARE(log.texts(),
             (QStringList{
                 QStringLiteral("SQLite statement error: tasksCount,  unable to open database file "),
                 QStringLiteral("pyload SQLite statement error: getTasks,  unable to open database file "),
                 QStringLiteral("pyload SQLite statement error: getPackages,  unable to open database file "),
                 QStringLiteral("SQLite statement error: getLink,  unable to open database file "),
             }));
    QVERIFY(!QFileInfo::exists(EngineDatabase::path()));
}

void PyloadSqliteStorageTest::getTasksReadsEveryListedLink()
{
    LogCapture log;
    PyloadSqliteStorage storage;
    QVERIFY(storage.open());
    const QMap<int, PyloadTask> tasks = storage.getTasks();

    // Status 14 (link 2) and the link of a missing package (7) are left out; the
    // map runs in link id order although the rows come by package, descending.
    QCOMPARE(tasks.keys(), (QList<int>{1, 4, 5, 9}));

    // value() gives a default task for a missing key, so the key comparison above has to come
    // first.
    const PyloadTask big = tasks.value(9);
    QCOMPARE(big.name, QStringLiteral("c.iso"));
    QCOMPARE(big.plugin, QStringLiteral("UploadHoster"));
    QCOMPARE(big.status, 8);
    QCOMPARE(big.package, 3);
    // Cut to 32 bits this size would read as 705032704.
    QCOMPARE(big.size, Q_INT64_C(5000000000));
    QCOMPARE(big.folder, QStringLiteral("Ünïcode ✓"));
    QCOMPARE(big.id, 9);
    QCOMPARE(big.error, QStringLiteral("connection reset"));

    // NULL columns read as empty texts.
    const PyloadTask bare = tasks.value(1);
    QVERIFY(bare.name.isEmpty());
    QVERIFY(bare.folder.isEmpty());
    QVERIFY(bare.error.isEmpty());
    QCOMPARE(bare.status, 3);
    QCOMPARE(bare.package, 2);
    QCOMPARE(bare.size, Q_INT64_C(0));

    QCOMPARE(tasks.value(5).folder, QStringLiteral("Holiday"));
    QCOMPARE(tasks.value(5).size, Q_INT64_C(1024));
    QCOMPARE(log.texts(), QStringList());
}

void PyloadSqliteStorageTest::getTasksSkipsNumbersBeyondInt_data()
{
    QTest::addColumn<QString>("rows");
    // 2^32 + 1 read as an int is 1, and 4294967310 is 14: each would pass for
    // another link, package or status.
    QTest::newRow("link id") << "INSERT INTO links (id, url, name, status, package) "
                                "VALUES (4294967297, 'u', 'impostor', 0, 1);";
    // Adding 2^32 to -4294967295 gives 1, so the negative side would collide with link 1 as well.
    QTest::newRow("negative link id") << "INSERT INTO links (id, url, name, status, package) "
                                         "VALUES (-4294967295, 'u', 'impostor', 0, 1);";
    // The big package has to exist, because a link of a missing package is left out anyway and the
    // case would then prove nothing. Cut to an int, 4294967298 is 2, the id of another package.
    QTest::newRow("package id")
        << "INSERT INTO packages (id, name, folder) VALUES (4294967298, 'Big', 'Big');"
           "INSERT INTO links (id, url, name, status, package) "
           "VALUES (20, 'u', 'impostor', 0, 4294967298);";
    QTest::newRow("status") << "INSERT INTO links (id, url, name, status, package) "
                               "VALUES (21, 'u', 'impostor', 4294967310, 1);";
    QTest::newRow("all three, twice")
        << "INSERT INTO packages (id, name, folder) VALUES (4294967298, 'Big', 'Big');"
           "INSERT INTO links (id, url, name, status, package) VALUES (4294967297, 'u', 'impostor', 0, 1);"
           "INSERT INTO links (id, url, name, status, package) VALUES (22, 'u', 'impostor', 0, 4294967298);"
           "INSERT INTO links (id, url, name, status, package) VALUES (23, 'u', 'impostor', 4294967310, 3);";
}

void PyloadSqliteStorageTest::getTasksSkipsNumbersBeyondInt()
{
    // The fetched variable hides the constant of the same name above, so this adds just the case's
    // extra rows to those init() inserted.
    QFETCH(QString, rows);
    QVERIFY(EngineDatabase().exec(rows.toUtf8().constData()));
    LogCapture log;
    PyloadSqliteStorage storage;
    QVERIFY(storage.open());

    // The second pass shows that skipping rows doesn't harm the next read and that the warning is
    // repeated, not given once per storage.
    for (int refresh = 0; refresh < 2; ++refresh) {
        const QMap<int, PyloadTask> tasks = storage.getTasks();
        QCOMPARE(tasks.keys(), (QList<int>{1, 4, 5, 9}));
        for (const PyloadTask& task : tasks)
            QVERIFY(task.name != QLatin1String("impostor"));
        // An impostor stored under key 1 would bring status 0 and package 1, so these two values
        // show that the real link 1 was kept.
        QCOMPARE(tasks.value(1).status, 3);
        QCOMPARE(tasks.value(1).package, 2);
        // One warning per read, however many rows it skipped.
        QCOMPARE(log.messages().size(), refresh + 1);
        QCOMPARE(log.messages().constLast().type, QtWarningMsg);
        QVERIFY2(log.texts().constLast().startsWith(QLatin1String("pyload SQLite getTasks, links skipped")),
                 qPrintable(log.texts().constLast()));
    }
}

// What the engine's getPackageInfo gives of each package: its name and all its
// links, status 14 among them, by link order and then id.
void PyloadSqliteStorageTest::getPackagesReadsEveryPackageWhole()
{
    // Link 2 moves behind link 5, which keeps order 0, so package 1 must give 5, 2; sorting by id
    // alone would give 2, 5. Package 4 has no links and must still be listed.
    QVERIFY(EngineDatabase().exec("UPDATE links SET linkorder = 1 WHERE id = 2;"
                                  "INSERT INTO packages (id, name, folder) VALUES (4, 'Empty', 'Empty');"));
    LogCapture log;
    PyloadSqliteStorage storage;
    QVERIFY(storage.open());
    const std::optional<QMap<int, PyloadPackage>> packages = storage.getPackages();
    QVERIFY(packages);
    // Package 42 must not appear just because link 7 names it. This line is also what proves
    // package 4 is present, since value(4) would give an empty list for a missing key too.
    QCOMPARE(packages->keys(), (QList<int>{1, 2, 3, 4}));
    QCOMPARE(packages->value(1).name, QStringLiteral("Holiday"));
    QCOMPARE(packages->value(1).fileIds, (QList<int>{5, 2}));
    QCOMPARE(packages->value(2).fileIds, QList<int>{1});
    QCOMPARE(packages->value(3).name, QStringLiteral("Ünïcode"));
    QCOMPARE(packages->value(3).fileIds, (QList<int>{4, 9}));
    QCOMPARE(packages->value(4).fileIds, QList<int>());
    QCOMPARE(log.texts(), QStringList());
}

void PyloadSqliteStorageTest::getPackagesGivesNoneForNumbersBeyondInt_data()
{
    QTest::addColumn<QString>("rows");
    QTest::newRow("link id") << "INSERT INTO links (id, url, name, status, package) "
                                "VALUES (4294967297, 'u', 'impostor', 0, 1);";
    // The package has no links, so its own id must be enough to refuse the list.
    QTest::newRow("package id")
        << "INSERT INTO packages (id, name, folder) VALUES (4294967298, 'Big', 'Big');";
}

// Such an id would pass for another one; the list asks the engine instead.
void PyloadSqliteStorageTest::getPackagesGivesNoneForNumbersBeyondInt()
{
    QFETCH(QString, rows);
    QVERIFY(EngineDatabase().exec(rows.toUtf8().constData()));
    LogCapture log;
    PyloadSqliteStorage storage;
    QVERIFY(storage.open());
    // One bad id refuses the whole result, unlike getTasks(), which drops the row and keeps the
    // others.
    QVERIFY(!storage.getPackages());
    QCOMPARE(log.texts(),
             QStringList{QStringLiteral("pyload SQLite getPackages, a package or link id is out of range")});
    QCOMPARE(log.messages().constFirst().type, QtWarningMsg);
    // The reader goes on.
    QCOMPARE(storage.getTasks().size(), 4);
}

void PyloadSqliteStorageTest::counts_data()
{
    QTest::addColumn<int>("packageId");
    QTest::addColumn<int>("expected");
    // The -1 is a marker for the call without an argument. That count is 3 although the table
    // holds six links, so it is not a plain row count, while package 1 counts both its links,
    // status 14 included.
    QTest::newRow("all packages") << -1 << 3;
    QTest::newRow("package with a status 14 link") << 1 << 2;
    QTest::newRow("package with one link") << 2 << 1;
    QTest::newRow("package without links") << 8 << 0;
    QTest::newRow("links of a missing package") << 42 << 1;
}

void PyloadSqliteStorageTest::counts()
{
    QFETCH(int, packageId);
    QFETCH(int, expected);
    LogCapture log;
    PyloadSqliteStorage storage;
    QVERIFY(storage.open());
    // The marker never reaches the storage as a package id.
    QCOMPARE(packageId < 0 ? storage.tasksCount() : storage.tasksCount(packageId), expected);
    QCOMPARE(log.texts(), QStringList());
}

void PyloadSqliteStorageTest::getLink_data()
{
    QTest::addColumn<int>("linkId");
    QTest::addColumn<QString>("expected");
    QTest::newRow("listed link") << 5 << "http://example.org/a.rar";
    QTest::newRow("link in status 14") << 2 << "http://example.org/b.rar";
    QTest::newRow("address with query") << 4 << "https://example.org/ä?x=1&y=2";
    // QString compares a null and an empty text as equal, so this row accepts either.
    QTest::newRow("no such link") << 77 << "";
}

void PyloadSqliteStorageTest::getLink()
{
    QFETCH(int, linkId);
    QFETCH(QString, expected);
    LogCapture log;
    PyloadSqliteStorage storage;
    QVERIFY(storage.open());
    QCOMPARE(storage.getLink(linkId), expected);
    QCOMPARE(log.texts(), QStringList());
}

// The engine writes while the list reads: a link read that is over must leave
// the database free, and one that met the engine's lock must not spoil the next.
void PyloadSqliteStorageTest::getLinkHoldsNoLockBetweenCalls()
{
    // Kept open for the whole test, because the lock belongs to this connection.
    EngineDatabase engine;
    PyloadSqliteStorage storage;
    QVERIFY(storage.open());
    // One read that finds a row and one that finds none, since either could leave a statement
    // unfinished and its read lock held. BEGIN EXCLUSIVE then succeeds only if both have let go.
    QCOMPARE(storage.getLink(5), QStringLiteral("http://example.org/a.rar"));
    QCOMPARE(storage.getLink(77), QString());
    QVERIFY(engine.exec("BEGIN EXCLUSIVE"));

    LogCapture log;
    QCOMPARE(storage.getLink(5), QString());
    QCOMPARE(log.texts(),
             QStringList{QStringLiteral("SQLite finalize error:  5 , errmsg:  database is locked ")});
    QVERIFY(engine.exec("COMMIT"));
    // Link 9 comes before link 5 so that anything left over from the failed read of 5 would show
    // up as a wrong address.
    QCOMPARE(storage.getLink(9), QStringLiteral("http://example.org/c.iso"));
    QCOMPARE(storage.getLink(5), QStringLiteral("http://example.org/a.rar"));
    // Taking the lock again checks that the reads after the failure released theirs too.
    QVERIFY(engine.exec("BEGIN EXCLUSIVE"));
    QVERIFY(engine.exec("COMMIT"));
}

void PyloadSqliteStorageTest::lockedDatabaseGivesNoRows_data()
{
    QTest::addColumn<bool>("readBeforeLock");
    QTest::addColumn<QStringList>("expectedLog");
    // A reader that has not read yet fails while preparing, since the schema is
    // behind the lock too; one that has read before fails in its step.
    QTest::newRow("first read")
        << false
        << QStringList{
               QStringLiteral("pyload SQLite statement error: getTasks,  database is locked "),
               QStringLiteral("SQLite statement error: tasksCount,  database is locked "),
           };
    // Two calls give three messages because SQLite returns the error of a failed step once more
    // when the statement is finalized.
    QTest::newRow("later read")
        << true
        << QStringList{
               QStringLiteral("pyload SQLite step error: getTasks,  database is locked "),
               QStringLiteral("SQLite finalize error:  5 , errmsg:  database is locked "),
               QStringLiteral("SQLite finalize error:  5 , errmsg:  database is locked "),
           };
}

void PyloadSqliteStorageTest::lockedDatabaseGivesNoRows()
{
    QFETCH(bool, readBeforeLock);
    QFETCH(QStringList, expectedLog);
    EngineDatabase engine;
    PyloadSqliteStorage storage;
    QVERIFY(storage.open());
    // This must use the same storage as the locked reads, since the schema is remembered per
    // connection.
    if (readBeforeLock)
        QCOMPARE(storage.getTasks().size(), 4);

    QVERIFY(engine.exec("BEGIN EXCLUSIVE"));
    // Capturing starts after the lock is taken, so the log holds just the two failing reads.
    LogCapture log;
    QVERIFY(storage.getTasks().isEmpty());
    QCOMPARE(storage.tasksCount(), -1);
    QCOMPARE(log.texts(), expectedLog);
    // A failed read is logged as critical, while rows skipped for their numbers give a warning.
    for (const LogCapture::Message& message : log.messages())
        QCOMPARE(message.type, QtCriticalMsg);

    // The next refresh after the engine's write sees the rows again.
    QVERIFY(engine.exec("COMMIT"));
    QCOMPARE(storage.getTasks().size(), 4);
}

// The moc output is included below because the Q_OBJECT class is declared in this source file and
// not in a header.
VF_TEST_MAIN(PyloadSqliteStorageTest)
#include "PyloadSqliteStorageTest.moc"
