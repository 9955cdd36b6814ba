#pragma once

#include "Download.h"

#include <QMap>
#include <QObject>
#include <QTimer>

class CaptchaTasks;
class DownloadFolder;
class EngineConfig;
class FileDatabase;
class TransferThread;

// Starts the queued links of queued packages, oldest package and link first, and
// keeps at most "max_downloads" of them running, all within one speed limit.
// What the transfers report reaches the download it belongs to.
class Scheduler : public QObject
{
    Q_OBJECT

public:
    struct Parts
    {
        const DownloadFolder& downloadFolder;
        EngineConfig& config;
        FileDatabase& database;
        CaptchaTasks& captchas;
        TransferThread& transfers;
    };

    explicit Scheduler(const Parts& parts, QObject* parent = nullptr);
    ~Scheduler() override;

    // Takes up the configuration's speed limit and number of downloads at once.
    void applyConfig();
    // Looks for links to start once the current request has been answered.
    void scheduleSoon();
    // The running downloads, by link id.
    QList<const Download*> downloads() const;
    const Download* download(int linkId) const;
    // Stops the downloads of these links that run (see Transfer for their partial
    // files). The caller says in the database what becomes of the links.
    void abort(const QList<int>& linkIds);
    // Removes the partial files that these links, none of them running and all of
    // them going, left behind: those kept to be continued, and those of an engine
    // that ended mid-download.
    void removePartialFiles(const QList<LinkRecord>& links);
    // Stops everything and puts the links that ran back into the queue.
    void shutDown();
    // The links of a package that its restart queues again: those not finished,
    // and the finished ones whose file is gone from where it was saved and from
    // the download folder it was saved under, so that no finished file is
    // fetched twice.
    QList<int> linksToRestart(const PackageRecord& package);

private:
    void startQueued();
    void downloadEnded(int linkId);
    // Hands what a transfer reports to the download it carries.
    template <typename... Arguments>
    void route(void (TransferThread::*report)(int, Arguments...), void (Download::*handler)(Arguments...));
    Download* transferOwner(int transferId) const;
    QString downloadFolder() const;
    // The name of the package's folder below the download folder; empty when
    // every file goes into the download folder itself.
    QString packageFolder(const PackageRecord& package, const QString& downloadFolder) const;
    // Makes files.db name the folder that the package's files go to, where the
    // program looks for them.
    void keepPackageFolder(const PackageRecord& package);
    Download::Target targetFor(const PackageRecord& package) const;

    Parts m_parts;
    QMap<int, Download*> m_downloads;
    QTimer m_pending;
};
