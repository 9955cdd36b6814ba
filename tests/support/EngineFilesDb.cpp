/*
 * Opens the database file, copying the template first if there is none, and inserts rows through
 * one helper that prepares a statement, lets the caller bind its values and runs it once. A failed
 * open leaves the handle null, which is what isOpen() reports; the other calls need an open
 * database.
 */
#include "EngineFilesDb.h"

#include "app/DataFolder.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace {

void bindText(sqlite3_stmt* statement, int index, const QString& text)
{
    // SQLite copies the bytes because `utf8` ends with this function. A null QString is stored as
    // empty text, not as SQL NULL.
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

} // namespace

EngineFilesDb::EngineFilesDb()
{
    QDir().mkpath(dataFolder());
    if (!QFileInfo::exists(path())) {
        QFile::copy(QStringLiteral(":/files.db"), path());
        // A file copied out of Qt's resources is read-only, and SQLite could not write to it
        // without this.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    }
    // Without SQLITE_OPEN_CREATE a missing file is an error instead of a new database with no
    // tables. SQLite hands out a handle even when opening fails, so the message is read from it
    // before it is closed.
    if (sqlite3_open_v2(path().toUtf8().constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        qWarning("files.db: %s", sqlite3_errmsg(m_db));
        sqlite3_close(m_db);
        m_db = nullptr;
        return;
    }
    // The engine writes now and then; wait for it rather than fail.
    sqlite3_busy_timeout(m_db, 5000);
}

EngineFilesDb::~EngineFilesDb()
{
    sqlite3_close(m_db);
}

QString EngineFilesDb::path()
{
    return dataFolder() + QLatin1String("/files.db");
}

bool EngineFilesDb::exec(const QString& sql)
{
    if (sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK)
        return true;
    qWarning("files.db: %s", sqlite3_errmsg(m_db));
    return false;
}

bool EngineFilesDb::clear()
{
    return exec(QStringLiteral("DELETE FROM links; DELETE FROM packages;"));
}

bool EngineFilesDb::addPackage(int id, const QString& name, const QString& folder)
{
    // The id serves as packageorder too, so package 7 gets place 7 and tests set the order by
    // their choice of ids.
    return run("INSERT INTO packages (id, name, folder, queue, packageorder) VALUES (?, ?, ?, 0, ?)",
               [&](sqlite3_stmt* statement) {
                   sqlite3_bind_int(statement, 1, id);
                   bindText(statement, 2, name);
                   bindText(statement, 3, folder);
                   sqlite3_bind_int(statement, 4, id);
               });
}

bool EngineFilesDb::addLink(const Link& link)
{
    return run("INSERT INTO links (id, url, name, size, status, plugin, error, linkorder, package) "
               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
               [&](sqlite3_stmt* statement) {
                   // The link's id is bound twice, as id and as linkorder. The size takes the
                   // 64-bit call, since an int would cut off sizes of 2 GiB and more.
                   sqlite3_bind_int(statement, 1, link.id);
                   bindText(statement, 2, link.url);
                   bindText(statement, 3, link.name);
                   sqlite3_bind_int64(statement, 4, link.size);
                   sqlite3_bind_int(statement, 5, link.status);
                   bindText(statement, 6, link.plugin);
                   bindText(statement, 7, link.error);
                   sqlite3_bind_int(statement, 8, link.id);
                   sqlite3_bind_int(statement, 9, link.package);
               });
}

bool EngineFilesDb::run(const char* sql, const std::function<void(sqlite3_stmt*)>& bind)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr);
    bind(statement);
    // An INSERT yields no rows, so a single step either completes it or fails, for example on a
    // broken constraint. The statement is finalized in both cases, as sqlite3_close refuses a
    // connection that still has one.
    const bool done = sqlite3_step(statement) == SQLITE_DONE;
    if (!done)
        qWarning("files.db: %s", sqlite3_errmsg(m_db));
    sqlite3_finalize(statement);
    return done;
}
