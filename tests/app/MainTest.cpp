#include "EngineTestControl.h"
#include "NamedExecutable.h"
#include "NamedProcess.h"
#include "RunningProgram.h"
#include "TestChildProcess.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "app/InstanceLock.h"
#include "app/LocalSocketServer.h"

#include <QSignalSpy>

#include <csignal>

#include <memory>

namespace {

struct Start
{
    bool finished;
    int exitCode;
};

// Runs the built program under the environment's program name, so that neither
// it nor the instance it looks for is anyone else's.
Start startProgram(const TestEnvironment& environment, const QStringList& arguments)
{
    const QString buildDir = TestEnvironment::buildDir();
    const NamedExecutable executable(buildDir + "/Vesperfly", buildDir, environment.programName());
    TestChildProcess program;
    program.start(executable.path(), arguments);
    const bool finished = program.waitForFinished(60000);
    return {finished && program.exitStatus() == QProcess::NormalExit, program.exitCode()};
}

QByteArray readLog(const TestEnvironment& environment)
{
    return readFile(environment.dataFolder() + "/application.log");
}

} // namespace

class MainTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void removesTheEngineConfig_data();
    void removesTheEngineConfig();
    void reportsAnEngineConfigItCannotRemove();
    void secondStartSendsOneMessage_data();
    void secondStartSendsOneMessage();
    void firstStartSendsNothing();
    void laterStartWaitsForTheServer();
    void laterStartGivesUpAtTheLimit_data();
    void laterStartGivesUpAtTheLimit();
    void laterStartBecomesTheInstanceWhenTheFirstEnds();

private:
    std::unique_ptr<TestEnvironment> m_environment;
};

void MainTest::init()
{
    m_environment = std::make_unique<TestEnvironment>();
    QDir().mkpath(m_environment->dataFolder());
}

void MainTest::removesTheEngineConfig_data()
{
    QTest::addColumn<bool>("otherInstance");
    QTest::newRow("only instance") << false;
    QTest::newRow("another instance runs") << true;
}

void MainTest::removesTheEngineConfig()
{
    QFETCH(bool, otherInstance);
    std::unique_ptr<NamedProcess> instance(otherInstance ? new NamedProcess(m_environment->programName())
                                                         : nullptr);
    const QString config = m_environment->dataFolder() + "/pyload.conf";
    QVERIFY(writeFile(config, QByteArray()));

    const Start start = startProgram(*m_environment, {"/removepyloadconf"});
    QVERIFY(start.finished);
    QCOMPARE(start.exitCode, 0);
    QVERIFY(!QFileInfo::exists(config));
    QVERIFY(!readLog(*m_environment).contains("is still running"));
}

void MainTest::reportsAnEngineConfigItCannotRemove()
{
    // A folder with content in place of the file cannot be removed as a file.
    const QString config = m_environment->dataFolder() + "/pyload.conf";
    QVERIFY(QDir().mkpath(config + "/inside"));

    const Start start = startProgram(*m_environment, {"/removepyloadconf"});
    QVERIFY(start.finished);
    QCOMPARE(start.exitCode, 0);
    const QByteArray expected = "] could not remove pyload config \"" + config.toUtf8() + "\" \r\n";
    QVERIFY2(readLog(*m_environment).endsWith(expected), readLog(*m_environment).constData());
}

void MainTest::secondStartSendsOneMessage_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("anotherProcessLogged");

    QTest::newRow("plain") << QStringList{} << "/raisevf" << true;
    QTest::newRow("minimized") << QStringList{"/minimized"} << "/raisevf" << true;
    QTest::newRow("empty link") << QStringList{"-link"} << "/raisevf" << true;
    QTest::newRow("link") << QStringList{"-link", "http://a.example/f.zip"} << "http://a.example/f.zip"
                          << false;
    QTest::newRow("silent link") << QStringList{"-link", "_silentlink_http://a.example/f.zip"}
                                 << "_silentlink_http://a.example/f.zip" << false;
    QTest::newRow("refresh wins over the link")
        << QStringList{"-link", "http://a.example/f.zip", "/refreshsettings"} << "/refreshsettings" << false;
}

void MainTest::secondStartSendsOneMessage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH(bool, anotherProcessLogged);

    InstanceLock instance; // what a running instance holds
    QCOMPARE(instance.tryClaim(), InstanceLock::Claim::Taken);
    LocalSocketServer server;
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);

    const Start start = startProgram(*m_environment, arguments);
    QVERIFY(start.finished);
    QCOMPARE(start.exitCode, 0);
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), message);

    const QByteArray log = readLog(*m_environment);
    // The lock answers at once: no look at the process list.
    QVERIFY(!log.contains("is still running"));
    QCOMPARE(log.contains("] Another  Vesperfly  process detected. \r\n"), anotherProcessLogged);
    // A second start opens nothing of its own.
    QVERIFY(!QFileInfo::exists(m_environment->dataFolder() + "/config.db"));
}

void MainTest::firstStartSendsNothing()
{
    // An instance of the user's own goes by the program's real name: a test
    // run does not take it for one of its own.
    NamedProcess usersInstance("Vesperfly");
    LocalSocketServer server;
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    const QString buildDir = TestEnvironment::buildDir();
    const NamedExecutable executable(buildDir + "/Vesperfly", buildDir, m_environment->programName());
    RunningProgram program(executable.path(), {"-link", "http://a.example/f.zip"});

    // A second start would have sent its message before it started an engine.
    QTRY_VERIFY_WITH_TIMEOUT(!EngineTestControl::get("calls").isEmpty(), 60000);
    QCOMPARE(received.count(), 0);
    QVERIFY(!readLog(*m_environment).contains("is still running"));
    QVERIFY(program.signal(SIGTERM));
    QCOMPARE(program.waitForExit(), 0);
}

// The running instance listens only once it has logged in to its engine; a
// later start keeps trying until then.
void MainTest::laterStartWaitsForTheServer()
{
    InstanceLock instance;
    QCOMPARE(instance.tryClaim(), InstanceLock::Claim::Taken);
    const QString buildDir = TestEnvironment::buildDir();
    const NamedExecutable executable(buildDir + "/Vesperfly", buildDir, m_environment->programName());
    TestChildProcess later;
    later.start(executable.path(), {"-link", "http://a.example/late.zip"});
    QVERIFY(later.waitForStarted());
    QVERIFY2(!later.waitForFinished(1500), "the later start ended before the instance listened");

    LocalSocketServer server;
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);
    QTRY_COMPARE_WITH_TIMEOUT(received.count(), 1, 10000);
    QCOMPARE(received.at(0).at(0).toString(), QString("http://a.example/late.zip"));
    // The wait above runs the event loop, which may already have seen the later
    // start end.
    QTRY_COMPARE_WITH_TIMEOUT(later.state(), QProcess::NotRunning, 10000);
    QCOMPARE(later.exitStatus(), QProcess::NormalExit);
    QCOMPARE(later.exitCode(), 0);
}

void MainTest::laterStartGivesUpAtTheLimit_data()
{
    QTest::addColumn<bool>("lockUnavailable");
    QTest::newRow("instance lock held") << false;
    // Without a lock file, the process list tells that another instance runs.
    QTest::newRow("no lock file can be made") << true;
}

void MainTest::laterStartGivesUpAtTheLimit()
{
    QFETCH(bool, lockUnavailable);
    InstanceLock instance;
    std::unique_ptr<NamedProcess> other;
    if (lockUnavailable) {
        QVERIFY(QFile::setPermissions(m_environment->runtimeDir(), QFile::ReadOwner | QFile::ExeOwner));
        if (writeFile(m_environment->runtimeDir() + "/probe", "x"))
            QSKIP("folder permissions do not bind this user");
        other = std::make_unique<NamedProcess>(m_environment->programName());
    } else {
        QCOMPARE(instance.tryClaim(), InstanceLock::Claim::Taken);
    }
    qputenv("VESPERFLY_HANDOVER_LIMIT", "1500");
    const Start start = startProgram(*m_environment, {"-link", "http://a.example/lost.zip"});
    qunsetenv("VESPERFLY_HANDOVER_LIMIT");
    QFile::setPermissions(m_environment->runtimeDir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QVERIFY(start.finished);
    QCOMPARE(start.exitCode, 1);
    const QByteArray log = readLog(*m_environment);
    QVERIFY2(log.contains("] CRITICAL: The running instance took no message; lost: \"http://a.example/lost.zip\" \r\n"),
             log.constData());
    QCOMPARE(log.contains("is still running"), lockUnavailable);
    // A second start opens nothing of its own.
    QVERIFY(!QFileInfo::exists(m_environment->dataFolder() + "/config.db"));
}

// An instance that ends while a later start waits leaves the program to it,
// with the link it came with.
void MainTest::laterStartBecomesTheInstanceWhenTheFirstEnds()
{
    auto instance = std::make_unique<InstanceLock>();
    QCOMPARE(instance->tryClaim(), InstanceLock::Claim::Taken);
    const QString buildDir = TestEnvironment::buildDir();
    const NamedExecutable executable(buildDir + "/Vesperfly", buildDir, m_environment->programName());
    RunningProgram later(executable.path(), {"-link", "_silentlink_" + EngineTestControl::fileLink("took.bin", 10)});
    QTest::qWait(500);
    QVERIFY(RunningProgram::runs(later.pid()));

    instance.reset();
    QVERIFY(later.waitUntilStarted());
    QTRY_VERIFY_WITH_TIMEOUT(EngineTestControl::methods().contains("addPackage"), 20000);
    QVERIFY(later.signal(SIGTERM));
    QCOMPARE(later.waitForExit(), 0);
}

VF_TEST_MAIN(MainTest)
#include "MainTest.moc"
