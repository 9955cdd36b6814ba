#include "PyloadSqliteStorage.h"

#include "app/DataFolder.h"
#include "app/LogStream.h"

#include <QDir>

#include <sqlite3.h>

PyloadSqliteStorage::PyloadSqliteStorage()
    : db(nullptr)
{
}

PyloadSqliteStorage::~PyloadSqliteStorage()
{
    sqlite3_close(db);
}

bool PyloadSqliteStorage::open()
{
    sqlite3_close(db);
    db = nullptr;
    const QString path = QDir::toNativeSeparators(dataFolder()) + QDir::separator()
                         + QLatin1String("files.db");
    // A failed open keeps its connection, so that later queries fail with its reason.
    const int result = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr);
    if (result == SQLITE_OK)
        return true;
    LogStream(QtCriticalMsg) << "pyload sqlLite db open error: " << result;
    return false;
}

bool PyloadSqliteStorage::readFirstRow(const QString& sql, const char* statementError,
                                       const std::function<void(sqlite3_stmt*)>& read)
{
    sqlite3_stmt* statement = nullptr;
    if (prepare(db, sql, &statement) != SQLITE_OK) {
        LogStream(QtCriticalMsg) << statementError << sqlite3_errmsg(db);
        return false;
    }
    const bool found = sqlite3_step(statement) == SQLITE_ROW;
    if (found)
        read(statement);
    return checkFinalize(statement, db) && found;
}

int PyloadSqliteStorage::countOf(const QString& sql)
{
    int count = 0;
    const bool read = readFirstRow(
        sql, "SQLite statement error: tasksCount, ",
        [&count](sqlite3_stmt* statement) { count = sqlite3_column_int(statement, 0); });
    return read ? count : 0;
}

int PyloadSqliteStorage::tasksCount()
{
    return countOf(QStringLiteral("SELECT COUNT(*) FROM packages"));
}

int PyloadSqliteStorage::tasksCount(int packageId)
{
    return countOf(QStringLiteral("SELECT COUNT(*) FROM links WHERE package == %1").arg(packageId));
}

QString PyloadSqliteStorage::getLink(int linkId)
{
    QString url;
    const bool read = readFirstRow(QStringLiteral("SELECT url FROM links WHERE id == %1").arg(linkId),
                                   "SQLite statement error: getLink, ",
                                   [&url](sqlite3_stmt* statement) { url = columnText(statement, 0); });
    return read ? url : QString();
}

QMap<int, PyloadTask> PyloadSqliteStorage::getTasks()
{
    const QString sql = QStringLiteral(
        "SELECT links.name, plugin, status, package, folder, size, links.id, error FROM packages, links "
        "WHERE packages.id == links.package AND links.status != 14 ORDER BY packages.id DESC");
    sqlite3_stmt* statement = nullptr;
    if (prepare(db, sql, &statement) != SQLITE_OK) {
        LogStream(QtCriticalMsg) << "pyload SQLite statement error: getTasks, " << sqlite3_errmsg(db);
        return {};
    }
    QMap<int, PyloadTask> tasks;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement)) == SQLITE_ROW) {
        PyloadTask task;
        task.name = columnText(statement, 0);
        task.plugin = columnText(statement, 1);
        task.status = sqlite3_column_int(statement, 2);
        task.package = sqlite3_column_int(statement, 3);
        task.folder = columnText(statement, 4);
        task.size = sqlite3_column_int64(statement, 5);
        task.id = sqlite3_column_int(statement, 6);
        task.error = columnText(statement, 7);
        tasks.insert(task.id, task);
    }
    if (result != SQLITE_DONE)
        LogStream(QtCriticalMsg) << "pyload SQLite step error: getTasks, " << sqlite3_errmsg(db);
    if (!checkFinalize(statement, db))
        return {};
    return tasks;
}
