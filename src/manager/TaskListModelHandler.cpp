// The download list's model and the texts of its rows, one file at a time.

#include "TaskListModelHandler.h"

#include "EngineFileStatus.h"
#include "RoleItemModel.h"
#include "TaskListRole.h"
#include "TaskListSupport.h"
#include "manager/ConfigManager.h"

#include <QFileInfo>
#include <QLocale>
#include <QStandardItem>
#include <QTimer>
#include <QUrl>

namespace {

// RoleItemModel::replaceItem compares only the roles of this table, so a role that rows use but
// that is absent here would never be updated in place.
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

// The status text of a stored file row; null for a status that shows none.
QString storedStatusText(int status)
{
    // Null, not merely empty, means "no text": createItemFromRecord tests isNull() and then leaves
    // both the message and the remaining time unset. A finished file does not get here, as its row
    // is completed earlier.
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

// The host of a link's address; empty, with the reason in `failure`, when there
// is none.
QString hostOfLink(PyloadSqliteStorage& storage, int fileId, const char*& failure)
{
    // `failure` is written only when something fails, so the caller must set it to null first and
    // test it afterwards.
    const QString link = storage.getLink(fileId);
    if (link.isEmpty()) {
        failure = "Empty link returned";
        return QString();
    }
    // fromUserInput also accepts an address without a scheme and supplies one, so such a link
    // still yields its host.
    const QUrl url = QUrl::fromUserInput(link);
    if (!url.isValid()) {
        failure = "Invalid url returned";
        return QString();
    }
    const QString host = url.host();
    // A valid address can lack a host, as that of a local file does.
    if (host.isEmpty())
        failure = "Empty host returned";
    return host;
}

} // namespace

// `config` is read while the members are initialised, so it must not be null. The finished files
// it returns carry the places of files moved in earlier runs into this one.
TaskListModelHandler::TaskListModelHandler(Api* api, QWidget* mainWindow, ConfigManager* config,
                                           bool showWindow, QObject* parent)
    : QObject(parent)
    , model(nullptr)
    , api(api)
    , mainWindow(mainWindow)
    , captchaHandling(config->getCaptchaTaskHandling())
    , config(config)
    , contextMenu(mainWindow)
    , currentPackageId(TaskListSupport::topLevel)
    , showWindow(showWindow)
    , finishedFiles(config->getFinishedFiles())
    , shownRefreshes(0)
{
    model = new RoleItemModel(taskListRoleNames());
    // Queued, so that showCaptcha runs from the event loop and not inside the code that emits the
    // signal.
    connect(this, &TaskListModelHandler::newCaptchaRequest, this, &TaskListModelHandler::showCaptcha,
            Qt::QueuedConnection);
    contextMenu.addAction(tr("Open"), this, &TaskListModelHandler::openTaskFile);
    contextMenu.addAction(tr("Open dir"), this, &TaskListModelHandler::openTaskContainingDir);
    contextMenu.addAction(tr("Properties"), this, &TaskListModelHandler::openTaskProperties);
    // The timer is only connected here, not started; logInAgain takes an inactive timer as the
    // sign that the list is not running yet.
    connect(&refreshTimer, &QTimer::timeout, this, &TaskListModelHandler::getTasks);
}

TaskListModelHandler::~TaskListModelHandler()
{
    // RoleItemModel passes no parent to its base class, so the model has to be deleted here.
    delete model;
}

// Each limit still belongs to the smaller unit and the number is rounded to a whole one: 1000
// gives "1000 B", 1001 gives "1 kB", and 999999 gives "1000 kB". Beyond GB there is no larger
// unit, so 2500000000000 gives "2500 GB".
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
    // Only "BasePlugin" is replaced by the host of the link; every other plugin name is shown as
    // it is.
    if (hostname != QLatin1String("BasePlugin"))
        return hostname;
    const auto cached = hostByFileId.constFind(fileId);
    if (cached != hostByFileId.constEnd())
        return cached.value();
    const char* failure = nullptr;
    const QString host = hostOfLink(storage, fileId, failure);
    // A failure is not cached, so the next call for this file asks the storage again; until one
    // succeeds the row shows "BasePlugin".
    if (failure) {
        qWarning("%s", failure);
        return hostname;
    }
    hostByFileId.insert(fileId, host);
    return host;
}

// Looks hosts up ahead, so that getRealHostname finds them without asking the storage for each
// row. Old entries are dropped only when the cache outgrows the records: with hosts for files 1
// and 2 and records 2 and 3, file 1 stays for now. Once 3 is cached too, three hosts stand against
// two records, and the next call removes 1.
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
        // A failure passes silently here; getRealHostname tries again and logs the reason when a
        // row needs the host.
        if (!failure)
            hostByFileId.insert(record.id, host);
    }
}

// Builds the row of a download from the engine's map, with a fallback for keys that are missing;
// the error text comes from `records`, not from the map. The caller owns the returned item until a
// model takes it, as replaceItem does.
QStandardItem* TaskListModelHandler::createItemFromDownload(const QVariantMap& entry,
                                                            const QMap<int, PyloadTask>& records)
{
    auto* item = new QStandardItem;
    // This path leads through the package folder, whereas a row made from a record starts with the
    // file directly in the download folder, where moveOnce puts finished files.
    const QString path = TaskListSupport::pathInDownloadFolder(
        destDir(), {entry.value(QStringLiteral("packageName")).toString(),
                    entry.value(QStringLiteral("name")).toString()});
    item->setData(path, TaskListRole::icon);
    item->setData(path, TaskListRole::filePath);
    item->setData(entry.value(QStringLiteral("name"), QString()), TaskListRole::taskName);
    item->setData(entry.value(QStringLiteral("percent"), QString()), TaskListRole::taskPercentage);
    item->setData(getFormatSize(entry.value(QStringLiteral("size")).toDouble()), TaskListRole::size);
    item->setData(entry.value(QStringLiteral("format_eta"), QString()), TaskListRole::timeLeft);
    const QString plugin = entry.value(QStringLiteral("plugin")).toString();
    // Case is ignored in the comparison; while captchaPlugins is empty, no row is marked.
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
    // A missing "fid" gives -1 with isNumber true, and text that is no number gives isNumber
    // false; the fileId role holds -1 in both cases.
    const int fileId = entry.value(QStringLiteral("fid"), -1).toInt(&isNumber);
    item->setData(isNumber ? fileId : -1, TaskListRole::fileId);
    if (isNumber && fileId > 0) {
        // An id that is not in `records` gives a default record without an error. The role is then
        // left unset rather than empty, which makes replaceItem clear an error shown before.
        const QString error = records.value(fileId).error;
        if (!error.isEmpty())
            item->setData(error, TaskListRole::errorMsg);
    }
    item->setData(getRealHostname(plugin, isNumber ? fileId : 0), TaskListRole::host);
    return item;
}

// Builds the row of a file from its stored record. Roles not set here, such as speed and timeWait,
// are cleared when replaceItem puts this item over the row of a running download. The values set
// first hold for every status; the finished branch then overwrites some of them and returns early.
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
    const QString path = TaskListSupport::pathInDownloadFolder(folder, {record.name});
    item->setData(path, TaskListRole::filePath);
    item->setData(0, TaskListRole::filesCount);
    item->setData(record.package, TaskListRole::packageId);
    if (!record.error.isEmpty())
        item->setData(record.error, TaskListRole::errorMsg);

    if (record.status == EngineFileStatus::finished) {
        item->setData(QStringLiteral("100"), TaskListRole::taskPercentage);
        item->setData(QStringLiteral("finished"), TaskListRole::taskStatusMessage);
        item->setData(path, TaskListRole::icon);
        // finishedFilePath prefers the place kept for this link, then a package folder that still
        // holds the file, then the download folder itself, so the result can differ from the path
        // set above.
        const QString finalPath = finishedFilePath(record);
        item->setData(finalPath, TaskListRole::filePath);
        // The name the file was saved under, which a search of the folder finds.
        if (!finalPath.isEmpty())
            item->setData(QFileInfo(finalPath).fileName(), TaskListRole::taskName);
        const QFileInfo file(finalPath);
        // An existing file supplies its last change as the date; one that was deleted or moved
        // away keeps its row, with "N/A" instead.
        if (!finalPath.isEmpty() && file.exists()) {
            item->setData(QLocale::system().toString(file.lastModified(), QLocale::ShortFormat),
                          TaskListRole::taskDate);
            // The size on disk is used only when the record has none: a record of 0 with a file of
            // 2000000 bytes shows "2 MB".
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
    // An empty string is still a valid value, so a queued row has the percentage role set, while
    // the other unfinished rows leave it unset.
    if (record.status == EngineFileStatus::queued)
        item->setData(QString(), TaskListRole::taskPercentage);
    return item;
}
