#include "Scheduler.h"

#include "DownloadFolder.h"
#include "EngineConfig.h"
#include "FileDatabase.h"
#include "FileNames.h"
#include "LinkStatus.h"
#include "TargetNames.h"
#include "TransferThread.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>

namespace {

// The numbered names the program gives a finished file that it takes out of its
// package folder into the download folder, when its own name is taken there.
const int ProgramNumbers = 100;

bool holdsFinishedFile(const QDir& folder, const QString& name, const LinkRecord& link)
{
    const QFileInfo file(folder.filePath(name));
    return file.isFile() && file.size() == link.size;
}

// Whether the file of a finished link is still there: where the engine saved it,
// or in the download folder it was saved under, where the program takes it under
// its own name or a numbered one. A file of that name but another size is
// another file.
bool hasFinishedFile(const LinkRecord& link, const SavedFile& saved)
{
    const QString name = FileNames::safe(link.name);
    const QDir downloadFolder(saved.downloadFolder);
    if (holdsFinishedFile(QDir(saved.folder), name, link) || holdsFinishedFile(downloadFolder, name, link))
        return true;
    for (int number = 1; number <= ProgramNumbers; ++number) {
        if (holdsFinishedFile(downloadFolder, TargetNames::numbered(name, number), link))
            return true;
    }
    return false;
}

} // namespace

Scheduler::Scheduler(const Parts& parts, QObject* parent)
    : QObject(parent)
    , m_parts(parts)
{
    m_pending.setSingleShot(true);
    m_pending.setInterval(0);
    connect(&m_pending, &QTimer::timeout, this, &Scheduler::startQueued);
    route(&TransferThread::receiving, &Download::transferReceiving);
    route(&TransferThread::progressed, &Download::transferProgressed);
    route(&TransferThread::finished, &Download::transferFinished);
    route(&TransferThread::failed, &Download::transferFailed);
    route(&TransferThread::skipped, &Download::transferSkipped);
}

Scheduler::~Scheduler()
{
    qDeleteAll(m_downloads);
}

void Scheduler::applyConfig()
{
    const bool limited = m_parts.config.flag(QStringLiteral("download"), QStringLiteral("limit_speed"));
    const qint64 kilobytes = m_parts.config.number(QStringLiteral("download"), QStringLiteral("max_speed"),
                                                   -1);
    m_parts.transfers.setSpeedLimit(limited && kilobytes > 0 ? kilobytes * 1024 : 0);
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
    QList<int> linkIds;
    QList<QPair<QString, QString>> files;
    for (const LinkRecord& link : links) {
        linkIds << link.id;
        if (!folders.contains(link.package)) {
            const std::optional<PackageRecord> package = m_parts.database.package(link.package);
            folders.insert(link.package, package ? targetFor(*package).folder : QString());
        }
        const QString folder = folders.value(link.package);
        if (!folder.isEmpty())
            files.append({folder, FileNames::fitted(FileNames::safe(link.name), folder)});
    }
    m_parts.transfers.removePartialFiles(linkIds, files);
}

void Scheduler::shutDown()
{
    m_pending.stop();
    const QList<int> running = m_downloads.keys();
    abort(running);
    m_parts.database.setStatus(running, LinkStatus::Queued);
    m_parts.transfers.shutDown();
}

QList<int> Scheduler::linksToRestart(const PackageRecord& package)
{
    const QList<LinkRecord> links = m_parts.database.links(package.linkIds);
    const QHash<int, SavedFile> saved = m_parts.database.savedFiles(package.linkIds);
    // A link that finished before the engine kept where: where it would go now.
    const Download::Target target = targetFor(package);
    const SavedFile now{target.folder, target.downloadFolder};
    QList<int> linkIds;
    for (const LinkRecord& link : links) {
        if (link.status != LinkStatus::Finished || !hasFinishedFile(link, saved.value(link.id, now)))
            linkIds << link.id;
    }
    return linkIds;
}

void Scheduler::startQueued()
{
    const qint64 freeSlots = m_parts.config.number(QStringLiteral("download"),
                                                   QStringLiteral("max_downloads"), 3)
                             - m_downloads.size();
    if (freeSlots <= 0)
        return;
    // A link whose status could not be written yet may still read as queued.
    const QList<int> queued = m_parts.database.queuedLinks(int(freeSlots) + int(m_downloads.size()));
    qint64 started = 0;
    for (int linkId : queued) {
        if (started == freeSlots)
            break;
        const std::optional<LinkRecord> link = m_parts.database.link(linkId);
        const std::optional<PackageRecord> package = link ? m_parts.database.package(link->package)
                                                          : std::nullopt;
        if (m_downloads.contains(linkId) || !package)
            continue;
        keepPackageFolder(*package);
        auto* download = new Download(*link, *package, targetFor(*package),
                                      {m_parts.database, m_parts.captchas, m_parts.transfers}, this);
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

template <typename... Arguments>
void Scheduler::route(void (TransferThread::*report)(int, Arguments...),
                      void (Download::*handler)(Arguments...))
{
    // A transfer that has been aborted may still report: no download owns it then.
    connect(&m_parts.transfers, report, this, [this, handler](int transferId, Arguments... arguments) {
        if (Download* download = transferOwner(transferId))
            (download->*handler)(arguments...);
    });
}

Download* Scheduler::transferOwner(int transferId) const
{
    for (Download* download : m_downloads) {
        if (download->transferId() == transferId)
            return download;
    }
    return nullptr;
}

QString Scheduler::downloadFolder() const
{
    return m_parts.downloadFolder.resolve(
        m_parts.config.text(QStringLiteral("general"), QStringLiteral("download_folder")));
}

QString Scheduler::packageFolder(const PackageRecord& package, const QString& downloadFolder) const
{
    if (!m_parts.config.flag(QStringLiteral("general"), QStringLiteral("folder_per_package")))
        return QString();
    // A package's name may be longer than the file system holds: it keeps it in
    // the list, its folder is shortened as a file name is.
    return FileNames::fitted(FileNames::packageFolder(package.folder), downloadFolder);
}

void Scheduler::keepPackageFolder(const PackageRecord& package)
{
    const QString folder = packageFolder(package, downloadFolder());
    if (!folder.isEmpty() && folder != package.folder)
        m_parts.database.setPackageFolder(package.id, folder);
}

Download::Target Scheduler::targetFor(const PackageRecord& package) const
{
    Download::Target target;
    target.downloadFolder = downloadFolder();
    target.folder = QDir::cleanPath(
        QDir(target.downloadFolder).filePath(packageFolder(package, target.downloadFolder)));
    target.skipExisting = m_parts.config.flag(QStringLiteral("download"), QStringLiteral("skip_existing"));
    target.minFreeBytes =
        m_parts.config.number(QStringLiteral("general"), QStringLiteral("min_free_space"), 0) * 1024 * 1024;
    return target;
}
