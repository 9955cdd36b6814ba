#pragma once

#include <QMap>
#include <QString>

#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

// The program's own settings: config.db in the data folder, one table of text keys
// and text values, with a typed write and read for each setting. A read that fails
// gives the same value as a missing row, so callers always see the default.
class SqliteLocalStorage
{
public:
    SqliteLocalStorage();
    virtual ~SqliteLocalStorage();
    SqliteLocalStorage(const SqliteLocalStorage&) = delete;
    SqliteLocalStorage& operator=(const SqliteLocalStorage&) = delete;

    // Opens config.db in `dir`, creating it (readable by the user alone) and its
    // table when missing. A file that is no database, or a damaged one, is moved
    // aside under a dated name and a new one is made in its place.
    bool open(const QString& dir);
    // Whether changes are kept: the store is open, and not read-only.
    bool canKeepSettings() const;
    // Called whenever a write fails in the database.
    void onWriteFailure(std::function<void()> handler);

    QString getConfigString(const QString& key) const;
    // -1 when the row is missing, holds no 32-bit decimal number, or cannot be read.
    int getConfigInt(const QString& key) const;
    bool setConfigString(const QString& key, const QString& value);

    // Runs one SQL text that yields no rows.
    static bool execQuery(sqlite3* connection, const QString& sql);
    // Finalizes a prepared statement; a failed step of the statement fails here too.
    static bool checkFinalize(sqlite3_stmt* statement, sqlite3* connection);

    bool storeDestinationDirectory(const QString& path);
    QString getDestinationDirectory() const;
    bool storeBandwidthLimit(int limit);
    int getBandwidthLimit() const;
    bool storeClipboardMonitorStatus(bool status);
    bool getClipboardMonitorStatus() const;
    bool storeCaptchaTaskHandlingStatus(bool status);
    bool getCaptchaTaskHandlingStatus() const;
    bool storeAutoUpdateStatus(bool status);
    bool getAutoUpdateStatus() const;
    bool storeMaxSimDownloads(int max);
    int getMaxSimDownloads() const;
    bool storeMaxThreadsPerFile(int max);
    int getMaxThreadsPerFile() const;
    bool storeBrowserIntegration(bool status);
    bool getBrowserIntegration() const;
    // The password is kept sealed with the user's data protection; a value stored
    // in plain text by an earlier version still reads back as it is.
    bool storePassword(const QString& password);
    QString getPassword() const;
    bool storeWebinterfaceGlobal(bool status);
    bool getWebinterfaceGlobal() const;
    // Whether the stored password is one the user typed, not one the program made;
    // a password stored without a mark is an earlier version's, the user's.
    bool storePasswordChosenByUser(bool chosen);
    bool getPasswordChosenByUser() const;

    // Where the finished file of an engine link ended up, kept in a table of its
    // own beside the settings. The link's name is kept with it: a new engine
    // database numbers its links from 1 again, and a link of another name is
    // another download.
    struct FinishedFile
    {
        QString name;
        QString path;
    };
    // Changes to the kept files by link id: the file now kept, or none when the
    // link's record goes.
    using FinishedFileChanges = QMap<int, std::optional<FinishedFile>>;
    // Writes the changes as one transaction, all or none: thousands of links that
    // finish, or are deleted, at once would otherwise wait for a write to the disk
    // each.
    bool changeFinishedFiles(const FinishedFileChanges& changes);
    // Every kept file by link id; empty when none is kept or the read fails.
    QMap<int, FinishedFile> getFinishedFiles() const;

protected:
    // Prepares `sql` from its UTF-16 text; SQLite's result code.
    static int prepare(sqlite3* connection, const QString& sql, sqlite3_stmt** statement);
    // A text column of the current row; SQL NULL gives a null text.
    static QString columnText(sqlite3_stmt* statement, int column);

private:
    struct ReadMessages;
    enum class Read { Found, Missing, Failed };
    static const ReadMessages& intReadMessages();
    // The stored text of `key`, when there is a row.
    Read readValue(const QString& key, const ReadMessages& messages, QString& value) const;
    // A flag that is on unless stored off. A read that fails gives off: the
    // program never turns something on because it could not read its settings.
    bool readOnByDefault(const QString& key) const;
    bool setConfigInt(const QString& key, int value);
    // The statements of changeFinishedFiles, inside its transaction.
    bool writeFinishedFiles(const FinishedFileChanges& changes);
    // False, and the failure handler told, when `written` is false.
    bool written(bool written) const;
    // Whether the open file is no database, or a damaged one.
    bool isDamaged() const;
    // Moves the file at `path` (and its journal) aside under a dated name.
    static bool moveAside(const QString& path);

    sqlite3* db;
    std::function<void()> writeFailure;
};
