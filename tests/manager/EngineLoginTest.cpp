// The start-up login to the real engine: the password it sends, the attempts and
// the splash screen, the question after the last failed attempt, and what a
// login that succeeded or was given up sets going. Waits for what a login sets
// going fail with a message once their time is out (QTRY would wait it out
// twice more).
#include "ConfigDb.h"
#include "ConfigManagerFixture.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "MessageBoxAnswerer.h"
#include "RecordingMainWindow.h"
#include "RunningEngine.h"
#include "TestEnvironment.h"
#include "app/DataFolder.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "engine/PyLoad.h"
#include "manager/ConfigManager.h"
#include "manager/RoleItemModel.h"
#include "manager/TaskListModelHandler.h"
#include "ui/QmlMainWindow.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QSplashScreen>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace {

const QString SplashMessage("\n\n\n\n\nWaiting for Vesperfly special forces platoon... ");
const QString QuestionTitle("Connection error");
const QString QuestionText("Download Manager failed to connect to PyLoad. \nWould you like to retry?");
const QString LoginFailure("Could not log in. Retrying...");
const QString RefusedText("Download Manager reached a download engine that refuses its password. It may be "
                          "another user's.\nDownloads are not available until Vesperfly is started again.");

// No line of the log holds one of `passwords`.
void verifyNoPasswordIn(const LogCapture& log, const QStringList& passwords)
{
    for (const QString& line : log.texts()) {
        for (const QString& password : passwords)
            QVERIFY2(!line.contains(password), qPrintable(line));
    }
}

// The password field of every login the engine received.
QStringList loginPasswords()
{
    QStringList passwords;
    for (const QJsonObject& fields : EngineTestControl::fieldsOf("login"))
        passwords << fields[QLatin1String("password")].toString();
    return passwords;
}

// The messages of the splash screens that were on the screen while it lived,
// looked at on every pass of the event loop so that a blank moment is seen.
class SplashWatcher : public QObject
{
public:
    SplashWatcher()
    {
        connect(&m_poll, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* splash = qobject_cast<QSplashScreen*>(widget);
                if (splash && splash->isVisible() && !m_messages.contains(splash->message()))
                    m_messages << splash->message();
                if (splash && splash->isVisible())
                    m_modal = m_modal && splash->windowModality() == Qt::ApplicationModal;
            }
        });
        m_poll.start(0);
    }
    QStringList messages() const { return m_messages; }
    bool allModal() const { return m_modal; }

private:
    QTimer m_poll;
    QStringList m_messages;
    bool m_modal = true;
};

} // namespace

class EngineLoginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loginSendsTheStoredOrTheDefaultPassword_data();
    void loginSendsTheStoredOrTheDefaultPassword();
    void builtInPasswordIsReplacedBeforeAnythingElse_data();
    void builtInPasswordIsReplacedBeforeAnythingElse();
    void failedAttemptsEndInTheQuestion_data();
    void failedAttemptsEndInTheQuestion();
    void refusedPasswordIsReportedWithoutRetrying_data();
    void refusedPasswordIsReportedWithoutRetrying();
    void yesStartsAWholeNewLogin();
    void globalWebInterfaceIsCheckedSilently();
    void engineStartedAgainIsLoggedInToAgain_data();
    void engineStartedAgainIsLoggedInToAgain();
    void givenUpListRunsAfterALaterLogin();
    void lostKeyGivesTheOwnEngineANewPassword();
    void engineEndingLateIsGivenTheNewPassword();

private:
    std::unique_ptr<TaskListModelHandler> handler(bool showWindow) const;
    // A handler with the fixture's engine process as its own, whose database
    // gets its passwords from the settings, as in the program.
    std::unique_ptr<TaskListModelHandler> handlerOfTheEngine() const;
    bool refreshTimerRuns(const TaskListModelHandler& list) const { return list.refreshTimer.isActive(); }

    std::unique_ptr<ConfigManagerFixture> m_fixture;
    std::unique_ptr<Api> m_api;
};

void EngineLoginTest::initTestCase()
{
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
}

void EngineLoginTest::init()
{
    m_fixture = std::make_unique<ConfigManagerFixture>();
    QVERIFY(m_fixture->isUp());
    // The handler's own client, not logged in yet, as at the start of the program.
    m_api = std::make_unique<Api>();
}

void EngineLoginTest::cleanup()
{
    EngineTestControl::removeFaults({"login"});
    m_api.reset();
    m_fixture.reset();
}

std::unique_ptr<TaskListModelHandler> EngineLoginTest::handler(bool showWindow) const
{
    return std::make_unique<TaskListModelHandler>(m_api.get(), &m_fixture->window(), &m_fixture->manager(),
                                                  showWindow);
}

std::unique_ptr<TaskListModelHandler> EngineLoginTest::handlerOfTheEngine() const
{
    auto list = handler(false);
    PyLoad& engine = m_fixture->engine().process();
    ConfigManager* config = &m_fixture->manager();
    engine.setPasswordSource([config](const QString& databaseFile, PyLoad::PasswordNeed need) {
        config->giveEnginePassword(databaseFile, need);
    });
    QObject::connect(m_api.get(), &Api::restartIncoming, &engine, &PyLoad::restartIncomingHandler);
    list->setEngine(&engine);
    return list;
}

void EngineLoginTest::loginSendsTheStoredOrTheDefaultPassword_data()
{
    QTest::addColumn<QString>("stored"); // empty: the one the first start kept
    QTest::newRow("kept at the first start") << QString();
    QTest::newRow("the user's own") << "my own pass";
}

void EngineLoginTest::loginSendsTheStoredOrTheDefaultPassword()
{
    QFETCH(QString, stored);
    if (!stored.isEmpty())
        m_fixture->manager().setPassword(stored);
    EngineTestControl::calls(true);
    const auto list = handler(true);
    list->connectToPyLoad();

    const QString expected = stored.isEmpty() ? m_fixture->engine().password() : stored;
    QVERIFY(expected != ProgramSettings::defaultEnginePassword());
    QCOMPARE(loginPasswords(), QStringList{expected});
    QVERIFY(!EngineTestControl::methods().contains("changePassword"));
    // The list runs: its first refresh is done, and the timer repeats it.
    const QStringList methods = EngineTestControl::methods();
    QVERIFY(methods.contains("statusDownloads"));
    QVERIFY(methods.contains("setConfigValue"));
    QVERIFY(refreshTimerRuns(*list));
    QVERIFY2(
        QTest::qWaitFor([] { return EngineTestControl::methods().count("statusDownloads") >= 2; }, 10000),
        "the refresh did not run again");
}

void EngineLoginTest::builtInPasswordIsReplacedBeforeAnythingElse_data()
{
    QTest::addColumn<bool>("storedInTheClear");
    QTest::newRow("none stored") << false;
    QTest::newRow("stored in the clear") << true;
}

// A data folder of an earlier version: the engine still takes the built-in
// password, and config.db holds none, or that one.
void EngineLoginTest::builtInPasswordIsReplacedBeforeAnythingElse()
{
    QFETCH(bool, storedInTheClear);
    m_api.reset();
    m_fixture.reset();
    m_fixture = std::make_unique<ConfigManagerFixture>(RunningEngine::Password::BuiltIn);
    QVERIFY(m_fixture->isUp());
    if (storedInTheClear)
        ConfigDb().store("webinterface_password", ProgramSettings::defaultEnginePassword());
    EngineTestControl::calls(true);
    // The settings and the list share one client, as in the program: the change
    // of password keeps the session that made it.
    TaskListModelHandler list(&m_fixture->engine().api(), &m_fixture->window(), &m_fixture->manager(), true);
    list.connectToPyLoad();

    QCOMPARE(loginPasswords(), QStringList{ProgramSettings::defaultEnginePassword()});
    QCOMPARE(EngineTestControl::methods().mid(0, 2), (QStringList{"login", "changePassword"}));
    QVERIFY(!m_fixture->engine().login(ProgramSettings::defaultEnginePassword()));
    const QString kept = m_fixture->manager().getPassword();
    QVERIFY(!kept.isEmpty() && kept != ProgramSettings::defaultEnginePassword());
    QVERIFY(m_fixture->engine().login(kept));
    // Kept in config.db, sealed, for the next start.
    const QString stored = ConfigDb().value("webinterface_password");
    QVERIFY2(stored.startsWith("vfdp1:"), qPrintable(stored));
    QVERIFY(ConfigDb().value("webinterface_password_chosen") != "1");
}

void EngineLoginTest::failedAttemptsEndInTheQuestion_data()
{
    QTest::addColumn<bool>("showWindow");
    QTest::addColumn<QString>("fault"); // how each login fails
    QTest::addColumn<int>("attempts");

    QTest::newRow("window shown, error status") << true << "status=500" << 50;
    QTest::newRow("hidden, empty answer") << false << "body=" << 6;
    QTest::newRow("hidden, error status") << false << "status=500" << 6;
}

void EngineLoginTest::failedAttemptsEndInTheQuestion()
{
    QFETCH(bool, showWindow);
    QFETCH(QString, fault);
    QFETCH(int, attempts);
    if (showWindow)
        m_fixture->window().show();
    // A short delay leaves the splash screen time to be seen during each attempt.
    EngineTestControl::get("fault?method=login&count=1000&delay=10&" + fault);
    EngineTestControl::calls(true);
    LogCapture log;
    const auto list = handler(showWindow);
    const SplashWatcher splash;
    const MessageBoxAnswerer answerer(QMessageBox::No);
    QElapsedTimer clock;
    clock.start();
    list->connectToPyLoad();

    // Every failed attempt is followed by a pause of 100 ms, the last one too.
    QVERIFY2(clock.elapsed() >= attempts * 100, qPrintable(QString::number(clock.elapsed())));
    QCOMPARE(EngineTestControl::methods().count("login"), attempts);
    QCOMPARE(log.count(QtCriticalMsg, LoginFailure), attempts);
    QCOMPARE(answerer.titles(), QStringList{QuestionTitle});
    QCOMPARE(answerer.texts(), QStringList{QuestionText});
    QCOMPARE(splash.messages(), showWindow ? QStringList{SplashMessage} : QStringList());
    QVERIFY(splash.allModal());
    // Given up: the list is left alone for the rest of the run.
    QVERIFY(!refreshTimerRuns(*list));
    QCOMPARE(EngineTestControl::methods(), QStringList(attempts, "login"));
    QCOMPARE(list->getModel()->rowCount(), 0);
}

void EngineLoginTest::refusedPasswordIsReportedWithoutRetrying_data()
{
    QTest::addColumn<bool>("showWindow");
    QTest::newRow("window shown") << true;
    QTest::newRow("hidden") << false;
}

// An engine that answers but refuses the password: another account's engine on
// the port, say. Asking it again changes nothing.
void EngineLoginTest::refusedPasswordIsReportedWithoutRetrying()
{
    QFETCH(bool, showWindow);
    ConfigDb().store("webinterface_password", "not the engine's password");
    EngineTestControl::calls(true);
    LogCapture log;
    const auto list = handler(showWindow);
    MessageBoxAnswerer answerer(QMessageBox::Yes);
    // A login that asks again and again is ended after a while by No, and the
    // logins it made show the fault.
    QTimer giveUp;
    giveUp.setSingleShot(true);
    connect(&giveUp, &QTimer::timeout, this, [&answerer] { answerer.setButton(QMessageBox::No); });
    giveUp.start(10000);
    list->connectToPyLoad();

    QCOMPARE(EngineTestControl::methods(), QStringList{"login"});
    QCOMPARE(log.count(QtCriticalMsg, LoginFailure), 0);
    QCOMPARE(answerer.titles(), QStringList{QuestionTitle});
    QCOMPARE(answerer.texts(), QStringList{RefusedText});
    QVERIFY(!refreshTimerRuns(*list));
    // The engine runs on, untouched.
    QVERIFY(m_fixture->engine().login(m_fixture->engine().password()));
}

void EngineLoginTest::yesStartsAWholeNewLogin()
{
    EngineTestControl::get("fault?method=login&count=6&status=500");
    EngineTestControl::calls(true);
    const auto list = handler(false);
    MessageBoxAnswerer answerer(QMessageBox::Yes);
    list->connectToPyLoad();

    // Six failed, then the question; the second round logs in at its first attempt.
    QCOMPARE(answerer.titles(), QStringList{QuestionTitle});
    QCOMPARE(loginPasswords(), QStringList(7, m_fixture->engine().password()));
    QVERIFY(refreshTimerRuns(*list));
}

void EngineLoginTest::globalWebInterfaceIsCheckedSilently()
{
    // Reachable from other machines, as the user left it.
    m_fixture->manager().setPassword("own password");
    QVERIFY(m_fixture->engine().api().setConfigValue("webinterface", "host", "0.0.0.0"));
    ConfigDb().store("webinterface_global", "1");
    QSignalSpy checked(m_api.get(), &Api::webinterfaceGlobalAccess);
    handler(true)->connectToPyLoad();
    QVERIFY2(QTest::qWaitFor([&checked] { return checked.size() == 1; }, 10000), "no remote-access check");
    QCOMPARE(checked.at(0), (QVariantList{true, "203.0.113.9", true}));
}

void EngineLoginTest::engineStartedAgainIsLoggedInToAgain_data()
{
    QTest::addColumn<bool>("announced"); // else it crashed, and the user restarts it
    QTest::newRow("announced restart") << true;
    QTest::newRow("restart after a crash") << false;
}

// A new engine knows no session of the one before: the next call after the
// restart works all the same, without a restart of the program.
void EngineLoginTest::engineStartedAgainIsLoggedInToAgain()
{
    QFETCH(bool, announced);
    const auto list = handlerOfTheEngine();
    list->connectToPyLoad();
    QVERIFY(m_api->hasSession());
    const qint64 before = m_fixture->engine().processId();
    const MessageBoxAnswerer answerer(QMessageBox::Yes);
    if (announced)
        QVERIFY(m_api->restartCore());
    else
        EngineTestControl::get("crash");
    const auto engineStartedAgain = [this, before] {
        const qint64 engine = m_fixture->engine().processId();
        return engine != before && engine != 0;
    };
    QVERIFY2(QTest::qWaitFor(engineStartedAgain, 20000), "the engine was not started again");
    QVERIFY2(QTest::qWaitFor([this] { return m_api->hasSession(); }, 20000),
             "the engine started again was not logged in to");

    QVERIFY(m_api->addPackage("after the restart", {EngineTestControl::fileLink("after.bin", 10)}, true) > 0);
    QCOMPARE(answerer.titles(), announced ? QStringList() : QStringList{"Vesperfly"});
    QVERIFY(refreshTimerRuns(*list));
}

// The user declined to try the start-up login again; the engine, started again
// later, is logged in to, and the list runs from then on: it is refreshed and
// looks for captchas.
void EngineLoginTest::givenUpListRunsAfterALaterLogin()
{
    const auto list = handlerOfTheEngine();
    EngineTestControl::get("fault?method=login&count=6&status=500");
    {
        const MessageBoxAnswerer answerer(QMessageBox::No);
        list->connectToPyLoad();
        QCOMPARE(answerer.titles(), QStringList{QuestionTitle});
    }
    QVERIFY(!refreshTimerRuns(*list));

    const MessageBoxAnswerer answerer(QMessageBox::Yes);
    EngineTestControl::get("crash");
    QVERIFY2(QTest::qWaitFor([this] { return m_api->hasSession(); }, 20000),
             "the engine started again was not logged in to");
    QVERIFY(refreshTimerRuns(*list));
    // The new engine records from its start.
    const auto listRuns = [] {
        const QStringList methods = EngineTestControl::methods();
        return methods.count("statusDownloads") >= 2 && methods.contains("isCaptchaWaiting");
    };
    QVERIFY2(QTest::qWaitFor(listRuns, 10000), qPrintable(EngineTestControl::methods().join(", ")));
}

// The key that sealed the program's password is gone (a reset of ~/.config,
// a partial restore): the engine the program started refuses what is read
// from config.db. Its database is the program's own, so it is given a new
// password, and the download list stays.
void EngineLoginTest::lostKeyGivesTheOwnEngineANewPassword()
{
    QVERIFY(m_fixture->engine().api().addPackage("kept", {EngineTestControl::fileLink("kept.bin", 10)}, true)
            > 0);
    const QString lost = m_fixture->engine().password();
    QVERIFY(QFile::remove(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
                          + "/Vesperfly/protection.key"));
    const auto list = handlerOfTheEngine();
    LogCapture log;
    const MessageBoxAnswerer answerer(QMessageBox::No);
    list->connectToPyLoad();

    QCOMPARE(answerer.titles(), QStringList());
    QCOMPARE(log.count(QtWarningMsg,
                       "The engine refused the program's password: it is given a new one and started again."),
             1);
    const QString password = m_fixture->manager().getPassword();
    QVERIFY(!password.isEmpty() && password != lost);
    QVERIFY(ConfigDb().value("webinterface_password").startsWith("vfdp1:"));
    QVERIFY(m_api->hasSession());
    QVERIFY(refreshTimerRuns(*list));
    QVERIFY2(QTest::qWaitFor([&list] { return list->getModel()->rowCount() == 1; }, 20000),
             "the list did not show the download");
    QVERIFY(m_fixture->engine().login(password));
    QVERIFY(!m_fixture->engine().login(lost));
    verifyNoPasswordIn(log, {password, lost});
}

// A loaded machine may take longer than usual to end the engine that refused
// the program's password (here it has stopped for 8 s): it is given its new
// password all the same, instead of the user being locked out.
void EngineLoginTest::engineEndingLateIsGivenTheNewPassword()
{
    const auto list = handlerOfTheEngine();
    list->connectToPyLoad();
    const QString before = m_fixture->manager().getPassword();
    const qint64 engine = m_fixture->engine().processId();
    const MessageBoxAnswerer answerer(QMessageBox::Yes);
    EngineTestControl::get("hang?ms=8000");

    const bool ended = m_fixture->engine().process().restartWithNewPassword();
    // Back with a login, however it came back: an engine that ended later asks
    // whether to start it again.
    const auto loggedInToTheNext = [this, engine] {
        const qint64 next = m_fixture->engine().processId();
        return next != engine && next != 0 && m_api->hasSession();
    };
    QVERIFY2(QTest::qWaitFor(loggedInToTheNext, 30000), "no engine was logged in to after the first");
    QVERIFY2(ended, "the engine was not ended to be given a new password");
    QCOMPARE(answerer.titles(), QStringList());
    const QString password = m_fixture->manager().getPassword();
    QVERIFY(!password.isEmpty() && password != before);
    QVERIFY(m_fixture->engine().login(password));
}

VF_TEST_MAIN(EngineLoginTest)
#include "EngineLoginTest.moc"
