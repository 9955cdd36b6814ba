// The engine's reader and writer of files.db, on a real database made from the
// program's template, with SQLite's own counters of the work its statements do.
#include "FileDatabase.h"
#include "EngineFilesDb.h"
#include "SqliteRows.h"
#include "TestEnvironment.h"

#include <QtTest>

#include <sqlite3.h>

namespace {

// The rows that the statements of the connections opened while it lives read one
// by one in full scans of a table or an index.
class ScannedRows
{
public:
    ScannedRows()
    {
        current = this;
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&ScannedRows::watch));
    }
    ~ScannedRows()
    {
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&ScannedRows::watch));
        current = nullptr;
    }
    ScannedRows(const ScannedRows&) = delete;
    ScannedRows& operator=(const ScannedRows&) = delete;

    qint64 rows = 0;
    int statements = 0; // the statements that ran to their end

private:
    // Called by SQLite for each new connection, before its first statement.
    static int watch(sqlite3* db, const char**, const sqlite3_api_routines*)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_PROFILE, &ScannedRows::statementEnded, nullptr);
        return SQLITE_OK;
    }
    // A statement kept prepared runs again later: its counter starts anew.
    static int statementEnded(unsigned, void*, void* statement, void*)
    {
        if (current) {
            current->rows += sqlite3_stmt_status(static_cast<sqlite3_stmt*>(statement),
                                                 SQLITE_STMTSTATUS_FULLSCAN_STEP, 1);
            ++current->statements;
        }
        return 0;
    }

    static inline ScannedRows* current = nullptr;
};

} // namespace

class FileDatabaseTest : public QObject
{
    Q_OBJECT

private slots:
    void openingReadsEachRowAtMostOnce();
};

// The engine checks its tables when it opens the database, at every start: a
// check that met every combination of their rows would hold up the start of an
// engine with a long list for seconds.
void FileDatabaseTest::openingReadsEachRowAtMostOnce()
{
    const int packages = 100;
    const int linksPerPackage = 100;
    {
        EngineFilesDb database;
        QVERIFY(database.isOpen());
        QVERIFY(database.exec(QStringLiteral("BEGIN")));
        for (int package = 1; package <= packages; ++package) {
            QVERIFY(database.addPackage(package, QStringLiteral("Package %1").arg(package), QString()));
            for (int link = 0; link < linksPerPackage; ++link) {
                const int id = package * linksPerPackage + link;
                QVERIFY(database.addLink({id, package, QStringLiteral("file%1.bin").arg(id), 3, 1000}));
            }
        }
        QVERIFY(database.exec(QStringLiteral("COMMIT")));
    }
    const QStringList users = SqliteRows::inFile(EngineFilesDb::path(), "SELECT COUNT(*) FROM users");
    QCOMPARE(users.size(), 1);
    const qint64 rowsInTables = packages + qint64(packages) * linksPerPackage + users.first().toInt();

    ScannedRows scanned;
    FileDatabase engineDatabase;
    QString error;
    QVERIFY2(engineDatabase.open(EngineFilesDb::path(), &error), qPrintable(error));
    QVERIFY(scanned.statements > 0);
    QVERIFY2(scanned.rows <= rowsInTables,
             qPrintable(QStringLiteral("opening read %1 rows of tables that hold %2")
                            .arg(scanned.rows)
                            .arg(rowsInTables)));
}

VF_TEST_MAIN(FileDatabaseTest)
#include "FileDatabaseTest.moc"
