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
};
