#include "app/ProcessCheck.h"
#include "LogCapture.h"
#include "NamedProcess.h"
#include "TestEnvironment.h"

#include <QThread>

#include <csignal>
#include <thread>

namespace {

const QString StillRunning("\"Vesperfly\"  is still running... ");

} // namespace

class ProcessCheckTest : public QObject
{
    Q_OBJECT

private slots:
    void findsProcessesByName_data();
    void findsProcessesByName();
    void skipsOnlyTheCallingProcess();
    void repeatedScanNeedsEveryScanToFind();
    void instanceEndingBetweenScansIsNotCounted();
};

void ProcessCheckTest::findsProcessesByName_data()
{
    QTest::addColumn<QString>("running");
    QTest::addColumn<bool>("found");
    QTest::newRow("same name") << "Vesperfly" << true;
    QTest::newRow("upper case") << "VESPERFLY" << true;
    QTest::newRow("other name") << "Vesperfly2" << false;
}

void ProcessCheckTest::findsProcessesByName()
{
    QFETCH(QString, running);
    QFETCH(bool, found);
    NamedProcess process(running);
    LogCapture log;
    QCOMPARE(checkProcess("Vesperfly", 0, true), found);
    QCOMPARE(log.count(QtWarningMsg, StillRunning), found ? 1 : 0);
}

void ProcessCheckTest::skipsOnlyTheCallingProcess()
{
    const QString self = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QVERIFY(!checkProcess(self, 0, true));
    QVERIFY(checkProcess(self, 0, false));
}

void ProcessCheckTest::repeatedScanNeedsEveryScanToFind()
{
    NamedProcess process("Vesperfly");
    LogCapture log;
    QVERIFY(checkProcess("Vesperfly", 1, true));
    QCOMPARE(log.count(QtWarningMsg, StillRunning), 2);
}

void ProcessCheckTest::instanceEndingBetweenScansIsNotCounted()
{
    NamedProcess process("Vesperfly");
    LogCapture log;
    // Ends the other instance as soon as the first scan has seen it, while
    // the check waits for its second scan.
    std::thread ender([&log, pid = process.pid()] {
        while (log.count(QtWarningMsg, StillRunning) == 0)
            QThread::msleep(10);
        ::kill(pid_t(pid), SIGKILL);
    });
    const bool found = checkProcess("Vesperfly", 1, true);
    ender.join();
    QVERIFY(!found);
    QCOMPARE(log.count(QtWarningMsg, StillRunning), 1);
}

VF_TEST_MAIN(ProcessCheckTest)
#include "ProcessCheckTest.moc"
