#include "DownloadListEngine.h"

#include "EngineTestControl.h"
#include "RunningEngine.h"
#include "TestEnvironment.h"

#include "app/DataFolder.h"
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
    SqliteLocalStorage settings;
    settings.open(dataFolder());
    settings.storeDestinationDirectory(downloadFolder);
    m_config = std::make_unique<ConfigManager>(&m_engine->api(), nullptr);
}

DownloadListEngine::~DownloadListEngine()
{
    m_config.reset();
    m_engine.reset();
}

bool DownloadListEngine::isUp() const
{
    return m_database->isOpen() && m_engine->isUp();
}

Api& DownloadListEngine::api() const
{
    return m_engine->api();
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
    EngineTestControl::get(QStringLiteral("fault?method=%1&count=%2&body=%3")
                               .arg(QLatin1String(method))
                               .arg(count)
                               .arg(QString::fromLatin1(body.toPercentEncoding())));
}

void DownloadListEngine::fakeActiveDownloads(const QJsonArray& entries, int count)
{
    fakeReply("statusDownloads", QJsonDocument(entries).toJson(QJsonDocument::Compact), count);
}
