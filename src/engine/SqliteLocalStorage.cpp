/*
 * Keeps the settings as rows of key and text in an SQLite file, and the places of finished files
 * in a second table. The typed getters go through readValue, which tells a found, a missing and an
 * unreadable row apart, and then settle on a default. The typed stores go through setConfigString
 * or setConfigInt, which pass a database failure to the handler by way of written. Finished files
 * take a path of their own: one transaction around statements that are prepared once and reused.
 * open comes first, since the reads and writes share the one connection it sets; statements live
 * no longer than the call that prepares them.
 */
#include "SqliteLocalStorage.h"

#include "app/LogStream.h"
#include "platform/platform.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <sqlite3.h>

namespace {

// These names identify the stored rows: under a changed name, a setting saved earlier reads as
// missing. They are also written into SQL text between single quotes without escaping, so none may
// contain a quote.
const QString destinationDirectoryKey = QStringLiteral("destination_directory");
const QString bandwidthLimitKey = QStringLiteral("bandwidth_limit");
const QString clipboardMonitorStatusKey = QStringLiteral("clipboard_monitor_status");
const QString captchaTaskHandlingStatusKey = QStringLiteral("captcha_task_handling_status");
const QString autoUpdateStatusKey = QStringLiteral("auto_update_status");
const QString maxSimDownloadsKey = QStringLiteral("max_sim_downloads");
const QString maxThreadsPerFileKey = QStringLiteral("max_threads_per_file");
const QString browserIntegrationKey = QStringLiteral("browser_integration");
const QString webinterfacePasswordKey = QStringLiteral("webinterface_password");
const QString webinterfaceGlobalKey = QStringLiteral("webinterface_global");
const QString passwordChosenByUserKey = QStringLiteral("webinterface_password_chosen");

// Counts every pass of the loop in open, also one spent on moving a damaged file aside.
constexpr int openAttempts = 5;

// Binds `text` to a parameter of the statement; SQLite keeps a copy of its own.
int bindText(sqlite3_stmt* statement, int parameter, const QString& text)
{
    // SQLite wants the length in bytes, not characters: a text of 5 UTF-16 units is passed as 10.
    return sqlite3_bind_text16(statement, parameter, text.utf16(), int(text.size() * sizeof(char16_t)),
                               SQLITE_TRANSIENT);
}

// Getters use this on getConfigInt, whose -1 stands for no usable value. With a fallback of 3, a
// stored -1 gives 3, while a stored 0 stays 0.
int orDefaultWhenNegative(int stored, int fallback)
{
    return stored < 0 ? fallback : stored;
}

} // namespace

// The log texts of the two generic reads, which differ only in their wording.
struct SqliteLocalStorage::ReadMessages
{
    const char* statementError;
    const char* bindError;
    bool withCode; // the result code is written before SQLite's message
};

SqliteLocalStorage::SqliteLocalStorage()
    : db(nullptr)
{
}

SqliteLocalStorage::~SqliteLocalStorage()
{
    // Closing a null connection does nothing, so a store that was never opened is fine here.
    // SQLite refuses to close a connection that still has statements, which is why each method
    // finalizes its own on every way out.
    sqlite3_close(db);
}

bool SqliteLocalStorage::open(const QString& dir)
{
    QString path = dir;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    path += QLatin1String("/config.db");
    // sqlite3_open_v2 takes the file name as UTF-8 on every platform.
    const QByteArray fileName = path.toUtf8();
    for (int attempt = 0; attempt < openAttempts; ++attempt) {
        // A failed open still hands out a connection. The last one is kept until the
        // store goes away, so that the failures of later reads and writes name the cause.
        sqlite3_close(db);
        db = nullptr;
        // Made before SQLite makes it: its journal takes the database's mode, and
        // every download folder and setting is the user's alone.
        QFile(path).open(QIODevice::WriteOnly | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner);
        // The file made just before is empty, which SQLite takes for a new database. An existing
        // file is left as it was, because NewOnly refuses to open it.
        int result = sqlite3_open_v2(fileName.constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                     nullptr);
        // SQLite reads the file's content only when a query needs it, so an open that succeeds
        // does not yet show that the file is a database.
        if (result == SQLITE_OK && isDamaged()) {
            // Closed before the move, so that no connection goes on using the file under its new
            // name. The next pass then finds the path free and creates a fresh database there.
            sqlite3_close(db);
            db = nullptr;
            if (!moveAside(path))
                return false;
            continue;
        }
        // A table that cannot be created ends open with false and no further attempt, but the
        // connection stays. canKeepSettings therefore asks for the table itself and does not rely
        // on the connection alone.
        if (result == SQLITE_OK)
            return execQuery(db, QStringLiteral("CREATE TABLE IF NOT EXISTS settings "
                                                "(key VARCHAR(50) PRIMARY KEY, value TEXT)"))
                   && execQuery(db, QStringLiteral("CREATE TABLE IF NOT EXISTS finished_files "
                                                   "(link INTEGER PRIMARY KEY, name TEXT, path TEXT)"));
        LogStream(QtCriticalMsg) << "sqlLite db open error: " << result << path << " retry: " << attempt;
        QThread::usleep(100);
    }
    return false;
}

// Only what SQLite itself calls no database or a damaged one: a file it cannot
// read now, or one another connection holds, is the user's and stays.
bool SqliteLocalStorage::isDamaged() const
{
    sqlite3_stmt* statement = nullptr;
    // A file that is no database usually fails here already, as preparing reads the schema; the
    // step runs only when preparing succeeded, and result then holds the step's code.
    int result = sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &statement, nullptr);
    if (result == SQLITE_OK)
        result = sqlite3_step(statement);
    // A healthy database answers with a single row "ok"; another text in the first row describes
    // damage. Without a row the error code decides, and the mask cuts an extended code to its
    // primary one: 779 & 0xff is 11, SQLITE_CORRUPT. A busy database gives 5 and so does not count
    // as damaged.
    const bool damaged = result == SQLITE_ROW
                             ? columnText(statement, 0) != QLatin1String("ok")
                             : (result & 0xff) == SQLITE_NOTADB || (result & 0xff) == SQLITE_CORRUPT;
    sqlite3_finalize(statement);
    return damaged;
}

bool SqliteLocalStorage::moveAside(const QString& path)
{
    // The suffix is added after the dated part, so the moved journal still bears the moved
    // database's name plus "-journal", the pairing SQLite looks for.
    const QString aside = path + QLatin1String(".broken-")
                          + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
    // A journal left beside the file belongs to it: a new database must not take it up.
    for (const QString& suffix : {QStringLiteral("-journal"), QString()}) {
        if (QFileInfo::exists(path + suffix)
            && platform::renameWithoutReplacing(path + suffix, aside + suffix) != 0) {
            LogStream(QtCriticalMsg) << "config.db is no settings database and could not be moved to"
                                     << aside;
            return false;
        }
    }
    LogStream(QtWarningMsg) << "config.db is no settings database; it was moved to" << aside;
    return true;
}

bool SqliteLocalStorage::canKeepSettings() const
{
    sqlite3_stmt* statement = nullptr;
    // Preparing fails when the table does not exist, so no row has to be read. The check for null
    // comes first and, through hasTable, also keeps sqlite3_db_readonly from being called without
    // a connection.
    const bool hasTable =
        db && sqlite3_prepare_v2(db, "SELECT 1 FROM settings", -1, &statement, nullptr) == SQLITE_OK;
    sqlite3_finalize(statement);
    // Asking for read and write access is not enough to know: SQLite opens a write-protected file
    // read-only and still reports success.
    return hasTable && sqlite3_db_readonly(db, "main") == 0;
}

void SqliteLocalStorage::onWriteFailure(std::function<void()> handler)
{
    // There is one handler; a later call replaces it, and an empty function turns the notice off.
    writeFailure = std::move(handler);
}

// Passes its argument through, so that a write can end in one return statement. The handler runs
// inside the failing call, before the caller sees false.
bool SqliteLocalStorage::written(bool written) const
{
    if (!written && writeFailure)
        writeFailure();
    return written;
}

int SqliteLocalStorage::prepare(sqlite3* connection, const QString& sql, sqlite3_stmt** statement)
{
    *statement = nullptr;
    return sqlite3_prepare16_v2(connection, sql.utf16(), int(sql.size() * sizeof(char16_t)), statement,
                                nullptr);
}

QString SqliteLocalStorage::columnText(sqlite3_stmt* statement, int column)
{
    // The text is fetched before its length: this call converts the value to UTF-16, and the byte
    // count below then refers to that form. Half the bytes is the number of characters QString
    // expects.
    const void* text = sqlite3_column_text16(statement, column);
    if (!text)
        return QString();
    return QString(static_cast<const QChar*>(text), sqlite3_column_bytes16(statement, column) / 2);
}

SqliteLocalStorage::Read SqliteLocalStorage::readValue(const QString& key, const ReadMessages& messages,
                                                       QString& value) const
{
    sqlite3_stmt* statement = nullptr;
    int result = prepare(db, QStringLiteral("SELECT value FROM settings WHERE key = ?"), &statement);
    // Captures result by reference, so it logs the code of whichever call failed last. It must run
    // before the statement is finalized, as a later SQLite call may replace the message.
    const auto logFailure = [&](const char* text) {
        LogStream log(QtCriticalMsg);
        log << text;
        if (messages.withCode)
            log << result;
        log << sqlite3_errmsg(db);
    };
    if (result != SQLITE_OK) {
        logFailure(messages.statementError);
        return Read::Failed;
    }
    result = bindText(statement, 1, key);
    if (result != SQLITE_OK) {
        logFailure(messages.bindError);
        sqlite3_finalize(statement);
        return Read::Failed;
    }
    const int step = sqlite3_step(statement);
    if (step == SQLITE_ROW)
        value = columnText(statement, 0);
    // Finalizing stands first in the condition so that it runs in every case; behind the step test
    // it would be skipped after a failed step, and the statement would leak.
    if (!checkFinalize(statement, db) || (step != SQLITE_ROW && step != SQLITE_DONE))
        return Read::Failed;
    return step == SQLITE_ROW ? Read::Found : Read::Missing;
}

QString SqliteLocalStorage::getConfigString(const QString& key) const
{
    static const ReadMessages messages{"SQLite statement error: getConfigString,",
                                       "SQLite bind text error: getConfigString,", true};
    QString value;
    // A missing row and a failed read both give a null text, which getPassword and
    // getPasswordChosenByUser test for.
    return readValue(key, messages, value) == Read::Found ? value : QString();
}

const SqliteLocalStorage::ReadMessages& SqliteLocalStorage::intReadMessages()
{
    static const ReadMessages messages{"SQLite statement error: getConfigInt, ",
                                       "SQLite bind text error: getConfigInt, ", false};
    return messages;
}

int SqliteLocalStorage::getConfigInt(const QString& key) const
{
    QString value;
    if (readValue(key, intReadMessages(), value) != Read::Found)
        return -1;
    bool isNumber = false;
    // Base 10 is fixed, so "0x10" is no number, and neither is "2147483648", which exceeds an int;
    // both give -1. A stored "-1" cannot be told from a missing row.
    const int number = value.toInt(&isNumber, 10);
    return isNumber ? number : -1;
}

// The key is the table's primary key, so REPLACE overwrites the row there is and each setting
// keeps a single row.
bool SqliteLocalStorage::setConfigString(const QString& key, const QString& value)
{
    // Keys are the fixed names of this class; the value is bound, never written into the text.
    const QString sql = QStringLiteral("REPLACE INTO settings (key, value) VALUES ('%1', ?)").arg(key);
    sqlite3_stmt* statement = nullptr;
    if (prepare(db, sql, &statement) != SQLITE_OK) {
        LogStream(QtCriticalMsg) << "SQLite statement error: " << sqlite3_errmsg(db);
        return written(false);
    }
    if (bindText(statement, 1, value) != SQLITE_OK) {
        LogStream(QtCriticalMsg) << "SQLite bind text error: " << sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        return written(false);
    }
    // Only logged here; the result comes from finalizing, which returns the step's error once more
    // and frees the statement.
    if (sqlite3_step(statement) != SQLITE_DONE)
        LogStream(QtCriticalMsg) << "SQLite step error: " << sqlite3_errmsg(db);
    return written(checkFinalize(statement, db));
}

bool SqliteLocalStorage::setConfigInt(const QString& key, int value)
{
    // Needs no binding, as a number in decimal digits cannot break the quotes. Storing 3 for
    // max_sim_downloads writes the text '3', which getConfigInt turns back into a number.
    return written(execQuery(db, QLatin1String("REPLACE INTO settings (key, value) VALUES ('") + key
                                     + QLatin1String("', '") + QString::number(value) + QLatin1String("')")));
}

bool SqliteLocalStorage::readOnByDefault(const QString& key) const
{
    QString value;
    const Read read = readValue(key, intReadMessages(), value);
    // This is why readValue is asked directly: getConfigInt would give -1 for a missing row and a
    // failed read alike, and here the first means on and the second off.
    if (read != Read::Found)
        return read == Read::Missing;
    // As a number read: text that is no number counts as -1, and -1 as a missing row.
    bool isNumber = false;
    const int number = value.toInt(&isNumber, 10);
    // So "1", "-1" and "abc" are on, while "0" and "2" are off.
    return !isNumber || number == 1 || number == -1;
}

bool SqliteLocalStorage::execQuery(sqlite3* connection, const QString& sql)
{
    // The temporary UTF-8 text lives until the end of this statement, long enough for the call.
    const int result = sqlite3_exec(connection, sql.toUtf8().constData(), nullptr, nullptr, nullptr);
    if (result == SQLITE_OK)
        return true;
    LogStream(QtCriticalMsg) << "SQLite exec query error: " << result
                             << ", msg: " << sqlite3_errmsg(connection);
    return false;
}

bool SqliteLocalStorage::checkFinalize(sqlite3_stmt* statement, sqlite3* connection)
{
    // Finalizing a null statement succeeds, so writeFinishedFiles may pass one that was never
    // prepared.
    const int result = sqlite3_finalize(statement);
    if (result == SQLITE_OK)
        return true;
    LogStream(QtCriticalMsg) << "SQLite finalize error: " << result
                             << ", errmsg: " << sqlite3_errmsg(connection);
    return false;
}

bool SqliteLocalStorage::storeDestinationDirectory(const QString& path)
{
    // Refused before the database is touched: the stored folder stays, and the failure handler is
    // not called.
    if (path.isEmpty()) {
        qCritical("dest dir path is empty");
        return false;
    }
    if (setConfigString(destinationDirectoryKey, path))
        return true;
    qCritical("storeDestinationDirectory failed");
    return false;
}

QString SqliteLocalStorage::getDestinationDirectory() const
{
    return getConfigString(destinationDirectoryKey);
}

bool SqliteLocalStorage::storeBandwidthLimit(int limit)
{
    return setConfigInt(bandwidthLimitKey, limit);
}

int SqliteLocalStorage::getBandwidthLimit() const
{
    return orDefaultWhenNegative(getConfigInt(bandwidthLimitKey), 0);
}

bool SqliteLocalStorage::storeClipboardMonitorStatus(bool status)
{
    return setConfigInt(clipboardMonitorStatusKey, status ? 1 : 0);
}

bool SqliteLocalStorage::getClipboardMonitorStatus() const
{
    // Off unless 1 is stored: a missing row and a failed read both give -1 and so count as off,
    // unlike the flags read through readOnByDefault.
    return getConfigInt(clipboardMonitorStatusKey) == 1;
}

bool SqliteLocalStorage::storeCaptchaTaskHandlingStatus(bool status)
{
    return setConfigInt(captchaTaskHandlingStatusKey, status ? 1 : 0);
}

bool SqliteLocalStorage::getCaptchaTaskHandlingStatus() const
{
    return readOnByDefault(captchaTaskHandlingStatusKey);
}

bool SqliteLocalStorage::storeAutoUpdateStatus(bool status)
{
    return setConfigInt(autoUpdateStatusKey, status ? 1 : 0);
}

bool SqliteLocalStorage::getAutoUpdateStatus() const
{
    return readOnByDefault(autoUpdateStatusKey);
}

bool SqliteLocalStorage::storeMaxSimDownloads(int max)
{
    return setConfigInt(maxSimDownloadsKey, max);
}

int SqliteLocalStorage::getMaxSimDownloads() const
{
    return orDefaultWhenNegative(getConfigInt(maxSimDownloadsKey), 3);
}

bool SqliteLocalStorage::storeMaxThreadsPerFile(int max)
{
    return setConfigInt(maxThreadsPerFileKey, max);
}

int SqliteLocalStorage::getMaxThreadsPerFile() const
{
    return orDefaultWhenNegative(getConfigInt(maxThreadsPerFileKey), 3);
}

bool SqliteLocalStorage::storeBrowserIntegration(bool status)
{
    return setConfigInt(browserIntegrationKey, status ? 1 : 0);
}

bool SqliteLocalStorage::getBrowserIntegration() const
{
    return getConfigInt(browserIntegrationKey) == 1;
}

bool SqliteLocalStorage::storePassword(const QString& password)
{
    if (password.isEmpty()) {
        qCritical("new password is empty");
        return false;
    }
    // Without the user's key the password is not stored at all, never in the clear.
    const std::optional<QString> sealed = platform::protectText(password);
    // When sealing gives nothing, the write is skipped and the password stored before stays in
    // place.
    if (sealed && setConfigString(webinterfacePasswordKey, *sealed))
        return true;
    qCritical("storePassword failed");
    return false;
}

QString SqliteLocalStorage::getPassword() const
{
    const QString stored = getConfigString(webinterfacePasswordKey);
    // Null means that there is no stored text to unseal.
    if (stored.isNull())
        return stored;
    return platform::unprotectText(stored).value_or(stored);
}

bool SqliteLocalStorage::storeWebinterfaceGlobal(bool status)
{
    return setConfigInt(webinterfaceGlobalKey, status ? 1 : 0);
}

bool SqliteLocalStorage::getWebinterfaceGlobal() const
{
    return getConfigInt(webinterfaceGlobalKey) == 1;
}

bool SqliteLocalStorage::storePasswordChosenByUser(bool chosen)
{
    return setConfigInt(passwordChosenByUserKey, chosen ? 1 : 0);
}

// An earlier version kept no mark, and stored no password but one the user
// typed.
bool SqliteLocalStorage::getPasswordChosenByUser() const
{
    const int chosen = getConfigInt(passwordChosenByUserKey);
    // A stored 0 settles the matter without a look at the password. Only -1, no usable mark, lets
    // the presence of a stored password decide.
    return chosen == 1 || (chosen == -1 && !getConfigString(webinterfacePasswordKey).isNull());
}

// Begun and ended within this call, so that no other write of the program can
// join the transaction: one that cannot end takes nothing but these records with
// it, and they are settled again at the next start.
bool SqliteLocalStorage::changeFinishedFiles(const FinishedFileChanges& changes)
{
    if (changes.isEmpty())
        return true;
    if (!execQuery(db, QStringLiteral("BEGIN")))
        return false;
    // The commit is tried only when every record was written; otherwise control falls through to
    // the rollback. sqlite3_get_autocommit gives 0 while the transaction is open. SQLite ends it
    // by itself after some errors, and a ROLLBACK would then fail.
    if (writeFinishedFiles(changes) && execQuery(db, QStringLiteral("COMMIT")))
        return true;
    // A commit that fails (another process reads the file just then) leaves the
    // transaction open, where every later write of the run would wait uncommitted.
    if (!sqlite3_get_autocommit(db))
        execQuery(db, QStringLiteral("ROLLBACK"));
    return false;
}

bool SqliteLocalStorage::writeFinishedFiles(const FinishedFileChanges& changes)
{
    sqlite3_stmt* store = nullptr;
    sqlite3_stmt* remove = nullptr;
    // When the first statement cannot be prepared, the second is not tried and stays null; the
    // loop is then skipped, and both still reach the finalizing below.
    bool written =
        prepare(db, QStringLiteral("REPLACE INTO finished_files (link, name, path) VALUES (?, ?, ?)"), &store)
            == SQLITE_OK
        && prepare(db, QStringLiteral("DELETE FROM finished_files WHERE link = ?"), &remove) == SQLITE_OK;
    if (!written)
        LogStream(QtCriticalMsg) << "SQLite statement error: changeFinishedFiles," << sqlite3_errmsg(db);
    for (auto change = changes.cbegin(); written && change != changes.cend(); ++change) {
        // Dereferencing the iterator gives the optional. With a file for link 7 and none for link
        // 9, row 7 is replaced and row 9 deleted; deleting a row that is not there also succeeds.
        sqlite3_stmt* statement = *change ? store : remove;
        sqlite3_bind_int(statement, 1, change.key());
        if (*change) {
            bindText(statement, 2, (*change)->name);
            bindText(statement, 3, (*change)->path);
        }
        written = sqlite3_step(statement) == SQLITE_DONE;
        if (!written)
            LogStream(QtCriticalMsg) << "SQLite step error: changeFinishedFiles," << sqlite3_errmsg(db);
        // A statement must be reset before it takes new values for the next link. The old values
        // stay bound, but each use sets all its parameters again.
        sqlite3_reset(statement);
    }
    // Kept in a variable of its own so that a failure here cannot keep the second statement from
    // being finalized. The reset in the loop has already cleared a failed step's error, so written
    // has to carry it into the result.
    const bool finalized = checkFinalize(store, db);
    return checkFinalize(remove, db) && finalized && written;
}

QMap<int, SqliteLocalStorage::FinishedFile> SqliteLocalStorage::getFinishedFiles() const
{
    sqlite3_stmt* statement = nullptr;
    if (prepare(db, QStringLiteral("SELECT link, name, path FROM finished_files"), &statement) != SQLITE_OK) {
        LogStream(QtCriticalMsg) << "SQLite statement error: getFinishedFiles," << sqlite3_errmsg(db);
        return {};
    }
    QMap<int, FinishedFile> files;
    while (sqlite3_step(statement) == SQLITE_ROW)
        files.insert(sqlite3_column_int(statement, 0),
                     FinishedFile{columnText(statement, 1), columnText(statement, 2)});
    // The loop ends in the same way after the last row and after an error; finalizing tells the
    // two apart, and a list cut short by an error is dropped whole.
    if (!checkFinalize(statement, db))
        return {};
    return files;
}
