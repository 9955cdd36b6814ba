// The refresh of the download list: the engine's active entries and files.db made into rows.

#include "TaskListModelHandler.h"

#include "EngineFileStatus.h"
#include "RoleItemModel.h"
#include "TaskListRole.h"
#include "TaskListSupport.h"
#include "app/LogStream.h"
#include "engine/Api.h"
#include "manager/ConfigManager.h"

#include <QScopeGuard>
#include <QStandardItem>
#include <QTime>

#include <algorithm>
#include <functional>
#include <utility>

namespace {

constexpr int refreshInterval = 1000;

// Active downloads in these states are shown from the database instead.
bool showsNoActiveRow(int status)
{
    return status == EngineFileStatus::finished || status == EngineFileStatus::skipped
           || status == EngineFileStatus::failed || status == EngineFileStatus::processing;
}

// A remaining time worth showing on a package row: a time of day other than zero.
bool isTimeLeft(const QString& eta)
{
    return !eta.isEmpty() && eta != QLatin1String("00:00:00") && eta != QLatin1String("N/A")
           && QTime::fromString(eta, QStringLiteral("h:mm:ss")).isValid();
}

// The hosts of a package's links in one text: the one host they share, or
// "multiple hosts".
void combineHost(QString& combined, const QString& host)
{
    static const QString multipleHosts = QStringLiteral("multiple hosts");
    if (combined.isEmpty())
        combined = host;
    else if (combined != multipleHosts && host != combined)
        combined = multipleHosts;
}

int roleAsInt(const QStandardItem* item, int role)
{
    const QVariant value = item->data(role);
    bool ok = false;
    const int number = value.toInt(&ok);
    if (!ok)
        LogStream(QtWarningMsg) << "could not convert to int:" << value.toString();
    return number;
}

// Highest package id first, so that rows without a package (-1) come last.
bool packageIdGreaterThan(const QStandardItem* left, const QStandardItem* right)
{
    const int leftId = roleAsInt(left, TaskListRole::packageId);
    return leftId > roleAsInt(right, TaskListRole::packageId);
}

bool fileIdLessThan(const QStandardItem* left, const QStandardItem* right)
{
    const int leftId = roleAsInt(left, TaskListRole::fileId);
    return leftId < roleAsInt(right, TaskListRole::fileId);
}

QStandardItem* newPackageItem(int packageId, const QVariantMap& info)
{
    auto* item = new QStandardItem;
    item->setData(info.value(QStringLiteral("name"), QString()), TaskListRole::taskName);
    item->setData(packageId, TaskListRole::packageId);
    item->setData(int(TaskListSupport::fidsOf(info).size()), TaskListRole::filesCount);
    return item;
}

} // namespace

void TaskListModelHandler::getTasks()
{
    if (!refreshTimer.isActive())
        refreshTimer.start(refreshInterval);
    const int timedOutBefore = api->timedOutReplies();
    runRefresh(api->statusDownloads(), timedOutBefore);
    // The timer is overdue after a wait that ran out, and would start the next
    // refresh before the input held back meanwhile: that goes first.
    if (api->timedOutReplies() != timedOutBefore && refreshTimer.isActive())
        refreshTimer.start(refreshInterval);
}

void TaskListModelHandler::changeToTopMenu()
{
    currentPackageId = TaskListSupport::topLevel;
    emit changeHeaderVisibility(QVariant(false));
    getTasks();
}

QString TaskListModelHandler::destDir()
{
    if (activeRefresh && activeRefresh->destDir)
        return *activeRefresh->destDir;
    const QString folder = config->getDestDir();
    downloadFolders.removeAll(folder);
    downloadFolders.prepend(folder);
    if (activeRefresh)
        activeRefresh->destDir = folder;
    return folder;
}

void TaskListModelHandler::fillTaskModel(QVariant tasksInDownload)
{
    runRefresh(tasksInDownload, api->timedOutReplies());
}

bool TaskListModelHandler::engineTimedOut(const Refresh& refresh) const
{
    return api->timedOutReplies() != refresh.timedOutRepliesBefore;
}

void TaskListModelHandler::runRefresh(const QVariant& tasksInDownload, int timedOutRepliesBefore)
{
    const int shownBefore = shownRefreshes;
    Refresh refresh;
    refresh.timedOutRepliesBefore = timedOutRepliesBefore;
    const auto giveBack = qScopeGuard(
        [this, outer = std::exchange(activeRefresh, &refresh)] { activeRefresh = outer; });
    // After the last wait for the engine, on every way out.
    const auto save = qScopeGuard([this] { saveFinishedFiles(); });
    const int count = readDatabase(refresh);
    // Before any wait for the engine, in which a nested refresh could keep files
    // of links that this read is too early to have.
    forgetDeletedLinks(refresh);
    groupedPackageIds.clear();
    dbPackageIds.clear();
    const QVariantList entries = tasksInDownload.metaType().id() == QMetaType::QVariantList
                                     ? tasksInDownload.toList()
                                     : QVariantList();
    // A count that could not be read leaves the list as it is. With no link left
    // an open package is left, and with no package left the list is empty.
    if (count < 0)
        return;
    if (count == 0) {
        if (currentPackageId != TaskListSupport::topLevel)
            changeToTopMenu();
        else
            showRows(refresh.rows, shownBefore);
        return;
    }
    // Read now, so that a change of the folder is noted before any download of
    // this refresh finishes in the folder it began in.
    destDir();
    model->setRowCount(count);
    addActiveRows(refresh, entries);
    addStoredRows(refresh);
    showRows(refresh.rows, shownBefore);
}

int TaskListModelHandler::readDatabase(Refresh& refresh)
{
    storage.beginReads();
    const auto endReads = qScopeGuard([this] { storage.endReads(); });
    refresh.records = storage.getTasks();
    if (currentPackageId == TaskListSupport::topLevel)
        refresh.packages = storage.getPackages();
    const int count = currentPackageId == TaskListSupport::topLevel ? storage.tasksCount()
                                                                    : storage.tasksCount(currentPackageId);
    cacheHosts(refresh.records);
    return count;
}

void TaskListModelHandler::addActiveRows(Refresh& refresh, const QVariantList& entries)
{
    for (const QVariant& entry : entries)
        addActiveRow(refresh, entry.toMap());
}

void TaskListModelHandler::addActiveRow(Refresh& refresh, const QVariantMap& entry)
{
    const int packageId = entry.value(QStringLiteral("packageID"), -1).toInt();
    if (currentPackageId != TaskListSupport::topLevel) {
        if (packageId == currentPackageId)
            applyFileRule(refresh, entry);
        return;
    }
    if (packageId == -1) {
        LogStream(QtWarningMsg) << "Invalid package id for file with id: "
                                << entry.value(QStringLiteral("fid"), -1).toInt();
        applyFileRule(refresh, entry);
        return;
    }
    if (refresh.seenPackageIds.contains(packageId))
        return;
    refresh.seenPackageIds.append(packageId);
    const QVariantMap info = packageInfo(refresh, packageId);
    if (TaskListSupport::fidsOf(info).size() > 1)
        refresh.rows.emplace_back(createDownloadingPackageItem(refresh, packageId, info, entry));
    else
        applyFileRule(refresh, entry);
}

void TaskListModelHandler::applyFileRule(Refresh& refresh, const QVariantMap& entry)
{
    if (showsNoActiveRow(entry.value(QStringLiteral("status"), -1).toInt()))
        return;
    const int fileId = entry.value(QStringLiteral("fid"), -1).toInt();
    if (!refresh.shownFileIds.contains(fileId))
        refresh.shownFileIds.append(fileId);
    refresh.rows.emplace_back(createItemFromDownload(entry, refresh.records));
}

QStandardItem* TaskListModelHandler::createDownloadingPackageItem(Refresh& refresh, int packageId,
                                                                  const QVariantMap& info,
                                                                  const QVariantMap& entry)
{
    groupedPackageIds.append(packageId);
    QStandardItem* item = newPackageItem(packageId, info);
    qint64 size = 0;
    QString host;
    visitPackageFiles(TaskListSupport::fidsOf(info), refresh.records,
                      "File id conversion error: QVariant -> Int", host,
                      [&](int fileId, const PyloadTask* record) {
                          refresh.shownFileIds.append(fileId);
                          size += downloadingFileSize(refresh, fileId, record);
                      });
    item->setData(QStringLiteral("downloading"), TaskListRole::taskStatusMessage);
    item->setData(getFormatSize(double(size)), TaskListRole::size);
    item->setData(host, TaskListRole::host);
    const QString eta = entry.value(QStringLiteral("format_eta")).toString();
    if (isTimeLeft(eta))
        item->setData(eta, TaskListRole::timeLeft);
    return item;
}

qint64 TaskListModelHandler::downloadingFileSize(const Refresh& refresh, int fileId, const PyloadTask* record)
{
    if (!record)
        return 0;
    if (record->size != 0 || record->status != EngineFileStatus::downloading)
        return record->size;
    if (engineTimedOut(refresh))
        return 0;
    // The database learns a size only once the download has finished; the engine
    // knows it from the start.
    bool isNumber = false;
    const qint64 size =
        api->getFileData(fileId).toMap().value(QStringLiteral("size"), 0).toLongLong(&isNumber);
    if (!isNumber) {
        qCritical("Size conversion error: QVariant -> Int");
        return 0;
    }
    return size;
}

void TaskListModelHandler::visitPackageFiles(const QVariantList& fids, const QMap<int, PyloadTask>& records,
                                             const char* conversionError, QString& host,
                                             const std::function<void(int, const PyloadTask*)>& visit)
{
    for (const QVariant& fid : fids) {
        bool isNumber = false;
        const int fileId = fid.toInt(&isNumber);
        if (!isNumber) {
            host = QStringLiteral("N/A");
            qCritical("%s", conversionError);
            continue;
        }
        const auto record = records.constFind(fileId);
        const PyloadTask* found = record == records.constEnd() ? nullptr : &record.value();
        visit(fileId, found);
        combineHost(host, getRealHostname(found ? found->plugin : QString(), fileId));
    }
}

void TaskListModelHandler::addStoredRows(Refresh& refresh)
{
    for (const PyloadTask& record : std::as_const(refresh.records)) {
        forgetMove(record);
        if (!refresh.shownFileIds.contains(record.id))
            addStoredRow(refresh, record);
    }
}

void TaskListModelHandler::addStoredRow(Refresh& refresh, const PyloadTask& record)
{
    moveOnce(record);
    if (currentPackageId != TaskListSupport::topLevel) {
        if (record.package == currentPackageId)
            refresh.rows.emplace_back(createItemFromRecord(record));
        return;
    }
    if (groupedPackageIds.contains(record.package) || dbPackageIds.contains(record.package))
        return;
    dbPackageIds.append(record.package);
    const QVariantMap info = packageInfo(refresh, record.package);
    if (TaskListSupport::fidsOf(info).size() > 1)
        refresh.rows.emplace_back(createStoredPackageItem(refresh, record.package, info));
    else
        refresh.rows.emplace_back(createItemFromRecord(record));
}

QVariantMap TaskListModelHandler::packageInfo(const Refresh& refresh, int packageId)
{
    // The database read of this refresh has what a package without active
    // downloads needs; the engine still tells about a package whose links it is
    // working on, and about any package that read did not give.
    if (refresh.packages && !refresh.seenPackageIds.contains(packageId)) {
        const auto package = refresh.packages->constFind(packageId);
        if (package != refresh.packages->constEnd()) {
            QVariantList fids;
            fids.reserve(package->fileIds.size());
            for (int fileId : package->fileIds)
                fids.append(fileId);
            return {{QStringLiteral("name"), package->name}, {QStringLiteral("fids"), fids}};
        }
    }
    // Counts as a failed call: the package's links are listed from the database.
    if (engineTimedOut(refresh))
        return QVariantMap();
    return api->getPackageInfo(packageId).toMap();
}

QStandardItem* TaskListModelHandler::createStoredPackageItem(const Refresh& refresh, int packageId,
                                                             const QVariantMap& info)
{
    QStandardItem* item = newPackageItem(packageId, info);
    QString statusText = QStringLiteral("finished");
    qint64 size = 0;
    QString host;
    visitPackageFiles(TaskListSupport::fidsOf(info), refresh.records,
                      "Files id conversion error: QVariant -> Int", host, [&](int, const PyloadTask* record) {
                          if (record)
                              size += record->size;
                          if (!record || record->status != EngineFileStatus::finished)
                              statusText = QStringLiteral("incomplete");
                      });
    item->setData(getFormatSize(double(size)), TaskListRole::size);
    item->setData(statusText, TaskListRole::taskStatusMessage);
    item->setData(EngineFileStatus::storedPackage, TaskListRole::taskStatus);
    item->setData(host, TaskListRole::host);
    return item;
}

void TaskListModelHandler::showRows(Rows& rows, int shownBefore)
{
    // A refresh that ran inside one of this one's engine waits has shown a list
    // read after this one's; this one's rows are older and may lack packages that
    // the other handled, so they are dropped.
    if (shownRefreshes != shownBefore)
        return;
    model->setRowCount(int(rows.size()));
    const auto comparator = currentPackageId == TaskListSupport::topLevel ? packageIdGreaterThan
                                                                          : fileIdLessThan;
    std::sort(rows.begin(), rows.end(),
              [comparator](const std::unique_ptr<QStandardItem>& left,
                           const std::unique_ptr<QStandardItem>& right) {
                  return comparator(left.get(), right.get());
              });
    for (std::size_t row = 0; row < rows.size(); ++row)
        model->replaceItem(int(row), rows[row].release());
    ++shownRefreshes;
}
