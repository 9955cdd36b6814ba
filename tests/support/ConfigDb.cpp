/*
 * Reads and writes the settings table over one SQLite connection that lasts as long as the object.
 * Lookups and stores go through one helper that prepares, binds, steps and finalizes, while the
 * commit count is read straight from the bytes of the file and needs no connection.
 */
#include "ConfigDb.h"

#include "app/DataFolder.h"

#include <QFile>
#include <QtEndian>

#include <sqlite3.h>

namespace {

QString configPath()
{
    return dataFolder() + QStringLiteral("/config.db");
}

} // namespace

ConfigDb::ConfigDb()
{
    const QByteArray path = configPath().toUtf8();
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    // The lookups and stores below fail to prepare without this table, so it is made when the
    // program has not done so yet.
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
    QString found = QStringLiteral("<none>");
    run("SELECT value FROM settings WHERE key = ?1", {key}, [&found](sqlite3_stmt* statement) {
        found = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, 0)));
    });
    return found;
}

void ConfigDb::store(const QString& key, const QString& value)
{
    run("REPLACE INTO settings (key, value) VALUES (?1, ?2)", {key, value}, nullptr);
}

quint32 ConfigDb::commits()
{
    // The file change counter: four bytes, big-endian, at offset 24.
    QFile file(configPath());
    if (!file.open(QIODevice::ReadOnly) || !file.seek(24))
        return 0;
    // Bytes 00 00 01 02 give 258. A file that is missing or ends before byte 28 gives 0.
    const QByteArray counter = file.read(4);
    return counter.size() == 4 ? qFromBigEndian<quint32>(counter.constData()) : 0;
}

void ConfigDb::run(const char* sql, const QStringList& parameters,
                   const std::function<void(sqlite3_stmt*)>& onRow)
{
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return;
    for (int i = 0; i < parameters.size(); ++i) {
        const QByteArray text = parameters[i].toUtf8();
        // SQLite counts parameters from 1, hence i + 1. SQLITE_TRANSIENT makes it copy the bytes,
        // since `text` is gone before the statement runs.
        sqlite3_bind_text(statement, i + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
    }
    while (sqlite3_step(statement) == SQLITE_ROW) {
        if (onRow)
            onRow(statement);
    }
    sqlite3_finalize(statement);
}
