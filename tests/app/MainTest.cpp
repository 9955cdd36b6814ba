#include "EngineTestControl.h"
#include "NamedExecutable.h"
#include "NamedProcess.h"
#include "RunningProgram.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "app/LocalSocketServer.h"

#include <QProcess>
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
    QProcess program;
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

    NamedProcess instance(m_environment->programName()); // a running instance
    LocalSocketServer server;
    QSignalSpy received(&server, &LocalSocketServer::messageReceived);

    const Start start = startProgram(*m_environment, arguments);
    QVERIFY(start.finished);
    QCOMPARE(start.exitCode, 0);
    QTRY_COMPARE(received.count(), 1);
    QCOMPARE(received.at(0).at(0).toString(), message);

    const QByteArray log = readLog(*m_environment);
    const QByteArray stillRunning = "] \"" + m_environment->programName().toUtf8()
                                    + "\"  is still running... \r\n";
    QCOMPARE(log.count(stillRunning), 2);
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

VF_TEST_MAIN(MainTest)
#include "MainTest.moc"
