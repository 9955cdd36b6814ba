#pragma once

#include <QStringList>

struct sqlite3;

// Runs one query on an open SQLite connection and gives its rows, each row's
// columns joined by "|", SQL NULL written as "NULL"; a query that cannot be
// prepared gives one row "error: <message>".
class SqliteRows
{
public:
    static QStringList of(sqlite3* db, const char* sql);
    // The same on the database file at `path`, opened for reading; a writer that
    // holds it is waited for up to ten seconds.
    static QStringList inFile(const QString& path, const char* sql);
};
