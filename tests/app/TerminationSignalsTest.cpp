#include "app/TerminationSignals.h"
#include "TestEnvironment.h"
#include "app/ProgramExit.h"
#include "platform/platform.h"

#include <QEventLoop>
#include <QTimer>

#include <csignal>

namespace {

// Runs a nested event loop, like the program's waits for the engine, that ends
// itself with `ownExitCode` after `milliseconds` unless something ends it first;
// its exit code.
int runNestedLoop(int ownExitCode, int milliseconds)
{
    QEventLoop loop;
    QTimer ownEnd;
    ownEnd.setSingleShot(true);
    QObject::connect(&ownEnd, &QTimer::timeout, &loop, [&loop, ownExitCode] { loop.exit(ownExitCode); });
    ownEnd.start(milliseconds);
    return loop.exec();
}

// Runs the program's event loop with a fail-safe end of 1 after 20 s.
int runEventLoop(TerminationSignals& terminationSignals)
{
    QTimer failSafe;
    failSafe.setSingleShot(true);
    QObject::connect(&failSafe, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    failSafe.start(20000);
    return terminationSignals.runEventLoop();
}

} // namespace

class TerminationSignalsTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void signalEndsTheEventLoop_data();
    void signalEndsTheEventLoop();
    void signalDuringStartUpEndsTheLoopOnceItRuns();
    void signalAfterTheLoopLeavesTheShutdownAlone();
    void exitDuringStartUpEndsTheLoopOnceItRuns_data();
    void exitDuringStartUpEndsTheLoopOnceItRuns();
};

void TerminationSignalsTest::cleanup()
{
    // A request that no one took must not reach the next test.
    platform::takeTerminationRequests(platform::catchTerminationRequests());
}

void TerminationSignalsTest::signalEndsTheEventLoop_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << SIGTERM;
    QTest::newRow("SIGINT") << SIGINT;
    QTest::newRow("SIGHUP") << SIGHUP;
}

void TerminationSignalsTest::signalEndsTheEventLoop()
{
    QFETCH(int, signalNumber);
    TerminationSignals terminationSignals;
    QTimer::singleShot(0, [signalNumber] { std::raise(signalNumber); });
    QCOMPARE(runEventLoop(terminationSignals), 0);
}

void TerminationSignalsTest::signalDuringStartUpEndsTheLoopOnceItRuns()
{
    TerminationSignals terminationSignals;
    std::raise(SIGTERM);
    // The start-up's wait ends at once instead of after its own time.
    QCOMPARE(runNestedLoop(7, 20000), 0);
    QCOMPARE(runEventLoop(terminationSignals), 0);
    // The shutdown's waits run their course.
    QCOMPARE(runNestedLoop(7, 10), 7);
}

void TerminationSignalsTest::signalAfterTheLoopLeavesTheShutdownAlone()
{
    TerminationSignals terminationSignals;
    QTimer::singleShot(0, [] { QCoreApplication::exit(3); }); // the tray menu's Exit, say
    QCOMPARE(runEventLoop(terminationSignals), 3);
    std::raise(SIGTERM);
    QCOMPARE(runNestedLoop(7, 200), 7);
}

void TerminationSignalsTest::exitDuringStartUpEndsTheLoopOnceItRuns_data()
{
    QTest::addColumn<int>("exitCode");
    QTest::newRow("the tray menu's Exit") << 0;
    QTest::newRow("another code") << 4;
}

// The tray menu's Exit, clicked while the start-up still waits for the engine.
void TerminationSignalsTest::exitDuringStartUpEndsTheLoopOnceItRuns()
{
    QFETCH(int, exitCode);
    TerminationSignals terminationSignals;
    ProgramExit::request(exitCode);
    // The start-up's later waits end at once instead of after their own time.
    QCOMPARE_NE(runNestedLoop(7, 20000), 7);
    QCOMPARE(runEventLoop(terminationSignals), exitCode);
    // Taken once: the next loop runs until something ends it.
    QTimer::singleShot(100, [] { QCoreApplication::exit(5); });
    QCOMPARE(runEventLoop(terminationSignals), 5);
}

VF_TEST_MAIN(TerminationSignalsTest)
#include "TerminationSignalsTest.moc"
