/*
 * Turns the rows of a query into strings that a test can compare, either on a connection that the
 * caller keeps or on one opened and closed around the query.
 */
#include "SqliteRows.h"

#include <QFile>

#include <sqlite3.h>

QStringList SqliteRows::of(sqlite3* db, const char* sql)
{
    QStringList result;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK) {
        result << QStringLiteral("error: ") + QString::fromUtf8(sqlite3_errmsg(db));
        return result;
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        QStringList columns;
        for (int i = 0; i < sqlite3_column_count(statement); ++i) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, i));
            // An empty text comes as a non-null pointer, so the row (1, NULL, '') becomes
            // "1|NULL|".
            columns << (text ? QString::fromUtf8(text) : QStringLiteral("NULL"));
        }
        result << columns.join(QLatin1Char('|'));
    }
    sqlite3_finalize(statement);
    return result;
}

QStringList SqliteRows::inFile(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr)
        != SQLITE_OK) {
        // A failed open can still leave a handle, which has to be closed as well.
        sqlite3_close(db);
        return {QStringLiteral("error: cannot open ") + path};
    }
    sqlite3_busy_timeout(db, 10000);
    const QStringList rows = of(db, sql);
    sqlite3_close(db);
    return rows;
}
