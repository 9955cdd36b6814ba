#include "Engine.h"

#include "ApiServer.h"
#include "EngineApi.h"
#include "Scheduler.h"
#include "TestControl.h"
#include "TransferThread.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpServer>
#include <QTimer>

#include <cstdio>

namespace {

const int CaptchaTimeoutSeconds = 120;
// Where the socket-activation convention puts the first socket it hands over.
const int FirstInheritedSocket = 3;

// The listening sockets that the program that started the engine bound and handed
// over, the socket-activation way; none when LISTEN_PID names another process,
// for which the variables were meant.
std::optional<QList<qintptr>> inheritedSockets()
{
    bool isPid = false;
    bool isCount = false;
    const qint64 pid = qEnvironmentVariable("LISTEN_PID").toLongLong(&isPid);
    const int count = qEnvironmentVariableIntValue("LISTEN_FDS", &isCount);
    // Meant for this process alone.
    qunsetenv("LISTEN_PID");
    qunsetenv("LISTEN_FDS");
    qunsetenv("LISTEN_FDNAMES");
    if (!isPid || !isCount || pid != QCoreApplication::applicationPid() || count <= 0)
        return std::nullopt;
    QList<qintptr> descriptors;
    for (int i = 0; i < count; ++i)
        descriptors << FirstInheritedSocket + i;
    return descriptors;
}

} // namespace

Engine::Engine(const QString& configFolder, QObject* parent)
    : QObject(parent)
    , m_folder(configFolder)
    , m_downloadFolder(configFolder)
    , m_captchas(
          [this] { return m_database.nextCounterValue(QStringLiteral("captcha"), QStringLiteral("tasks")); },
          captchaTimeoutSeconds())
    , m_transfers(std::make_unique<TransferThread>(configFolder))
    , m_scheduler(std::make_unique<Scheduler>(
          Scheduler::Parts{m_downloadFolder, m_config, m_database, m_captchas, *m_transfers}))
    , m_api(std::make_unique<EngineApi>(EngineApi::Parts{m_config, m_downloadFolder, m_database, m_sessions,
                                                         *m_scheduler, m_captchas, m_hosters}))
    , m_testControl(TestControl::isEnabled() ? std::make_unique<TestControl>(m_sessions, m_captchas)
                                             : nullptr)
    , m_server(std::make_unique<ApiServer>(*m_api, m_testControl.get()))
{
    if (m_testControl)
        connect(m_testControl.get(), &TestControl::hanging, m_transfers.get(), &TransferThread::hang);
    // kill is answered first; the engine stops once control is back in the event loop.
    connect(m_api.get(), &EngineApi::killRequested, this, &Engine::shutDown, Qt::QueuedConnection);
    // The first line on standard output says where the engine serves: a test that
    // asked for any free port learns it here, and knows the engine is up.
    connect(m_server.get(), &ApiServer::listening, this, [](quint16 port) {
        std::printf("pyLoadCore: serving on port %u\n", unsigned(port));
        std::fflush(stdout);
    });
    connect(m_server.get(), &ApiServer::listenFailed, this, [](const QString& reason) {
        qCritical("pyLoadCore: %s", qPrintable(reason));
        QCoreApplication::exit(1);
    });
}

Engine::~Engine() = default;

bool Engine::start(QString* error)
{
    const QDir folder(m_folder);
    // The engine writes its database, its configuration and its sessions there;
    // said at once, a read-only folder is not taken for a bad database later.
    const QFileInfo folderInfo(m_folder);
    if (folderInfo.isDir() && !folderInfo.isWritable()) {
        *error = QStringLiteral("the config folder %1 is read-only").arg(m_folder);
        return false;
    }
    if (!m_config.load(folder.filePath(QStringLiteral("pyload.conf")), error)
        || !m_database.open(folder.filePath(QStringLiteral("files.db")), error))
        return false;
    // Sessions live in memory: a file of them is an older engine's, whose
    // sessions must not open this one.
    QFile::remove(folder.filePath(QStringLiteral("sessions.json")));
    repairDownloadFolder();
    m_database.requeueActiveLinks();
    m_hosters.load(QCoreApplication::applicationDirPath() + QStringLiteral("/module/plugins/hoster"));
    if (!listen(error))
        return false;
    m_scheduler->applyConfig();
    return true;
}

bool Engine::listen(QString* error)
{
    if (const std::optional<QList<qintptr>> inherited = inheritedSockets())
        return m_server->serveOn(*inherited, error);
    const std::optional<quint16> port = configuredPort(error);
    if (port)
        m_server->listenOn(m_config.text(QStringLiteral("webinterface"), QStringLiteral("host")), *port);
    return port.has_value();
}

// No fallback to the template's port, which every account's engine shares.
std::optional<quint16> Engine::configuredPort(QString* error) const
{
    const std::optional<qint64> testPort = TestControl::portOverride();
    const std::optional<QString> configured = m_config.value(QStringLiteral("webinterface"),
                                                             QStringLiteral("port"));
    if (!testPort && !configured) {
        *error = QStringLiteral("pyload.conf names no webinterface port");
        return std::nullopt;
    }
    bool isNumber = true;
    const qint64 port = testPort ? *testPort : configured->toLongLong(&isNumber);
    // Only a test may ask for any free port (0).
    if (isNumber && port >= (testPort ? 0 : 1) && port <= 65535)
        return quint16(port);
    *error = QStringLiteral("webinterface port %1 is out of range")
                 .arg(testPort ? QString::number(*testPort) : *configured);
    return std::nullopt;
}

void Engine::repairDownloadFolder()
{
    const QString general = QStringLiteral("general");
    const QString option = QStringLiteral("download_folder");
    const QString folder = m_config.text(general, option);
    if (m_downloadFolder.isUsable(folder))
        return;
    qWarning("pyLoadCore: the download folder \"%s\" is the config folder; downloads go to %s",
             qPrintable(folder), qPrintable(DownloadFolder::Fallback));
    // Downloads use the fallback even when the file cannot be written.
    QString error;
    if (!m_config.setValue(general, option, DownloadFolder::Fallback, &error))
        qWarning("pyLoadCore: %s", qPrintable(error));
}

void Engine::shutDown()
{
    for (QTcpServer* server : m_server->servers())
        server->close();
    m_scheduler->shutDown();
    // Every change is committed as it is made; the database closes with the engine.
    QCoreApplication::exit(0);
}

int Engine::captchaTimeoutSeconds()
{
    // Tests may shorten the wait for a captcha answer.
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("VESPERFLY_ENGINE_CAPTCHA_TIMEOUT", &ok);
    return TestControl::isEnabled() && ok && seconds > 0 ? seconds : CaptchaTimeoutSeconds;
}
