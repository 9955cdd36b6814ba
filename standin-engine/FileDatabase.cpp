/*
 * Keeps the engine's package list, links, counters and records of saved and partial files in one
 * SQLite connection. Methods fetch a cached statement with prepared(), wrap it in a Statement that
 * binds, steps and then resets it, and turn rows into plain records. Where a call names a list of
 * ids, choose() first loads them into temp.chosen, and the SQL that follows refers to that table,
 * so choosing must come directly before use. Changes that span several statements go through
 * transaction(), which commits all of them or none. open() has to succeed before the other queries
 * can give results.
 */
#include "FileDatabase.h"

#include <QFile>

#include <sqlite3.h>

namespace {

// How long the engine waits for the program to finish a read.
const int BusyTimeoutMs = 5000;

// One use of a statement that the database keeps prepared; parameters are bound
// in order, from 1. The statement is reset when the use ends, so that it holds
// no lock on the database between uses.
class Statement
{
public:
    // Borrows the statement; close() finalizes it. Two live uses of the same SQL would share one
    // sqlite3_stmt, and the end of one would reset the other, so a use must end before the same
    // SQL is used again.
    explicit Statement(sqlite3_stmt* prepared)
        : m_statement(prepared)
    {
    }
    ~Statement()
    {
        // A statement that did not prepare is null, and there is nothing to reset.
        if (!m_statement)
            return;
        sqlite3_reset(m_statement);
        // A reset keeps the bound values. Clearing them lets go of the copied text and keeps a
        // value of this use from leaking into the next.
        sqlite3_clear_bindings(m_statement);
    }
    // A copy would reset the shared statement a second time, perhaps in the middle of another use.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(qint64 value)
    {
        sqlite3_bind_int64(m_statement, ++m_bound, value);
        return *this;
    }
    Statement& bind(const QString& value) { return bind(value.toUtf8()); }
    // Text already in UTF-8.
    Statement& bind(const QByteArray& utf8)
    {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once. The QString overload passes a
        // temporary array that is gone before step() runs.
        sqlite3_bind_text(m_statement, ++m_bound, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        return *this;
    }
    bool step()
    {
        // A null statement counts as an error, so run() gives false and a loop over step() ends
        // before its first row.
        m_result = m_statement ? sqlite3_step(m_statement) : SQLITE_ERROR;
        return m_result == SQLITE_ROW;
    }
    // Runs a statement that returns no rows.
    bool run() { return !step() && m_result == SQLITE_DONE; }
    qint64 integer(int column) const { return sqlite3_column_int64(m_statement, column); }
    QString text(int column) const
    {
        // The text is fetched before its length, since this call may convert the value to UTF-8
        // and the byte count must be that of the converted text. An SQL NULL comes back as an
        // empty string.
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(m_statement, column));
        return QString::fromUtf8(bytes, sqlite3_column_bytes(m_statement, column));
    }

private:
    sqlite3_stmt* m_statement;
    // Index of the last bound parameter, raised before each bind: in setUserPassword() the digest
    // gets 1 and the user 2. The order of the bind() calls must therefore follow the question
    // marks in the SQL.
    int m_bound = 0;
    // Result of the last step, from which run() tells a normal end (SQLITE_DONE) from a failure;
    // step() gives false for both.
    int m_result = SQLITE_OK;
};

// Beside the tables the program reads, never in them.
const char* const PartialFilesTable = "CREATE TABLE IF NOT EXISTS partialfiles (link INTEGER PRIMARY KEY, "
                                      "folder TEXT NOT NULL, name TEXT NOT NULL, validator TEXT NOT NULL, "
                                      "size INTEGER NOT NULL)";

// With the link as primary key, INSERT OR REPLACE keeps one row per link, the latest.
const char* const SavedFilesTable = "CREATE TABLE IF NOT EXISTS savedfiles (link INTEGER PRIMARY KEY, "
                                    "folder TEXT NOT NULL, downloadfolder TEXT NOT NULL)";

// linkFrom() reads these columns by position, 0 for id to 8 for package, so a change of order here
// needs the same change there. The space at the end lets a WHERE clause be appended directly.
const char* const LinkColumns =
    "SELECT id, url, name, size, status, plugin, error, linkorder, package FROM links ";

// A list of ids as one parameter, "[3,7,12]", which json_each() turns into rows.
QByteArray idArray(const QList<int>& ids)
{
    QByteArray array;
    // Room for seven digits and a comma per id, plus the brackets; longer ids only make the array
    // grow.
    array.reserve(ids.size() * 8 + 2);
    array += '[';
    for (int id : ids) {
        // More than the opening bracket means that an id came before. An empty list gives "[]",
        // which json_each() turns into no rows.
        if (array.size() > 1)
            array += ',';
        array += QByteArray::number(id);
    }
    return array + ']';
}

LinkRecord linkFrom(const Statement& row)
{
    LinkRecord link;
    link.id = int(row.integer(0));
    link.url = row.text(1);
    link.name = row.text(2);
    link.size = row.integer(3);
    link.status = int(row.integer(4));
    link.plugin = row.text(5);
    link.error = row.text(6);
    link.order = int(row.integer(7));
    link.package = int(row.integer(8));
    return link;
}

// Expects the columns folder, name, validator, size in this order, as both callers select them.
PartialFile partialFileFrom(const Statement& row)
{
    return PartialFile{row.text(0), row.text(1), row.text(2), row.integer(3)};
}

} // namespace

FileDatabase::~FileDatabase()
{
    close();
}

// `error` must point to a string, as it is written without a check. Only the checks for the file
// and for the engine's tables can fail the call; a missing write-ahead log or side table is logged
// and the engine goes on.
bool FileDatabase::open(const QString& path, QString* error)
{
    close();
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, SQLITE_OPEN_READWRITE, nullptr)
        != SQLITE_OK) {
        *error = QStringLiteral("cannot open %1: %2").arg(path, lastError());
        // SQLite usually hands out a handle even when opening fails, and it must be closed. The
        // message is taken first because lastError() reads it from that handle.
        close();
        return false;
    }
    sqlite3_busy_timeout(m_db, BusyTimeoutMs);
    // The program reads without a busy time-out. With a write-ahead log its reads
    // never wait for a write and never see half of one, and a commit needs no sync
    // of its own (a power cut may lose the last commits, never the database).
    if (!isWriteAheadLogged() || !exec("PRAGMA synchronous = NORMAL"))
        qWarning("pyLoadCore: %s stays without a write-ahead log: %s", qPrintable(path),
                 qPrintable(lastError()));
    // The ids an API call names, as a table of this connection alone: statements
    // name any number of ids in time proportional to their number.
    if (!hasEngineTables() || !exec("CREATE TEMP TABLE chosen (id INTEGER PRIMARY KEY)")) {
        *error = QStringLiteral("%1 is not an engine database: %2").arg(path, lastError());
        close();
        return false;
    }
    if (!exec(PartialFilesTable))
        qWarning("pyLoadCore: stopped downloads will start over: %s", qPrintable(lastError()));
    if (!exec(SavedFilesTable))
        qWarning("pyLoadCore: finished files are looked for in the current download folder only: %s",
                 qPrintable(lastError()));
    return true;
}

bool FileDatabase::isWriteAheadLogged()
{
    Statement mode(prepared("PRAGMA journal_mode = WAL"));
    return mode.step() && mode.text(0) == QLatin1String("wal");
}

// The counts are not looked at. If one of the tables is missing the statement does not prepare,
// prepared() gives null and step() is false.
bool FileDatabase::hasEngineTables()
{
    // Each table on its own: a join of the three would count every combination of
    // their rows, 10^7 of them for a list of 10,000 links.
    return Statement(prepared("SELECT (SELECT COUNT(*) FROM packages), (SELECT COUNT(*) FROM links), "
                              "(SELECT COUNT(*) FROM users)"))
        .step();
}

void FileDatabase::close()
{
    // sqlite3_close() refuses to close a connection that still has unfinalized statements, so
    // these go first. Without an open database the list is empty and closing a null handle does
    // nothing.
    for (sqlite3_stmt* statement : std::as_const(m_statements))
        sqlite3_finalize(statement);
    m_statements.clear();
    sqlite3_close(m_db);
    m_db = nullptr;
}

QString FileDatabase::lastError() const
{
    return m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no database");
}

// Status 3 is the one that queuedLinks() picks up. The update cannot tell a leftover from a
// running transfer, so it belongs before the first download starts.
bool FileDatabase::requeueActiveLinks()
{
    return Statement(prepared("UPDATE links SET status = 3 WHERE status IN (5, 7, 12, 13)")).run();
}

std::optional<QString> FileDatabase::userPassword(const QString& user)
{
    Statement select(prepared("SELECT password FROM users WHERE name = ?"));
    if (!select.bind(user).step())
        return std::nullopt;
    return select.text(0);
}

bool FileDatabase::setUserPassword(const QString& user, const QString& digest)
{
    // An update that matches no row still runs without error; the count of changed rows is what
    // makes an unknown user a failure.
    return Statement(prepared("UPDATE users SET password = ? WHERE name = ?")).bind(digest).bind(user).run()
           && sqlite3_changes(m_db) == 1;
}

// The package goes last: with package orders 0, 1 and 4 it gets 5, and in an empty table -1 + 1 =
// 0. Its links are numbered from 0 and start in status 3 in a package with queue 1, so
// queuedLinks() finds them as soon as this commits.
int FileDatabase::addPackage(const QString& name, const QString& folder, const QList<NewLink>& links)
{
    int packageId = -1;
    const bool added = transaction([&] {
        Statement package(
            prepared("INSERT INTO packages (name, folder, queue, packageorder) "
                     "VALUES (?, ?, 1, (SELECT IFNULL(MAX(packageorder), -1) + 1 FROM packages))"));
        if (!package.bind(name).bind(folder).run())
            return false;
        // Read before the links go in, since each of their inserts changes the last row id.
        packageId = int(sqlite3_last_insert_rowid(m_db));
        for (int order = 0; order < links.size(); ++order) {
            const NewLink& link = links.at(order);
            Statement insert(
                prepared("INSERT INTO links (url, name, size, status, plugin, linkorder, package) "
                         "VALUES (?, ?, 0, 3, ?, ?, ?)"));
            if (!insert.bind(link.url).bind(link.name).bind(link.plugin).bind(order).bind(packageId).run())
                return false;
        }
        return true;
    });
    // The id may already be set when a later link fails and the package is rolled back, so the
    // outcome of the transaction decides.
    return added ? packageId : -1;
}

std::optional<LinkRecord> FileDatabase::link(int id)
{
    Statement select(prepared(QByteArray(LinkColumns) + "WHERE id = ?"));
    if (!select.bind(id).step())
        return std::nullopt;
    return linkFrom(select);
}

QList<LinkRecord> FileDatabase::links(const QList<int>& ids)
{
    return choose(ids) ? linkRows("WHERE id IN temp.chosen ORDER BY id") : QList<LinkRecord>();
}

QList<LinkRecord> FileDatabase::linksOfPackages(const QList<int>& packageIds)
{
    return choose(packageIds) ? linkRows("WHERE package IN temp.chosen ORDER BY id") : QList<LinkRecord>();
}

std::optional<PackageRecord> FileDatabase::package(int id)
{
    // An inner join: a package without a row in pstats is reported as not found.
    Statement select(prepared("SELECT packages.id, name, folder, site, password, queue, packageorder, "
                              "sizetotal, sizedone, linkstotal, linksdone "
                              "FROM packages JOIN pstats ON pstats.id = packages.id WHERE packages.id = ?"));
    if (!select.bind(id).step())
        return std::nullopt;
    PackageRecord package;
    package.id = int(select.integer(0));
    package.name = select.text(1);
    package.folder = select.text(2);
    package.site = select.text(3);
    package.password = select.text(4);
    package.queue = int(select.integer(5));
    package.order = int(select.integer(6));
    package.sizeTotal = select.integer(7);
    package.sizeDone = select.integer(8);
    package.linksTotal = int(select.integer(9));
    package.linksDone = int(select.integer(10));
    package.linkIds = intColumn("SELECT id FROM links WHERE package = ? ORDER BY linkorder, id", id);
    return package;
}

// Packages come by packageorder, then links by linkorder, with the ids settling ties so that the
// order is the same at each call.
QList<int> FileDatabase::queuedLinks(int limit)
{
    return intColumn("SELECT links.id FROM links JOIN packages ON packages.id = links.package "
                     "WHERE links.status = 3 AND packages.queue = 1 "
                     "ORDER BY packages.packageorder, packages.id, links.linkorder, links.id LIMIT ?",
                     limit);
}

QList<int> FileDatabase::queuedAmong(const QList<int>& linkIds)
{
    if (!choose(linkIds))
        return {};
    QList<int> queued;
    Statement select(prepared("SELECT id FROM links WHERE status = 3 AND id IN temp.chosen ORDER BY id"));
    while (select.step())
        queued << int(select.integer(0));
    return queued;
}

bool FileDatabase::setStatus(const QList<int>& linkIds, int status, const QString& error)
{
    // With no links to change, neither the chosen ids nor the database is touched.
    if (linkIds.isEmpty())
        return true;
    return choose(linkIds)
           && Statement(prepared("UPDATE links SET status = ?, error = ? WHERE id IN temp.chosen"))
                  .bind(status)
                  .bind(error)
                  .run();
}

bool FileDatabase::setDownloading(int linkId, const QString& name, qint64 size)
{
    return Statement(prepared("UPDATE links SET status = 12, name = ?, size = ?, error = '' WHERE id = ?"))
        .bind(name)
        .bind(size)
        .bind(linkId)
        .run();
}

bool FileDatabase::setFinished(int linkId, const QString& name, qint64 size, const SavedFile& saved)
{
    return transaction([&] {
        // Without the record the file is looked for where the link would be saved now.
        Statement(
            prepared("INSERT OR REPLACE INTO savedfiles (link, folder, downloadfolder) VALUES (?, ?, ?)"))
            .bind(linkId)
            .bind(saved.folder)
            .bind(saved.downloadFolder)
            .run();
        // The result of this update alone decides whether the transaction commits; a link can
        // finish even if its saved place could not be recorded.
        return Statement(prepared("UPDATE links SET status = 0, name = ?, size = ?, error = '' WHERE id = ?"))
            .bind(name)
            .bind(size)
            .bind(linkId)
            .run();
    });
}

QHash<int, SavedFile> FileDatabase::savedFiles(const QList<int>& linkIds)
{
    QHash<int, SavedFile> saved;
    if (!choose(linkIds))
        return saved;
    Statement select(
        prepared("SELECT link, folder, downloadfolder FROM savedfiles WHERE link IN temp.chosen"));
    while (select.step())
        saved.insert(int(select.integer(0)), SavedFile{select.text(1), select.text(2)});
    return saved;
}

bool FileDatabase::setPackageFolder(int packageId, const QString& folder)
{
    return Statement(prepared("UPDATE packages SET folder = ? WHERE id = ?"))
        .bind(folder)
        .bind(packageId)
        .run();
}

// Deletes the links and then each package that has no links left, in one transaction, so that a
// reader never sees the emptied package. Rows of partialfiles stay; forgetPartialFiles() removes
// those.
bool FileDatabase::deleteLinks(const QList<int>& linkIds)
{
    if (linkIds.isEmpty())
        return true;
    return transaction([&] {
        if (!choose(linkIds) || !exec("DELETE FROM links WHERE id IN temp.chosen"))
            return false;
        exec("DELETE FROM savedfiles WHERE link IN temp.chosen"); // none without the table
        return dropEmptyPackages();
    });
}

bool FileDatabase::deletePackages(const QList<int>& packageIds)
{
    if (packageIds.isEmpty())
        return true;
    return transaction([&] {
        if (!choose(packageIds))
            return false;
        // None without the table.
        exec("DELETE FROM savedfiles WHERE link IN (SELECT id FROM links WHERE package IN temp.chosen)");
        // Links go after their savedfiles rows, because the delete above finds those rows through
        // the links table.
        return exec("DELETE FROM links WHERE package IN temp.chosen")
               && exec("DELETE FROM packages WHERE id IN temp.chosen");
    });
}

// Returns the stored number plus one, and 1 when nothing is stored or the text is no number: "7"
// gives 8. Reading and writing share one transaction, so no other writer can take the same value
// in between.
int FileDatabase::nextCounterValue(const QString& identifier, const QString& key)
{
    int value = -1;
    transaction([&] {
        int next = 1;
        {
            // The inner block ends the read, and so resets its statement, before the row is
            // deleted.
            Statement select(prepared("SELECT value FROM storage WHERE identifier = ? AND key = ?"));
            if (select.bind(identifier).bind(key).step())
                next = select.text(0).toInt() + 1;
        }
        // Delete and insert replace the value whether or not a row exists, without relying on a
        // unique key in the table.
        Statement remove(prepared("DELETE FROM storage WHERE identifier = ? AND key = ?"));
        Statement insert(prepared("INSERT INTO storage (identifier, key, value) VALUES (?, ?, ?)"));
        if (!remove.bind(identifier).bind(key).run()
            || !insert.bind(identifier).bind(key).bind(QString::number(next)).run())
            return false;
        value = next;
        return true;
    });
    return value;
}

std::optional<PartialFile> FileDatabase::partialFile(int linkId)
{
    Statement select(prepared("SELECT folder, name, validator, size FROM partialfiles WHERE link = ?"));
    if (!select.bind(linkId).step())
        return std::nullopt;
    return partialFileFrom(select);
}

bool FileDatabase::setPartialFile(int linkId, const PartialFile& file)
{
    return Statement(prepared("INSERT OR REPLACE INTO partialfiles (link, folder, name, validator, size) "
                              "VALUES (?, ?, ?, ?, ?)"))
        .bind(linkId)
        .bind(file.folder)
        .bind(file.name)
        .bind(file.validator)
        .bind(file.size)
        .run();
}

// Reads the rows before deleting them, since the caller gets their folders and names back.
QList<PartialFile> FileDatabase::forgetPartialFiles(const QList<int>& linkIds)
{
    QList<PartialFile> forgotten;
    if (linkIds.isEmpty() || !choose(linkIds))
        return forgotten;
    {
        Statement select(
            prepared("SELECT folder, name, validator, size FROM partialfiles WHERE link IN temp.chosen"));
        while (select.step())
            forgotten << partialFileFrom(select);
    }
    exec("DELETE FROM partialfiles WHERE link IN temp.chosen");
    return forgotten;
}

QStringList FileDatabase::partialFileNames(const QString& folder, int exceptLinkId)
{
    QStringList names;
    // The folder is compared as exact text, so it must be spelled as it was given to
    // setPartialFile().
    Statement select(prepared("SELECT name FROM partialfiles WHERE folder = ? AND link != ?"));
    select.bind(folder).bind(exceptLinkId);
    while (select.step())
        names << select.text(0);
    return names;
}

// The SQL text is the key, so it must hold question marks rather than values; otherwise each new
// value would add another statement that stays until close(). A failure is not remembered, and the
// next call tries again.
sqlite3_stmt* FileDatabase::prepared(const QByteArray& sql)
{
    const auto found = m_statements.constFind(sql);
    if (found != m_statements.constEnd())
        return found.value();
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v3(m_db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &statement,
                           nullptr)
        != SQLITE_OK)
        return nullptr;
    m_statements.insert(sql, statement);
    return statement;
}

// For fixed SQL without parameters; it is compiled anew at each call and any rows are dropped.
bool FileDatabase::exec(const char* sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

// Runs `work` between BEGIN and COMMIT, and rolls back when it returns false or the commit fails.
// It does not nest, since SQLite refuses a second BEGIN: `work` must not call a method that opens
// its own transaction.
bool FileDatabase::transaction(const std::function<bool()>& work)
{
    // IMMEDIATE takes the write lock at the start, so waiting for another writer happens here and
    // not halfway through the work.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    if (work() && exec("COMMIT"))
        return true;
    exec("ROLLBACK");
    m_chosen.reset(); // the rollback may have undone a choice
    return false;
}

// Opens no transaction of its own, so that deleteLinks() can call it inside one.
bool FileDatabase::dropEmptyPackages()
{
    return Statement(prepared("DELETE FROM packages WHERE NOT EXISTS "
                              "(SELECT 1 FROM links WHERE links.package = packages.id)"))
        .run();
}

bool FileDatabase::choose(const QList<int>& ids)
{
    // A method that reads and then changes the same links chooses them once.
    if (m_chosen && *m_chosen == ids)
        return true;
    // Forgotten before the table changes, so that a failure halfway cannot pass for a finished
    // choice. Duplicates are ignored on insert: [3,3,7] leaves two rows.
    m_chosen.reset();
    if (!exec("DELETE FROM temp.chosen")
        || !Statement(prepared("INSERT OR IGNORE INTO temp.chosen SELECT value FROM json_each(?)"))
                .bind(idArray(ids))
                .run())
        return false;
    m_chosen = ids;
    return true;
}

// The clause becomes part of the SQL, so it must be fixed text. Callers that name temp.chosen must
// have called choose() first.
QList<LinkRecord> FileDatabase::linkRows(const char* where)
{
    QList<LinkRecord> rows;
    Statement select(prepared(QByteArray(LinkColumns) + where));
    while (select.step())
        rows << linkFrom(select);
    return rows;
}

// The SQL must have one parameter and the wanted number in its first column; package() passes an
// id, queuedLinks() its limit.
QList<int> FileDatabase::intColumn(const char* sql, int parameter)
{
    QList<int> values;
    Statement select(prepared(sql));
    select.bind(parameter);
    while (select.step())
        values << int(select.integer(0));
    return values;
}
