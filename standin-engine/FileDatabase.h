#pragma once

#include "PartialFile.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

struct LinkRecord
{
    int id = -1;
    QString url;
    QString name;
    qint64 size = 0;
    int status = 3;
    QString plugin;
    QString error;
    int order = 0;
    int package = -1;
};

struct PackageRecord
{
    int id = -1;
    QString name;
    QString folder;
    QString site;
    QString password;
    int queue = 0;
    int order = 0;
    QList<int> linkIds;
    qint64 sizeTotal = 0;
    qint64 sizeDone = 0;
    int linksTotal = 0;
    int linksDone = 0;
};

// Where a finished link's file was saved: its folder, and the download folder
// that held that folder then, into which the program takes finished files.
struct SavedFile
{
    QString folder;
    QString downloadFolder;
};

struct NewLink
{
    QString url;
    QString name;
    QString plugin;
};

// files.db, which the program reads every second without a busy time-out. So the
// engine keeps it in write-ahead-log mode, where readers never wait for a writer,
// and writes only what the list shows (status, name, size, error, a package's
// folder; never progress), each change in one short transaction that is
// committed at once. It waits itself for any other writer. Every value reaches
// SQL as a bound parameter. Each statement is prepared once and kept while the
// database is open, since the program asks for the same few many times a second.
class FileDatabase
{
public:
    FileDatabase() = default;
    ~FileDatabase();
    FileDatabase(const FileDatabase&) = delete;
    FileDatabase& operator=(const FileDatabase&) = delete;

    // Opens an existing database; it is never created here.
    bool open(const QString& path, QString* error);
    void close();
    QString lastError() const;

    // Links that a download held when the engine last ended go back to the queue.
    bool requeueActiveLinks();

    std::optional<QString> userPassword(const QString& user);
    bool setUserPassword(const QString& user, const QString& digest);

    // The new package's id, or -1.
    int addPackage(const QString& name, const QString& folder, const QList<NewLink>& links);
    std::optional<LinkRecord> link(int id);
    // The links among these ids, and the links of these packages, in id order.
    QList<LinkRecord> links(const QList<int>& ids);
    QList<LinkRecord> linksOfPackages(const QList<int>& packageIds);
    std::optional<PackageRecord> package(int id);
    // Queued links of queued packages, oldest package and link first.
    QList<int> queuedLinks(int limit);
    // The queued links among these ids.
    QList<int> queuedAmong(const QList<int>& linkIds);

    bool setStatus(const QList<int>& linkIds, int status, const QString& error = QString());
    // The response headers are in: status downloading with the final name and size.
    bool setDownloading(int linkId, const QString& name, qint64 size);
    // The file is complete: status finished with the final name and size, and
    // where the file was saved, in a table of the engine's own.
    bool setFinished(int linkId, const QString& name, qint64 size, const SavedFile& saved);
    // Where the files of these finished links were saved, by link id; a link that
    // finished before the engine kept this has no entry.
    QHash<int, SavedFile> savedFiles(const QList<int>& linkIds);
    bool setPackageFolder(int packageId, const QString& folder);
    bool deleteLinks(const QList<int>& linkIds);
    bool deletePackages(const QList<int>& packageIds);

    // A counter that keeps counting across runs of the engine.
    int nextCounterValue(const QString& identifier, const QString& key);

    // The partial file that a link's next transfer may continue, in a table of
    // the engine's own.
    std::optional<PartialFile> partialFile(int linkId);
    bool setPartialFile(int linkId, const PartialFile& file);
    // Forgets the partial files of these links; those it forgot.
    QList<PartialFile> forgetPartialFiles(const QList<int>& linkIds);
    // The names of the partial files in `folder` that links other than this one
    // are to continue.
    QStringList partialFileNames(const QString& folder, int exceptLinkId);

private:
    // Switches the database to write-ahead logging; whether it is.
    bool isWriteAheadLogged();
    bool hasEngineTables();
    // The statement of this SQL, prepared at its first use; null when it does
    // not prepare (lastError() says why).
    sqlite3_stmt* prepared(const QByteArray& sql);
    bool exec(const char* sql);
    bool transaction(const std::function<bool()>& work);
    bool dropEmptyPackages();
    // Puts these ids, and only these, into the connection's table temp.chosen,
    // which the next statement names.
    bool choose(const QList<int>& ids);
    QList<LinkRecord> linkRows(const char* where);
    QList<int> intColumn(const char* sql, int parameter);

    sqlite3* m_db = nullptr;
    QHash<QByteArray, sqlite3_stmt*> m_statements; // by their SQL
    std::optional<QList<int>> m_chosen;            // what temp.chosen holds
};
