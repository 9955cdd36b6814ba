#pragma once

#include <QString>
#include <QStringList>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// A connection of the test's own to config.db in the data folder, beside the
// one of the program: for looking at what the program stored, storing values
// behind its back, and holding a lock that makes its writes fail.
class ConfigDb
{
public:
    ConfigDb();
    ~ConfigDb();
    ConfigDb(const ConfigDb&) = delete;
    ConfigDb& operator=(const ConfigDb&) = delete;

    bool exec(const char* sql);
    // The stored text of a key; "<none>" without a row.
    QString value(const QString& key);
    void store(const QString& key, const QString& value);
    // The write transactions committed to config.db so far, as the file's header
    // counts them: with a rollback journal, as the program keeps it, each commit
    // that changed the file adds one.
    static quint32 commits();

private:
    // Runs `sql` with its ?N parameters bound to `parameters`, handing each row to
    // `onRow`.
    void run(const char* sql, const QStringList& parameters, const std::function<void(sqlite3_stmt*)>& onRow);

    sqlite3* db = nullptr;
};
