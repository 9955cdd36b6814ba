#include "ConfigDb.h"

#include "SqliteRows.h"
#include "app/DataFolder.h"

#include <QStringList>
#include <sqlite3.h>

ConfigDb::ConfigDb()
{
    const QByteArray path = (dataFolder() + QStringLiteral("/config.db")).toUtf8();
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    exec("CREATE TABLE IF NOT EXISTS settings (key VARCHAR(50) PRIMARY KEY, value TEXT)");
}

ConfigDb::~ConfigDb()
{
    sqlite3_close(db);
}

bool ConfigDb::exec(const char* sql)
{
    return sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

QString ConfigDb::value(const QString& key)
{
    const QByteArray sql = QStringLiteral("SELECT value FROM settings WHERE key = '%1'").arg(key).toUtf8();
    const QStringList rows = SqliteRows::of(db, sql.constData());
    return rows.isEmpty() ? QStringLiteral("<none>") : rows.first();
}

void ConfigDb::store(const QString& key, const QString& value)
{
    const QByteArray sql =
        QStringLiteral("REPLACE INTO settings (key, value) VALUES ('%1', '%2')").arg(key, value).toUtf8();
    exec(sql.constData());
}
