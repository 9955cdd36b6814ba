/*
 * Brings up the database, the engine and the settings in the order they depend on each other, and
 * remembers whether each step that can fail did so. Packages go in through the engine's Api and
 * their ids are kept for removal later. The static helpers reach the engine by its test control
 * instead, to replace its next replies.
 */
#include "DownloadListEngine.h"

#include "EngineTestControl.h"
#include "RunningEngine.h"
#include "TestEnvironment.h"

#include "app/DataFolder.h"
#include "engine/Api.h"
#include "engine/SqliteLocalStorage.h"
#include "manager/ConfigManager.h"

#include <QDir>
#include <QJsonDocument>

DownloadListEngine::DownloadListEngine(const QString& downloadFolder)
    : m_downloadFolder(downloadFolder)
{
    QDir::setCurrent(TestEnvironment::buildDir());
    // Made before the engine starts, which then serves it.
    m_database = std::make_unique<EngineFilesDb>();
    m_engine = std::make_unique<RunningEngine>();
    QDir().mkpath(downloadFolder);
    m_engineFolderSet = m_engine->api().setConfigValue(QStringLiteral("general"),
                                                       QStringLiteral("download_folder"), downloadFolder);
    SqliteLocalStorage settings;
    settings.open(dataFolder());
    settings.storeDestinationDirectory(downloadFolder);
    m_config = std::make_unique<ConfigManager>(&m_engine->api(), nullptr);
}

DownloadListEngine::~DownloadListEngine()
{
    // The ConfigManager holds a pointer to the engine's Api, so it goes first. The database,
    // declared first, is closed last, after the engine has ended.
    m_config.reset();
    m_engine.reset();
}

bool DownloadListEngine::isUp() const
{
    return m_database->isOpen() && m_engine->isUp() && m_engineFolderSet;
}

Api& DownloadListEngine::api() const
{
    return m_engine->api();
}

qint64 DownloadListEngine::engineProcessId() const
{
    return m_engine->processId();
}

int DownloadListEngine::addPackage(const QString& name, const QStringList& links)
{
    const int packageId = api().addPackage(name, links, true);
    if (packageId > 0)
        m_addedPackages << packageId;
    return packageId;
}

QList<int> DownloadListEngine::filesOf(int packageId) const
{
    QList<int> fileIds;
    // A reply that is invalid or has no "fids" converts to an empty list, so an unknown package
    // gives no ids.
    for (const QVariant& fid : api().getPackageInfo(packageId).toMap().value(QStringLiteral("fids")).toList())
        fileIds << fid.toInt();
    return fileIds;
}

bool DownloadListEngine::removePackages()
{
    QList<int> remaining;
    // Packages that a test already deleted are left out of the request, and with none remaining
    // the engine is not asked at all.
    for (int packageId : std::as_const(m_addedPackages)) {
        if (api().getPackageInfo(packageId).isValid())
            remaining << packageId;
    }
    // Forgotten before the outcome is known: a second call does not retry packages that the engine
    // refused to delete.
    m_addedPackages.clear();
    return remaining.isEmpty() || api().deletePackages(remaining);
}

QJsonObject DownloadListEngine::activeEntry(int fid, int packageId, const QString& name,
                                            const QString& packageName)
{
    return QJsonObject{
        {"fid", fid},
        {"packageID", packageId},
        {"status", 12},
        {"name", name},
        {"packageName", packageName},
        {"percent", 40},
        {"size", 3000000},
        {"format_eta", "0:02:00"},
        {"speed", 250000},
        {"statusmsg", "downloading"},
        {"format_wait", "00:00:00"},
        {"plugin", "BasePlugin"},
    };
}

void DownloadListEngine::fakeReply(const char* method, const QByteArray& body, int count)
{
    // The body must be filled in last: "[]" encodes to "%5B%5D", and a later arg() would take %5
    // for a place marker. The encoding also keeps & and = in the body from splitting the query.
    EngineTestControl::get(QStringLiteral("fault?method=%1&count=%2&body=%3")
                               .arg(QLatin1String(method))
                               .arg(count)
                               .arg(QString::fromLatin1(body.toPercentEncoding())));
}

void DownloadListEngine::fakeActiveDownloads(const QJsonArray& entries, int count)
{
    fakeReply("statusDownloads", QJsonDocument(entries).toJson(QJsonDocument::Compact), count);
}
