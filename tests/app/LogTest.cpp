/*
 * Checks the zone suffix of the time stamps directly, and the installed message handler from
 * outside. For the latter, runChild() starts a helper program with messages as arguments, each led
 * by a letter for its severity, and the test then reads the log in the data folder of the current
 * environment. A separate process is needed because a fatal message ends the one that logs it.
 */
#include "app/Log.h"
#include "TestChildProcess.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QFile>
#include <QRegularExpression>
#include <memory>

namespace {

struct Run
{
    // Means something only if status is NormalExit.
    int exitCode;
    QProcess::ExitStatus status;
};

QString logPath(const TestEnvironment& environment)
{
    return environment.dataFolder() + "/application.log";
}

QByteArray readLog(const TestEnvironment& environment)
{
    return readFile(logPath(environment));
}

} // namespace

class LogTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void suffixFollowsTheHourFields_data();
    void suffixFollowsTheHourFields();
    void handlerWritesWarningsAndCriticalsOnly();
    void runWithOnlyDebugMessagesLeavesNoLog();
    void fatalMessageIsWrittenThenEndsTheProcess();
    void nonAsciiTextIsWrittenOnceInUtf8();

private:
    Run runChild(const QStringList& messages);

    std::unique_ptr<TestEnvironment> m_environment;
};

// Qt Test calls this before each test function and each data row, so no run finds the log of an
// earlier one.
void LogTest::init()
{
    m_environment = std::make_unique<TestEnvironment>();
}

Run LogTest::runChild(const QStringList& messages)
{
    TestChildProcess child;
    child.start(TestEnvironment::buildDir() + "/tests/log_child", messages);
    // A child still running after 30 seconds is reported as -1 and CrashExit, so a test that
    // expects exit code 0 fails.
    if (!child.waitForFinished(30000))
        return {-1, QProcess::CrashExit};
    return {child.exitCode(), child.exitStatus()};
}

void LogTest::suffixFollowsTheHourFields_data()
{
    QTest::addColumn<QDateTime>("local");
    QTest::addColumn<QDateTime>("utc");
    QTest::addColumn<QByteArray>("suffix");

    const QDate day(2013, 3, 5);
    // Both columns are built alike, as plain clock readings; the one called utc is not marked as
    // UTC.
    auto at = [](QDate date, int hour, int minute) { return QDateTime(date, QTime(hour, minute)); };
    QTest::newRow("UTC") << at(day, 12, 0) << at(day, 12, 0) << QByteArray("+00");
    // The hours differ by 0 - 23 = -23, which has to wrap by a day to +1. The next row goes the
    // other way: 23 - 4 = 19 becomes -5.
    QTest::newRow("an hour ahead across midnight")
        << at(day.addDays(1), 0, 30) << at(day, 23, 30) << QByteArray("+01");
    QTest::newRow("five hours behind across midnight")
        << at(day, 23, 30) << at(day.addDays(1), 4, 30) << QByteArray("-05");
    QTest::newRow("ten hours behind") << at(day, 2, 0) << at(day, 12, 0) << QByteArray("-10");
    // Minutes are ignored, so one zone of five and a half hours gives two suffixes: 10 - 5 = 5 at
    // 10:30, but 10 - 4 = 6 at 10:29.
    QTest::newRow("half-hour zone, late minute") << at(day, 10, 30) << at(day, 5, 0) << QByteArray("+05");
    QTest::newRow("half-hour zone, early minute") << at(day, 10, 29) << at(day, 4, 59) << QByteArray("+06");
}

void LogTest::suffixFollowsTheHourFields()
{
    QFETCH(QDateTime, local);
    QFETCH(QDateTime, utc);
    QFETCH(QByteArray, suffix);
    QCOMPARE(timeZoneSuffixFor(local, utc), suffix);
}

void LogTest::handlerWritesWarningsAndCriticalsOnly()
{
    const Run run = runChild({"w:hello", "d:dropped", "c:Could not log in. Retrying..."});
    QCOMPARE(run.exitCode, 0);

    const QString log = QString::fromUtf8(readLog(*m_environment));
    // The child uses the real clock, so only the shape of the stamp can be matched. The anchors
    // span the whole log, which also rules out a line for the debug message between the two.
    static const QRegularExpression lines(
        "^\\[\\d\\d/\\d\\d/\\d{4}/\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d\\] hello\r\n"
        "\\[\\d\\d/\\d\\d/\\d{4}/\\d\\d:\\d\\d:\\d\\d[+-]\\d\\d\\] CRITICAL: Could not log in\\. Retrying\\.\\.\\.\r\n$");
    QVERIFY2(lines.match(log).hasMatch(), qPrintable(log));
}

void LogTest::runWithOnlyDebugMessagesLeavesNoLog()
{
    const Run run = runChild({"d:one", "d:two"});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(!QFileInfo::exists(logPath(*m_environment)));
}

void LogTest::fatalMessageIsWrittenThenEndsTheProcess()
{
    const Run run = runChild({"f:cannot go on", "w:never written"});
    // The exit code is not compared, as it has no meaning after a crash.
    QCOMPARE(run.status, QProcess::CrashExit);
    const QByteArray log = readLog(*m_environment);
    QVERIFY2(log.endsWith("] FATAL: cannot go on\r\n"), log.constData());
    QVERIFY(!log.contains("never written"));
}

void LogTest::nonAsciiTextIsWrittenOnceInUtf8()
{
    runChild({QString::fromUtf8("w:/home/zo\xc3\xab/Caf\xc3\xa9")});
    // Text encoded twice would turn the bytes c3 ab into c3 83 c2 ab, and the comparison of raw
    // bytes would catch it.
    const QByteArray log = readLog(*m_environment);
    QVERIFY2(log.endsWith("] /home/zo\xc3\xab/Caf\xc3\xa9\r\n"), log.constData());
}

VF_TEST_MAIN(LogTest)
#include "LogTest.moc"
