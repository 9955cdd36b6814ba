#include "EngineTestControl.h"
#include "FakeTrayHost.h"
#include "NamedExecutable.h"
#include "NginxServer.h"
#include "PrivateSessionBus.h"
#include "RunningProgram.h"
#include "SqliteRows.h"
#include "TestChildProcess.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "XvfbDisplay.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "engine/EngineConfigFile.h"
#include "engine/EnginePort.h"
#include "engine/SqliteLocalStorage.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <csignal>
#include <memory>

namespace {

// The add-links dialog shows a handed-over text under this title, with its OK
// button here.
const QString capturedLinksTitle("Add Captured Links");
const QPoint okButton(256, 298);
// The main window's close button.
const QPoint closeButton(578, 14);
const QString loginFailure("CRITICAL: Could not log in. Retrying...");

constexpr quint32 returnKey = 0xff0d;
constexpr quint32 escapeKey = 0xff1b;
constexpr int windowTimeout = 30000;

// The links field of every addPackage call the engine received.
QList<QStringList> addedPackages()
{
    QList<QStringList> packages;
    for (const QJsonValue call : EngineTestControl::calls()) {
        if (call[QLatin1String("method")].toString() == QLatin1String("addPackage")) {
            QStringList links;
            for (const QJsonValue link : call[QLatin1String("fields")][QLatin1String("links")].toArray())
                links << link.toString();
            packages << links;
        }
    }
    return packages;
}

} // namespace

// The built program end to end: started as a desktop starts it, on an X display
// and a session bus with a tray panel of the test's own, with its real engine.
class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void engineCallsFromStartToIdle();
    void silentLinkIsDownloadedWithoutAWindow();
    void initialLinksFillTheAddLinksDialog();
    void laterStartsReachTheRunningInstance();
    void twoStartsCloseTogetherMakeOneInstance();
    void linkHandedOverDuringAStartUpQuestionArrives_data();
    void linkHandedOverDuringAStartUpQuestionArrives();
    void lostKeyLocksNobodyOut();
    void hiddenStartWithoutEngineAsksAfterSixAttempts();
    void silentEngineIsReportedInTheStartUpsTime_data();
    void silentEngineIsReportedInTheStartUpsTime();
    void lateEngineIsLoggedInToOnce_data();
    void lateEngineIsLoggedInToOnce();
    void trayMenuAddsLinksAndExits();
    void windowStaysWithinReach_data();
    void windowStaysWithinReach();
    void terminationSignalStopsTheEngine();
    void killedProgramTakesItsEngineAlong();
    void dataFolderIsPrivate_data();
    void dataFolderIsPrivate();
    void twoAccountsReachTheirOwnEngines();
    void webInterfaceStaysClosedWithoutAPasswordOfTheUsersOwn();
    void downloadContinuesAfterExitAndStart();
    void screenshotsOfTheRunningProgram();

private:
    std::unique_ptr<RunningProgram> start(const QStringList& arguments = {}) const;
    std::unique_ptr<RunningProgram> startStarted(const QStringList& arguments = {}) const;
    // Runs a later start of the program to its end; its exit code.
    std::optional<int> runLaterStart(const QStringList& arguments) const;
    std::optional<XvfbDisplay::Window> waitForWindow(const QString& title) const;
    // What the screen and the program's log show, after `what` went wrong.
    void reportScreenAndLog(const QString& what) const;
    int logCount(const QString& line) const;
    QString dataFolder() const { return m_environment->dataFolder(); }
    // The engine's password as the program keeps it in the data folder.
    static QString programPassword(const QString& dataFolder);
    QString downloadFolder() const { return m_environment->home() + "/Downloads"; }
    // The window's picture once it has stopped changing.
    QImage settledPicture(const XvfbDisplay::Window& window) const;
    // A program folder whose engine runs the shell lines `before` first, then
    // the real engine.
    static std::unique_ptr<QTemporaryDir> programFolderWithEngine(const QByteArray& before);

    std::unique_ptr<XvfbDisplay> m_display;
    PrivateSessionBus m_bus;
    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<NamedExecutable> m_executable;
    std::unique_ptr<FakeTrayHost> m_tray;
};

void ProgramTest::initTestCase()
{
    m_display = std::make_unique<XvfbDisplay>();
    QVERIFY(!m_display->name().isEmpty());
    const QString busError = m_bus.start();
    QVERIFY2(busError.isEmpty(), qPrintable(busError));
}

void ProgramTest::init()
{
    m_environment = std::make_unique<TestEnvironment>();
    // The folder the program offers for downloads when none is stored.
    QVERIFY(QDir().mkpath(downloadFolder()));
    const QString buildDir = TestEnvironment::buildDir();
    m_executable = std::make_unique<NamedExecutable>(buildDir + "/Vesperfly", buildDir,
                                                     m_environment->programName());
    m_tray = std::make_unique<FakeTrayHost>(m_bus.address());
    QVERIFY(m_tray->isRegistered());
}

void ProgramTest::cleanup()
{
    m_tray.reset();
    m_executable.reset();
    m_environment.reset();
}

std::unique_ptr<RunningProgram> ProgramTest::start(const QStringList& arguments) const
{
    return std::make_unique<RunningProgram>(m_executable->path(), arguments, m_display->name());
}

std::unique_ptr<RunningProgram> ProgramTest::startStarted(const QStringList& arguments) const
{
    auto program = start(arguments);
    if (program->waitUntilStarted())
        return program;
    reportScreenAndLog(RunningProgram::runs(program->pid())
                           ? QStringLiteral("the program runs but never finished its start-up")
                           : QStringLiteral("the program ended during its start-up"));
    return nullptr;
}

std::optional<int> ProgramTest::runLaterStart(const QStringList& arguments) const
{
    return start(arguments)->waitForExit();
}

std::optional<XvfbDisplay::Window> ProgramTest::waitForWindow(const QString& title) const
{
    const QDeadlineTimer deadline(windowTimeout);
    std::optional<XvfbDisplay::Window> window = m_display->window(title);
    while (!window && !deadline.hasExpired()) {
        QTest::qWait(50);
        window = m_display->window(title);
    }
    if (!window)
        reportScreenAndLog("no window " + title + " shown");
    return window;
}

// So that a miss can be told apart from a slow start, a question on the screen or
// a failed login.
void ProgramTest::reportScreenAndLog(const QString& what) const
{
    QStringList shown;
    for (const XvfbDisplay::Window& other : m_display->windows())
        shown << other.title;
    qWarning().noquote() << what + "; the screen shows:" << shown.join(", ") << "\nthe program's log:\n"
                         << readFile(dataFolder() + "/application.log").replace("\r\n", "\n");
}

int ProgramTest::logCount(const QString& line) const
{
    return int(readFile(dataFolder() + "/application.log").count(("] " + line + "\r\n").toUtf8()));
}

void ProgramTest::engineCallsFromStartToIdle()
{
    const auto program = startStarted();
    QVERIFY(program);
    const QString downloads = downloadFolder();
    const QStringList startUp{
        // The login and the list's first refresh.
        "login Vesperfly",
        "statusDownloads",
        // The engine's configuration: the remote interface stays off, the free
        // space check goes off, no folder is stored, the stored counts go in, and
        // the web interface stays local.
        "getConfigValue remote activated",
        "getConfigValue general min_free_space",
        "setConfigValue general min_free_space 0",
        "setConfigValue download limit_speed false",
        "setConfigValue download max_speed 0",
        "setConfigValue download max_downloads 3",
        "setConfigValue download chunks 3",
        "getConfigValue webinterface host",
        // Whether to check the remote access, then the settings page's values.
        "getConfigValue webinterface host",
        "getConfigValue webinterface host",
        "getConfigValue general download_folder",
        "setConfigValue general download_folder " + downloads,
        // Idle: the refresh of the timer.
        "statusDownloads",
    };
    // The captcha poll and the timer's refreshes run inside the waits of the
    // calls above, wherever they fall; the first refresh is the login's own, and
    // a timer's refresh after the last of the others is the idle program.
    const auto startUpCalls = [] {
        QStringList calls;
        bool idle = false;
        for (const QJsonValue call : EngineTestControl::calls()) {
            const QString method = call[QLatin1String("method")].toString();
            if (method == "isCaptchaWaiting" || method == "getCaptchaTask")
                continue;
            if (calls.contains("statusDownloads")
                && (method == "statusDownloads" || method == "getPackageInfo")) {
                idle = true;
                continue;
            }
            idle = false;
            QStringList words{method};
            const QJsonObject fields = call[QLatin1String("fields")].toObject();
            for (const char* field : {"username", "category", "option", "value"}) {
                if (fields.contains(field))
                    words << fields.value(field).toString();
            }
            calls << words.join(' ');
        }
        if (idle)
            calls << "statusDownloads";
        return calls;
    };
    QTRY_COMPARE_WITH_TIMEOUT(startUpCalls(), startUp, 20000);
    // The login has set the captcha poll going.
    QVERIFY(EngineTestControl::methods().contains("isCaptchaWaiting"));
}

void ProgramTest::silentLinkIsDownloadedWithoutAWindow()
{
    const auto program = startStarted(
        {"-link", "_silentlink_" + EngineTestControl::fileLink("silent.bin", 5000)});
    QVERIFY(program);

    QTRY_COMPARE_WITH_TIMEOUT(SqliteRows::inFile(dataFolder() + "/files.db",
                                                 "SELECT packages.name, links.name, status FROM links "
                                                 "JOIN packages ON packages.id = links.package"),
                              QStringList{"silent|silent.bin|0"}, 30000);
    // The list's refresh moves a finished file out of its package folder.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(downloadFolder() + "/silent.bin").size(), 5000, 30000);
    // The refresh that moved it goes on to the file's row; the next refresh
    // begins once it is over.
    EngineTestControl::calls(true);
    QTRY_VERIFY_WITH_TIMEOUT(EngineTestControl::methods().contains("statusDownloads"), 10000);
    QVERIFY(!m_display->window("Vesperfly"));
    QCOMPARE(m_tray->messages(), QStringList());
}

void ProgramTest::initialLinksFillTheAddLinksDialog()
{
    const QStringList links{EngineTestControl::fileLink("one.bin", 10),
                            EngineTestControl::fileLink("two.bin", 10),
                            EngineTestControl::fileLink("three.bin", 10)};
    const QString linksFile = dataFolder() + "/initial_links.txt";
    QVERIFY(writeFile(linksFile, links.join(';').toLatin1()));

    const auto program = startStarted();
    QVERIFY(program);
    const auto dialog = waitForWindow(capturedLinksTitle);
    QVERIFY(dialog);
    // The file goes once the dialog has the links, which may be after it appears.
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(linksFile), 10000);
    QCOMPARE(logCount("File with initial links was found."), 1);

    QVERIFY(m_display->click(*dialog, okButton));
    QTRY_COMPARE_WITH_TIMEOUT(addedPackages(), QList<QStringList>{links}, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(m_tray->messages(),
                              QStringList{"Vesperfly: Package \"one\" added successfully."}, 20000);
}

void ProgramTest::laterStartsReachTheRunningInstance()
{
    const auto program = startStarted();
    QVERIFY(program);

    const QString link = EngineTestControl::fileLink("later.bin", 10);
    QCOMPARE(runLaterStart({"-link", link}), 0);
    const auto dialog = waitForWindow(capturedLinksTitle);
    QVERIFY(dialog);
    QVERIFY(m_display->click(*dialog, okButton));
    QTRY_COMPARE_WITH_TIMEOUT(addedPackages(), QList<QStringList>{{link}}, 20000);

    EngineTestControl::calls(true);
    QCOMPARE(runLaterStart({"/refreshsettings"}), 0);
    // The running instance writes its settings into the engine again.
    QTRY_VERIFY_WITH_TIMEOUT(EngineTestControl::methods().contains("setConfigValue"), 20000);
    QVERIFY(RunningProgram::runs(program->pid()));
}

// Two starts 50 ms apart, with no instance running: one of them becomes the
// instance, the other hands its link over, and both links arrive.
void ProgramTest::twoStartsCloseTogetherMakeOneInstance()
{
    const QStringList links{EngineTestControl::fileLink("first.bin", 10),
                            EngineTestControl::fileLink("second.bin", 10)};
    const auto first = start({"-link", "_silentlink_" + links.at(0)});
    QTest::qWait(50);
    const auto second = start({"-link", "_silentlink_" + links.at(1)});

    const QDeadlineTimer deadline(60000);
    while (RunningProgram::runs(first->pid()) && RunningProgram::runs(second->pid())
           && !deadline.hasExpired())
        QTest::qWait(50);
    const bool firstRuns = RunningProgram::runs(first->pid());
    QVERIFY2(firstRuns != RunningProgram::runs(second->pid()), "not exactly one of the two starts ran on");
    RunningProgram& instance = firstRuns ? *first : *second;
    RunningProgram& handedOver = firstRuns ? *second : *first;
    QCOMPARE(handedOver.waitForExit(), 0);
    QVERIFY(instance.waitUntilStarted());

    const auto sortedPackages = [] {
        QList<QStringList> packages = addedPackages();
        std::sort(packages.begin(), packages.end());
        return packages;
    };
    QTRY_COMPARE_WITH_TIMEOUT(sortedPackages(), (QList<QStringList>{{links.at(0)}, {links.at(1)}}), 30000);
    QVERIFY(RunningProgram::runs(instance.pid()));
}

void ProgramTest::linkHandedOverDuringAStartUpQuestionArrives_data()
{
    // The shell lines the engine runs before the real engine; GO_ON stands for
    // the file that lets it go on.
    QTest::addColumn<QByteArray>("engineStart");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("engineUpBeforeYes"); // else Yes starts it

    // It says that it listens long before it does, so that the attempts run out.
    QTest::newRow("Connection error")
        << QByteArray("echo listening\nwhile [ ! -e GO_ON ]; do sleep 0.1; done\n") << "Connection error"
        << true;
    // It ends at once at the first start.
    QTest::newRow("restart question")
        << QByteArray("[ -e GO_ON ] || { echo 'not yet' >&2; exit 3; }\n") << "Vesperfly" << false;
}

// The first start waits for the user to answer a question when a later start
// hands its link over: the later start ends at once, and the link arrives once
// the first start is logged in to its engine.
void ProgramTest::linkHandedOverDuringAStartUpQuestionArrives()
{
    QFETCH(QByteArray, engineStart);
    QFETCH(QString, question);
    QFETCH(bool, engineUpBeforeYes);

    const QByteArray goOn = "'" + m_environment->root().toUtf8() + "/go-on'";
    const auto folder = programFolderWithEngine(engineStart.replace("GO_ON", goOn));
    const NamedExecutable executable(TestEnvironment::buildDir() + "/Vesperfly", folder->path(),
                                     m_environment->programName());
    RunningProgram first(executable.path(), {"/minimized"}, m_display->name());
    const auto asked = waitForWindow(question);
    QVERIFY(asked);

    const QString link = EngineTestControl::fileLink("handed.bin", 10);
    QCOMPARE(runLaterStart({"-link", "_silentlink_" + link}), 0);

    QVERIFY(writeFile(m_environment->root() + "/go-on", ""));
    Api api;
    if (engineUpBeforeYes)
        QTRY_VERIFY_WITH_TIMEOUT(!api.login("Vesperfly", programPassword(dataFolder())).isEmpty(), 60000);
    QVERIFY(m_display->pressKey(*asked, returnKey));
    QVERIFY(first.waitUntilStarted());
    QTRY_COMPARE_WITH_TIMEOUT(addedPackages(), QList<QStringList>{{link}}, 30000);
}

// The key that sealed the engine's password is gone at the next start (a reset
// of ~/.config, a partial restore): the program gives the engine it started a
// new password, and the download list is as it was.
void ProgramTest::lostKeyLocksNobodyOut()
{
    // config.db may be busy with the program's own writes for a moment.
    Api api;
    const auto loggedIn = [this, &api] {
        const QString session = api.login("Vesperfly", programPassword(dataFolder()));
        return !session.isEmpty() && session != "false";
    };
    {
        const auto program = startStarted();
        QVERIFY(program);
        QVERIFY(QTest::qWaitFor(loggedIn, 30000));
        QCOMPARE(api.addPackage("kept", {EngineTestControl::fileLink("kept.bin", 10)}, true), 1);
        QTRY_COMPARE_WITH_TIMEOUT(m_tray->menuEntries(), (QStringList{"Add links", "Exit"}), 20000);
        QVERIFY(m_tray->clickMenuEntry("Exit"));
        QCOMPARE(program->waitForExit(), 0);
    }
    QVERIFY(QFile::remove(m_environment->configHome() + "/Vesperfly/protection.key"));

    const auto program = startStarted();
    QVERIFY(program);
    // It listens for later starts from the end of its first engine on, before it
    // has kept the new password: its start-up is over once its list asks the new
    // engine for the downloads. A password read before is the one it replaces.
    QVERIFY2(QTest::qWaitFor([] { return EngineTestControl::methods().contains("statusDownloads"); }, 30000),
             "the program's list never reached its new engine");
    QCOMPARE(logCount("The engine refused the program's password: it is given a new one and started again."),
             1);
    QVERIFY(!m_display->window("Connection error"));
    QVERIFY(QTest::qWaitFor(loggedIn, 30000));
    QCOMPARE(api.getPackageInfo(1).toMap().value("name"), QVariant("kept"));
}

void ProgramTest::hiddenStartWithoutEngineAsksAfterSixAttempts()
{
    // A program folder without the engine beside the program.
    QTemporaryDir folder;
    const NamedExecutable executable(TestEnvironment::buildDir() + "/Vesperfly", folder.path(),
                                     m_environment->programName());
    RunningProgram program(executable.path(), {"/minimized"}, m_display->name());

    auto question = waitForWindow("Connection error");
    QVERIFY(question);
    QCOMPARE(logCount(loginFailure), 6);
    QVERIFY(!m_display->window("Vesperfly"));

    // Yes: a whole new round of attempts, and the question again.
    QVERIFY(m_display->pressKey(*question, returnKey));
    QTRY_COMPARE_WITH_TIMEOUT(logCount(loginFailure), 12, windowTimeout);
    question = waitForWindow("Connection error");
    QVERIFY(question);

    // No: the start-up goes on without the engine, and the program runs.
    QVERIFY(m_display->pressKey(*question, escapeKey));
    QVERIFY(program.waitUntilStarted());
    QCOMPARE(logCount(loginFailure), 12);
    QTRY_COMPARE_WITH_TIMEOUT(m_tray->menuEntries(), (QStringList{"Add links", "Exit"}), 20000);
    QVERIFY(m_tray->clickMenuEntry("Exit"));
    QCOMPARE(program.waitForExit(), 0);
}

void ProgramTest::silentEngineIsReportedInTheStartUpsTime_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("allowedMs"); // from the engine's start
    QTest::newRow("hidden") << QStringList{"/minimized"} << 5600;
    QTest::newRow("window shown") << QStringList() << 10000;
}

// An engine that runs but never says that it listens gets no login, which would
// wait in the queue of the port the program holds: the start-up asks after as
// long as it waited for a starting engine before it held the port.
void ProgramTest::silentEngineIsReportedInTheStartUpsTime()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, allowedMs);
    const auto folder = programFolderWithEngine("exec sleep 600\n");
    const NamedExecutable executable(TestEnvironment::buildDir() + "/Vesperfly", folder->path(),
                                     m_environment->programName());
    QElapsedTimer clock;
    clock.start();
    RunningProgram program(executable.path(), arguments, m_display->name());
    // The attempts of a login sent all the same would have taken minutes.
    const QDeadlineTimer deadline(60000);
    std::optional<XvfbDisplay::Window> question;
    while (!(question = m_display->window("Connection error")) && !deadline.hasExpired())
        QTest::qWait(50);
    QVERIFY2(question, qPrintable(QString("no question after %1 ms").arg(clock.elapsed())));
    QVERIFY2(clock.elapsed() >= allowedMs, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(logCount(loginFailure), 0);
    QCOMPARE(logCount("CRITICAL: The engine has not said that it listens: no login is sent to it."), 1);
    QVERIFY(m_display->pressKey(*question, escapeKey));
    QVERIFY(program.waitUntilStarted());
}

void ProgramTest::lateEngineIsLoggedInToOnce_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("lateMs"); // after the engine's start
    // At logon, where a busy machine may take a while to start the engine.
    QTest::newRow("hidden") << QStringList{"/minimized"} << 2500;
    QTest::newRow("window shown") << QStringList() << 5000;
}

// The engine says late that it listens: the program logs in once it has, with
// one login, and no question.
void ProgramTest::lateEngineIsLoggedInToOnce()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, lateMs);
    const QString started = m_environment->root() + "/started";
    const QString go = m_environment->root() + "/go";
    const auto folder = programFolderWithEngine("touch '" + started.toUtf8() + "'\nwhile [ ! -e '"
                                                + go.toUtf8() + "' ]; do sleep 0.1; done\n");
    const NamedExecutable executable(TestEnvironment::buildDir() + "/Vesperfly", folder->path(),
                                     m_environment->programName());
    RunningProgram program(executable.path(), arguments, m_display->name());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(started), windowTimeout);
    QTest::qWait(lateMs);
    QVERIFY(writeFile(go, QByteArray()));

    const QDeadlineTimer deadline(windowTimeout);
    while (!program.waitUntilStarted(100) && !m_display->window("Connection error")
           && !deadline.hasExpired()) {}
    QVERIFY2(!m_display->window("Connection error"), "the login gave up while the engine was starting");
    QVERIFY2(program.waitUntilStarted(100), "the program did not start once its engine listened");
    QCOMPARE(EngineTestControl::fieldsOf("login").size(), 1);
    QCOMPARE(logCount(loginFailure), 0);
}

void ProgramTest::trayMenuAddsLinksAndExits()
{
    const auto program = startStarted();
    QVERIFY(program);
    const qint64 engine = program->enginePid();
    QVERIFY(engine > 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_tray->menuEntries(), (QStringList{"Add links", "Exit"}), 20000);

    QVERIFY(m_tray->clickMenuEntry("Add links"));
    QVERIFY(waitForWindow("Add Package"));

    QVERIFY(m_tray->clickMenuEntry("Exit"));
    QCOMPARE(program->waitForExit(), 0);
    QVERIFY(!RunningProgram::runs(engine));
}

void ProgramTest::windowStaysWithinReach_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("window");
    QTest::addColumn<bool>("closingEnds");

    QTest::newRow("no tray") << false << QStringList() << "shown" << true;
    QTest::newRow("no tray, /minimized") << false << QStringList{"/minimized"} << "minimised" << true;
    QTest::newRow("tray") << true << QStringList() << "shown" << false;
    QTest::newRow("tray, /minimized") << true << QStringList{"/minimized"} << "hidden" << false;
}

// Where the desktop has no tray, neither the tray's Exit nor its click to show
// the window is there: a hidden start leaves the window minimised, and its close
// button ends the program and its engine. With a tray the window hides.
void ProgramTest::windowStaysWithinReach()
{
    QFETCH(bool, tray);
    QFETCH(QStringList, arguments);
    QFETCH(QString, window);
    QFETCH(bool, closingEnds);

    if (!tray)
        m_tray.reset();
    const auto program = startStarted(arguments);
    QVERIFY(program);
    const qint64 engine = program->enginePid();
    QVERIFY(engine > 0);
    if (window == "hidden") {
        QTRY_VERIFY_WITH_TIMEOUT(!m_tray->icons().isEmpty(), 20000);
        QVERIFY(!m_display->window("Vesperfly"));
        return;
    }
    const auto shown = waitForWindow("Vesperfly");
    QVERIFY(shown);
    QCOMPARE(m_display->startsMinimised(*shown), window == "minimised");

    QVERIFY(m_display->click(*shown, closeButton));
    if (closingEnds) {
        QCOMPARE(program->waitForExit(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(!RunningProgram::runs(engine), 20000);
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(!m_display->window("Vesperfly"), 20000);
        QVERIFY(RunningProgram::runs(program->pid()));
        QVERIFY(RunningProgram::runs(engine));
    }
}

void ProgramTest::terminationSignalStopsTheEngine()
{
    const auto program = startStarted();
    QVERIFY(program);
    const qint64 engine = program->enginePid();
    QVERIFY(engine > 0);

    QVERIFY(program->signal(SIGTERM));
    QCOMPARE(program->waitForExit(), 0);
    QVERIFY(!RunningProgram::runs(engine));
}

void ProgramTest::killedProgramTakesItsEngineAlong()
{
    const auto program = startStarted(
        {"-link", "_silentlink_" + EngineTestControl::fileLink("slow.bin", 10000000, 50000)});
    QVERIFY(program);
    const qint64 engine = program->enginePid();
    QVERIFY(engine > 0);
    QTRY_COMPARE_WITH_TIMEOUT(SqliteRows::inFile(dataFolder() + "/files.db", "SELECT status FROM links"),
                              QStringList{"12"}, 30000);

    QVERIFY(program->signal(SIGKILL));
    QCOMPARE(program->waitForExit(), std::nullopt);
    // The engine ends by itself; without the parent's death signal it would run on.
    QTRY_VERIFY_WITH_TIMEOUT(!RunningProgram::runs(engine), 20000);
    QCOMPARE(SqliteRows::inFile(dataFolder() + "/files.db", "PRAGMA integrity_check"), QStringList{"ok"});
    // It ended as after kill: the download waits in the queue.
    QCOMPARE(SqliteRows::inFile(dataFolder() + "/files.db", "SELECT status FROM links"), QStringList{"3"});
}

std::unique_ptr<QTemporaryDir> ProgramTest::programFolderWithEngine(const QByteArray& before)
{
    auto folder = std::make_unique<QTemporaryDir>();
    const QString buildDir = TestEnvironment::buildDir();
    const QString engine = folder->filePath("pyload-dist/pyLoadCore");
    if (!QDir(folder->path()).mkpath("pyload-dist")
        || !QFile::link(buildDir + "/pyload-dist/module", folder->filePath("pyload-dist/module"))
        || !writeFile(engine, "#!/bin/sh\n" + before + "exec '" + buildDir.toUtf8()
                                  + "/pyload-dist/pyLoadCore' \"$@\"\n")
        || !QFile::setPermissions(engine, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner))
        qWarning("could not make the program folder %s", qPrintable(folder->path()));
    return folder;
}

QString ProgramTest::programPassword(const QString& dataFolder)
{
    SqliteLocalStorage store;
    store.open(dataFolder);
    return store.getPassword();
}

void ProgramTest::dataFolderIsPrivate_data()
{
    QTest::addColumn<bool>("earlierFolder");
    QTest::newRow("first start") << false;
    // Left readable by all, as an earlier version or a user's umask made it.
    QTest::newRow("an earlier version's folder") << true;
}

void ProgramTest::dataFolderIsPrivate()
{
    QFETCH(bool, earlierFolder);
    const QFile::Permissions readableByAll = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup
                                             | QFile::ReadOther;
    if (earlierFolder) {
        QVERIFY(QDir().mkpath(dataFolder()));
        QVERIFY(QFile::setPermissions(dataFolder(),
                                      readableByAll | QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther));
        for (const QString name : {"pyload.conf", "files.db"}) {
            QVERIFY(writeFile(dataFolder() + "/" + name, readFile(":/" + name)));
            QVERIFY(QFile::setPermissions(dataFolder() + "/" + name, readableByAll));
        }
        QVERIFY(writeFile(dataFolder() + "/application.log", "an earlier run\r\n"));
        QVERIFY(QFile::setPermissions(dataFolder() + "/application.log", readableByAll));
    }
    const auto program = startStarted();
    QVERIFY(program);
    // A first start that met no trouble may have logged nothing yet; a later
    // start always logs that it found the running one.
    QCOMPARE(runLaterStart({}), 0);

    // The rights of this user, its group and others: rwx------ and rw-------.
    QCOMPARE(QFileInfo(dataFolder()).permissions() & 0x0777,
             QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    const QStringList files = QDir(dataFolder()).entryList(QDir::Files);
    QVERIFY2(files.contains("config.db") && files.contains("files.db") && files.contains("application.log"),
             qPrintable(files.join(", ")));
    for (const QString& name : files)
        QCOMPARE(QFileInfo(dataFolder() + "/" + name).permissions() & 0x0777,
                 QFile::ReadUser | QFile::WriteUser);
    // The folder was there before config.db was opened.
    QVERIFY2(!readFile(dataFolder() + "/application.log").contains("sqlLite db open error"),
             readFile(dataFolder() + "/application.log").constData());
    // Another account knows the built-in password; the engine never takes it.
    Api api;
    QCOMPARE(api.login("Vesperfly", ProgramSettings::defaultEnginePassword()), QString("false"));
    const QString session = api.login("Vesperfly", programPassword(dataFolder()));
    QVERIFY(!session.isEmpty() && session != "false");
}

// Two accounts on one machine, each with its program started as a desktop
// starts it: each finds its own engine, on a port of its own.
void ProgramTest::twoAccountsReachTheirOwnEngines()
{
    const TestEnvironment& first = *m_environment;
    const TestEnvironment second;
    const NamedExecutable secondExecutable(TestEnvironment::buildDir() + "/Vesperfly",
                                           TestEnvironment::buildDir(), second.programName());
    const auto startAs = [this](const TestEnvironment& account, const QString& executable,
                                const QStringList& arguments) {
        account.activate();
        qunsetenv("VESPERFLY_ENGINE_PORT");
        return std::make_unique<RunningProgram>(executable, arguments, m_display->name());
    };
    const auto firstProgram = startAs(first, m_executable->path(), {});
    QVERIFY(firstProgram->waitUntilStarted());
    const auto secondProgram = startAs(second, secondExecutable.path(), {});
    QVERIFY(secondProgram->waitUntilStarted());

    const auto portOf = [](const TestEnvironment& account) {
        return EngineConfigFile(account.dataFolder() + "/pyload.conf").port().value_or(0);
    };
    const quint16 firstPort = portOf(first);
    const quint16 secondPort = portOf(second);
    QVERIFY(firstPort != 0 && secondPort != 0);
    QVERIFY(firstPort != EnginePort && secondPort != EnginePort);
    QVERIFY(firstPort != secondPort);

    // A link handed to the second account's program lands with its engine alone.
    const QString link = QStringLiteral("http://localhost:%1/_test/file/second.bin?size=100").arg(secondPort);
    QCOMPARE(startAs(second, secondExecutable.path(), {"-link", "_silentlink_" + link})->waitForExit(), 0);
    const char* const linkNames = "SELECT name FROM links";
    QTRY_COMPARE_WITH_TIMEOUT(SqliteRows::inFile(second.dataFolder() + "/files.db", linkNames),
                              QStringList{"second.bin"}, 30000);
    QCOMPARE(SqliteRows::inFile(first.dataFolder() + "/files.db", linkNames), QStringList());

    // The first program's end takes its own engine along, and no other.
    const qint64 firstEngine = firstProgram->enginePid();
    const qint64 secondEngine = secondProgram->enginePid();
    QVERIFY(firstEngine > 0 && secondEngine > 0);
    QVERIFY(firstProgram->signal(SIGTERM));
    QCOMPARE(firstProgram->waitForExit(), 0);
    QVERIFY(!RunningProgram::runs(firstEngine));
    QVERIFY(RunningProgram::runs(secondEngine));
    Api api;
    api.setEnginePort(secondPort);
    const QString session = api.login("Vesperfly", programPassword(second.dataFolder()));
    QVERIFY(!session.isEmpty() && session != "false");
    QVERIFY(api.statusDownloads().isValid());
    first.activate();
}

// Ticked in the settings page, the password dialog closed: the user is told,
// the box goes back to off, and nothing is opened.
void ProgramTest::webInterfaceStaysClosedWithoutAPasswordOfTheUsersOwn()
{
    // The desktop shows the program's messages: a notification daemon on the
    // test's display and bus.
    m_tray.reset();
    m_tray = std::make_unique<FakeTrayHost>(m_bus.address(), FakeTrayHost::Messages::LeftToOthers);
    QVERIFY(m_tray->isRegistered());
    TestChildProcess notifications;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", m_display->name());
    notifications.setProcessEnvironment(environment);
    notifications.start("dunst", {});
    QVERIFY2(notifications.waitForStarted(), "dunst, the notification daemon, does not start");

    const auto program = startStarted();
    QVERIFY(program);
    const auto window = waitForWindow("Vesperfly");
    QVERIFY(window);
    const QImage list = settledPicture(*window);
    QVERIFY(m_display->click(*window, QPoint(14, 355)));
    QImage settings;
    QTRY_VERIFY_WITH_TIMEOUT((settings = settledPicture(*window)) != list, 20000);
    const QRect box(488, 474, 44, 20);
    const QImage boxOff = settings.copy(box);

    QVERIFY(m_display->click(*window, box.center()));
    const auto dialog = waitForWindow("Change password");
    QVERIFY(dialog);
    QVERIFY(m_display->pressKey(*dialog, escapeKey));

    const auto message = waitForWindow("Dunst");
    QVERIFY(message);
    const QImage shown = m_display->grab(*message);
    QVERIFY(!shown.isNull());
    const QDir folder(TestEnvironment::buildDir() + "/screenshots");
    QVERIFY(folder.mkpath("."));
    QVERIFY(shown.save(folder.filePath("program_web_interface_password_needed.png")));
    QTRY_COMPARE_WITH_TIMEOUT(settledPicture(*window).copy(box), boxOff, 20000);

    QCOMPARE(logCount("web interface not opened: it needs a password of the user's own"), 1);
    QCOMPARE(SqliteRows::inFile(dataFolder() + "/config.db",
                                "SELECT value FROM settings WHERE key = 'webinterface_global'"),
             QStringList{"0"});
    Api api;
    const QString session = api.login("Vesperfly", programPassword(dataFolder()));
    QVERIFY(!session.isEmpty() && session != "false");
    QCOMPARE(api.getConfigValue("webinterface", "host"), QString("localhost"));
    notifications.terminate();
    notifications.waitForFinished();
}

void ProgramTest::downloadContinuesAfterExitAndStart()
{
    const qint64 size = 8 * 1024 * 1024;
    QByteArray served(size, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(served.data()), size / 4);
    NginxServer server;
    const QString error = server.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(server.serve("film.mkv", served, QDateTime::fromSecsSinceEpoch(1700000000)));
    const QString part = downloadFolder() + "/film/film.mkv.part";
    // Eight seconds for the whole file, so that its rest outlasts the engine's next start.
    const QString link = server.url(QString("files/film.mkv?rate=%1").arg(size / 8));
    {
        const auto program = startStarted();
        QVERIFY(program);
        Api api;
        const QString session = api.login("Vesperfly", programPassword(dataFolder()));
        QVERIFY(!session.isEmpty() && session != "false");
        QVERIFY(api.addPackage("film", {link}, true) > 0);
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(part).size() >= size / 2, 30000);
        QTRY_COMPARE_WITH_TIMEOUT(m_tray->menuEntries(), (QStringList{"Add links", "Exit"}), 20000);
        QVERIFY(m_tray->clickMenuEntry("Exit"));
        QCOMPARE(program->waitForExit(), 0);
    }
    const qint64 stopped = QFileInfo(part).size();
    QVERIFY2(stopped >= size / 2 && stopped < size, qPrintable(QString::number(stopped)));

    // Watched from the moment the engine answers, which is when it takes the download up again.
    const auto program = start();
    Api api;
    const auto loggedIn = [this, &api] {
        const QString session = api.login("Vesperfly", programPassword(dataFolder()));
        return !session.isEmpty() && session != "false";
    };
    QVERIFY2(QTest::qWaitFor(loggedIn, 60000), "the engine did not answer after the new start");
    // The bytes the engine first reports, which the list shows.
    qint64 first = -1;
    const auto firstProgress = [&api, &first] {
        for (const QVariant& download : api.statusDownloads().toList()) {
            const QVariantMap fields = download.toMap();
            if (fields.value("size").toLongLong() > 0)
                first = fields.value("size").toLongLong() - fields.value("bleft").toLongLong();
        }
        return first >= 0;
    };
    QVERIFY2(QTest::qWaitFor(firstProgress, 30000), "no progress of the download after the new start");
    QVERIFY2(first >= stopped && first < stopped + size / 4,
             qPrintable(QString("first progress %1, stopped at %2").arg(first).arg(stopped)));
    QVERIFY(program->waitUntilStarted());

    // The list's refresh moves the finished file out of its package folder.
    QTRY_COMPARE_WITH_TIMEOUT(QFileInfo(downloadFolder() + "/film.mkv").size(), size, 30000);
    QCOMPARE(QCryptographicHash::hash(readFile(downloadFolder() + "/film.mkv"), QCryptographicHash::Sha256),
             QCryptographicHash::hash(served, QCryptographicHash::Sha256));
    // The rest alone was asked for and sent.
    QTRY_COMPARE_WITH_TIMEOUT(server.answers().size(), 2, 10000);
    QCOMPARE(server.answers().constLast().range, "bytes=" + QByteArray::number(stopped) + '-');
    QCOMPARE(server.answers().constLast().bytes, size - stopped);
}

QImage ProgramTest::settledPicture(const XvfbDisplay::Window& window) const
{
    // Two looks in a row can match while an animation runs in a slow build, whose
    // frames come further apart than that: the picture has to stay for a while.
    constexpr qint64 quietMs = 1000;
    QImage last = m_display->grab(window);
    QElapsedTimer unchanged;
    unchanged.start();
    const QDeadlineTimer deadline(windowTimeout);
    while (!deadline.hasExpired()) {
        QTest::qWait(150);
        const QImage picture = m_display->grab(window);
        if (picture != last) {
            last = picture;
            unchanged.restart();
        } else if (unchanged.elapsed() >= quietMs) {
            return picture;
        }
    }
    return QImage();
}

void ProgramTest::screenshotsOfTheRunningProgram()
{
    const auto program = startStarted();
    QVERIFY(program);
    const auto window = waitForWindow("Vesperfly");
    QVERIFY(window);
    Api api;
    const QString session = api.login("Vesperfly", programPassword(dataFolder()));
    QVERIFY(!session.isEmpty() && session != "false");
    QVERIFY(api.addPackage("notes", {EngineTestControl::fileLink("notes.txt", 20000)}, true) > 0);
    QVERIFY(
        api.addPackage("holiday video", {EngineTestControl::fileLink("holiday.mkv", 12000000, 600000)}, true)
        > 0);
    QVERIFY(api.addPackage("album",
                           {EngineTestControl::fileLink("album.part1.rar", 9000000, 150000),
                            EngineTestControl::fileLink("album.part2.rar", 9000000, 150000),
                            EngineTestControl::fileLink("album.part3.rar", 9000000, 150000)},
                           true)
            > 0);
    QTRY_COMPARE_WITH_TIMEOUT(
        SqliteRows::inFile(dataFolder() + "/files.db", "SELECT status FROM links ORDER BY id"),
        (QStringList{"0", "12", "12", "12", "3"}), 30000);
    // Far enough for its progress to show, and the list refreshed twice since.
    const auto holidayPercent = [&api] {
        for (const QVariant& download : api.statusDownloads().toList()) {
            if (download.toMap().value("name") == "holiday.mkv")
                return download.toMap().value("percent").toInt();
        }
        return -1;
    };
    QTRY_VERIFY_WITH_TIMEOUT(holidayPercent() >= 10, 30000);
    EngineTestControl::calls(true);
    QTRY_VERIFY_WITH_TIMEOUT(EngineTestControl::methods().count("statusDownloads") >= 2, 20000);

    const QDir folder(TestEnvironment::buildDir() + "/screenshots");
    QVERIFY(folder.mkpath("."));
    const QImage list = settledPicture(*window);
    QCOMPARE(list.size(), QSize(600, 630));
    QVERIFY(list.save(folder.filePath("program_download_list.png")));

    // The Preferences tab at the left edge slides the settings page in.
    QVERIFY(m_display->click(*window, QPoint(14, 355)));
    QImage settings;
    QTRY_VERIFY_WITH_TIMEOUT((settings = settledPicture(*window)) != list, 20000);
    QVERIFY(settings.save(folder.filePath("program_settings_page.png")));
}

VF_TEST_MAIN(ProgramTest)
#include "ProgramTest.moc"
