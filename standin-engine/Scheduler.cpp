#include "Scheduler.h"

#include "DownloadFolder.h"
#include "EngineConfig.h"
#include "FileDatabase.h"
#include "FileNames.h"
#include "LinkStatus.h"

#include <QDir>
#include <QFile>
#include <QHash>

Scheduler::Scheduler(const QString& configFolder, const DownloadFolder& downloadFolder, EngineConfig& config,
                     FileDatabase& database, CaptchaTasks& captchas, QObject* parent)
    : QObject(parent)
    , m_downloadFolder(downloadFolder)
    , m_config(config)
    , m_database(database)
    , m_captchas(captchas)
    , m_names(configFolder)
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &Scheduler::startQueued);
}

Scheduler::~Scheduler()
{
    // Before the network manager and the limiter they use go.
    qDeleteAll(m_downloads);
}

void Scheduler::applyConfig()
{
    const bool limited = m_config.flag(QStringLiteral("download"), QStringLiteral("limit_speed"));
    const qint64 kilobytes = m_config.number(QStringLiteral("download"), QStringLiteral("max_speed"), -1);
    m_limiter.setLimit(limited && kilobytes > 0 ? kilobytes * 1024 : 0);
    scheduleSoon();
}

void Scheduler::scheduleSoon()
{
    m_pending.start();
}

QList<const Download*> Scheduler::downloads() const
{
    QList<const Download*> result;
    for (const Download* download : m_downloads)
        result << download;
    return result;
}

const Download* Scheduler::download(int linkId) const
{
    return m_downloads.value(linkId);
}

void Scheduler::abort(const QList<int>& linkIds)
{
    for (int linkId : linkIds) {
        if (Download* download = m_downloads.take(linkId)) {
            download->abort();
            download->deleteLater();
        }
    }
}

void Scheduler::removePartialFiles(const QList<LinkRecord>& links)
{
    QHash<int, QString> folders; // by package
    for (const LinkRecord& link : links) {
        if (!folders.contains(link.package)) {
            const std::optional<PackageRecord> package = m_database.package(link.package);
            folders.insert(link.package, package ? targetFor(*package).folder : QString());
        }
        const QString folder = folders.value(link.package);
        const QString name = FileNames::safe(link.name);
        if (!folder.isEmpty() && !m_names.isHeld(folder, name))
            QFile::remove(QDir(folder).filePath(name + QLatin1String(".part")));
    }
}

void Scheduler::shutDown()
{
    m_pending.stop();
    const QList<int> running = m_downloads.keys();
    abort(running);
    m_database.setStatus(running, LinkStatus::Queued);
}

void Scheduler::startQueued()
{
    const qint64 freeSlots = m_config.number(QStringLiteral("download"), QStringLiteral("max_downloads"), 3)
                             - m_downloads.size();
    if (freeSlots <= 0)
        return;
    // A link whose status could not be written yet may still read as queued.
    const QList<int> queued = m_database.queuedLinks(int(freeSlots) + int(m_downloads.size()));
    qint64 started = 0;
    for (int linkId : queued) {
        if (started == freeSlots)
            break;
        const std::optional<LinkRecord> link = m_database.link(linkId);
        const std::optional<PackageRecord> package = link ? m_database.package(link->package) : std::nullopt;
        if (m_downloads.contains(linkId) || !package)
            continue;
        auto* download = new Download(*link, *package, targetFor(*package),
                                      {m_database, m_network, m_limiter, m_captchas, m_names}, this);
        connect(download, &Download::ended, this, &Scheduler::downloadEnded);
        m_downloads.insert(linkId, download);
        ++started;
        download->start();
    }
}

void Scheduler::downloadEnded(int linkId)
{
    if (Download* download = m_downloads.take(linkId))
        download->deleteLater();
    scheduleSoon();
}

Download::Target Scheduler::targetFor(const PackageRecord& package) const
{
    QString folder = m_downloadFolder.resolve(
        m_config.text(QStringLiteral("general"), QStringLiteral("download_folder")));
    if (m_config.flag(QStringLiteral("general"), QStringLiteral("folder_per_package")))
        folder = QDir(folder).filePath(FileNames::packageFolder(package.folder));
    Download::Target target;
    target.folder = QDir::cleanPath(folder);
    target.skipExisting = m_config.flag(QStringLiteral("download"), QStringLiteral("skip_existing"));
    target.minFreeBytes = m_config.number(QStringLiteral("general"), QStringLiteral("min_free_space"), 0)
                          * 1024 * 1024;
    return target;
}
