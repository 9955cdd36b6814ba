#pragma once

#include <QString>

struct sqlite3;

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

private:
    sqlite3* db = nullptr;
};
