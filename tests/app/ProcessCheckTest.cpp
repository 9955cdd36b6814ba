/*
 * Checks how checkProcess finds another running instance by its process name, with real processes
 * as the ones to find. NamedProcess runs under a chosen name, and LogCapture counts the warnings,
 * which tell how many scans found it. The last two tests add a second scan, which has to find the
 * name again for a true result.
 */
#include "app/ProcessCheck.h"
#include "LogCapture.h"
#include "NamedProcess.h"
#include "TestEnvironment.h"
#include "app/ProgramSettings.h"

#include <QThread>

#include <csignal>
#include <thread>

namespace {

// The name this test run's instances of the program go by.
QString programName()
{
    return ProgramSettings::programName();
}

QString stillRunning()
{
    return QStringLiteral("\"%1\"  is still running... ").arg(programName());
}

} // namespace

class ProcessCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void findsProcessesByName_data();
    void findsProcessesByName();
    void skipsOnlyTheCallingProcess_data();
    void skipsOnlyTheCallingProcess();
    void repeatedScanNeedsEveryScanToFind();
    void instanceEndingBetweenScansIsNotCounted();
};

void ProcessCheckTest::findsProcessesByName_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("found");
    QTest::newRow("same name") << programName() << true;
    QTest::newRow("upper case") << programName().toUpper() << true;
    // A longer name that starts with the one looked for is no match.
    QTest::newRow("other name") << programName() + "2" << false;
}

void ProcessCheckTest::findsProcessesByName()
{
    QFETCH(QString, running);
    QFETCH(bool, found);
    NamedProcess process(running);
    LogCapture log;
    QCOMPARE(checkProcess(programName(), 0, true), found);
    QCOMPARE(log.count(QtWarningMsg, stillRunning()), found ? 1 : 0);
}

void ProcessCheckTest::skipsOnlyTheCallingProcess_data()
{
    QTest::addColumn<QString>("skip");
    QTest::addColumn<int>("found");
    QTest::newRow("skipped") << "skip" << 0;
    QTest::newRow("counted") << "count" << 1;
}

void ProcessCheckTest::skipsOnlyTheCallingProcess()
{
    QFETCH(QString, skip);
    QFETCH(int, found);
    // A checker that runs under the name it looks for, alone with it.
    NamedProcess checker(programName(), TestEnvironment::buildDir() + "/tests/process_check_child",
                         {programName(), skip});
    // The child hands its result back as its exit code, so the 0 and 1 in the rows are what it
    // found.
    QCOMPARE(checker.exitCode(), found);
}

void ProcessCheckTest::repeatedScanNeedsEveryScanToFind()
{
    NamedProcess process(programName());
    LogCapture log;
    QVERIFY(checkProcess(programName(), 1, true));
    // The second argument counts the scans after the first: 1 means two scans, each with its
    // warning.
    QCOMPARE(log.count(QtWarningMsg, stillRunning()), 2);
}

void ProcessCheckTest::instanceEndingBetweenScansIsNotCounted()
{
    NamedProcess process(programName());
    LogCapture log;
    // Ends the other instance as soon as the first scan has seen it, while
    // the check waits for its second scan.
    std::thread ender([&log, pid = process.pid()] {
        while (log.count(QtWarningMsg, stillRunning()) == 0)
            QThread::msleep(10);
        ::kill(pid_t(pid), SIGKILL);
    });
    const bool found = checkProcess(programName(), 1, true);
    // Joined before the checks, since a failing QVERIFY returns at once, and destroying a thread
    // that is still joinable ends the whole test program.
    ender.join();
    QVERIFY(!found);
    // One warning, not two: the first scan found the process and the second did not.
    QCOMPARE(log.count(QtWarningMsg, stillRunning()), 1);
}

VF_TEST_MAIN(ProcessCheckTest)
#include "ProcessCheckTest.moc"
