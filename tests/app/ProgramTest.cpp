#include "FakeTrayHost.h"
#include "NamedExecutable.h"
#include "PrivateSessionBus.h"
#include "RunningProgram.h"
#include "SqliteRows.h"
#include "TestEnvironment.h"
#include "XvfbDisplay.h"

#include <QDeadlineTimer>
#include <QFile>

#include <csignal>
#include <memory>

// The built program end to end: started as a desktop starts it, on an X display
// and a session bus with a tray panel of the test's own, with its real engine.
class ProgramTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void trayExitStopsTheEngine();
    void terminationSignalStopsTheEngine();
    void killedProgramTakesItsEngineAlong();

private:
    std::unique_ptr<RunningProgram> start(const QStringList& arguments = {});
    QString dataFolder() const { return m_environment->dataFolder(); }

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

std::unique_ptr<RunningProgram> ProgramTest::start(const QStringList& arguments)
{
    return std::make_unique<RunningProgram>(m_executable->path(), arguments, m_display->name());
}

void ProgramTest::trayExitStopsTheEngine()
{
    const auto program = start();
    QVERIFY(program->waitUntilStarted());
    const qint64 engine = program->enginePid();
    QVERIFY(engine > 0);
    QTRY_COMPARE_WITH_TIMEOUT(m_tray->menuEntries(), (QStringList{"Add links", "Exit"}), 20000);

    QVERIFY(m_tray->clickMenuEntry("Exit"));
    QCOMPARE(program->waitForExit(), 0);
    QVERIFY(!RunningProgram::runs(engine));
}

void ProgramTest::terminationSignalStopsTheEngine()
{
    const auto program = start();
    QVERIFY(program->waitUntilStarted());
    const qint64 engine = program->enginePid();
    QVERIFY(engine > 0);

    QVERIFY(program->signal(SIGTERM));
    QCOMPARE(program->waitForExit(), 0);
    QVERIFY(!RunningProgram::runs(engine));
}

void ProgramTest::killedProgramTakesItsEngineAlong()
{
    const auto program = start();
    QVERIFY(program->waitUntilStarted());
    const qint64 engine = program->enginePid();
    QVERIFY(engine > 0);

    QVERIFY(program->signal(SIGKILL));
    QCOMPARE(program->waitForExit(), std::nullopt);
    const QDeadlineTimer deadline(2000);
    while (RunningProgram::runs(engine) && !deadline.hasExpired())
        QTest::qWait(20);
    QVERIFY(!RunningProgram::runs(engine));
    QCOMPARE(SqliteRows::inFile(dataFolder() + "/files.db", "PRAGMA integrity_check"), QStringList{"ok"});
}

VF_TEST_MAIN(ProgramTest)
#include "ProgramTest.moc"
