#include "app/LongLivedObjects.h"
#include "CaptchaDialogAnswerer.h"
#include "ConfigDb.h"
#include "DownloadListEngine.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "MachineAddresses.h"
#include "MessageBoxAnswerer.h"
#include "PasswordDialogAnswerer.h"
#include "ProgramObjectsSetup.h"
#include "RunningEngine.h"
#include "ScriptedHttpServer.h"
#include "SqliteRows.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "app/DataFolder.h"
#include "app/LocalSocketClient.h"
#include "engine/Api.h"
#include "engine/PyLoad.h"
#include "manager/ConfigManager.h"
#include "manager/RoleItemModel.h"
#include "manager/SearchManager.h"
#include "manager/TaskListModelHandler.h"
#include "manager/TaskListRole.h"
#include "ui/DownloadDialog.h"
#include "ui/QmlMainWindow.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonObject>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>

#include <memory>

// The program's long-lived objects as main assembles them, with the real engine:
// what the start-up hands to the interface and the dialog, and the connections
// between the interface and the objects.
class LongLivedObjectsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void interfaceGetsEveryStartValue();
    void silentLinkShowsItsRowInTheList();
    void initialLinksFillTheDialog_data();
    void initialLinksFillTheDialog();
    void rootSignalsReachTheirReceivers();
    void notificationsReachTheRootFunctions();
    void objectsReachEachOther();
    void engineOfAnotherAccountIsLeftAlone();
    void droppedSilentPrefixOpensTheDialog();
    void firstStartUsesTheDesktopsDownloadFolder_data();
    void firstStartUsesTheDesktopsDownloadFolder();
    void typedFolderTakesEffectWhenItsEditEnds();
    void earlyRemoteAccessAnswerIsAppliedAfterTheStartValues();
    void linkHandedOverDuringTheRestartQuestionArrives();
    void linkHandedOverWhileTheSessionIsRefusedIsAdded();
    void silentLinksTheEngineDoesNotTakeAreNamed();
    void linksHeldWhenNoPortCanBeHadAreNamed();
    void exitAfterADeclinedLoginEndsTheEngineAtOnce();

private:
    // What the start-up asked instead of going on; empty when it asked nothing.
    QString assemble(const QString& linkText = QString());
    QObject* root() const { return m_objects->window->view()->rootObject(); }
    QObject* item(const char* objectName) const { return root()->findChild<QObject*>(objectName); }
    QVariant context(const char* name) const
    {
        return m_objects->window->view()->rootContext()->contextProperty(name);
    }
    QString engineValue(const char* category, const char* option) const
    {
        return m_objects->api->getConfigValue(category, option);
    }
    void openSettingsPage() const;
    // How often the user was told that these links were not added.
    int notAddedMessages(const QStringList& links) const;

    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<LogCapture> m_log;
    std::unique_ptr<LongLivedObjects> m_objects;
};

namespace {

QString testLink(const QString& name)
{
    return EngineTestControl::fileLink(name, 100);
}

const QString ServerName = QStringLiteral("VesperflyLocalServer");

// The links of the engine's database.
QStringList linksInEngine()
{
    return SqliteRows::inFile(dataFolder() + "/files.db", "SELECT url FROM links");
}

// The connections of an object as Qt lists them: "signal -> Receiver::slot" for
// every receiver of one of its signals, and "<- Sender slot" for every connection
// that ends in one of its own slots or functions, the connections made by
// function pointer leaving out the slot's name.
QStringList connectionsOf(QObject* object)
{
    LogCapture log;
    object->dumpObjectInfo();
    QStringList connections;
    QString signal;
    for (const QString& line : log.texts()) {
        const QString text = line.trimmed();
        if (text.startsWith("signal: ")) {
            signal = text.mid(8);
        } else if (text.startsWith("--> ")) {
            const QStringList parts = text.mid(4).split(' ');
            connections << signal + " -> " + parts.value(0).section("::", 0, 0) + "::" + parts.value(1);
        } else if (text.startsWith("<-- ")) {
            const QStringList parts = text.mid(4).split(' ');
            connections << "<- " + parts.value(0).section("::", 0, 0) + " " + parts.value(1);
        }
    }
    return connections;
}

} // namespace

void LongLivedObjectsTest::initTestCase()
{
    QVERIFY(ProgramObjectsSetup::prepareProcess());
}

void LongLivedObjectsTest::init()
{
    m_environment = ProgramObjectsSetup::environment();
    QVERIFY(m_environment);
    m_log = std::make_unique<LogCapture>();
}

void LongLivedObjectsTest::cleanup()
{
    m_objects.reset();
    m_log.reset();
    m_environment.reset();
}

QString LongLivedObjectsTest::assemble(const QString& linkText)
{
    // A question would wait for an answer that never comes.
    const MessageBoxAnswerer questions(QMessageBox::No);
    m_objects = std::make_unique<LongLivedObjects>(true, linkText);
    if (questions.titles().isEmpty())
        return QString();
    return QStringLiteral("the start-up asked \"%1\": %2")
        .arg(questions.titles().join(", "), questions.texts().join(" / "));
}

void LongLivedObjectsTest::interfaceGetsEveryStartValue()
{
    // Stored values unlike each other's and unlike the defaults.
    {
        ConfigDb settings;
        settings.store("bandwidth_limit", "250");
        settings.store("clipboard_monitor_status", "1");
        settings.store("captcha_task_handling_status", "0");
        settings.store("auto_update_status", "0");
        settings.store("max_threads_per_file", "7");
        settings.store("max_sim_downloads", "2");
        settings.store("browser_integration", "1");
    }
    const QString asked = assemble();
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    QVERIFY(root());
    QCOMPARE(m_objects->window->size(), QSize(600, 630));
    QVERIFY(m_objects->window->isVisible());
    QCOMPARE(context("taskListModel").value<QObject*>(), m_objects->taskList->getModel());
    QCOMPARE(context("searchListModel").value<QObject*>(), m_objects->search->getModel());
    QCOMPARE(context("initConfigBandwidthLimit"), QVariant(250));
    QCOMPARE(context("initConfigClipBoardMonitoring"), QVariant(true));
    QCOMPARE(context("initConfigCaptchaTaskHandling"), QVariant(false));
    QCOMPARE(context("initConfigAutoUpdateCheck"), QVariant(false));
    QCOMPARE(context("initConfigMaxThreadsPerFile"), QVariant(7u));
    QCOMPARE(context("initConfigMaxSimDownloads"), QVariant(2u));
    QCOMPARE(context("initConfigBrowserIntegration"), QVariant(true));
    QCOMPARE(context("initConfigAutostart"), QVariant(false));
    QCOMPARE(context("internalSearch"), QVariant(false));
    // Known after the login.
    QCOMPARE(context("initConfigDestDir"), QVariant(m_environment->home() + "/Downloads"));
    QCOMPARE(context("initConfigWebinterfaceGlobal"), QVariant(false));
    QCOMPARE(context("initComplete"), QVariant(true));
    QCOMPARE(item("destDirField")->property("text"), QVariant(m_environment->home() + "/Downloads"));
    // Every value the document reads was there when it loaded.
    for (const QString& text : m_log->texts())
        QVERIFY2(!text.contains("qrc:/"), qPrintable(text));
}

void LongLivedObjectsTest::silentLinkShowsItsRowInTheList()
{
    ScriptedHttpServer makerSite;
    QVERIFY(makerSite.listen());
    makerSite.answerEvery(ScriptedHttpServer::Reply::answer(404, QByteArray()));
    qputenv("VESPERFLY_MAKER_SITE_URL", makerSite.baseUrl().toUtf8());
    const QString asked = assemble("_silentlink_" + testLink("row.bin"));
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    // The automatic update check of the start-up.
    QTRY_COMPARE(makerSite.requests().size(), 1);
    QCOMPARE(makerSite.requests().constFirst().path(), QByteArray("/checkversion.html"));
    const RoleItemModel* model = m_objects->taskList->getModel();
    QTRY_COMPARE_WITH_TIMEOUT(model->rowCount(), 1, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(model->item(0)->data(TaskListRole::taskStatusMessage).toString(),
                              QString("finished"), 20000);
    QCOMPARE(model->item(0)->data(TaskListRole::taskName).toString(), QString("row.bin"));
    QVERIFY(!m_objects->downloadDialog->isVisible());
}

void LongLivedObjectsTest::initialLinksFillTheDialog_data()
{
    QTest::addColumn<QString>("fileText");
    QTest::addColumn<QStringList>("lines");

    const QStringList links{testLink("one.bin"), testLink("two.bin"), testLink("three.bin")};
    QTest::newRow("three links") << links.join(';') << links;
    QTest::newRow("UTF-8") << testLink("d\u00e9j\u00e0-vu.bin")
                           << QStringList{testLink("d\u00e9j\u00e0-vu.bin")};
    QTest::newRow("no link") << "nothing;to;add" << QStringList();
}

void LongLivedObjectsTest::initialLinksFillTheDialog()
{
    QFETCH(QString, fileText);
    QFETCH(QStringList, lines);
    const QString linksFile = m_environment->dataFolder() + "/initial_links.txt";
    QVERIFY(writeFile(linksFile, fileText.toUtf8()));

    const QString asked = assemble();
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    QVERIFY(!QFile::exists(linksFile));
    QCOMPARE(m_log->count(QtWarningMsg, "File with initial links was found."), 1);
    QCOMPARE(m_objects->downloadDialog->isVisible(), !lines.isEmpty());
    if (!lines.isEmpty()) {
        const auto* links = m_objects->downloadDialog->findChild<QTextEdit*>("linkTextEdit");
        QCOMPARE(links->toPlainText().split('\n', Qt::SkipEmptyParts), lines);
    }
}

void LongLivedObjectsTest::rootSignalsReachTheirReceivers()
{
    const QString asked = assemble();
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    const QStringList expected{
        "stopTaskSignal(int) -> TaskListModelHandler::stopTask(int)",
        "startTaskSignal(int) -> TaskListModelHandler::startTask(int)",
        "removeTaskSignal(int,int) -> TaskListModelHandler::removeTask(int,int)",
        "restartTaskSignal(int) -> TaskListModelHandler::restartTask(int)",
        "startPackageSignal(int) -> TaskListModelHandler::startPackage(int)",
        "stopPackageSignal(int) -> TaskListModelHandler::stopPackage(int)",
        "removePackageSignal(int,int) -> TaskListModelHandler::removePackage(int,int)",
        "restartPackageSignal(int) -> TaskListModelHandler::restartPackage(int)",
        "itemRightClicked(int,int,int) -> TaskListModelHandler::listItemRightClicked(int,int,int)",
        "itemDoubleClicked(int) -> TaskListModelHandler::listItemDoubleClicked(int)",
        "headerDoubleClicked() -> TaskListModelHandler::changeToTopMenu()",
        "addDownload() -> DownloadDialog::addDownload()",
        "textDropped(QString) -> DownloadDialog::addCapturedText(QString)",
        "configBandwidthLimit(int) -> ConfigManager::setBandwidthLimit(int)",
        "configMaxThreadsPerFile(int) -> ConfigManager::setMaxThreadsPerFile(int)",
        "configMaxSimDownloads(int) -> ConfigManager::setMaxSimDownloads(int)",
        "configClipboardMonitoring(bool) -> ConfigManager::setClipboardMonitoring(bool)",
        "configDestDir(QString) -> ConfigManager::setDestDir(QString)",
        "configHandleCaptchaTask(bool) -> ConfigManager::setCaptchaTaskHandling(bool)",
        // The setting is stored before the update manager reads it.
        "configAutoUpdate(bool) -> ConfigManager::setAutoUpdateCheck(bool)",
        "configAutoUpdate(bool) -> UpdateManager::configAutoUpdateCheck(bool)",
        "configWebinterfaceGlobal(bool) -> ConfigManager::setWebinterfaceGlobal(bool)",
        "configBrowserIntegration(bool) -> ConfigManager::setBrowserIntegration(bool)",
        "configAutostart(bool) -> ConfigManager::setAutostart(bool)",
        "browseButtonClicked(QString) -> ConfigManager::onBrowseClicked(QString)",
        "searchFor(QString,int,bool) -> SearchManager::searchFor(QString,int,bool)",
        "searchResultDoubleClicked(QString,QString) -> SearchManager::listItemDoubleClicked(QString,QString)",
        "searchMore() -> SearchManager::getMoreResultsForLastSearch()",
        "linkActivated(QString) -> QmlMainWindow::openLink(QString)",
        "searchLinkHovered(bool) -> QmlMainWindow::onLinkHovered(bool)",
        "checkForUpdate() -> UpdateManager::check()",
        "<- TaskListModelHandler changeHeaderVisibility(QVariant)",
        "<- ConfigManager updateDestinationDirectory(QVariant)",
        "<- ConfigManager destinationDirectoryNotApplied(QVariant,QVariant)",
        "<- ConfigManager setWebinterfaceFinished()",
        "<- QmlMainWindow setWebinterfaceLink(QVariant)",
        "<- SearchManager moreSearchResults(QVariant)",
    };
    // The document's own wiring is QML's business.
    const QStringList programClasses{"TaskListModelHandler", "DownloadDialog", "ConfigManager",
                                     "SearchManager",        "QmlMainWindow",  "UpdateManager"};
    QStringList actual;
    for (const QString& connection : connectionsOf(root())) {
        for (const QString& name : programClasses) {
            if (connection.contains("-> " + name + "::") || connection.startsWith("<- " + name + " "))
                actual << connection;
        }
    }
    // Qt lists a sender's signals in its own order; what counts is that each
    // pair is there once, and the order of the receivers of one signal.
    QStringList sortedActual = actual;
    QStringList sortedExpected = expected;
    sortedActual.sort();
    sortedExpected.sort();
    QCOMPARE(sortedActual, sortedExpected);
    QVERIFY(actual.indexOf("configAutoUpdate(bool) -> ConfigManager::setAutoUpdateCheck(bool)")
            < actual.indexOf("configAutoUpdate(bool) -> UpdateManager::configAutoUpdateCheck(bool)"));
}

void LongLivedObjectsTest::notificationsReachTheRootFunctions()
{
    const QString asked = assemble();
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    QVERIFY(!item("backHeader"));
    emit m_objects->taskList->changeHeaderVisibility(QVariant(true));
    QTRY_VERIFY(item("backHeader"));

    const QString chosen = m_environment->home() + "/chosen";
    QVERIFY(QDir().mkpath(chosen));
    emit m_objects->config->newChosenDirectory(QVariant(chosen));
    QCOMPARE(item("destDirField")->property("text"), QVariant(chosen));

    QObject* settings = item("settingsMenu");
    settings->setProperty("webinterfaceSettingInProgess", true);
    emit m_objects->config->setWebinterfaceGlobalFinished();
    QCOMPARE(settings->property("webinterfaceSettingInProgess"), QVariant(false));

    // The remote-access check's answer, through the window to the page.
    emit m_objects->api->webinterfaceGlobalAccess(true, "203.0.113.7", true);
    QVERIFY(settings->property("webinterfaceLink").toString().startsWith("http://203.0.113.7:"));

    root()->setProperty("waitingForSearchResults", true);
    emit m_objects->search->moreResultsAvailable(QVariant(false));
    QCOMPARE(root()->property("moreSearchResultsAvailable"), QVariant(false));
    QCOMPARE(root()->property("waitingForSearchResults"), QVariant(false));
}

void LongLivedObjectsTest::objectsReachEachOther()
{
    const QString asked = assemble();
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    // The top bar's button and the tray menu open the one add-links dialog.
    QVERIFY(QMetaObject::invokeMethod(root(), "addDownload"));
    QVERIFY(m_objects->downloadDialog->isVisible());
    m_objects->downloadDialog->hide();
    emit m_objects->window->addLinks();
    QVERIFY(m_objects->downloadDialog->isVisible());
    m_objects->downloadDialog->hide();

    // A dropped text with a link fills it.
    QVERIFY(QMetaObject::invokeMethod(root(), "textDropped", Q_ARG(QString, testLink("dropped.bin"))));
    QVERIFY(m_objects->downloadDialog->isVisible());
    QCOMPARE(m_objects->downloadDialog->findChild<QTextEdit*>("linkTextEdit")->toPlainText().trimmed(),
             testLink("dropped.bin"));

    // A setting of the page reaches the store and the engine.
    EngineTestControl::calls(true);
    QVERIFY(QMetaObject::invokeMethod(root(), "configMaxSimDownloads", Q_ARG(int, 2)));
    QCOMPARE(m_objects->config->getMaxSimDownloads(), 2u);
    // Compared by its own calls: the list refresh calls the engine every second.
    QTRY_COMPARE(EngineTestControl::fieldsOf("setConfigValue").size(), 1);
    const QJsonObject sent = EngineTestControl::fieldsOf("setConfigValue").constFirst();
    QCOMPARE(sent.value("option").toString(), QString("max_downloads"));
    QCOMPARE(sent.value("value").toVariant().toString(), QString("2"));

    // The login has set the captcha poll going, and a changed setting reaches it
    // at once: a waiting task is then stopped instead of shown.
    QVERIFY(QMetaObject::invokeMethod(root(), "configHandleCaptchaTask", Q_ARG(bool, false)));
    const CaptchaDialogAnswerer captchas(CaptchaDialogAnswerer::clickClose);
    DownloadListEngine::fakeReply("isCaptchaWaiting", "true");
    DownloadListEngine::fakeReply("getCaptchaTask", R"({"tid":1000777,"data":"iVBORw0KGgo="})");
    QTRY_COMPARE_WITH_TIMEOUT(EngineTestControl::fieldsOf("stopDownloads").size(), 1, 10000);
    QCOMPARE(EngineTestControl::fieldsOf("stopDownloads").constFirst().value("fids").toVariant(),
             QVariant(QVariantList{1000777}));
    QCOMPARE(captchas.count(), 0);

    // A failed browser integration reaches the window's tray message. Made with
    // function pointers, the pair shows only in that it can be undone.
    QVERIFY(QObject::disconnect(m_objects->config.get(), &ConfigManager::browserIntegrationError,
                                m_objects->window.get(), &QmlMainWindow::browserIntegrationError));

    // An announced engine restart is no crash: the engine comes back unasked, and
    // the program goes on with it. The new engine process records from scratch,
    // so its record lacks the setting sent to the old one.
    const MessageBoxAnswerer questions(QMessageBox::No);
    QVERIFY(m_objects->api->restartCore());
    const auto newEngineRecords = [] {
        const QStringList methods = EngineTestControl::methods();
        return !methods.isEmpty() && !methods.contains("setConfigValue");
    };
    QTRY_VERIFY_WITH_TIMEOUT(newEngineRecords(), 20000);
    QCOMPARE(questions.texts(), QStringList());
}

// Another account's engine holds the one port the program may use (a test's
// port): the program starts no engine of its own, tells the user, sends the
// other engine nothing, not even a login, and leaves it alone when it ends.
void LongLivedObjectsTest::engineOfAnotherAccountIsLeftAlone()
{
    const TestEnvironment otherAccount;
    const RunningEngine foreign;
    QVERIFY(foreign.isUp());
    m_environment->activate();
    qputenv("VESPERFLY_ENGINE_PORT", QByteArray::number(otherAccount.enginePort()));
    EngineTestControl::calls(true);

    QCOMPARE(assemble(), QString("the start-up asked \"Connection error\": Download Manager found no free "
                                 "port for PyLoad.\nDownloads are not available until Vesperfly is started "
                                 "again."));
    QCOMPARE(m_log->count(QtCriticalMsg, "Could not log in. Retrying..."), 0);
    QVERIFY(!m_objects->engine->isCoreRunning());
    m_objects.reset();

    QCOMPARE(EngineTestControl::methods(), QStringList());
    QVERIFY(foreign.login(foreign.password()));
    QCOMPARE(foreign.process().isCoreRunning(), true);
}

// A dropped text may come from any web page: the prefix asks the user like
// any other text.
void LongLivedObjectsTest::droppedSilentPrefixOpensTheDialog()
{
    assemble();
    EngineTestControl::calls(true);
    QVERIFY(QMetaObject::invokeMethod(root(), "textDropped",
                                      Q_ARG(QString, "_silentlink_" + testLink("dropped.bin"))));
    QVERIFY(m_objects->downloadDialog->isVisible());
    QCOMPARE(m_objects->downloadDialog->findChild<QTextEdit*>("linkTextEdit")->toPlainText().trimmed(),
             testLink("dropped.bin"));
    QVERIFY(!EngineTestControl::methods().contains("addPackage"));
}

void LongLivedObjectsTest::openSettingsPage() const
{
    auto* preferences = qobject_cast<QQuickItem*>(item("preferencesLabel"));
    const QPointF centre = preferences->mapToScene(
        QPointF(preferences->width() / 2, preferences->height() / 2));
    QTest::mouseClick(m_objects->window->view()->quickWindow(), Qt::LeftButton, {}, centre.toPoint());
    QTRY_COMPARE(preferences->x(), 572.0);
}

void LongLivedObjectsTest::firstStartUsesTheDesktopsDownloadFolder_data()
{
    QTest::addColumn<QByteArray>("userDirs"); // the desktop's user-dirs.dirs; empty: none
    QTest::addColumn<QString>("folder");      // below the home

    QTest::newRow("no Downloads in the home") << QByteArray() << "Downloads";
    QTest::newRow("the desktop names another folder")
        << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/Pobrane pliki\"\n") << "Pobrane pliki";
}

// The page, config.db and the engine name the same folder from the first start,
// that folder exists, and the first download lands in it.
void LongLivedObjectsTest::firstStartUsesTheDesktopsDownloadFolder()
{
    QFETCH(QByteArray, userDirs);
    QFETCH(QString, folder);
    const QString expected = m_environment->home() + '/' + folder;
    QVERIFY(QDir(m_environment->home() + "/Downloads").removeRecursively());
    if (!userDirs.isEmpty())
        QVERIFY(writeFile(m_environment->configHome() + "/user-dirs.dirs", userDirs));

    assemble("_silentlink_" + testLink("first.bin"));
    QCOMPARE(item("destDirField")->property("text").toString(), expected);
    QCOMPARE(ConfigDb().value("destination_directory"), expected);
    QCOMPARE(engineValue("general", "download_folder"), expected);
    const auto landed = [&] {
        QDirIterator files(expected, {"first.bin"}, QDir::Files, QDirIterator::Subdirectories);
        return files.hasNext();
    };
    QTRY_VERIFY2_WITH_TIMEOUT(landed(), qPrintable("first.bin never appeared below " + expected), 20000);
    QVERIFY(!QFileInfo::exists(m_environment->dataFolder() + "/Downloads"));
    for (const QString& text : m_log->texts())
        QVERIFY2(!text.startsWith("dest dir"), qPrintable(text));
}

// Typed key by key, a folder reaches nothing until Return; then the page,
// config.db and the engine name it. A folder that does not exist is refused in
// the page, which returns to the folder in effect.
void LongLivedObjectsTest::typedFolderTakesEffectWhenItsEditEnds()
{
    const QString films = m_environment->home() + "/Films";
    QVERIFY(QDir().mkpath(films));
    assemble();
    openSettingsPage();
    auto* field = qobject_cast<QQuickItem*>(item("destDirField"));
    QWidget* view = m_objects->window->view();
    const auto typeFolder = [&](const QString& folder) {
        const QPointF at = field->mapToScene(QPointF(10, field->height() / 2));
        QTest::mouseClick(m_objects->window->view()->quickWindow(), Qt::LeftButton, {}, at.toPoint());
        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(view, folder);
    };
    EngineTestControl::calls(true);

    typeFolder(films);
    QVERIFY(EngineTestControl::fieldsOf("setConfigValue").isEmpty());
    QCOMPARE(ConfigDb().value("destination_directory"), m_environment->home() + "/Downloads");
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(field->property("text").toString(), films);
    QCOMPARE(ConfigDb().value("destination_directory"), films);
    QCOMPARE(engineValue("general", "download_folder"), films);
    const QList<QJsonObject> sent = EngineTestControl::fieldsOf("setConfigValue");
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent.first().value("value").toString(), films);

    const QString missing = m_environment->home() + "/Music";
    typeFolder(missing);
    QTest::keyClick(view, Qt::Key_Return);
    QCOMPARE(field->property("text").toString(), films);
    QCOMPARE(ConfigDb().value("destination_directory"), films);
    QCOMPARE(engineValue("general", "download_folder"), films);
    auto* refusal = qobject_cast<QQuickItem*>(item("destDirRefusal"));
    QVERIFY(refusal);
    QVERIFY(refusal->isVisible());
    QCOMPARE(refusal->property("text").toString(), "Not applied: \"" + missing + "\" does not exist.");

    // The scene renders on a timer of its own: a new frame brings its picture up to date.
    QSignalSpy rendered(m_objects->window->view()->quickWindow(), &QQuickWindow::afterRendering);
    m_objects->window->view()->quickWindow()->update();
    QVERIFY(rendered.wait());
    QDir screenshots(TestEnvironment::buildDir() + "/screenshots");
    QVERIFY(screenshots.mkpath("."));
    QVERIFY(m_objects->window->grab().save(screenshots.filePath("settings_page_refused_folder.png")));
}

// An engine left open to the network by an earlier run, and a maker's site that
// refuses connections: the silent check's negative answer comes while the
// start-up still waits for the engine, before the page has its start values.
// It is applied once the page has them, so the box, config.db and the engine
// agree, closed.
void LongLivedObjectsTest::earlyRemoteAccessAnswerIsAppliedAfterTheStartValues()
{
    {
        RunningEngine engine;
        QVERIFY(engine.isUp());
        QmlMainWindow window;
        ConfigManager config(&engine.api(), &window);
        PasswordDialogAnswerer answerer(
            PasswordDialogAnswerer::typed("own 7 pass", PasswordDialogAnswerer::clickOk));
        QVERIFY(config.setWebinterfaceGlobal(true));
        QCOMPARE(engine.api().getConfigValue("webinterface", "host"), QString("0.0.0.0"));
    }
    assemble();
    QObject* box = item("webinterfaceGlobalBox");
    const auto agreeClosed = [&] {
        return !box->property("checkedState").toBool() && ConfigDb().value("webinterface_global") == "0"
               && engineValue("webinterface", "host") == "localhost";
    };
    QTRY_VERIFY2_WITH_TIMEOUT(
        agreeClosed(),
        qPrintable(QString("box %1, config.db %2, engine host %3")
                       .arg(box->property("checkedState").toBool())
                       .arg(ConfigDb().value("webinterface_global"), engineValue("webinterface", "host"))),
        20000);
}

// The engine crashed, and the question whether to start it again is open when a
// later start hands a link over: the later start ends at once, sure that its
// link is delivered, and the link is added once the program is logged in to
// the new engine.
void LongLivedObjectsTest::linkHandedOverDuringTheRestartQuestionArrives()
{
    const QString asked = assemble();
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    const QString link = testLink("handed.bin");
    bool delivered = false;
    MessageBoxAnswerer questions(QMessageBox::Yes);
    questions.setBeforeAnswer([&delivered, link] {
        LocalSocketClient laterStart(QStringLiteral("VesperflyLocalServer"));
        delivered = laterStart.sendMessage("_silentlink_" + link);
    });
    EngineTestControl::get("crash");
    QTRY_COMPARE_WITH_TIMEOUT(questions.titles(), QStringList{"Vesperfly"}, 20000);
    QVERIFY(delivered);

    const auto addedLinks = [] {
        QVariantList links;
        for (const QJsonObject& fields : EngineTestControl::fieldsOf("addPackage"))
            links += fields.value("links").toVariant().toList();
        return links;
    };
    QTRY_COMPARE_WITH_TIMEOUT(addedLinks(), QVariantList{link}, 20000);
}

int LongLivedObjectsTest::notAddedMessages(const QStringList& links) const
{
    // Without a tray, the window's messages go to the log (and the desktop's
    // notifications, which the test has none of).
    return m_log->count(QtWarningMsg, "message to the user: \"Vesperfly\" \"Not added: the download engine "
                                      "did not take these links.\n"
                                          + links.join('\n') + "\" ");
}

// The engine ended the program's session while it ran: here another client
// changed the password, to the one it was, which ends every other session. The
// program logs in again, and a link handed over then is added.
void LongLivedObjectsTest::linkHandedOverWhileTheSessionIsRefusedIsAdded()
{
    const QString asked = assemble();
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    const QString password = m_objects->config->getPassword();
    Api otherClient;
    const QString session = otherClient.login("Vesperfly", password);
    QVERIFY(!session.isEmpty() && session != "false");
    QVERIFY(otherClient.changePassword("Vesperfly", password, password));

    const QString link = testLink("renewed.bin");
    QVERIFY(LocalSocketClient(ServerName).sendMessage("_silentlink_" + link));
    QTRY_COMPARE_WITH_TIMEOUT(linksInEngine(), QStringList{link}, 20000);
    QCOMPARE(notAddedMessages({link}), 0);
}

// A link handed over to be added without the dialog has no other word to the
// user than this one.
void LongLivedObjectsTest::silentLinksTheEngineDoesNotTakeAreNamed()
{
    const QString asked = assemble();
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    EngineTestControl::get("fault?method=addPackage&status=500");
    const QStringList links{testLink("one.bin"), testLink("two.bin")};
    QVERIFY(LocalSocketClient(ServerName).sendMessage("_silentlink_" + links.join(' ')));
    QTRY_COMPARE_WITH_TIMEOUT(notAddedMessages(links), 1, 20000);
    QCOMPARE(linksInEngine(), QStringList());
}

// The engine crashed, and a link was handed over while the program asked
// whether to start it again; that start finds no port (the web interface is to
// listen on every interface, where another program holds the port), so no login
// follows that would add the link: the user is told instead of the link waiting
// until the program ends.
void LongLivedObjectsTest::linksHeldWhenNoPortCanBeHadAreNamed()
{
    const QHostAddress outside = MachineAddresses::outside();
    if (outside.isNull())
        QSKIP("this machine has no address besides the loopback");
    const QString asked = assemble();
    QVERIFY2(asked.isEmpty(), qPrintable(asked));
    QVERIFY(m_objects->api->setConfigValue("webinterface", "host", "0.0.0.0"));
    QTcpServer otherProgram;
    QVERIFY(otherProgram.listen(outside, m_environment->enginePort()));

    const QString link = testLink("held.bin");
    MessageBoxAnswerer questions(QMessageBox::Yes);
    questions.setBeforeAnswer([&questions, link] {
        if (questions.titles().size() == 1)
            QVERIFY(LocalSocketClient(ServerName).sendMessage("_silentlink_" + link));
    });
    EngineTestControl::get("crash");
    QTRY_COMPARE_WITH_TIMEOUT(questions.titles(), (QStringList{"Vesperfly", "Connection error"}), 20000);
    QTRY_COMPARE_WITH_TIMEOUT(notAddedMessages({link}), 1, 20000);
    QVERIFY(!m_objects->engine->isCoreRunning());
}

// The engine never answers, and the user declines to try again: at the exit
// the program has no session to end its engine with, and ends it by the signal
// it takes as its kill, at once, instead of leaving it to the process object
// after the shutdown's wait.
void LongLivedObjectsTest::exitAfterADeclinedLoginEndsTheEngineAtOnce()
{
    // A program folder whose engine says that it listens, and never does.
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkpath("pyload-dist"));
    const QString silentEngine = folder.filePath("pyload-dist/pyLoadCore");
    QVERIFY(writeFile(silentEngine, "#!/bin/sh\necho listening\nexec sleep 600\n"));
    QVERIFY(QFile::setPermissions(silentEngine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    QVERIFY(QDir::setCurrent(folder.path()));
    {
        const MessageBoxAnswerer questions(QMessageBox::No);
        m_objects = std::make_unique<LongLivedObjects>(false, QString());
        QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
        QCOMPARE(questions.titles(), QStringList{"Connection error"});
    }
    m_objects.reset();
    for (const QString& text : m_log->texts())
        QVERIFY2(!text.startsWith("QProcess: Destroyed while process"), qPrintable(text));
}

VF_TEST_MAIN(LongLivedObjectsTest)
#include "LongLivedObjectsTest.moc"
