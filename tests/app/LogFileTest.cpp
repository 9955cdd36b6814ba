/*
 * Checks how LogFile turns messages into lines on disk: the time stamp, the mark for the severity,
 * the line ends, the size limit and the handling of folders that are missing or blocked. Clock and
 * zone suffix are passed in, so the output is known to the byte and whole files can be compared.
 * Each test, and each data row, works in its own subfolder of one temporary directory, so no log
 * is shared between them.
 */
#include "app/LogFile.h"
#include "TestEnvironment.h"
#include "TestFiles.h"

#include <QTemporaryDir>

namespace {

// Month, day, hour and minute are chosen so that swapped fields or a missing leading zero show:
// the stamp has to read 05/03/2013/14:07:09, day first.
const QDateTime Moment(QDate(2013, 3, 5), QTime(14, 7, 9));

QDateTime fixedClock()
{
    return Moment;
}

void writeBytes(const QString& path, qint64 size)
{
    // The macro needs a function that returns void, and on failure it leaves only this helper, not
    // the test that called it.
    QVERIFY(writeFile(path, QByteArray(size, 'x')));
}

} // namespace

class LogFileTest : public QObject
{
    Q_OBJECT

private slots:
    void writesOneLinePerMessage_data();
    void writesOneLinePerMessage();
    void appendsAcrossMessages();
    void emptiesOnlyALogOverTheLimit_data();
    void emptiesOnlyALogOverTheLimit();
    void limitHoldsWhileTheProgramRuns();
    void debugAndInfoNeverTouchTheFile();
    void createsMissingFolders();
    void retriesAfterAFailedOpen();

private:
    // Lives as long as the test object, across all tests, and is deleted with its contents at the
    // end. A new test therefore needs a folder name that is not yet in use.
    QTemporaryDir m_dir;
};

void LogFileTest::writesOneLinePerMessage_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("line");

    QTest::newRow("critical") << int(QtCriticalMsg) << "Could not log in. Retrying..."
                              << QByteArray(
                                     "[05/03/2013/14:07:09+01] CRITICAL: Could not log in. Retrying...\r\n");
    QTest::newRow("warning") << int(QtWarningMsg) << "socket error:  1 "
                             << QByteArray("[05/03/2013/14:07:09+01] socket error:  1 \r\n");
    // Writing a fatal message directly only adds a line; it does not end the process.
    QTest::newRow("fatal") << int(QtFatalMsg) << "gone"
                           << QByteArray("[05/03/2013/14:07:09+01] FATAL: gone\r\n");
    // A line break inside the text becomes CR LF like the one at the end, and the second line gets
    // no time stamp.
    QTest::newRow("two lines") << int(QtWarningMsg) << "first\nsecond"
                               << QByteArray("[05/03/2013/14:07:09+01] first\r\nsecond\r\n");
    QTest::newRow("non-ASCII characters")
        << int(QtWarningMsg) << QString::fromUtf8("zo\xc3\xab \xe2\x82\xac")
        << QByteArray("[05/03/2013/14:07:09+01] zo\xc3\xab \xe2\x82\xac\r\n");
}

void LogFileTest::writesOneLinePerMessage()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(QByteArray, line);

    // The row's tag names the folder, so tags must be unique and fit for a file name.
    const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    LogFile log(folder, "+01", fixedClock);
    log.write(QtMsgType(type), text);
    QCOMPARE(readFile(folder + "/application.log"), line);
}

void LogFileTest::appendsAcrossMessages()
{
    const QString folder = m_dir.filePath("append");
    QDir().mkpath(folder);
    // Stands for the log of an earlier run. It has no line end, so the first new message must
    // follow the ten bytes directly.
    writeBytes(folder + "/application.log", 10);
    LogFile log(folder, "-05", fixedClock);
    log.write(QtWarningMsg, "a");
    log.write(QtCriticalMsg, "b");
    QCOMPARE(readFile(folder + "/application.log"),
             QByteArray(10, 'x') + "[05/03/2013/14:07:09-05] a\r\n[05/03/2013/14:07:09-05] CRITICAL: b\r\n");
}

void LogFileTest::emptiesOnlyALogOverTheLimit_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("emptied");
    // The limit is 1024 * 1024 bytes. A file of exactly that size is kept; only a larger one is
    // emptied.
    QTest::newRow("exactly the limit") << qint64(1048576) << false;
    QTest::newRow("one byte over") << qint64(1048577) << true;
}

void LogFileTest::emptiesOnlyALogOverTheLimit()
{
    QFETCH(qint64, size);
    QFETCH(bool, emptied);

    const QString folder = m_dir.filePath(QString::fromLatin1(QTest::currentDataTag()));
    QDir().mkpath(folder);
    const QString path = folder + "/application.log";
    writeBytes(path, size);
    LogFile log(folder, "+00", fixedClock);
    log.write(QtWarningMsg, "first of the run");

    const QByteArray line("[05/03/2013/14:07:09+00] first of the run\r\n");
    const QByteArray content = readFile(path);
    if (emptied) {
        QCOMPARE(content, line);
    } else {
        // For the row at the limit this is 1048576 + 43 bytes: the size is looked at before the
        // write, so the new line may carry the file past the limit.
        QCOMPARE(content.size(), size + line.size());
        QVERIFY(content.endsWith(line));
    }
}

void LogFileTest::limitHoldsWhileTheProgramRuns()
{
    const QString folder = m_dir.filePath("grows");
    QDir().mkpath(folder);
    const QString path = folder + "/application.log";
    // Six bytes below the limit. The first line adds 65 and brings the file to 1048635, which is
    // allowed; the next write finds it too large and starts over, keeping only its own line.
    writeBytes(path, 1048570);
    LogFile log(folder, "+00", fixedClock);
    log.write(QtWarningMsg, "opens below the limit and goes past it");
    QVERIFY(QFileInfo(path).size() > LogFile::SizeLimit);
    log.write(QtWarningMsg, "the first line after the limit");
    QCOMPARE(readFile(path), QByteArray("[05/03/2013/14:07:09+00] the first line after the limit\r\n"));

    // A flood of messages in one run: never more than the limit and one line.
    const QString message(200, QLatin1Char('m'));
    // Each line takes 237 bytes: 25 for the stamp, 10 for the severity, 200 of text and 2 for the
    // line end. 20000 of them are over four times the limit, so the file must be emptied several
    // times on the way, and the 300 bytes of allowance cover one line.
    qint64 largest = 0;
    for (int i = 0; i < 20000; ++i) {
        log.write(QtCriticalMsg, message);
        // A new QFileInfo each time, because an existing one may return a cached size.
        largest = qMax(largest, QFileInfo(path).size());
    }
    QVERIFY2(largest <= LogFile::SizeLimit + 300, qPrintable(QString::number(largest)));
}

void LogFileTest::debugAndInfoNeverTouchTheFile()
{
    const QString folder = m_dir.filePath("quiet");
    LogFile log(folder, "+00", fixedClock);
    log.write(QtDebugMsg, "debug");
    log.write(QtInfoMsg, "info");
    // The folder itself must be absent: a message that is not written may not create anything
    // either.
    QVERIFY(!QFileInfo::exists(folder));
}

void LogFileTest::createsMissingFolders()
{
    const QString folder = m_dir.filePath("a/b/c");
    LogFile log(folder, "+00", fixedClock);
    log.write(QtWarningMsg, "x");
    QVERIFY(QFileInfo::exists(folder + "/application.log"));
}

void LogFileTest::retriesAfterAFailedOpen()
{
    // A folder where the log file should be: it cannot be opened.
    const QString folder = m_dir.filePath("blocked");
    const QString path = folder + "/application.log";
    // Creates a directory that carries the name of the log file.
    QDir().mkpath(path);
    LogFile log(folder, "+00", fixedClock);
    log.write(QtWarningMsg, "lost");

    QVERIFY(QDir(path).removeRecursively());
    // The same object has to try opening again after its failure. The first message is not kept
    // for later, so the file holds the second one alone.
    log.write(QtWarningMsg, "kept");
    QCOMPARE(readFile(path), QByteArray("[05/03/2013/14:07:09+00] kept\r\n"));
}

VF_TEST_MAIN(LogFileTest)
#include "LogFileTest.moc"
