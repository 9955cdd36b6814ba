#include "LongLivedObjects.h"

#include "Connections.h"
#include "DataFolder.h"
#include "LocalSocketServer.h"
#include "engine/Api.h"
#include "engine/PyLoad.h"
#include "manager/ConfigManager.h"
#include "manager/RoleItemModel.h"
#include "manager/SearchManager.h"
#include "manager/TaskListModelHandler.h"
#include "manager/UpdateManager.h"
#include "ui/DownloadDialog.h"
#include "ui/DropArea.h"
#include "ui/IconImageProvider.h"
#include "ui/QmlMainWindow.h"

#include <QFile>
#include <QModelIndex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWidget>

namespace {

constexpr int windowWidth = 600;
constexpr int windowHeight = 630;
// How long the shutdown gives the engine to end after it was asked to.
constexpr int engineEndTimeout = 5000;

} // namespace

LongLivedObjects::LongLivedObjects(bool showWindow, const QString& linkText)
{
    createObjects(showWindow);
    loadInterface(showWindow);
    downloadDialog = std::make_unique<DownloadDialog>(api.get(), window.get());
    connectInterface();
    holdLaterStartsWhileTheEngineIsAway();
    taskList->connectToPyLoad();
    setLoginContext();
    addInitialLinks();
    startLocalServer();
    search->getQueryHostings();
    if (config->getAutoUpdateCheck())
        updates->check(true);
    if (!linkText.isEmpty())
        downloadDialog->addDownload(linkText);
}

LongLivedObjects::~LongLivedObjects()
{
    // Told first, so that the engine's end is not taken for a crash.
    engine->setAppShutdown();
    // Only the engine this program started: whatever else answers on its port
    // is not the program's to end. Without a session it takes no kill, and
    // ends by the signal it takes as one.
    if (engine->isCoreRunning() && !api->kill())
        engine->terminateCore();
    engine->waitForFinished(engineEndTimeout);
}

void LongLivedObjects::createObjects(bool showWindow)
{
    // Before anything writes into it: config.db, the log and the engine's files.
    prepareDataFolder();
    api = std::make_unique<Api>();
    DropArea::registerQmlType();
    window = std::make_unique<QmlMainWindow>();
    config = std::make_unique<ConfigManager>(api.get(), window.get());
    taskList = std::make_unique<TaskListModelHandler>(api.get(), window.get(), config.get(), showWindow);
    search = std::make_unique<SearchManager>(api.get());
    // The engine starts long before the login needs it.
    engine = std::make_unique<PyLoad>(window.get());
    engine->setPasswordSource(
        [config = config.get()](const QString& databaseFile, PyLoad::PasswordNeed need) {
            config->giveEnginePassword(databaseFile, need);
        });
    // The port may change at any start: a free one when the recorded one is held.
    QObject::connect(engine.get(), &PyLoad::portChanged, api.get(), &Api::setEnginePort);
    engine->startCore();
    taskList->setEngine(engine.get());
    updates = std::make_unique<UpdateManager>(api.get(), config.get(), window.get());
    qRegisterMetaType<QModelIndex>("QModelIndex");
    window->view()->engine()->addImageProvider(QStringLiteral("iconprovider"), new IconImageProvider);
}

void LongLivedObjects::loadInterface(bool showWindow)
{
    window->setFixedSize(windowWidth, windowHeight);
    setStartContext();
    window->view()->setSource(QUrl(QStringLiteral("qrc:/main-qml")));
    window->showAtStart(showWindow);
}

void LongLivedObjects::setStartContext()
{
    QQmlContext* context = window->view()->rootContext();
    context->setContextProperty(QStringLiteral("initComplete"), false);
    context->setContextProperty(QStringLiteral("taskListModel"), taskList->getModel());
    context->setContextProperty(QStringLiteral("searchListModel"), search->getModel());
    context->setContextProperty(QStringLiteral("initConfigBandwidthLimit"), config->getBandwidthLimit());
    context->setContextProperty(QStringLiteral("initConfigClipBoardMonitoring"),
                                config->getClipboardMonitoring());
    context->setContextProperty(QStringLiteral("initConfigCaptchaTaskHandling"),
                                config->getCaptchaTaskHandling());
    context->setContextProperty(QStringLiteral("initConfigAutoUpdateCheck"), config->getAutoUpdateCheck());
    context->setContextProperty(QStringLiteral("initConfigMaxThreadsPerFile"),
                                config->getMaxThreadsPerFile());
    context->setContextProperty(QStringLiteral("initConfigMaxSimDownloads"), config->getMaxSimDownloads());
    context->setContextProperty(QStringLiteral("initConfigBrowserIntegration"),
                                config->getBrowserIntegration());
    context->setContextProperty(QStringLiteral("initConfigAutostart"), config->getAutostart());
    // Empty, not null: the page shows it as text.
    context->setContextProperty(QStringLiteral("initConfigDestDir"), QStringLiteral(""));
    context->setContextProperty(QStringLiteral("initConfigWebinterfaceGlobal"), false);
    context->setContextProperty(QStringLiteral("internalSearch"), false);
}

void LongLivedObjects::connectInterface()
{
    QObject* root = window->view()->rootObject();
    connectTaskSignals(root, taskList.get(), downloadDialog.get(), window.get(), api.get());
    connectConfigAndSearchSignals(root, taskList.get(), window.get(), api.get(), config.get(), search.get());
    QObject::connect(api.get(), &Api::restartIncoming, engine.get(), &PyLoad::restartIncomingHandler);
    QObject::connect(root, SIGNAL(checkForUpdate()), updates.get(), SLOT(check()));
    // After the settings' own receiver, which stores the choice that this one reads.
    QObject::connect(root, SIGNAL(configAutoUpdate(bool)), updates.get(), SLOT(configAutoUpdateCheck(bool)));
}

// The destination folder and the global access are read through the engine's
// configuration, so they are known only after the login; the settings page
// starts sending its changes only after them.
void LongLivedObjects::setLoginContext()
{
    QQmlContext* context = window->view()->rootContext();
    context->setContextProperty(QStringLiteral("initConfigWebinterfaceGlobal"),
                                config->getWebinterfaceGlobal());
    context->setContextProperty(QStringLiteral("initConfigDestDir"), config->getDestDir());
    context->setContextProperty(QStringLiteral("initComplete"), true);
}

// Links that the installer or an earlier run left for this start, read once.
void LongLivedObjects::addInitialLinks()
{
    QFile file(dataFolder() + QLatin1String("/initial_links.txt"));
    if (!file.exists())
        return;
    qWarning("File with initial links was found.");
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("Couldn't open file with initial links.");
        return;
    }
    QString text = QString::fromUtf8(file.readAll());
    text.replace(QLatin1Char(';'), QLatin1Char('\n'));
    downloadDialog->addDownload(text);
    file.close();
    if (!file.remove())
        qWarning("Couldn't remove file with initial links.");
}

// A later start hands its message over and ends; while the engine is away, at a
// question of the start-up or after the engine ended, the message waits here
// until the program is logged in to the engine again, or has given that up, or
// a start of the engine found no port, after which no login follows. Links that
// no engine takes then are named to the user.
void LongLivedObjects::holdLaterStartsWhileTheEngineIsAway()
{
    QObject::connect(taskList.get(), &TaskListModelHandler::loginAsksUser, config.get(),
                     [this] { openLocalServer(); });
    QObject::connect(engine.get(), &PyLoad::coreEnded, config.get(),
                     [this] { openLocalServer()->holdMessages(); });
    const auto release = [this] {
        if (startUpOver)
            localServer->releaseMessages();
    };
    QObject::connect(taskList.get(), &TaskListModelHandler::engineLoginFinished, config.get(), release);
    QObject::connect(engine.get(), &PyLoad::coreNotStarted, config.get(), release);
}

// Until the start-up is over, its messages wait.
LocalSocketServer* LongLivedObjects::openLocalServer()
{
    if (localServer)
        return localServer.get();
    localServer = std::make_unique<LocalSocketServer>();
    localServer->holdMessages();
    QObject::connect(localServer.get(), &LocalSocketServer::messageReceived, config.get(),
                     &ConfigManager::messageArrived);
    return localServer.get();
}

void LongLivedObjects::startLocalServer()
{
    openLocalServer();
    QObject::connect(config.get(), &ConfigManager::addLinks, downloadDialog.get(),
                     qOverload<const QString&>(&DownloadDialog::addDownload));
    startUpOver = true;
    localServer->releaseMessages();
}
