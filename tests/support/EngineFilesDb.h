#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

struct sqlite3;
struct sqlite3_stmt;

// The engine database files.db in the test's data folder, made from the program's
// own template (the engine's schema and user) when it is missing, and open for the
// test to fill with packages and links: before the engine starts, which then
// serves them, or while it runs, since the engine reads its database anew for
// every request.
class EngineFilesDb
{
public:
    struct Link
    {
        Link(int id, int package, const QString& name, int status, qint64 size = 0,
             const QString& plugin = QStringLiteral("BasePlugin"),
             const QString& url = QStringLiteral("http://files.example/download"),
             const QString& error = QString())
            : id(id)
            , package(package)
            , name(name)
            , status(status)
            , size(size)
            , plugin(plugin)
            , url(url)
            , error(error)
        {
        }

        int id;
        int package;
        QString name;
        int status;
        qint64 size;
        QString plugin;
        QString url;
        QString error;
    };

    EngineFilesDb();
    ~EngineFilesDb();
    EngineFilesDb(const EngineFilesDb&) = delete;
    EngineFilesDb& operator=(const EngineFilesDb&) = delete;

    static QString path();
    bool isOpen() const { return m_db != nullptr; }

    // Runs SQL that yields no rows; on failure a warning names SQLite's message.
    bool exec(const QString& sql);
    // Removes every package and link.
    bool clear();
    // A package outside the engine's queue, so that the engine starts none of its links.
    bool addPackage(int id, const QString& name, const QString& folder);
    bool addLink(const Link& link);

private:
    // Runs one statement with its parameters bound by `bind`.
    bool run(const char* sql, const std::function<void(sqlite3_stmt*)>& bind);

    sqlite3* m_db = nullptr;
};
