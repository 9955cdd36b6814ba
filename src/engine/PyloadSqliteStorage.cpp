/*
 * Reads links and packages straight from the SQLite file files.db in the data folder, over one
 * connection that open() sets up and close() gives back. The list and count queries prepare a
 * statement, step through it and finalize it within one call, while getLink() keeps its statement
 * for the next call. Several queries that must agree with each other go between beginReads() and
 * endReads(). Failures are logged and come back as -1, an empty text, an empty map or no value,
 * depending on the query.
 */
#include "PyloadSqliteStorage.h"

#include "app/DataFolder.h"
#include "app/LogStream.h"

#include <QDir>

#include <limits>
#include <optional>
#include <sqlite3.h>

namespace {

// A stored number that an int cannot hold would come back as another number, and
// so name another link or package or pass for another status.
std::optional<int> columnInt(sqlite3_stmt* statement, int column)
{
    // Read in 64 bits first, because sqlite3_column_int keeps only the low 32: 4294967297 would
    // come back as 1.
    const qint64 value = sqlite3_column_int64(statement, column);
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max())
        return std::nullopt;
    return int(value);
}

} // namespace

PyloadSqliteStorage::PyloadSqliteStorage()
    : db(nullptr)
    , linkStatement(nullptr)
{
}

PyloadSqliteStorage::~PyloadSqliteStorage()
{
    close();
}

void PyloadSqliteStorage::close()
{
    // The kept statement goes before its connection, since sqlite3_close refuses to close one that
    // still has statements. Both calls accept null, so closing twice or before any open() does no
    // harm.
    sqlite3_finalize(linkStatement);
    linkStatement = nullptr;
    sqlite3_close(db);
    db = nullptr;
}

bool PyloadSqliteStorage::open()
{
    // Opening again drops the earlier connection and the statement prepared on it. Without the
    // create flag, a missing database is an error and no empty file appears in its place.
    close();
    const QString path = QDir::toNativeSeparators(dataFolder()) + QDir::separator()
                         + QLatin1String("files.db");
    // A failed open keeps its connection, so that later queries fail with its reason.
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (result == SQLITE_OK)
        return true;
    LogStream(QtCriticalMsg) << "pyload sqlLite db open error: " << result;
    return false;
}

bool PyloadSqliteStorage::prepared(const QString& sql, const char* statementError, sqlite3_stmt** statement)
{
    if (prepare(db, sql, statement) == SQLITE_OK)
        return true;
    LogStream(QtCriticalMsg) << statementError << sqlite3_errmsg(db);
    return false;
}

bool PyloadSqliteStorage::readFirstRow(const QString& sql, const char* statementError,
                                       const std::function<void(sqlite3_stmt*)>& read)
{
    sqlite3_stmt* statement = nullptr;
    if (!prepared(sql, statementError, &statement))
        return false;
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    // The row's columns can be read only until the statement is finalized below, so the callback
    // must take what it needs now.
    if (found)
        read(statement);
    // checkFinalize stands first so that the statement is also released when no row was found.
    return checkFinalize(statement, db) && found;
}

int PyloadSqliteStorage::countOf(const QString& sql)
{
    // A count of 0 is a real answer; -1 says that the query failed.
    int count = 0;
    const bool read = readFirstRow(
        sql, "SQLite statement error: tasksCount, ",
        [&count](sqlite3_stmt* statement) { count = sqlite3_column_int(statement, 0); });
    return read ? count : -1;
}

int PyloadSqliteStorage::tasksCount()
{
    return countOf(QStringLiteral("SELECT COUNT(*) FROM packages"));
}

// Counts the links of one package, while the overload without a parameter counts the packages.
int PyloadSqliteStorage::tasksCount(int packageId)
{
    return countOf(QStringLiteral("SELECT COUNT(*) FROM links WHERE package == %1").arg(packageId));
}

QString PyloadSqliteStorage::getLink(int linkId)
{
    // Prepared at the first call and kept, so that later calls only bind another id. close()
    // finalizes it.
    if (!linkStatement
        && !prepared(QStringLiteral("SELECT url FROM links WHERE id == ?"),
                     "SQLite statement error: getLink, ", &linkStatement))
        return QString();
    sqlite3_bind_int(linkStatement, 1, linkId);
    const int result = sqlite3_step(linkStatement);
    if (result != SQLITE_ROW && result != SQLITE_DONE) {
        // A failed statement is given up, with the same report as every other
        // query's, and prepared anew next time.
        checkFinalize(linkStatement, db);
        linkStatement = nullptr;
        return QString();
    }
    // An id without a link gives an empty text. The text is taken before the reset, which ends the
    // row.
    const QString url = result == SQLITE_ROW ? columnText(linkStatement, 0) : QString();
    // SQLite refuses to bind a statement that has been stepped but not reset, and an unreset one
    // would hold its read transaction open.
    sqlite3_reset(linkStatement);
    return url;
}

QMap<int, PyloadTask> PyloadSqliteStorage::getTasks()
{
    // The inner join leaves out links whose package does not exist.
    const QString sql = QStringLiteral(
        "SELECT links.name, plugin, status, package, folder, size, links.id, error FROM packages, links "
        "WHERE packages.id == links.package AND links.status != 14 ORDER BY packages.id DESC");
    sqlite3_stmt* statement = nullptr;
    if (!prepared(sql, "pyload SQLite statement error: getTasks, ", &statement))
        return {};
    QMap<int, PyloadTask> tasks;
    int outOfRange = 0;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        // A link with a number out of range is counted and skipped, and the others are still
        // returned.
        if (!readTask(statement, tasks))
            ++outOfRange;
    }
    if (result != SQLITE_DONE)
        LogStream(QtCriticalMsg) << "pyload SQLite step error: getTasks, " << sqlite3_errmsg(db);
    if (outOfRange > 0)
        LogStream(QtWarningMsg) << "pyload SQLite getTasks, links skipped whose id, package or status is out "
                                   "of range: "
                                << outOfRange;
    // When checkFinalize reports a failure, the links read so far are dropped too.
    if (!checkFinalize(statement, db))
        return {};
    return tasks;
}

bool PyloadSqliteStorage::readTask(sqlite3_stmt* statement, QMap<int, PyloadTask>& tasks)
{
    const std::optional<int> status = columnInt(statement, 2);
    const std::optional<int> package = columnInt(statement, 3);
    const std::optional<int> id = columnInt(statement, 6);
    if (!status || !package || !id)
        return false;
    PyloadTask task;
    task.name = columnText(statement, 0);
    task.plugin = columnText(statement, 1);
    task.status = *status;
    task.package = *package;
    task.folder = columnText(statement, 4);
    task.size = sqlite3_column_int64(statement, 5);
    task.id = *id;
    task.error = columnText(statement, 7);
    // Keyed by link id, so the map runs in the order of the ids, whatever the order of the rows.
    tasks.insert(task.id, task);
    return true;
}

std::optional<QMap<int, PyloadPackage>> PyloadSqliteStorage::getPackages()
{
    // The links of a package in the order of the engine's getPackageInfo.
    const QString sql = QStringLiteral(
        "SELECT packages.id, packages.name, links.id FROM packages LEFT JOIN links ON links.package == packages.id "
        "ORDER BY packages.id, links.linkorder, links.id");
    sqlite3_stmt* statement = nullptr;
    if (!prepared(sql, "pyload SQLite statement error: getPackages, ", &statement))
        return std::nullopt;
    QMap<int, PyloadPackage> packages;
    // Unlike in getTasks(), one id out of range ends the loop and fails the whole call, so no
    // package comes back with part of its links.
    bool inRange = true;
    int result = SQLITE_ROW;
    while (inRange && (result = sqlite3_step(statement)) == SQLITE_ROW)
        inRange = readPackageRow(statement, packages);
    // A loop ended by an id out of range leaves SQLITE_ROW here, which is no step error.
    if (result != SQLITE_DONE && result != SQLITE_ROW)
        LogStream(QtCriticalMsg) << "pyload SQLite step error: getPackages, " << sqlite3_errmsg(db);
    if (!inRange)
        qWarning("pyload SQLite getPackages, a package or link id is out of range");
    if (!checkFinalize(statement, db) || !inRange)
        return std::nullopt;
    return packages;
}

bool PyloadSqliteStorage::readPackageRow(sqlite3_stmt* statement, QMap<int, PyloadPackage>& packages)
{
    const std::optional<int> packageId = columnInt(statement, 0);
    if (!packageId)
        return false;
    // Asked before operator[] below, which inserts the missing package. The rows (7, a, 3) and (7,
    // a, 5) give one package 7 named a with the links 3 and 5.
    const bool added = !packages.contains(*packageId);
    PyloadPackage& package = packages[*packageId];
    if (added)
        package.name = columnText(statement, 1);
    // A package without links has one row, without a link.
    if (sqlite3_column_type(statement, 2) == SQLITE_NULL)
        return true;
    // Needs the null check above: SQLite reads a null as 0, which would pass for a link id.
    const std::optional<int> fileId = columnInt(statement, 2);
    if (!fileId)
        return false;
    package.fileIds.append(*fileId);
    return true;
}

// A plain BEGIN takes no lock yet: the first query after it fixes the state that the following
// ones see until endReads().
void PyloadSqliteStorage::beginReads()
{
    execQuery(db, QStringLiteral("BEGIN"));
}

// Belongs after each beginReads(): while the transaction stays open, later queries keep seeing the
// old state.
void PyloadSqliteStorage::endReads()
{
    execQuery(db, QStringLiteral("COMMIT"));
}
