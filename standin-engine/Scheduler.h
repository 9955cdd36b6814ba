#pragma once

#include "Download.h"
#include "SpeedLimiter.h"
#include "TargetNames.h"

#include <QMap>
#include <QNetworkAccessManager>
#include <QObject>
#include <QTimer>

class CaptchaTasks;
class DownloadFolder;
class EngineConfig;
class FileDatabase;

// Starts the queued links of queued packages, oldest package and link first, and
// keeps at most "max_downloads" of them running, all within one speed limit.
class Scheduler : public QObject
{
    Q_OBJECT

public:
    Scheduler(const QString& configFolder, const DownloadFolder& downloadFolder, EngineConfig& config,
              FileDatabase& database, CaptchaTasks& captchas, QObject* parent = nullptr);
    ~Scheduler() override;

    // Takes up the configuration's speed limit and number of downloads at once.
    void applyConfig();
    // Looks for links to start once the current request has been answered.
    void scheduleSoon();
    // The running downloads, by link id.
    QList<const Download*> downloads() const;
    const Download* download(int linkId) const;
    // Stops the downloads of these links that run; their partial files go. The
    // caller says in the database what becomes of the links.
    void abort(const QList<int>& linkIds);
    // Removes the partial files that these links, none of them running, left behind
    // (an engine that ended mid-download leaves one).
    void removePartialFiles(const QList<LinkRecord>& links);
    // Stops everything and puts the links that ran back into the queue.
    void shutDown();

private:
    void startQueued();
    void downloadEnded(int linkId);
    Download::Target targetFor(const PackageRecord& package) const;

    const DownloadFolder& m_downloadFolder;
    EngineConfig& m_config;
    FileDatabase& m_database;
    CaptchaTasks& m_captchas;
    QNetworkAccessManager m_network;
    SpeedLimiter m_limiter;
    TargetNames m_names;
    QMap<int, Download*> m_downloads;
    QTimer m_pending;
};
