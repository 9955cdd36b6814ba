#pragma once

#include "PyloadPackage.h"
#include "PyloadTask.h"
#include "SqliteLocalStorage.h"

#include <QMap>
#include <functional>
#include <optional>

// Reads the engine's database files.db in the data folder, which the engine
// writes while the program reads it. Only queries, never a write; no busy
// time-out, so a query that meets the engine's write lock fails at once and the
// next refresh simply asks again.
class PyloadSqliteStorage : public SqliteLocalStorage
{
public:
    PyloadSqliteStorage();
    ~PyloadSqliteStorage() override;

    // Opens the existing files.db for reading and writing; never creates it.
    bool open();
    // The number of packages; -1 on failure, so that an empty database and one
    // that could not be read are told apart.
    int tasksCount();
    // The number of links of a package; -1 on failure.
    int tasksCount(int packageId);
    // The address of a link; empty on failure or when there is no such link.
    // Asked for many links in every refresh, so its statement is prepared once.
    QString getLink(int linkId);
    // Every link not in status 14 whose package exists, by link id; empty on failure.
    QMap<int, PyloadTask> getTasks();
    // Every package with its name and all its links (status 14 included), in the
    // order the engine gives them, by package id; none on failure, also when an
    // id does not fit an int.
    std::optional<QMap<int, PyloadPackage>> getPackages();

    // Between the two, the reads share one read transaction instead of each
    // taking and giving back the database's lock, which costs far more than a
    // read of one link. Never across a wait for the engine: the engine cannot
    // write meanwhile, and may need to before it answers.
    void beginReads();
    void endReads();

private:
    // Prepares `sql`; on failure logs `statementError` with SQLite's reason.
    bool prepared(const QString& sql, const char* statementError, sqlite3_stmt** statement);
    // Runs a query of one row and hands the row to `read`; false when the query
    // failed or found no row.
    bool readFirstRow(const QString& sql, const char* statementError,
                      const std::function<void(sqlite3_stmt*)>& read);
    int countOf(const QString& sql);
    // Adds the link of the statement's current row to `tasks`; false, and nothing
    // added, when its id, package or status does not fit an int.
    static bool readTask(sqlite3_stmt* statement, QMap<int, PyloadTask>& tasks);
    // Adds the package and link of the statement's current row to `packages`;
    // false when an id does not fit an int.
    static bool readPackageRow(sqlite3_stmt* statement, QMap<int, PyloadPackage>& packages);
    void close();

    sqlite3* db; // the engine database; the store's own connection stays unused
    // The statement of getLink, kept between calls while it works; reset after
    // every use, so that it holds no lock on the database between calls.
    sqlite3_stmt* linkStatement;
};
