#include "TaskListModelHandler.h"

#include "EngineFileStatus.h"
#include "RoleItemModel.h"
#include "TaskListRole.h"
#include "app/FileHelpers.h"
#include "app/LogStream.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "engine/PyLoad.h"
#include "manager/ConfigManager.h"
#include "ui/CaptchaDialog.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QSplashScreen>
#include <QStandardItem>
#include <QTextStream>
#include <QThread>
#include <QTime>
#include <QUrl>

#include <algorithm>

namespace {

constexpr int refreshInterval = 1000;
constexpr int topLevel = -1;
// A shown window waits longer for the engine than a hidden start, which the user
// does not watch.
constexpr int shownLoginAttempts = 50;
constexpr int hiddenLoginAttempts = 6;
constexpr unsigned long loginPause = 100;

enum class Login { Done, Refused, NoAnswer };

// Logins as the engine user until one succeeds, an engine refuses the password
// (one that does will not take it at the next attempt), or `attempts` have
// failed. An attempt that fails while the engine is still starting does not
// count: a busy machine, at logon above all, may take longer to start it than
// the attempts last. An engine that never comes up still counts its attempts
// after as many as a shown window makes in all.
Login logIn(Api& api, const QString& password, int attempts, const std::function<bool()>& engineStarting)
{
    int uncounted = 0;
    for (int attempt = 0; attempt < attempts;) {
        const QString session = api.login(QStringLiteral("Vesperfly"), password);
        if (session == QLatin1String("false"))
            return Login::Refused;
        if (!session.isEmpty())
            return Login::Done;
        qCritical("Could not log in. Retrying...");
        if (engineStarting() && uncounted < shownLoginAttempts)
            ++uncounted;
        else
            ++attempt;
        QThread::msleep(loginPause);
    }
    return Login::NoAnswer;
}

QHash<int, QByteArray> taskListRoleNames()
{
    return {
        {TaskListRole::icon, "icon"},
        {TaskListRole::taskName, "taskName"},
        {TaskListRole::taskPercentage, "taskPercentage"},
        {TaskListRole::size, "size"},
        {TaskListRole::timeLeft, "timeLeft"},
        {TaskListRole::host, "host"},
        {TaskListRole::speed, "speed"},
        {TaskListRole::fileId, "fileId"},
        {TaskListRole::taskStatus, "taskStatus"},
        {TaskListRole::taskStatusMessage, "taskStatusMessage"},
        {TaskListRole::taskDate, "taskDate"},
        {TaskListRole::timeWait, "timeWait"},
        {TaskListRole::filePath, "filePath"},
        {TaskListRole::packageId, "packageId"},
        {TaskListRole::fileCaptcha, "fileCaptcha"},
        {TaskListRole::filesCount, "filesCount"},
        {TaskListRole::errorMsg, "errorMsg"},
    };
}

// The path of a file below the download folder. A name that could lead out of
// that folder gives no path at all, so that no row action reaches such a file.
QString pathInDownloadFolder(const QString& destDir, const QStringList& names)
{
    QString path = destDir;
    for (const QString& name : names) {
        if (!isPlainEntryName(name))
            return QString();
        path += QLatin1Char('/') + name;
    }
    return path;
}

// The status text of a stored file row; null for a status that shows none.
QString storedStatusText(int status)
{
    switch (status) {
    case EngineFileStatus::offline:
        return QStringLiteral("offline");
    case EngineFileStatus::online:
        return QStringLiteral("online");
    case EngineFileStatus::queued:
        return QStringLiteral("queued");
    case EngineFileStatus::skipped:
        return QStringLiteral("skipped");
    case EngineFileStatus::failed:
        return QStringLiteral("failed");
    case EngineFileStatus::aborted:
        return QStringLiteral("aborted");
    default:
        return QString();
    }
}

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

QVariantList fidsOf(const QVariantMap& info)
{
    return info.value(QStringLiteral("fids")).toList();
}

// The host of a link's address; empty, with the reason in `failure`, when there
// is none.
QString hostOfLink(PyloadSqliteStorage& storage, int fileId, const char*& failure)
{
    const QString link = storage.getLink(fileId);
    if (link.isEmpty()) {
        failure = "Empty link returned";
        return QString();
    }
    const QUrl url = QUrl::fromUserInput(link);
    if (!url.isValid()) {
        failure = "Invalid url returned";
        return QString();
    }
    const QString host = url.host();
    if (host.isEmpty())
        failure = "Empty host returned";
    return host;
}

QStandardItem* newPackageItem(int packageId, const QVariantMap& info)
{
    auto* item = new QStandardItem;
    item->setData(info.value(QStringLiteral("name"), QString()), TaskListRole::taskName);
    item->setData(packageId, TaskListRole::packageId);
    item->setData(int(fidsOf(info).size()), TaskListRole::filesCount);
    return item;
}

} // namespace

TaskListModelHandler::TaskListModelHandler(Api* api, QWidget* mainWindow, ConfigManager* config,
                                           bool showWindow, QObject* parent)
    : QObject(parent)
    , model(nullptr)
    , api(api)
    , mainWindow(mainWindow)
    , captchaHandling(config->getCaptchaTaskHandling())
    , config(config)
    , contextMenu(mainWindow)
    , currentPackageId(topLevel)
    , showWindow(showWindow)
    , finishedFiles(config->getFinishedFiles())
    , shownRefreshes(0)
{
    model = new RoleItemModel(taskListRoleNames());
    connect(this, &TaskListModelHandler::newCaptchaRequest, this, &TaskListModelHandler::showCaptcha,
            Qt::QueuedConnection);
    contextMenu.addAction(tr("Open"), this, &TaskListModelHandler::openTaskFile);
    contextMenu.addAction(tr("Open dir"), this, &TaskListModelHandler::openTaskContainingDir);
    contextMenu.addAction(tr("Properties"), this, &TaskListModelHandler::openTaskProperties);
    connect(&refreshTimer, &QTimer::timeout, this, &TaskListModelHandler::getTasks);
}

TaskListModelHandler::~TaskListModelHandler()
{
    delete model;
}

// --- Text of the rows --------------------------------------------------------

QString TaskListModelHandler::getFormatSize(double size)
{
    // Decimal units; "not greater than 0" also catches a value that is no number.
    if (!(size > 0))
        return QStringLiteral("0 B");
    if (size <= 1000)
        return QString::number(size, 'f', 0) + QLatin1String(" B");
    if (size <= 1000000)
        return QString::number(size / 1000, 'f', 0) + QLatin1String(" kB");
    if (size <= 1000000000)
        return QString::number(size / 1000000, 'f', 0) + QLatin1String(" MB");
    return QString::number(size / 1000000000, 'f', 0) + QLatin1String(" GB");
}

QString TaskListModelHandler::getFormatSpeed(double speed)
{
    return getFormatSize(speed) + QLatin1String("/s");
}

QString TaskListModelHandler::getRealHostname(QString hostname, int fileId)
{
    if (hostname != QLatin1String("BasePlugin"))
        return hostname;
    const auto cached = hostByFileId.constFind(fileId);
    if (cached != hostByFileId.constEnd())
        return cached.value();
    const char* failure = nullptr;
    const QString host = hostOfLink(storage, fileId, failure);
    if (failure) {
        qWarning("%s", failure);
        return hostname;
    }
    hostByFileId.insert(fileId, host);
    return host;
}

void TaskListModelHandler::cacheHosts(const QMap<int, PyloadTask>& records)
{
    // Links that are gone take their hosts along.
    if (hostByFileId.size() > records.size())
        hostByFileId.removeIf(
            [&records](const QHash<int, QString>::iterator& host) { return !records.contains(host.key()); });
    for (const PyloadTask& record : records) {
        if (record.plugin != QLatin1String("BasePlugin") || hostByFileId.contains(record.id))
            continue;
        const char* failure = nullptr;
        const QString host = hostOfLink(storage, record.id, failure);
        if (!failure)
            hostByFileId.insert(record.id, host);
    }
}

// --- Rows of one file ----------------------------------------------------------

QStandardItem* TaskListModelHandler::createItemFromDownload(const QVariantMap& entry,
                                                            const QMap<int, PyloadTask>& records)
{
    auto* item = new QStandardItem;
    const QString path = pathInDownloadFolder(destDir(),
                                              {entry.value(QStringLiteral("packageName")).toString(),
                                               entry.value(QStringLiteral("name")).toString()});
    item->setData(path, TaskListRole::icon);
    item->setData(path, TaskListRole::filePath);
    item->setData(entry.value(QStringLiteral("name"), QString()), TaskListRole::taskName);
    item->setData(entry.value(QStringLiteral("percent"), QString()), TaskListRole::taskPercentage);
    item->setData(getFormatSize(entry.value(QStringLiteral("size")).toDouble()), TaskListRole::size);
    item->setData(entry.value(QStringLiteral("format_eta"), QString()), TaskListRole::timeLeft);
    const QString plugin = entry.value(QStringLiteral("plugin")).toString();
    item->setData(captchaPlugins.contains(plugin, Qt::CaseInsensitive), TaskListRole::fileCaptcha);
    item->setData(getFormatSpeed(entry.value(QStringLiteral("speed")).toDouble()), TaskListRole::speed);
    item->setData(entry.value(QStringLiteral("status"), EngineFileStatus::unknown), TaskListRole::taskStatus);
    item->setData(entry.value(QStringLiteral("statusmsg"), QStringLiteral("N/A")),
                  TaskListRole::taskStatusMessage);
    item->setData(entry.value(QStringLiteral("date"), QStringLiteral("N/A")), TaskListRole::taskDate);
    item->setData(entry.value(QStringLiteral("format_wait"), QStringLiteral("N/A")), TaskListRole::timeWait);
    item->setData(0, TaskListRole::filesCount);
    item->setData(entry.value(QStringLiteral("packageID"), -1), TaskListRole::packageId);

    bool isNumber = false;
    const int fileId = entry.value(QStringLiteral("fid"), -1).toInt(&isNumber);
    item->setData(isNumber ? fileId : -1, TaskListRole::fileId);
    if (isNumber && fileId > 0) {
        const QString error = records.value(fileId).error;
        if (!error.isEmpty())
            item->setData(error, TaskListRole::errorMsg);
    }
    item->setData(getRealHostname(plugin, isNumber ? fileId : 0), TaskListRole::host);
    return item;
}

QStandardItem* TaskListModelHandler::createItemFromRecord(const PyloadTask& record)
{
    auto* item = new QStandardItem;
    item->setData(record.name, TaskListRole::taskName);
    item->setData(getRealHostname(record.plugin, record.id), TaskListRole::host);
    item->setData(captchaPlugins.contains(record.plugin, Qt::CaseInsensitive), TaskListRole::fileCaptcha);
    item->setData(record.status, TaskListRole::taskStatus);
    item->setData(getFormatSize(double(record.size)), TaskListRole::size);
    item->setData(record.id, TaskListRole::fileId);

    const QString folder = destDir();
    const QString path = pathInDownloadFolder(folder, {record.name});
    item->setData(path, TaskListRole::filePath);
    item->setData(0, TaskListRole::filesCount);
    item->setData(record.package, TaskListRole::packageId);
    if (!record.error.isEmpty())
        item->setData(record.error, TaskListRole::errorMsg);

    if (record.status == EngineFileStatus::finished) {
        item->setData(QStringLiteral("100"), TaskListRole::taskPercentage);
        item->setData(QStringLiteral("finished"), TaskListRole::taskStatusMessage);
        item->setData(path, TaskListRole::icon);
        const QString finalPath = finishedFilePath(record);
        item->setData(finalPath, TaskListRole::filePath);
        const QFileInfo file(finalPath);
        if (!finalPath.isEmpty() && file.exists()) {
            item->setData(QLocale::system().toString(file.lastModified(), QLocale::ShortFormat),
                          TaskListRole::taskDate);
            if (record.size == 0)
                item->setData(getFormatSize(double(file.size())), TaskListRole::size);
        } else {
            item->setData(QStringLiteral("N/A"), TaskListRole::taskDate);
        }
        return item;
    }
    const QString statusText = storedStatusText(record.status);
    if (!statusText.isNull()) {
        item->setData(statusText, TaskListRole::taskStatusMessage);
        item->setData(QStringLiteral("N/A"), TaskListRole::timeLeft);
    }
    if (record.status == EngineFileStatus::queued)
        item->setData(QString(), TaskListRole::taskPercentage);
    return item;
}

// --- Refresh -----------------------------------------------------------------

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
    currentPackageId = topLevel;
    emit changeHeaderVisibility(QVariant(false));
    getTasks();
}

QString TaskListModelHandler::destDir()
{
    if (!refreshDestDir) {
        refreshDestDir = config->getDestDir();
        downloadFolders.removeAll(*refreshDestDir);
        downloadFolders.prepend(*refreshDestDir);
    }
    return *refreshDestDir;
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
    refreshDestDir.reset();
    const int shownBefore = shownRefreshes;
    Refresh refresh;
    refresh.timedOutRepliesBefore = timedOutRepliesBefore;
    const int count = readDatabase(refresh);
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
        if (currentPackageId != topLevel)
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
    refreshDestDir.reset();
}

int TaskListModelHandler::readDatabase(Refresh& refresh)
{
    storage.beginReads();
    refresh.records = storage.getTasks();
    if (currentPackageId == topLevel)
        refresh.packages = storage.getPackages();
    const int count = currentPackageId == topLevel ? storage.tasksCount()
                                                   : storage.tasksCount(currentPackageId);
    cacheHosts(refresh.records);
    storage.endReads();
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
    if (currentPackageId != topLevel) {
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
    if (fidsOf(info).size() > 1)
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
    visitPackageFiles(fidsOf(info), refresh.records, "File id conversion error: QVariant -> Int", host,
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
    if (currentPackageId != topLevel) {
        if (record.package == currentPackageId)
            refresh.rows.emplace_back(createItemFromRecord(record));
        return;
    }
    if (groupedPackageIds.contains(record.package) || dbPackageIds.contains(record.package))
        return;
    dbPackageIds.append(record.package);
    const QVariantMap info = packageInfo(refresh, record.package);
    if (fidsOf(info).size() > 1)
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

void TaskListModelHandler::moveOnce(const PyloadTask& record)
{
    if (record.status != EngineFileStatus::finished || movedFileIndex.contains(record.id)
        || isFileKept(record))
        return;
    const QString current = destDir();
    // A refresh that ran while the folder was asked for may have moved it already.
    if (movedFileIndex.contains(record.id) || isFileKept(record))
        return;
    // A download that began before the folder changed finished in the old one,
    // and is taken out of its package folder there.
    const QString holding = folderHolding(record);
    const QString folder = holding.isEmpty() ? current : holding;
    const int number = moveDownloadedFile(record, folder);
    movedFileIndex.insert(record.id, number);
    if (number >= 0)
        keepFinishedFile(record, folder + QLatin1Char('/')
                                     + (number > 0 ? numberedFileName(record.name, number) : record.name));
}

bool TaskListModelHandler::isFileKept(const PyloadTask& record) const
{
    const auto kept = finishedFiles.constFind(record.id);
    return kept != finishedFiles.constEnd() && kept->name == record.name;
}

void TaskListModelHandler::keepFinishedFile(const PyloadTask& record, const QString& path)
{
    const SqliteLocalStorage::FinishedFile file{record.name, path};
    // Kept for this run even when config.db cannot take it.
    finishedFiles.insert(record.id, file);
    config->storeFinishedFile(record.id, file);
}

void TaskListModelHandler::forgetMove(const PyloadTask& record)
{
    if (record.status == EngineFileStatus::finished)
        return;
    movedFileIndex.remove(record.id);
    if (finishedFiles.remove(record.id) > 0)
        config->removeFinishedFile(record.id);
}

QString TaskListModelHandler::folderHolding(const PyloadTask& record) const
{
    for (const QString& folder : downloadFolders) {
        const QString downloaded = pathInDownloadFolder(folder, {record.folder, record.name});
        if (!downloaded.isEmpty() && QFileInfo::exists(downloaded))
            return folder;
    }
    return QString();
}

QString TaskListModelHandler::finishedFilePath(const PyloadTask& record)
{
    if (isFileKept(record))
        return finishedFiles.value(record.id).path;
    const QString holding = folderHolding(record);
    if (!holding.isEmpty())
        return pathInDownloadFolder(holding, {record.folder, record.name});
    return pathInDownloadFolder(destDir(), {record.name});
}

QStandardItem* TaskListModelHandler::createStoredPackageItem(const Refresh& refresh, int packageId,
                                                             const QVariantMap& info)
{
    QStandardItem* item = newPackageItem(packageId, info);
    QString statusText = QStringLiteral("finished");
    qint64 size = 0;
    QString host;
    visitPackageFiles(fidsOf(info), refresh.records, "Files id conversion error: QVariant -> Int", host,
                      [&](int, const PyloadTask* record) {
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
    const auto comparator = currentPackageId == topLevel ? packageIdGreaterThan : fileIdLessThan;
    std::sort(rows.begin(), rows.end(),
              [comparator](const std::unique_ptr<QStandardItem>& left,
                           const std::unique_ptr<QStandardItem>& right) {
                  return comparator(left.get(), right.get());
              });
    for (std::size_t row = 0; row < rows.size(); ++row)
        model->replaceItem(int(row), rows[row].release());
    ++shownRefreshes;
}

// --- Row actions ---------------------------------------------------------------

namespace {

// Hands one row action to the engine. An id of 0 or less names no file or
// package and never reaches the engine.
bool sendRowAction(int id, const char* badIdWarning, const char* failureWarning,
                   const std::function<bool()>& engineCall)
{
    if (id <= 0) {
        LogStream(QtWarningMsg) << badIdWarning << id;
        return false;
    }
    if (engineCall())
        return true;
    LogStream(QtWarningMsg) << failureWarning << id;
    return false;
}

} // namespace

void TaskListModelHandler::startTask(int fid)
{
    sendRowAction(
        fid, "start - wrong file ID:", "could not start task. ID: ", [&] { return api->restartFile(fid); });
}

void TaskListModelHandler::restartTask(int fid)
{
    sendRowAction(fid, "restart - wrong file ID:", "could not restart task. ID: ", [&] {
        return api->restartFile(fid);
    });
}

void TaskListModelHandler::stopTask(int fid)
{
    sendRowAction(
        fid, "stop - wrong file ID:", "could not stop task. ID: ", [&] { return api->stopDownloads({fid}); });
}

void TaskListModelHandler::removeTask(int fid, int index)
{
    if (sendRowAction(fid, "remove - wrong file ID:", "could not remove task. ID: ", [&] {
            return api->deleteFiles({fid});
        }))
        model->removeRow(index);
}

void TaskListModelHandler::startPackage(int pid)
{
    restartPackage(pid);
}

void TaskListModelHandler::restartPackage(int pid)
{
    sendRowAction(
        pid, "wrong pid to restart:", "could not restart package:", [&] { return api->restartPackage(pid); });
}

void TaskListModelHandler::removePackage(int pid, int index)
{
    if (sendRowAction(pid, "wrong pid to remove:", "could not remove package. ID: ", [&] {
            return api->deletePackages({pid});
        }))
        model->removeRow(index);
}

void TaskListModelHandler::stopPackage(int pid)
{
    if (pid <= 0) {
        LogStream(QtWarningMsg) << "wrong pid to stop:" << pid;
        return;
    }
    const QVariant info = api->getPackageInfo(pid);
    const QVariantList fids = fidsOf(info.toMap());
    if (fids.isEmpty()) {
        LogStream(QtWarningMsg) << "wrong package info response:" << pid << info;
        return;
    }
    QList<int> fileIds;
    for (const QVariant& fid : fids) {
        bool isNumber = false;
        const int fileId = fid.toInt(&isNumber);
        if (isNumber && fileId > 0)
            fileIds.append(fileId);
        else
            LogStream(QtWarningMsg) << "stop package could not convert fid:" << fid;
    }
    if (fileIds.isEmpty()) {
        LogStream(QtWarningMsg) << "no fids found in response:" << info;
        return;
    }
    if (!api->stopDownloads(fileIds))
        LogStream(QtWarningMsg) << "could not stop downloads for package:" << pid << fileIds;
}

// --- Context menu and navigation -------------------------------------------------

QVariant TaskListModelHandler::rowValue(int row, int role) const
{
    return model->data(model->index(row, 0), role);
}

void TaskListModelHandler::listItemRightClicked(int itemIndex, int mouseX, int mouseY)
{
    if (contextMenu.isVisible())
        contextMenu.hide();
    const QString path = rowValue(itemIndex, TaskListRole::filePath).toString();
    bool fileExists = false;
    if (path.isEmpty()) {
        qWarning("right clicked item path is empty");
    } else if (!QFileInfo::exists(path)) {
        qWarning("right clicked item path does not exist");
    } else {
        fileExists = true;
        selectedFile = path;
    }
    // The list view sits this far inside the window.
    const QPoint position = mainWindow->pos() + QPoint(mouseX + 25, mouseY + 80);
    for (QAction* action : contextMenu.actions())
        action->setEnabled(fileExists);
    contextMenu.popup(position);
}

void TaskListModelHandler::openTaskFile()
{
    actOnSelectedFile([](const QString& path) { return openFile(path, QString()); }, "could not open file: ");
}

void TaskListModelHandler::openTaskContainingDir()
{
    actOnSelectedFile(openDir, "could not open dir containing: ");
}

void TaskListModelHandler::openTaskProperties()
{
    actOnSelectedFile(openProperties, "could not open file properties for: ");
}

void TaskListModelHandler::actOnSelectedFile(bool (*operation)(const QString&), const char* failureWarning)
{
    if (!selectedFile.isValid())
        return;
    const QString path = QDir::toNativeSeparators(selectedFile.toString());
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        // A file not there (yet, or any more) is looked for where downloads end up.
        openFile(config->getDestDir(), QString());
        return;
    }
    if (!operation(path))
        LogStream(QtWarningMsg) << failureWarning << path;
}

void TaskListModelHandler::listItemDoubleClicked(int itemIndex)
{
    selectedFile = rowValue(itemIndex, TaskListRole::filePath);
    const QVariant filesCount = rowValue(itemIndex, TaskListRole::filesCount);
    if (!filesCount.isValid()) {
        qCritical("Invalid item data while double clicking item.");
        return;
    }
    bool isNumber = false;
    const int count = filesCount.toInt(&isNumber);
    if (!isNumber) {
        qCritical("Files count conversion error: QVariant -> int");
        return;
    }
    if (count < 2) {
        openTaskFile();
        return;
    }
    currentPackageId = rowValue(itemIndex, TaskListRole::packageId).toInt(&isNumber);
    if (!isNumber) {
        qCritical("Current package id conversion error: QVariant -> int");
        return;
    }
    emit changeHeaderVisibility(QVariant(currentPackageId != topLevel));
    getTasks();
}

// --- Captcha cycle ---------------------------------------------------------------

namespace {

constexpr int captchaPollInterval = 1000;

// Whether "captcha" appears, in any letter case, on a line of the file that is no
// comment; a comment line has "#" as its very first character.
bool usesCaptcha(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    QTextStream stream(&file);
    QString line;
    while (stream.readLineInto(&line)) {
        if (!line.startsWith(QLatin1Char('#'))
            && line.contains(QLatin1String("captcha"), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

void TaskListModelHandler::fillCaptchaPlugins()
{
    // The engine's hoster plug-ins, below the program's own folder (the working directory).
    const QDir folder(QStringLiteral("./pyload-dist/module/plugins/hoster/"));
    const QFileInfoList files = folder.entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName();
        if (name.startsWith(QLatin1Char('_')) || name == QLatin1String("BasePlugin.py"))
            continue;
        if (usesCaptcha(file.filePath()))
            captchaPlugins.append(name.left(name.size() - 3));
    }
}

void TaskListModelHandler::checkForCaptcha()
{
    pollCaptcha();
    QTimer::singleShot(captchaPollInterval, this, &TaskListModelHandler::checkForCaptcha);
}

void TaskListModelHandler::pollCaptcha()
{
    if (!api->isCaptchaWaiting())
        return;
    const QVariant reply = api->getCaptchaTask();
    if (!reply.isValid()) {
        qWarning("could not get captcha task");
        return;
    }
    const QVariantMap task = reply.toMap();
    bool isNumber = false;
    const int taskId = task.value(QStringLiteral("tid"), -1).toInt(&isNumber);
    const QByteArray image = task.value(QStringLiteral("data")).toByteArray();
    if (!isNumber || taskId < 0 || image.isEmpty()) {
        LogStream(QtWarningMsg) << "captcha parse error" << isNumber << taskId;
        return;
    }
    if (handledCaptchaIds.contains(taskId))
        return;
    // Marked before anything else happens, so that no later poll takes it up again.
    handledCaptchaIds.append(taskId);
    if (captchaHandling)
        emit newCaptchaRequest(taskId, QByteArray::fromBase64(image));
    else
        api->stopDownloads({taskId}); // the engine stops the link that waits on this task
}

void TaskListModelHandler::showCaptcha(int taskId, QByteArray data)
{
    if (taskId < 0 || data.isEmpty()) {
        LogStream(QtWarningMsg) << "invalid captcha data:" << taskId << data;
        return;
    }
    CaptchaDialog dialog(taskId, data);
    dialog.setModal(true);
    QApplication::alert(mainWindow, 0);
    if (dialog.exec() != QDialog::Accepted)
        return;
    const int answeredId = dialog.getTaskId();
    if (api->setCaptchaResult(answeredId, dialog.getCaptchaText()))
        handledCaptchaIds.removeAll(answeredId);
    else
        LogStream(QtWarningMsg) << "captcha recognition failed for:" << answeredId;
}

void TaskListModelHandler::newCaptchaTaskHandlingStatus(bool status)
{
    captchaHandling = status;
}

// The login blocks the GUI thread: every attempt waits for the engine, and the
// pause between attempts is a plain sleep.
// An engine that answers but refuses the password is not the program's own:
// another account's engine on the port, say. Trying again changes nothing, and
// the program leaves that engine alone.
void TaskListModelHandler::reportRefusedLogin()
{
    qCritical("The engine refused the login: it is not this user's engine, or its password was lost.");
    QMessageBox::critical(nullptr, tr("Connection error"),
                          tr("Download Manager reached a download engine that refuses its password. "
                             "It may be another user's.\nDownloads are not available until Vesperfly "
                             "is started again."));
}

void TaskListModelHandler::connectToPyLoad()
{
    while (true) {
        QSplashScreen splash(QPixmap(QStringLiteral(":/splash")));
        if (showWindow) {
            splash.setWindowModality(Qt::ApplicationModal);
            // The message goes on first: show() runs the event loop, which would
            // paint the splash screen blank for a moment.
            splash.showMessage(QStringLiteral("\n\n\n\n\nWaiting for Vesperfly special forces platoon... "),
                               Qt::AlignHCenter | Qt::AlignVCenter, Qt::black);
            splash.show();
        }
        QString password = config->getPassword();
        if (password.isEmpty())
            password = ProgramSettings::defaultEnginePassword();
        const auto engineStarting = [this] { return engineProcess && engineProcess->isStarting(); };
        const Login login = logIn(*api, password, showWindow ? shownLoginAttempts : hiddenLoginAttempts,
                                  engineStarting);
        if (login == Login::Done) {
            config->replaceDefaultPassword();
            // The captcha scan and poll run the next time the event loop handles
            // posted events, which may be inside one of the engine calls below.
            QTimer::singleShot(0, this, &TaskListModelHandler::fillCaptchaPlugins);
            QTimer::singleShot(0, this, &TaskListModelHandler::checkForCaptcha);
            storage.open();
            getTasks();
            config->initPyloadConfig();
            if (showWindow)
                splash.finish(mainWindow);
            if (config->getWebinterfaceGlobal())
                api->checkWebinterfaceGlobalAccess(true);
            return;
        }
        if (showWindow)
            splash.finish(mainWindow);
        if (login == Login::Refused) {
            reportRefusedLogin();
            return;
        }
        const QMessageBox::StandardButton answer = QMessageBox::critical(
            nullptr, tr("Connection error"),
            tr("Download Manager failed to connect to PyLoad. \nWould you like to retry?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        QThread::msleep(1);
    }
}
