#include "engine/PyLoad.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "MachineAddresses.h"
#include "MessageBoxAnswerer.h"
#include "OtherAccount.h"
#include "RunningProgram.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "app/ProgramExit.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "engine/EngineConfigFile.h"
#include "engine/EnginePassword.h"
#include "engine/EnginePort.h"
#include "platform/platform.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QMessageBox>
#include <QPointer>
#include <QSignalSpy>
#include <QTimer>
#include <QUrl>

#include <csignal>
#include <memory>

namespace {

const QString CrashedText("The process crashed some time after starting successfully.");
const QString QuestionText("The core functionality exited unexpectedly. Do You want to restart it?");

// The configuration template with the web interface's port a first start chose.
QByteArray templateWithPort(quint16 port)
{
    return readFile(":/pyload.conf").replace("\"Port\" = 52513", "\"Port\" = " + QByteArray::number(port));
}

// `config` with its section `name` moved to its end.
QByteArray withSectionLast(QByteArray config, const QByteArray& name)
{
    const int start = config.indexOf("\r\n" + name + " - ") + 2;
    const int end = config.indexOf("\r\n\r\n", start) + 4;
    const QByteArray section = config.mid(start, end - start);
    return config.remove(start, end - start) + "\r\n" + section.chopped(4);
}

class StubbornWindow : public QWidget
{
protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

} // namespace

class PyLoadTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void firstStartCopiesTemplatesAndStartsTheEngine();
    void existingCopiesAreKept();
    void announcedRestartAsksNothing();
    void crashAskedAndAnsweredYesRestarts();
    void crashAnsweredNoEndsTheEventLoop_data();
    void crashAnsweredNoEndsTheEventLoop();
    void shutdownWaitsWithoutAQuestion();
    void missingEngineAndFolderAreLogged();
    void firstStartEngineRefusesTheBuiltInPassword_data();
    void firstStartEngineRefusesTheBuiltInPassword();
    void anotherAccountCannotLogInOrKill();
    void firstStartGivesTheEngineAPortOfItsOwn();
    void portIsKeptAcrossStarts_data();
    void portIsKeptAcrossStarts();
    void portHeldByAnotherAccountGetsNothing_data();
    void portHeldByAnotherAccountGetsNothing();
    void configWithoutItsPortIsRepaired_data();
    void configWithoutItsPortIsRepaired();
    void configOnTheTemplatesPortGetsOneOfItsOwn();
    void lastLineWithoutLineEndIsRead_data();
    void lastLineWithoutLineEndIsRead();
    void otherChildrenHoldNoEngineSocket();
    void repairedPasswordIsKeptByLaterStarts_data();
    void repairedPasswordIsKeptByLaterStarts();
    void everyStartListensOnItsConfiguredHost();
    void emptyCopiesAreReplaced_data();
    void emptyCopiesAreReplaced();
    void engineSaysWhyItEnded_data();
    void engineSaysWhyItEnded();

private:
    // Whether the engine takes the login within 20 s; false at once when it
    // ended and was not started again.
    bool engineAnswers();
    // A question that the test does not answer would wait for a user until the
    // suite's time limit: one still open at two looks is answered No, and the
    // test fails with its text.
    void answerForgottenQuestion();
    // Ends the engine and the object that started it, as the program ends.
    void endProgram();
    // Starts the engine as the program does: after endProgram, as a new run.
    void startAsProgram();
    QString dataFolder() const { return m_environment->dataFolder(); }

    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<Api> m_api;
    std::unique_ptr<PyLoad> m_pyLoad;
    // The password the engine's database was given, as the program keeps it.
    QString m_password;
    QTimer m_questionWatch;
    QPointer<QMessageBox> m_openQuestion;
    QStringList m_forgottenQuestions;
};

void PyLoadTest::initTestCase()
{
    // The engine is found below the program's folder, the current one while it runs.
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
    qputenv("VESPERFLY_ENGINE_TEST", "1");
    // Far longer than the tests' own answers take.
    connect(&m_questionWatch, &QTimer::timeout, this, &PyLoadTest::answerForgottenQuestion);
    m_questionWatch.start(2000);
}

void PyLoadTest::init()
{
    m_environment = std::make_unique<TestEnvironment>();
    m_password.clear();
    m_forgottenQuestions.clear();
    startAsProgram();
}

void PyLoadTest::startAsProgram()
{
    m_api = std::make_unique<Api>();
    m_pyLoad = std::make_unique<PyLoad>(nullptr);
    connect(m_api.get(), &Api::restartIncoming, m_pyLoad.get(), &PyLoad::restartIncomingHandler);
    connect(m_pyLoad.get(), &PyLoad::portChanged, m_api.get(), &Api::setEnginePort);
    m_pyLoad->setPasswordSource([this](const QString& databaseFile, PyLoad::PasswordNeed need) {
        if (need == PyLoad::PasswordNeed::Kept)
            return;
        m_password = EnginePassword::random();
        EnginePassword::writeInto(databaseFile, m_password);
    });
}

void PyLoadTest::cleanup()
{
    endProgram();
    if (m_forgottenQuestions.isEmpty())
        return;
    // The No ended the program's event loop, which would end every wait of
    // the tests after this one at once: that end is taken here.
    ProgramExit::request(0);
    ProgramExit::runEventLoop();
    QFAIL(qPrintable("a question nobody answered: " + m_forgottenQuestions.join(QLatin1String(" / "))));
}

void PyLoadTest::answerForgottenQuestion()
{
    auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (question && question == m_openQuestion) {
        m_forgottenQuestions << question->text();
        question->done(QMessageBox::No);
    }
    m_openQuestion = question;
}

// The engine of a test ends with it, the way the program shuts down; one the
// test could not log in to ends with the process object.
void PyLoadTest::endProgram()
{
    m_pyLoad->setAppShutdown();
    if (m_api->kill())
        m_pyLoad->waitForFinished(5000);
    m_pyLoad.reset();
    m_api.reset();
}

bool PyLoadTest::engineAnswers()
{
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired() && m_pyLoad->isCoreRunning()) {
        const QString session = m_api->login("Vesperfly", m_password);
        if (!session.isEmpty() && session != "false")
            return true;
        QTest::qWait(100);
    }
    return false;
}

void PyLoadTest::firstStartCopiesTemplatesAndStartsTheEngine()
{
    QVERIFY(!QFileInfo::exists(dataFolder()));
    m_pyLoad->startCore();

    for (const QString name : {"pyload.conf", "files.db"}) {
        const QFileInfo copy(dataFolder() + "/" + name);
        QVERIFY2(copy.exists(), qPrintable(name));
        QVERIFY(copy.permissions() & QFile::WriteOwner);
    }
    QCOMPARE(readFile(dataFolder() + "/pyload.conf"),
             templateWithPort(EngineConfigFile(dataFolder() + "/pyload.conf").port().value_or(0)));
    QVERIFY(engineAnswers());
    // The engine works in the folder it was given: the log of its database lies
    // there while it runs.
    QVERIFY(QFileInfo::exists(dataFolder() + "/files.db-wal"));
}

void PyLoadTest::existingCopiesAreKept()
{
    QByteArray config = readFile(":/pyload.conf");
    config.replace("\"Max Parallel Downloads\" = 3", "\"Max Parallel Downloads\" = 1");
    QVERIFY(writeFile(dataFolder() + "/pyload.conf", config));

    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    QCOMPARE(m_api->getConfigValue("download", "max_downloads"), QString("1"));
}

void PyLoadTest::announcedRestartAsksNothing()
{
    MessageBoxAnswerer answerer(QMessageBox::No);
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    QVERIFY(EngineTestControl::get("calls").contains("login"));

    QVERIFY(m_api->restartCore());
    // A new engine process has no calls of the old one.
    QTRY_VERIFY_WITH_TIMEOUT(EngineTestControl::get("calls") == "[]", 20000);
    QVERIFY(engineAnswers());
    QCOMPARE(answerer.texts(), QStringList());
}

void PyLoadTest::crashAskedAndAnsweredYesRestarts()
{
    MessageBoxAnswerer answerer(QMessageBox::Yes);
    LogCapture log;
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());

    EngineTestControl::get("crash");
    QTRY_COMPARE_WITH_TIMEOUT(answerer.texts(), QStringList{QuestionText}, 20000);
    QCOMPARE(log.count(QtCriticalMsg, CrashedText), 1);
    QTRY_VERIFY_WITH_TIMEOUT(EngineTestControl::get("calls") == "[]", 20000);
    QVERIFY(engineAnswers());
}

void PyLoadTest::crashAnsweredNoEndsTheEventLoop_data()
{
    QTest::addColumn<bool>("windowRefusesToClose");
    QTest::newRow("no window") << false;
    // A window may refuse to close, which keeps a plain quit from ending the loop.
    QTest::newRow("a window that refuses to close") << true;
}

void PyLoadTest::crashAnsweredNoEndsTheEventLoop()
{
    QFETCH(bool, windowRefusesToClose);
    StubbornWindow window;
    if (windowRefusesToClose)
        window.show();
    MessageBoxAnswerer answerer(QMessageBox::No);
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());

    // The program's own event loop: the answer ends it with 0, a wait that
    // found no end gives up with 1. The give-up goes with this test: left
    // pending, it would end every event loop of the tests after it.
    QObject giveUp;
    QTimer::singleShot(20000, &giveUp, [] { QCoreApplication::exit(1); });
    QTimer::singleShot(0, this, [this] { EngineTestControl::get("crash"); });
    QCOMPARE(QApplication::exec(), 0);
    QCOMPARE(answerer.texts(), QStringList{QuestionText});
    // Nothing started the engine again.
    QVERIFY(m_api->login("Vesperfly", m_password).isNull());
}

void PyLoadTest::shutdownWaitsWithoutAQuestion()
{
    MessageBoxAnswerer answerer(QMessageBox::Yes);
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());

    m_pyLoad->setAppShutdown();
    QVERIFY(m_api->kill());
    m_pyLoad->waitForFinished(5000);
    QTest::qWait(200);
    QCOMPARE(answerer.texts(), QStringList());
    QVERIFY(m_api->login("Vesperfly", m_password).isNull());
}

void PyLoadTest::missingEngineAndFolderAreLogged()
{
    MessageBoxAnswerer answerer(QMessageBox::Yes);
    // A file where the data folder should be: nothing can be copied into it.
    QVERIFY(writeFile(dataFolder(), QByteArray()));
    // And no engine below the current folder.
    QTemporaryDir elsewhere;
    QVERIFY(QDir::setCurrent(elsewhere.path()));

    LogCapture log;
    QSignalSpy announced(m_pyLoad.get(), &PyLoad::portChanged);
    m_pyLoad->startCore();
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));

    QTRY_COMPARE(log.texts().size(), 3);
    const QStringList texts = log.texts();
    QCOMPARE(texts.at(0),
             QString("Couldn't copy:  \":/pyload.conf\"  to  \"%1/pyload.conf\" ").arg(dataFolder()));
    QCOMPARE(texts.at(1), QString("Couldn't copy:  \":/files.db\"  to  \"%1/files.db\" ").arg(dataFolder()));
    QVERIFY(texts.at(2).startsWith("The process failed to start."));
    // No end is reported for an engine that never ran: no question, no wait.
    QTest::qWait(200);
    QCOMPARE(answerer.texts(), QStringList());
    // The port is held, but nothing answers there: calls fail at once rather
    // than wait out their time in its queue.
    QVERIFY(m_pyLoad->hasPort());
    QVERIFY(!announced.isEmpty());
    QCOMPARE(announced.last().first().value<quint16>(), quint16(0));
}

void PyLoadTest::firstStartEngineRefusesTheBuiltInPassword_data()
{
    QTest::addColumn<bool>("programKeepsThePassword");
    QTest::addColumn<bool>("earlierFolder");
    QTest::newRow("the program's password") << true << false;
    QTest::newRow("a password nobody keeps") << false << false;
    // An earlier version left the template's database, and the program holds
    // no password but the built-in one: the database gets one before the start.
    QTest::newRow("an earlier folder's database") << true << true;
}

void PyLoadTest::firstStartEngineRefusesTheBuiltInPassword()
{
    QFETCH(bool, programKeepsThePassword);
    QFETCH(bool, earlierFolder);
    if (!programKeepsThePassword)
        m_pyLoad->setPasswordSource({});
    if (earlierFolder) {
        QVERIFY(QDir().mkpath(dataFolder()));
        QVERIFY(writeFile(dataFolder() + "/files.db", readFile(":/files.db")));
        m_pyLoad->setPasswordSource([this](const QString& databaseFile, PyLoad::PasswordNeed) {
            m_password = EnginePassword::random();
            EnginePassword::writeInto(databaseFile, m_password);
        });
    }
    m_pyLoad->startCore();

    // The engine's first answer to the password built into the program.
    QString answer;
    const QDeadlineTimer deadline(20000);
    while (answer.isNull() && !deadline.hasExpired()) {
        answer = m_api->login("Vesperfly", ProgramSettings::defaultEnginePassword());
        if (answer.isNull())
            QTest::qWait(100);
    }
    QCOMPARE(answer, QString("false"));
    if (programKeepsThePassword)
        QVERIFY(engineAnswers());
}

void PyLoadTest::anotherAccountCannotLogInOrKill()
{
    const QString unavailable = OtherAccount::unavailableReason();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    const QString api = QStringLiteral("http://127.0.0.1:%1/api/").arg(PyLoad::port());

    // The engine closes the other account's connections unanswered.
    const OtherAccount::Answer login = OtherAccount::post(
        api + "login",
        "username=Vesperfly&password=" + QUrl::toPercentEncoding(ProgramSettings::defaultEnginePassword()));
    QCOMPARE(login.status, 0);
    for (const QByteArray& form : {QByteArray(), QByteArray("session=0123456789abcdef0123456789abcdef")}) {
        const OtherAccount::Answer kill = OtherAccount::post(api + "kill", form);
        QCOMPARE(kill.status, 0);
    }
    // The engine still runs and answers the user's own session.
    QTest::qWait(500);
    QVERIFY(m_pyLoad->isCoreRunning());
    QVERIFY(m_api->statusDownloads().isValid());
}

void PyLoadTest::firstStartGivesTheEngineAPortOfItsOwn()
{
    // As the program runs, without a test's port.
    qunsetenv("VESPERFLY_ENGINE_PORT");
    m_pyLoad->startCore();
    const QString config = dataFolder() + "/pyload.conf";
    const std::optional<quint16> port = EngineConfigFile(config).port();
    QVERIFY(port);
    QVERIFY(*port != EnginePort);
    QCOMPARE(PyLoad::port(), *port);
    m_api->setEnginePort(*port);
    QVERIFY(engineAnswers());
    // Nothing else of the template changed.
    QCOMPARE(readFile(config), templateWithPort(*port));

    // A configuration copied again while the program runs keeps the port in use.
    QVERIFY(QFile::remove(config));
    QVERIFY(m_api->restartCore());
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(config), 20000);
    QCOMPARE(EngineConfigFile(config).port(), port);
    QVERIFY(engineAnswers());
    m_environment->activate();
}

void PyLoadTest::portIsKeptAcrossStarts_data()
{
    QTest::addColumn<bool>("earlierFolder");
    QTest::newRow("the port a first start chose") << false;
    QTest::newRow("an earlier folder's port") << true;
}

// Another account that learnt the port learns nothing new at the next start,
// and links to the engine's own address stay valid.
void PyLoadTest::portIsKeptAcrossStarts()
{
    QFETCH(bool, earlierFolder);
    qunsetenv("VESPERFLY_ENGINE_PORT");
    const QString config = dataFolder() + "/pyload.conf";
    const quint16 earlierPort = ScriptedHttpServer::unusedPort();
    if (earlierFolder) {
        QVERIFY(QDir().mkpath(dataFolder()));
        QVERIFY(writeFile(config, templateWithPort(earlierPort)));
    }
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    const quint16 firstPort = PyLoad::port();
    QVERIFY(firstPort != 0);
    if (earlierFolder)
        QCOMPARE(firstPort, earlierPort);

    endProgram();
    startAsProgram();
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    QCOMPARE(PyLoad::port(), firstPort);
    QCOMPARE(EngineConfigFile(config).port(), std::optional<quint16>(firstPort));
}

void PyLoadTest::portHeldByAnotherAccountGetsNothing_data()
{
    QTest::addColumn<bool>("afterACrash");
    QTest::newRow("held before the start") << false;
    QTest::newRow("taken while the engine is down") << true;
}

// Whoever listens on the engine's port receives what the program sends there:
// its password, and then its session with every call.
void PyLoadTest::portHeldByAnotherAccountGetsNothing()
{
    QFETCH(bool, afterACrash);
    const QString unavailable = OtherAccount::unavailableReason(true);
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    qunsetenv("VESPERFLY_ENGINE_PORT");
    const quint16 recorded = ScriptedHttpServer::unusedPort();
    QVERIFY(QDir().mkpath(dataFolder()));
    QVERIFY(writeFile(dataFolder() + "/pyload.conf", templateWithPort(recorded)));
    std::unique_ptr<OtherAccount::Listener> listener;
    if (!afterACrash) {
        listener = std::make_unique<OtherAccount::Listener>(recorded);
        QVERIFY(listener->waitUntilListening());
    }
    MessageBoxAnswerer answerer(QMessageBox::Yes);
    // The other account tries while the restart question is open.
    bool refused = false;
    answerer.setBeforeAnswer([&listener, &refused, recorded] {
        listener = std::make_unique<OtherAccount::Listener>(recorded);
        refused = listener->waitUntilRefused();
    });
    LogCapture log;

    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    if (afterACrash) {
        QCOMPARE(PyLoad::port(), recorded);
        const qint64 engine = RunningProgram::engineOf(QCoreApplication::applicationPid());
        QVERIFY(engine > 0 && ::kill(pid_t(engine), SIGKILL) == 0);
        QTRY_VERIFY_WITH_TIMEOUT(listener && answerer.texts().size() == 1, 20000);
        QVERIFY2(refused, "the other account took the port of the engine that was killed");
        QTRY_VERIFY_WITH_TIMEOUT(RunningProgram::engineOf(QCoreApplication::applicationPid()) > 0
                                     && RunningProgram::engineOf(QCoreApplication::applicationPid())
                                            != engine,
                                 20000);
        QVERIFY(engineAnswers());
        QCOMPARE(PyLoad::port(), recorded);
    } else {
        QVERIFY(PyLoad::port() != recorded);
        QCOMPARE(
            log.count(QtWarningMsg,
                      QString("the engine's port %1 could not be had (Address already in use): it serves "
                              "on port %2 from now on")
                          .arg(recorded)
                          .arg(PyLoad::port())),
            1);
    }
    QVERIFY(m_api->statusDownloads().isValid());
    QCOMPARE(listener->received(), QByteArray());
}

void PyLoadTest::configWithoutItsPortIsRepaired_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("maxDownloads"); // as the engine reads it after the repair

    const QByteArray own =
        readFile(":/pyload.conf").replace("\"Max Parallel Downloads\" = 3", "\"Max Parallel Downloads\" = 1");
    const int webinterface = own.indexOf("webinterface - ");
    const int proxy = own.indexOf("proxy - ");
    QTest::newRow("webinterface section lost")
        << QByteArray(own).remove(webinterface, proxy - webinterface) << "1";
    // The file ends in the middle of the port's line, before its value.
    QTest::newRow("cut in the port's line") << own.left(own.indexOf(" = 52513")) << "3";
    QTest::newRow("no options at all") << QByteArray("version: 1 \r\n") << "3";
}

void PyLoadTest::configWithoutItsPortIsRepaired()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, maxDownloads);
    qunsetenv("VESPERFLY_ENGINE_PORT");
    const QString config = dataFolder() + "/pyload.conf";
    QVERIFY(QDir().mkpath(dataFolder()));
    QVERIFY(writeFile(config, contents));
    LogCapture log;

    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    QCOMPARE(EngineConfigFile(config).missingOptions(":/pyload.conf"), QStringList());
    const std::optional<quint16> port = EngineConfigFile(config).port();
    QVERIFY(port);
    // Not the port every account shares.
    QVERIFY(*port != EnginePort);
    QCOMPARE(PyLoad::port(), *port);
    QCOMPARE(m_api->getConfigValue("download", "max_downloads"), maxDownloads);
    QCOMPARE(log.texts().filter(config + " lacked ").size(), 1);
}

// A start that found no free port leaves the copy of the template it made, on
// the port every account's copy names.
void PyLoadTest::configOnTheTemplatesPortGetsOneOfItsOwn()
{
    qunsetenv("VESPERFLY_ENGINE_PORT");
    const QString config = dataFolder() + "/pyload.conf";
    QVERIFY(writeFile(config, readFile(":/pyload.conf")));
    LogCapture log;

    m_pyLoad->startCore();
    const std::optional<quint16> port = EngineConfigFile(config).port();
    QVERIFY(port);
    QVERIFY(*port != EnginePort);
    QCOMPARE(PyLoad::port(), *port);
    QVERIFY(engineAnswers());
    QCOMPARE(readFile(config), templateWithPort(*port));
    // It was never tried: another account may listen there.
    QCOMPARE(log.texts().filter("could not be had"), QStringList());
}

void PyLoadTest::lastLineWithoutLineEndIsRead_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("section");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");

    const quint16 own = ScriptedHttpServer::unusedPort();
    const QByteArray lastOption = templateWithPort(own).replace("\ttime end : \"End\" = 0:00\r\n",
                                                                "\ttime end : \"End\" = 6:30");
    QTest::newRow("the last option") << lastOption << "downloadTime"
                                     << "end"
                                     << "6:30";
    QTest::newRow("the port") << withSectionLast(templateWithPort(own), "webinterface") << "webinterface"
                              << "port" << QString::number(own);
}

// As an editor may save it.
void PyLoadTest::lastLineWithoutLineEndIsRead()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, section);
    QFETCH(QString, option);
    QFETCH(QString, value);
    qunsetenv("VESPERFLY_ENGINE_PORT");
    const QString config = dataFolder() + "/pyload.conf";
    QVERIFY(!contents.endsWith('\n'));
    QVERIFY(writeFile(config, contents));
    LogCapture log;

    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    QCOMPARE(m_api->getConfigValue(section, option), value);
    QCOMPARE(readFile(config), contents);
    QCOMPARE(log.texts().filter(" lacked "), QStringList());
}

// A child of the program keeps what it inherits after the program has ended:
// the engine's port, for as long as a file opened from the list stays open.
void PyLoadTest::otherChildrenHoldNoEngineSocket()
{
    QTemporaryDir folder;
    const QString child = folder.filePath("child");
    const QString pidFile = folder.filePath("pid");
    QVERIFY(writeFile(child, "#!/bin/sh\necho $$ > \"$1\"\nexec sleep 30\n"));
    QVERIFY(QFile::setPermissions(child, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    const quint16 port = PyLoad::port();

    QCOMPARE(platform::startProgram(child, {pidFile}), 0);
    QTRY_VERIFY_WITH_TIMEOUT(readFile(pidFile).endsWith('\n'), 20000);
    const pid_t childPid = pid_t(readFile(pidFile).trimmed().toInt());
    QVERIFY(childPid > 0);
    endProgram();
    const bool answered = MachineAddresses::acceptsOn(QHostAddress::LocalHost, port);
    ::kill(childPid, SIGKILL);
    startAsProgram();
    QVERIFY2(!answered, "the engine's port outlived the program in its other child");
}

void PyLoadTest::repairedPasswordIsKeptByLaterStarts_data()
{
    QTest::addColumn<bool>("crash");
    QTest::newRow("announced restart") << false;
    QTest::newRow("crash answered Yes") << true;
}

// Every start after the one that gave the database a new password keeps it: a
// password the user typed for the web interface stays theirs.
void PyLoadTest::repairedPasswordIsKeptByLaterStarts()
{
    QFETCH(bool, crash);
    const MessageBoxAnswerer answerer(QMessageBox::Yes);
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    const QString first = m_password;
    QVERIFY(m_pyLoad->restartWithNewPassword());
    QVERIFY(engineAnswers());
    const QString repaired = m_password;
    QVERIFY(repaired != first);

    if (crash)
        EngineTestControl::get("crash");
    else
        QVERIFY(m_api->restartCore());
    // A new engine process has no calls of the old one.
    QTRY_VERIFY_WITH_TIMEOUT(EngineTestControl::get("calls") == "[]", 20000);
    QCOMPARE(m_password, repaired);
    QVERIFY(engineAnswers());
    QCOMPARE(answerer.texts().size(), crash ? 1 : 0);
}

// Opening the web interface to the network and closing it again are announced
// restarts: each start listens on the host its configuration names, on the
// same port.
void PyLoadTest::everyStartListensOnItsConfiguredHost()
{
    const QHostAddress outside = MachineAddresses::outside();
    if (outside.isNull())
        QSKIP("this machine has no address besides the loopback");
    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    const quint16 port = PyLoad::port();
    QVERIFY(!MachineAddresses::acceptsOn(outside, port));
    for (const QString host : {"0.0.0.0", "localhost"}) {
        QVERIFY(m_api->setConfigValue("webinterface", "host", host));
        QVERIFY(m_api->restartCore());
        // The engine that took kill answers nothing more: this is the next one.
        QVERIFY(engineAnswers());
        QCOMPARE(PyLoad::port(), port);
        QCOMPARE(MachineAddresses::acceptsOn(outside, port), host == "0.0.0.0");
    }
}

void PyLoadTest::emptyCopiesAreReplaced_data()
{
    QTest::addColumn<QString>("file");
    QTest::newRow("pyload.conf") << "pyload.conf";
    QTest::newRow("files.db") << "files.db";
}

void PyLoadTest::emptyCopiesAreReplaced()
{
    QFETCH(QString, file);
    // What a full disk or a crash in the middle of a copy leaves.
    QVERIFY(QDir().mkpath(dataFolder()));
    QVERIFY(writeFile(dataFolder() + "/" + file, QByteArray()));
    const MessageBoxAnswerer answerer(QMessageBox::Yes);

    m_pyLoad->startCore();
    QVERIFY(engineAnswers());
    QVERIFY(QFileInfo(dataFolder() + "/" + file).size() > 0);
    // It never ended for want of a file.
    QCOMPARE(answerer.texts(), QStringList());
}

void PyLoadTest::engineSaysWhyItEnded_data()
{
    QTest::addColumn<QString>("file"); // empty: the data folder is made read-only
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("cause");

    QTest::newRow("database that is none")
        << "files.db" << QByteArray("not a database at all") << "files.db is not an engine database";
    QTest::newRow("read-only data folder") << QString() << QByteArray() << "is read-only";
}

void PyLoadTest::engineSaysWhyItEnded()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);
    QFETCH(QString, cause);

    QVERIFY(QDir().mkpath(dataFolder()));
    for (const QString name : {"pyload.conf", "files.db"})
        QVERIFY(writeFile(dataFolder() + "/" + name, name == file ? contents : readFile(":/" + name)));
    const QFile::Permissions writable = QFileInfo(dataFolder()).permissions();
    if (file.isEmpty()) {
        QVERIFY(QFile::setPermissions(dataFolder(), QFile::ReadOwner | QFile::ExeOwner));
        if (QFileInfo(dataFolder()).isWritable()) {
            QFile::setPermissions(dataFolder(), writable);
            QSKIP("folder permissions do not bind this user");
        }
    }
    MessageBoxAnswerer answerer(QMessageBox::No);
    LogCapture log;
    // No in the question ends the program's event loop with 0; 1: no question came.
    QObject giveUp;
    QTimer::singleShot(20000, &giveUp, [] { QCoreApplication::exit(1); });
    m_pyLoad->startCore();
    const int exitCode = QApplication::exec();
    QFile::setPermissions(dataFolder(), writable);

    QCOMPARE(exitCode, 0);
    QCOMPARE(answerer.texts(), QStringList{QuestionText});
    QVERIFY2(answerer.informativeTexts().value(0).contains(cause),
             qPrintable(answerer.informativeTexts().value(0)));
    QStringList logged;
    for (const LogCapture::Message& message : log.messages()) {
        if (message.type == QtCriticalMsg && message.text.contains(cause))
            logged << message.text;
    }
    QCOMPARE(logged.size(), 1);
}

VF_TEST_MAIN(PyLoadTest)
#include "PyLoadTest.moc"
