/*
 * Runs the engine as a separate process against its own test host and checks what ends up in three
 * places: the replies to its remote calls, the rows of files.db and the files in the download
 * folder. Each test, and each row of a data table, starts with a new engine that init() has
 * launched and logged in to. A typical test changes options, adds a package, takes the link ids
 * from package() and polls the link's status until it settles, then compares the saved file with
 * testBody(). The checks use the raw status numbers: 0 finished, 3 queued, 12 downloading, 5
 * waiting for a captcha, 9 stopped, 4 skipped, and 1 or 8 failed.
 */
#include "EngineProcess.h"
#include "LogCapture.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "app/DataFolder.h"
#include "engine/PyloadSqliteStorage.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrl>
#include <QUrlQuery>

#include <memory>

namespace {

// Byte i of every file of the engine's test host is i % 251.
QByteArray testBody(int size)
{
    // The bytes may stay uninitialized here because the loop below writes each of them before the
    // array is returned.
    QByteArray body(size, Qt::Uninitialized);
    // A step of 251 does not line up with the usual block sizes: byte 4096 is 80, not 0, so a
    // block that is lost, doubled or written at the wrong offset makes the comparison fail. Bodies
    // of different sizes share their beginning, so it is the length that tells two files apart.
    for (int i = 0; i < size; ++i)
        body[i] = char(i % 251);
    return body;
}

} // namespace

// Downloads end to end: the engine fetches from its own test host into the
// download folder and keeps files.db current for the program's list.
class EngineDownloadsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init() before and cleanup() after every test function and every row of its
    // table. A slot ending in _data is no test of its own; it fills the table for the slot with
    // the same name.
    void init();
    void cleanup();
    void downloadShowsProgressAndCompletes();
    void programReadsEveryStateWhole();
    void sizeWithoutLengthIsKnownAtTheEnd();
    void linksAreNamedAndRouted();
    void folderOptionsShapeTheTarget_data();
    void folderOptionsShapeTheTarget();
    void longPackageNameDownloads();
    void failingLinksEndWithAReason_data();
    void failingLinksEndWithAReason();
    void offeredNamesAreMadeSafe_data();
    void offeredNamesAreMadeSafe();
    void sameNamesGetTargetsOfTheirOwn_data();
    void sameNamesGetTargetsOfTheirOwn();
    void downloadFolderIsNeverTheConfigFolder_data();
    void downloadFolderIsNeverTheConfigFolder();
    void configFolderAsDownloadFolderIsReplacedAtStart();
    void engineFilesAreNeverATarget();
    void maxDownloadsIsHonoured();
    void unwritableFolderFailsOnlyTheLink();
    void fullDiskIsNamed();
    void stopRestartAndDelete();
    void captchaAnswerDecides_data();
    void captchaAnswerDecides();
    void stoppingACaptchaTaskAbortsItsLink();
    void captchaTimesOut();
    void activeLinksAreQueuedAgainAtStart();
    void partialFileOfACrashIsTheLinksOwn();
    void deletingRemovesThePartialFileOfACrash_data();
    void deletingRemovesThePartialFileOfACrash();
    void restartFetchesOnlyWhatIsMissing_data();
    void restartFetchesOnlyWhatIsMissing();

private:
    // Adds one package and gives its id.
    int addPackage(const QString& name, const QStringList& links);
    // The engine's live list, as statusDownloads gives it. Links that are queued, finished, failed
    // or stopped are not in it, so tests compare it with an empty array to show that nothing is
    // running.
    QJsonArray downloads();
    // Gives an empty object when the link is not in the live list. Its fields then read as 0 or an
    // empty string, which lets a test poll a field before the link has started.
    QJsonObject download(int linkId);
    QJsonObject package(int packageId);
    void setConfig(const char* category, const char* option, const QString& value);
    // The folder of the default setting, worked out from the engine's folder. It does not follow a
    // later change of download_folder, so tests that change the option build their paths
    // themselves.
    QString downloadFolder() const;

    // Owned by the fixture and replaced for each test, so no settings, links or login carry over
    // from one test to the next.
    std::unique_ptr<EngineProcess> m_engine;
};

// Everything that shapes the process has to be set before start(): the folder, the environment and
// the mount. When a check in here fails, Qt Test does not run the test function itself.
void EngineDownloadsTest::init()
{
    // init() takes no arguments, so the few tests that need a special engine are recognised by the
    // name of the running test function. Renaming one of them means changing its name here too.
    const QByteArray test = QTest::currentTestFunction();
    // The program reads files.db in its data folder.
    m_engine = std::make_unique<EngineProcess>(test == "programReadsEveryStateWhole" ? dataFolder()
                                                                                     : QString());
    // A process receives its environment when it is launched, so this has to come before start().
    if (test == "captchaTimesOut")
        m_engine->setEnvironment(QStringLiteral("VESPERFLY_ENGINE_CAPTCHA_TIMEOUT"), QStringLiteral("1"));
    if (test == "fullDiskIsNamed") {
        // The mount point must exist before the file system is mounted on it.
        QVERIFY(QDir().mkpath(downloadFolder()));
        // Not a multiple of the engine's writes, so that one of them is cut short.
        m_engine->mountTmpfs(downloadFolder(), 1100 * 1024);
    }
    QVERIFY(m_engine->start());
    // Without a login the calls of the tests would have no session to work with, so an empty
    // result ends the test here rather than in a confusing later check.
    QVERIFY(!m_engine->login().isEmpty());
}

void EngineDownloadsTest::cleanup()
{
    // Runs after a failed test as well, so the next init() does not find the engine of the test
    // before.
    m_engine.reset();
}

int EngineDownloadsTest::addPackage(const QString& name, const QStringList& links)
{
    // The name and the links are passed as quoted values in the call's form data, so names with
    // slashes, line breaks or quotes reach the engine as they are.
    const EngineProcess::Reply reply = m_engine->call(QStringLiteral("addPackage"),
                                                      "&name=" + EngineProcess::quoted(name)
                                                          + "&links=" + EngineProcess::textList(links));
    // The reply's body is the bare id as text. A refused call gives -1 and a body that is no
    // number gives 0, which is why callers check for a value above 0.
    return reply.status == 200 ? reply.body.toInt() : -1;
}

QJsonArray EngineDownloadsTest::downloads()
{
    return m_engine->call(QStringLiteral("statusDownloads")).json().toArray();
}

QJsonObject EngineDownloadsTest::download(int linkId)
{
    // Asks the engine anew at each call. A test that compares several fields should keep one
    // result, as two calls can see two different moments.
    for (const QJsonValue& entry : downloads()) {
        if (entry[QLatin1String("fid")].toInt() == linkId)
            return entry.toObject();
    }
    return QJsonObject();
}

QJsonObject EngineDownloadsTest::package(int packageId)
{
    // Looks only at the body, not at the reply's status. For a package that does not exist the
    // engine answers 500, so a test for that case makes the call directly.
    return m_engine->call(QStringLiteral("getPackageInfo"), "&pid=" + QByteArray::number(packageId))
        .json()
        .toObject();
}

void EngineDownloadsTest::setConfig(const char* category, const char* option, const QString& value)
{
    // Category and option go between the quotes unchanged and must be plain option names; only the
    // value is quoted properly. The engine answers true when it has taken the value, so a refused
    // setting shows here. Tests that expect a refusal make the call themselves.
    const EngineProcess::Reply reply = m_engine->call(
        QStringLiteral("setConfigValue"), QByteArray("&category=\"") + category + "\"&option=\"" + option
                                              + "\"&value=" + EngineProcess::quoted(value));
    QCOMPARE(reply.body, QByteArray("true"));
}

QString EngineDownloadsTest::downloadFolder() const
{
    return m_engine->folder() + QStringLiteral("/Downloads");
}

void EngineDownloadsTest::downloadShowsProgressAndCompletes()
{
    // One link as fast as it goes, one held under way: 50 s at the test host's pace.
    const int pid = addPackage(QStringLiteral("Holiday/2024: ..photos"),
                               {m_engine->testUrl(QStringLiteral("file/pictures%20one.zip?size=300000")),
                                m_engine->testUrl(QStringLiteral("file/held.bin?size=2000000&rate=40000"))});
    QVERIFY(pid > 0);
    // The package keeps the name it was given, while its folder gets a cleaned form: the slash,
    // the colon and the two dots before "photos" are gone and the blank stays.
    const QJsonObject info = package(pid);
    QCOMPARE(info[QLatin1String("name")].toString(), QStringLiteral("Holiday/2024: ..photos"));
    QCOMPARE(info[QLatin1String("folder")].toString(), QStringLiteral("Holiday2024 photos"));
    QCOMPARE(info[QLatin1String("dest")].toInt(), 1);
    QCOMPARE(info[QLatin1String("fids")].toArray().size(), 2);
    // The ids come in the order in which the links were added, so index 0 is the fast link and
    // index 1 the held one.
    const int done = info[QLatin1String("fids")].toArray().at(0).toInt();
    const int held = info[QLatin1String("fids")].toArray().at(1).toInt();
    const QString folder = downloadFolder() + QStringLiteral("/Holiday2024 photos");

    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(done), 0, 15000);
    QCOMPARE(readFile(folder + QStringLiteral("/pictures one.zip")), testBody(300000));

    // One percent of 2000000 bytes is 20000, which takes about half a second at 40000 bytes a
    // second. Waiting for it makes sure that the speed and the remaining bytes below have
    // something to show.
    QTRY_VERIFY_WITH_TIMEOUT(download(held)[QLatin1String("percent")].toInt() > 0, 10000);
    // One snapshot serves all the checks below, so the fields belong to the same moment.
    const QJsonObject live = download(held);
    QCOMPARE(live[QLatin1String("status")].toInt(), 12);
    QCOMPARE(live[QLatin1String("statusmsg")].toString(), QStringLiteral("downloading"));
    QCOMPARE(live[QLatin1String("name")].toString(), QStringLiteral("held.bin"));
    QCOMPARE(live[QLatin1String("size")].toInteger(), 2000000);
    // 2000000 / 1048576 is 1.907, shown with two decimals.
    QCOMPARE(live[QLatin1String("format_size")].toString(), QStringLiteral("1.91 MiB"));
    QCOMPARE(live[QLatin1String("packageID")].toInt(), pid);
    QCOMPARE(live[QLatin1String("packageName")].toString(), QStringLiteral("Holiday/2024: ..photos"));
    QCOMPARE(live[QLatin1String("plugin")].toString(), QStringLiteral("BasePlugin"));
    QVERIFY(live[QLatin1String("percent")].toInt() < 100);
    QVERIFY(live[QLatin1String("speed")].toInteger() > 0);
    QVERIFY(live[QLatin1String("bleft")].toInteger() > 0);
    // The remaining time changes from one reply to the next, so only its form is checked.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"))
                .match(live[QLatin1String("format_eta")].toString())
                .hasMatch());
    // The finished link has left the live list and only the held one remains.
    QCOMPARE(downloads().size(), 1);

    // The database knows names, sizes and statuses, not the progress.
    QStringList rows = m_engine->programRows();
    // Sorted so that the check does not depend on the order in which the rows are read.
    rows.sort();
    QCOMPARE(
        rows,
        (QStringList{
            QStringLiteral("held.bin|BasePlugin|12|%1|Holiday2024 photos|2000000|%2|").arg(pid).arg(held),
            QStringLiteral("pictures one.zip|BasePlugin|0|%1|Holiday2024 photos|300000|%2|")
                .arg(pid)
                .arg(done)}));
    // A file carries ".part" after its name while it is being written and gets its final name at
    // the end.
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
             (QStringList{"held.bin.part", "pictures one.zip"}));
    // The package counts only finished links as done: 300000 bytes, although part of the held file
    // is on disk already. The total is 300000 + 2000000.
    const QJsonObject progress = package(pid);
    QCOMPARE(progress[QLatin1String("linksdone")].toInt(), 1);
    QCOMPARE(progress[QLatin1String("sizedone")].toInteger(), 300000);
    QCOMPARE(progress[QLatin1String("sizetotal")].toInteger(), 2300000);
}

void EngineDownloadsTest::programReadsEveryStateWhole()
{
    // A hundred short downloads, three at a time, while the program's own reader
    // (no busy time-out) reads the database as the list does, every 50 ms.
    const int links = 100;
    // Each file has a size of its own, 20000 + i, so a name paired with another link's size is
    // noticed. At 100000 bytes a second a file takes about 0.2 s, which makes roughly 7 s for all
    // of them in threes.
    QStringList urls;
    for (int i = 0; i < links; ++i)
        urls << m_engine->testUrl(QStringLiteral("file/f%1.bin?size=%2&rate=100000").arg(i).arg(20000 + i));
    const int pid = addPackage(QStringLiteral("many"), urls);
    QVERIFY(pid > 0);
    // The engine chooses the ids, so this table leads from a row read later back to the number in
    // its name and size.
    QHash<int, int> order; // link id → i
    const QJsonArray fids = package(pid)[QLatin1String("fids")].toArray();
    for (int i = 0; i < fids.size(); ++i)
        order.insert(fids.at(i).toInt(), i);

    // Has to exist before the reader is opened, so that messages from opening the database are
    // caught along with those from reading it.
    LogCapture log;
    PyloadSqliteStorage reader;
    // The reader gets no path: it looks in the program's data folder, which is why init() starts
    // this test's engine there.
    QVERIFY(reader.open());
    const QString folder = downloadFolder() + QStringLiteral("/many");
    const QDeadlineTimer deadline(120000);
    int finishedBefore = 0;
    int reads = 0;
    for (;;) {
        const QMap<int, PyloadTask> tasks = reader.getTasks();
        ++reads;
        // The links were all added before the first read, so every read must see the full number,
        // even when it meets the engine in the middle of a write.
        QCOMPARE(tasks.size(), links);
        int finished = 0;
        for (const PyloadTask& task : tasks) {
            const int i = order.value(task.id, -1);
            QVERIFY(i >= 0);
            // No failed or stopped state is accepted, so a single broken download ends the test at
            // once.
            QVERIFY2(QList<int>({0, 3, 7, 12}).contains(task.status),
                     qPrintable(QString::number(task.status)));
            // Name and size are only required once the server's answer is in, that is for a
            // running or finished link. A link in state 3 or 7 may not have its size yet.
            if (task.status == 0 || task.status == 12) {
                QCOMPARE(task.name, QStringLiteral("f%1.bin").arg(i));
                QCOMPARE(task.size, qint64(20000 + i));
            }
            // A link is finished once its whole file is in place.
            if (task.status == 0) {
                // The row was read before the file is looked at here. If the engine marked a link
                // finished before putting the file in place, this comparison could catch the gap.
                QCOMPARE(QFileInfo(folder + QLatin1Char('/') + task.name).size(), task.size);
                ++finished;
            }
        }
        // A finished link must stay finished: a smaller count than in the read before would mean
        // that a row fell back to an earlier state.
        QVERIFY(finished >= finishedBefore);
        finishedBefore = finished;
        if (finished == links)
            break;
        // Looked at only after the check for completion, so a run that finishes right at the limit
        // still passes.
        QVERIFY2(!deadline.hasExpired(),
                 qPrintable(QStringLiteral("%1 of %2 finished").arg(finished).arg(links)));
        QTest::qWait(50);
    }
    // The reader logged nothing over the whole run, so no read met a problem that it reported.
    QCOMPARE(log.texts(), QStringList());
    // Guards against a run so quick that hardly any read fell between the writes; about 7 s with a
    // pause of 50 ms gives far more than 10.
    QVERIFY2(reads > 10, qPrintable(QString::number(reads)));
}

void EngineDownloadsTest::sizeWithoutLengthIsKnownAtTheEnd()
{
    // With nolength the test host is asked to leave out the length, so the engine can learn the
    // size only by counting what arrives.
    const int pid = addPackage(QStringLiteral("unsized"),
                               {m_engine->testUrl(QStringLiteral("file/stream.bin?size=70000&nolength=1"))});
    const int fid = package(pid)[QLatin1String("fids")].toArray().first().toInt();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), 0, 10000);
    // The database starts empty and holds this one link, so the query needs no condition.
    QCOMPARE(m_engine->query("SELECT size FROM links"), QStringList{"70000"});
    QCOMPARE(readFile(downloadFolder() + QStringLiteral("/unsized/stream.bin")), testBody(70000));
}

void EngineDownloadsTest::linksAreNamedAndRouted()
{
    // With no download allowed, the links stay queued at status 3, and the names checked below can
    // come only from the addresses, not from a server's answer.
    setConfig("download", "max_downloads", QStringLiteral("0"));
    const int pid = addPackage(QStringLiteral("mixed"),
                               {m_engine->testUrl(QStringLiteral("captcha/x.bin")),
                                QStringLiteral("https://files.example/get/abc123"),
                                QStringLiteral("http://www.files.example/other"),
                                QStringLiteral("http://a.example/dir/%C3%A9t%C3%A9%20%2F..%5Cx.zip?y=1"),
                                QStringLiteral("http://a.example/dir/"),
                                QStringLiteral("http://a.example/a%0Ab%01c%09d%7Fe%C2%9F.zip")});
    QVERIFY(pid > 0);
    // The name is the decoded last part of the path without the query.
    // "%C3%A9t%C3%A9%20%2F..%5Cx.zip" decodes to "été /..\x.zip" and loses its slash and
    // backslash, the path that ends in a slash falls back to "download", and the encoded control
    // characters vanish to leave "abcde.zip". The last column counts the links from 0 in the order
    // they were given.
    QCOMPARE(m_engine->query("SELECT name, plugin, status, linkorder FROM links ORDER BY id"),
             (QStringList{"x.bin|CaptchaTestHoster|3|0", "abc123|ExampleHoster|3|1", "other|BasePlugin|3|2",
                          QString::fromUtf8("été ..x.zip|BasePlugin|3|3"), "download|BasePlugin|3|4",
                          "abcde.zip|BasePlugin|3|5"}));
    // Packages queue in the order they came; their folders hold no control characters.
    const int second = addPackage(QStringLiteral("sec\nond\x01\t\x7f"),
                                  {QStringLiteral("http://a.example/b")});
    // The line break, the byte 1, the tab and the delete character are dropped from "sec\nond",
    // which leaves "second". Both packages are in queue 1, numbered from 0.
    QCOMPARE(
        m_engine->query("SELECT id, folder, queue, packageorder FROM packages ORDER BY id"),
        (QStringList{QStringLiteral("%1|mixed|1|0").arg(pid), QStringLiteral("%1|second|1|1").arg(second)}));
}

void EngineDownloadsTest::folderOptionsShapeTheTarget_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("status");
    // Left empty in the rows where the engine is not to fetch anything.
    QTest::addColumn<QString>("file"); // below the download folder, with the engine's content

    QTest::newRow("folder per package") << "folder_per_package"
                                        << "True" << 0 << "pkg/f.bin";
    QTest::newRow("one folder for all") << "folder_per_package"
                                        << "False" << 0 << "f.bin";
    // The value is meant to exceed the free space of the disk, so the link fails with status 8
    // before anything is saved.
    QTest::newRow("too little free space") << "min_free_space"
                                           << "999999999" << 8 << "";
    QTest::newRow("existing file skipped") << "skip_existing"
                                           << "True" << 4 << "";
}

void EngineDownloadsTest::folderOptionsShapeTheTarget()
{
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(int, status);
    QFETCH(QString, file);

    // skip_existing belongs to another category than the other options of the table.
    setConfig(option == QLatin1String("skip_existing") ? "download" : "general", qPrintable(option), value);
    // The package folder exists beforehand in every row, so the engine also has to cope with a
    // folder that it did not make.
    QVERIFY(QDir().mkpath(downloadFolder() + QStringLiteral("/pkg")));
    const QString existing = downloadFolder() + QStringLiteral("/pkg/f.bin");
    // Text that the test host never serves, so the check at the end can tell an untouched file
    // from one that was fetched over it.
    if (status == 4)
        QVERIFY(writeFile(existing, "mine"));
    const int pid = addPackage(QStringLiteral("pkg"),
                               {m_engine->testUrl(QStringLiteral("file/f.bin?size=700"))});
    const int fid = package(pid)[QLatin1String("fids")].toArray().first().toInt();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), status, 10000);
    if (!file.isEmpty())
        QCOMPARE(readFile(downloadFolder() + QLatin1Char('/') + file), testBody(700));
    if (status == 4)
        QCOMPARE(readFile(existing), QByteArray("mine"));
    // Status 8 covers many failures, so the text has to show that the free space was the reason.
    if (status == 8)
        QVERIFY2(m_engine->linkError(fid).contains(QStringLiteral("free space")),
                 qPrintable(m_engine->linkError(fid)));
}

// A package named after a file name longer than the file system holds, as the
// program names it: the package keeps its name, its folder is shortened as a
// file name is, and files.db names the folder that holds its files.
void EngineDownloadsTest::longPackageNameDownloads()
{
    // The file system counts bytes, not characters: 150 characters would fit in 255, but their 300
    // bytes do not.
    const QString longName(150, QChar(0xE9)); // 300 bytes in UTF-8
    const int pid = addPackage(longName,
                               {m_engine->testUrl(QStringLiteral("file/%1?size=700").arg(longName))});
    QVERIFY(pid > 0);
    const int fid = package(pid)[QLatin1String("fids")].toArray().first().toInt();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), 0, 10000);
    // Room for a number in brackets and ".part" within the 255 bytes of a name.
    const QString shortened(122, QChar(0xE9));
    // 122 characters are 244 bytes, which leaves 11: five for ".part" and six for a number in
    // brackets. One more character would make 246 bytes. Folder and file are cut by the same rule.
    QCOMPARE(readFile(downloadFolder() + QLatin1Char('/') + shortened + QLatin1Char('/') + shortened),
             testBody(700));
    QCOMPARE(package(pid)[QLatin1String("name")].toString(), longName);
    // The name column keeps the whole name and the folder column has the shortened one. The reader
    // of files.db has to use the folder column to find the files.
    QCOMPARE(m_engine->query("SELECT name, folder FROM packages"), QStringList{longName + '|' + shortened});
}

void EngineDownloadsTest::failingLinksEndWithAReason_data()
{
    QTest::addColumn<QString>("link"); // {host}: the test host, {closed}: a port nobody listens on
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    // 404 and 410 say that the file is gone and give status 1; the other failures in this table
    // give 8.
    QTest::newRow("404") << "{host}status/404" << 1 << "404";
    QTest::newRow("410") << "{host}status/410" << 1 << "410";
    QTest::newRow("500") << "{host}status/500" << 8 << "HTTP 500";
    QTest::newRow("403") << "{host}status/403" << 8 << "HTTP 403";
    QTest::newRow("connection refused") << "http://127.0.0.1:{closed}/file.bin" << 8 << "refused";
    // This row and the next need no server: the engine turns the links down for their form.
    QTest::newRow("other scheme") << "ftp://files.example/file.bin" << 8 << "unsupported URL scheme: ftp";
    QTest::newRow("no address") << "just some words" << 8 << "not a download address";
}

void EngineDownloadsTest::failingLinksEndWithAReason()
{
    QFETCH(QString, link);
    QFETCH(int, status);
    QFETCH(QString, error);

    // A port that is bound but not listening refuses connections, and no other
    // process can take it while the socket holds it.
    QTcpSocket closed;
    QVERIFY(closed.bind(QHostAddress::LocalHost, 0));
    // replace() changes the string in place, so it works on a copy of the row's value. Each row
    // contains at most one of the two placeholders, and replacing the other does nothing.
    const QString url = QString(link)
                            .replace(QLatin1String("{host}"), m_engine->testUrl(QString()))
                            .replace(QLatin1String("{closed}"), QString::number(closed.localPort()));
    const int pid = addPackage(QStringLiteral("failing"), {url});
    QVERIFY(pid > 0);
    const int fid = package(pid)[QLatin1String("fids")].toArray().first().toInt();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), status, 10000);
    // Compared without regard to case and only in part, as the text can carry more than the
    // reason, such as a system message.
    QVERIFY2(m_engine->linkError(fid).contains(error, Qt::CaseInsensitive),
             qPrintable(m_engine->linkError(fid)));
    // A link that failed must not stay in the live list.
    QCOMPARE(downloads(), QJsonArray());
    // Nothing is left behind in the package folder.
    QCOMPARE(QDir(downloadFolder() + QStringLiteral("/failing")).entryList(QDir::Files), QStringList());
}

void EngineDownloadsTest::offeredNamesAreMadeSafe_data()
{
    QTest::addColumn<QString>("disposition");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "attachment; filename=\"report.pdf\""
                           << "report.pdf";
    QTest::newRow("token") << "attachment; filename=report.pdf"
                           << "report.pdf";
    // Separators are removed, the path is not split at them: "../../outside.sh" becomes
    // "....outside.sh", and then the leading dots go. In the next row "/etc/passwd" therefore
    // gives "etcpasswd" and not "passwd".
    QTest::newRow("climbing out") << "attachment; filename=\"../../outside.sh\""
                                  << "outside.sh";
    QTest::newRow("absolute") << "attachment; filename=\"/etc/passwd\""
                              << "etcpasswd";
    // After the C++ escapes the header contains two backslashes in each place, and inside a quoted
    // header value such a pair stands for one. The name offered is thus "..\..\x.bat".
    QTest::newRow("backslashes") << "attachment; filename=\"..\\\\..\\\\x.bat\""
                                 << "x.bat";
    // Once the dots are gone nothing is left, and the fallback "download" takes the place of the
    // name.
    QTest::newRow("dots only") << "attachment; filename=\"..\""
                               << "download";
    // When both forms are offered, the encoded filename* wins over filename. Its %2F is decoded
    // first and then removed like any other slash.
    QTest::newRow("UTF-8 name") << "attachment; filename=\"a.txt\"; filename*=UTF-8''%C3%A9t%C3%A9%2F.txt"
                                << QString::fromUtf8("été.txt");
    // %C2%85 is U+0085, a control character above the ASCII range, so a filter that looks only
    // below 0x20 would let it through.
    QTest::newRow("escaped control characters") << "attachment; filename*=UTF-8''a%0Ab%0D%01c%7Fd%C2%85.txt"
                                                << "abcd.txt";
    // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
    // and the "b" would become part of it.
    QTest::newRow("control characters as they are") << "attachment; filename=\"a\x01"
                                                       "b\x7f\x1f.txt\""
                                                    << "ab.txt";
    // The three sequences are U+202E, U+200B and U+2066. They are invisible or reverse the
    // direction of the text, so a shown name could look as if it ended differently from the real
    // one.
    QTest::newRow("format characters") << "attachment; filename*=UTF-8''x%E2%80%AEgpj%E2%80%8B%E2%81%A6.exe"
                                       << "xgpj.exe";
    // The answer offers no name, so the one from the address stays.
    QTest::newRow("none offered") << "inline"
                                  << "original.bin";
    QTest::newRow("leading dots") << "attachment; filename=\"...evil.txt\""
                                  << "evil.txt";
    // The blank has to go before the dots are trimmed; in the other order the name would end up as
    // the hidden ".profile".
    QTest::newRow("leading dots after a blank") << "attachment; filename=\" .profile\""
                                                << "profile";
    // The test's folder holds names of 255 bytes; a name keeps room for a number
    // in brackets and ".part" within them.
    QTest::newRow("300 bytes") << QStringLiteral("attachment; filename=\"%1.txt\"").arg(QString(296, u'n'))
                               << QString(240, u'n') + QStringLiteral(".txt");
    // The euro sign takes three bytes. 1 + 100 * 3 + 4 makes 305 bytes, and the expected name has
    // 1 + 79 * 3 + 4 = 242. An 80th sign would make 245, one more than the 244 allowed, and no
    // character may be cut in half.
    const QString euros = QStringLiteral("a") + QString(100, QChar(0x20AC));
    QTest::newRow("305 bytes, three a character")
        << "attachment; filename*=UTF-8''" + QString::fromLatin1(QUrl::toPercentEncoding(euros)) + ".pdf"
        << QStringLiteral("a") + QString(79, QChar(0x20AC)) + QStringLiteral(".pdf");
    // What follows an early dot is no extension: the name is cut at its end.
    QTest::newRow("300 bytes, an early dot")
        << QStringLiteral("attachment; filename=\"notes.%1\"").arg(QString(294, u'v'))
        << QStringLiteral("notes.") + QString(238, u'v');
}

void EngineDownloadsTest::offeredNamesAreMadeSafe()
{
    QFETCH(QString, disposition);
    QFETCH(QString, name);

    // The header value is encoded as a whole, so that its quotes, semicolons and percent signs
    // arrive at the test host as a single query value.
    const QString url = m_engine->testUrl(QStringLiteral("file/original.bin?size=1000&disposition=")
                                          + QString::fromLatin1(QUrl::toPercentEncoding(disposition)));
    const int pid = addPackage(QStringLiteral("named"), {url});
    QVERIFY(pid > 0);
    const int fid = package(pid)[QLatin1String("fids")].toArray().first().toInt();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), 0, 10000);
    // The first column of the row is the name, so the program's list shows the same name as the
    // file on disk.
    QCOMPARE(m_engine->programRows().value(0).section(QLatin1Char('|'), 0, 0), name);
    QCOMPARE(readFile(downloadFolder() + QStringLiteral("/named/") + name), testBody(1000));
    // Nothing but the package folder may appear in the download folder; a name that climbed one
    // level up would show here.
    QCOMPARE(QDir(downloadFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"named"});
    // Hidden files are listed too, so a file saved under a name with a leading dot would not go
    // unnoticed.
    QCOMPARE(QDir(downloadFolder() + QStringLiteral("/named")).entryList(QDir::Files | QDir::Hidden),
             QStringList{name});
}

void EngineDownloadsTest::sameNamesGetTargetsOfTheirOwn_data()
{
    QTest::addColumn<QStringList>("packages"); // the package of each link; one package per distinct name
    QTest::addColumn<QStringList>("links");    // test host paths, downloading at the same time
    QTest::addColumn<QString>("existing");     // a file already in the package folder, or empty
    QTest::addColumn<QStringList>("names");    // the final names, sorted

    // The first link runs longer, so that the second finishes while it still writes.
    QTest::newRow("two links of one package")
        << QStringList{"one", "one"}
        << QStringList{"file/same.bin?size=400000&rate=200000", "file/same.bin?size=100000&rate=100000&x=1"}
        << "" << QStringList{"same(1).bin", "same.bin"};
    // Without a dot the number goes to the end of the name. The first link needs 400000 / 200000 =
    // 2 s and the second 1 s, so the name "get" is still in use as a partial file when the second
    // one ends.
    QTest::newRow("names without a dot")
        << QStringList{"one", "one"}
        << QStringList{"file/get?id=1&size=400000&rate=200000", "file/get?id=2&size=100000&rate=100000"} << ""
        << QStringList{"get", "get(1)"};
    // The number goes before the first dot, which keeps a double extension whole: "a(1).tar.gz"
    // rather than "a.tar(1).gz".
    QTest::newRow("numbered before the first dot")
        << QStringList{"one", "one"}
        << QStringList{"file/a.tar.gz?size=400000&rate=200000", "file/a.tar.gz?size=100000&rate=100000"} << ""
        << QStringList{"a(1).tar.gz", "a.tar.gz"};
    // The trailing blank makes two distinct packages, but both names lead to the folder "twin", so
    // links of different packages compete for one file name.
    QTest::newRow("two packages of one name")
        << QStringList{"twin", "twin "}
        << QStringList{"file/same.bin?size=400000&rate=200000", "file/same.bin?size=100000&rate=100000"} << ""
        << QStringList{"same(1).bin", "same.bin"};
    // The name is taken by a file that no link knows, so the engine must look at the disk and not
    // only at its own links.
    QTest::newRow("a file already on disk") << QStringList{"one"} << QStringList{"file/same.bin?size=1000"}
                                            << "same.bin" << QStringList{"same(1).bin", "same.bin"};
    // Shortened to what the folder holds, with room left for the number.
    QTest::newRow("a long name already on disk")
        << QStringList{"one"} << QStringList{QStringLiteral("file/%1.txt?size=1000").arg(QString(296, u'n'))}
        << QString(240, u'n') + QStringLiteral(".txt")
        << QStringList{QString(240, u'n') + QStringLiteral("(1).txt"),
                       QString(240, u'n') + QStringLiteral(".txt")};
    // The link's own name is "get"; the server offers another link's.
    QTest::newRow("a partial file of another link")
        << QStringList{"one"}
        << QStringList{"file/get?size=1000&disposition=attachment%3B%20filename%3Dx.bin"} << "x.bin.part"
        << QStringList{"x(1).bin", "x.bin.part"};
}

void EngineDownloadsTest::sameNamesGetTargetsOfTheirOwn()
{
    QFETCH(QStringList, packages);
    QFETCH(QStringList, links);
    QFETCH(QString, existing);
    QFETCH(QStringList, names);

    // Trimmed because the folder has no trailing blank even when the package name does.
    const QString folder = downloadFolder() + QLatin1Char('/') + packages.first().trimmed();
    if (!existing.isEmpty())
        QVERIFY(writeFile(folder + QLatin1Char('/') + existing, "mine"));
    // Links of one package name go in together; a second name is a second package.
    QMap<QString, QStringList> byPackage;
    for (int i = 0; i < links.size(); ++i)
        byPackage[packages.at(i)] << m_engine->testUrl(links.at(i));
    // The map goes through its keys in sorted order, so "twin" with the longer download is added
    // before "twin ".
    for (auto package = byPackage.constBegin(); package != byPackage.constEnd(); ++package)
        QVERIFY(addPackage(package.key(), package.value()) > 0);

    // Waits until no link is queued or running, whatever the outcome. A failed link then shows at
    // once in the next check, with its error, and not as an expired wait.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->query("SELECT COUNT(*) FROM links WHERE status IN (3, 7, 12)"),
                              QStringList{"0"}, 20000);
    // DISTINCT folds equal rows together, so the single row "0|" means that every link finished
    // and none has an error text.
    QCOMPARE(m_engine->query("SELECT DISTINCT status, error FROM links"), QStringList{"0|"});
    QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name), names);
    // Every link names its own file, which holds what was served for that link.
    for (const QString& row : m_engine->query("SELECT name, url, size FROM links")) {
        const QStringList columns = row.split(QLatin1Char('|'));
        // The size asked for is part of the stored address, so each row itself says which content
        // its file must have. Two links that had swapped files would differ in length.
        const int size = QUrlQuery(QUrl(columns.at(1))).queryItemValue(QStringLiteral("size")).toInt();
        QCOMPARE(columns.at(2).toInt(), size);
        QCOMPARE(readFile(folder + QLatin1Char('/') + columns.at(0)), testBody(size));
    }
    // The file that was there first still has its own content, so it was neither overwritten nor
    // appended to.
    if (!existing.isEmpty())
        QCOMPARE(readFile(folder + QLatin1Char('/') + existing), QByteArray("mine"));
}

void EngineDownloadsTest::downloadFolderIsNeverTheConfigFolder_data()
{
    QTest::addColumn<QString>("value"); // {config}: the config folder, {name}: its name

    QTest::newRow("empty") << "";
    QTest::newRow("dot") << ".";
    QTest::newRow("dot slash") << "./";
    // The rows from here on reach the config folder by other spellings, which a plain comparison
    // of the text with the folder's path would miss in part: a final slash, a way up and back, and
    // a symbolic link.
    QTest::newRow("absolute") << "{config}";
    QTest::newRow("absolute with a slash") << "{config}/";
    QTest::newRow("up and back") << "../{name}";
    QTest::newRow("down and up") << "Downloads/..";
    QTest::newRow("through a link") << "{link}";
}

void EngineDownloadsTest::downloadFolderIsNeverTheConfigFolder()
{
    QFETCH(QString, value);

    const QDir config(m_engine->folder());
    const QString link = m_engine->folder() + QStringLiteral(" link");
    // The link lies beside the config folder, not in it. It is made for every row, though just one
    // row uses it.
    QVERIFY(QFile::link(m_engine->folder(), link));
    const QString folder = QString(value)
                               .replace(QLatin1String("{config}"), config.path())
                               .replace(QLatin1String("{name}"), config.dirName())
                               .replace(QLatin1String("{link}"), link);
    // Taken just before the call, so that the comparison at the end covers only what the refused
    // call did.
    const QByteArray before = m_engine->readConfig();
    const EngineProcess::Reply reply = m_engine->call(
        QStringLiteral("setConfigValue"),
        "&category=\"general\"&option=\"download_folder\"&value=" + EngineProcess::quoted(folder));
    // Removed ahead of the checks, because a failing check leaves the function and the link would
    // stay behind. Removing a symbolic link does not touch the folder it points to.
    QFile::remove(link);
    QCOMPARE(reply.status, 500);
    QVERIFY2(reply.json()[QLatin1String("error")].toString().contains(QStringLiteral("config folder")),
             reply.body.constData());
    // A refused value must not reach the config file either, or it would take effect at the next
    // start.
    QCOMPARE(m_engine->readConfig(), before);
}

void EngineDownloadsTest::configFolderAsDownloadFolderIsReplacedAtStart()
{
    // The value has to get into the config file past setConfigValue, which refuses it, so the file
    // is edited while the engine is stopped and read at the next start.
    QVERIFY(m_engine->stop());
    m_engine->replaceInConfig("\tfolder download_folder : \"Download Folder\" = Downloads",
                              "\tfolder download_folder : \"Download Folder\" = ");
    QVERIFY(m_engine->start());
    QVERIFY(!m_engine->login().isEmpty());
    // The engine reports the default again, so the empty value from the file was not taken over.
    QCOMPARE(
        m_engine->call(QStringLiteral("getConfigValue"), "&category=\"general\"&option=\"download_folder\"")
            .json()
            .toString(),
        QStringLiteral("Downloads"));
    // Without package folders the file goes straight into the download folder. If that were still
    // the config folder, a download named files.db would aim at the engine's own database.
    setConfig("general", "folder_per_package", QStringLiteral("False"));
    const int pid = addPackage(QStringLiteral("p"),
                               {m_engine->testUrl(QStringLiteral("file/files.db?size=100"))});
    const int fid = package(pid)[QLatin1String("fids")].toArray().first().toInt();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), 0, 10000);
    QCOMPARE(readFile(downloadFolder() + QStringLiteral("/files.db")), testBody(100));
    // SQLite answers with the single row "ok" when it finds the database in order.
    QCOMPARE(m_engine->query("PRAGMA integrity_check"), QStringList{"ok"});
}

void EngineDownloadsTest::engineFilesAreNeverATarget()
{
    // The folder above the config folder, and a package named like the config
    // folder: the package's folder is the config folder itself.
    const QDir config(m_engine->folder());
    setConfig("general", "download_folder", config.absoluteFilePath(QStringLiteral("..")));
    // The names of files that the engine itself keeps in the config folder.
    const QStringList names{"files.db", "pyload.conf", "sessions.json", "files.db-journal"};
    QStringList links;
    for (const QString& name : names)
        links << m_engine->testUrl(QStringLiteral("file/") + name + QStringLiteral("?size=100"));
    // Read after the download folder was set, since that call changes the file as well.
    const QByteArray configBefore = m_engine->readConfig();
    QVERIFY(addPackage(config.dirName(), links) > 0);

    QTRY_COMPARE_WITH_TIMEOUT(m_engine->query("SELECT COUNT(*) FROM links WHERE status = 0"),
                              QStringList{QString::number(names.size())}, 10000);
    // Each link gets a numbered name in place of the engine's own file. The number goes before the
    // first dot, so "files.db-journal" becomes "files(1).db-journal".
    QCOMPARE(m_engine->query("SELECT name FROM links ORDER BY id"),
             (QStringList{"files(1).db", "pyload(1).conf", "sessions(1).json", "files(1).db-journal"}));
    QCOMPARE(m_engine->query("PRAGMA integrity_check"), QStringList{"ok"});
    QCOMPARE(m_engine->readConfig(), configBefore);
    // A fresh login shows that the engine still works with its own files after the downloads.
    QVERIFY(!m_engine->login().isEmpty());
}

void EngineDownloadsTest::maxDownloadsIsHonoured()
{
    setConfig("download", "max_downloads", QStringLiteral("0"));
    // 10000000 bytes at 20000 a second take 500 s, far longer than the test runs, so no place
    // becomes free because a download ended.
    const QString slow = QStringLiteral("file/slow%1.bin?size=10000000&rate=20000");
    const int pid = addPackage(
        QStringLiteral("three"),
        {m_engine->testUrl(slow.arg(1)), m_engine->testUrl(slow.arg(2)), m_engine->testUrl(slow.arg(3))});
    QVERIFY(pid > 0);
    // The value 0 means that nothing runs, not that there is no limit.
    QCOMPARE(downloads(), QJsonArray());
    QCOMPARE(m_engine->query("SELECT status FROM links ORDER BY id"), (QStringList{"3", "3", "3"}));

    setConfig("download", "max_downloads", QStringLiteral("1"));
    // Raising the number alone is enough to start a link; no other call is made. Links start in
    // the order of their ids.
    QTRY_COMPARE_WITH_TIMEOUT(downloads().size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->query("SELECT status FROM links ORDER BY id"),
                              (QStringList{"12", "3", "3"}), 10000);

    setConfig("download", "max_downloads", QStringLiteral("2"));
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->query("SELECT status FROM links ORDER BY id"),
                              (QStringList{"12", "12", "3"}), 10000);
    QCOMPARE(downloads().size(), 2);

    // A lower number lets the running downloads end and starts nothing new.
    setConfig("download", "max_downloads", QStringLiteral("1"));
    // Both checks come right after the change, without waiting: two downloads still run above the
    // new limit of one, and the third link stays queued.
    QCOMPARE(downloads().size(), 2);
    QCOMPARE(m_engine->query("SELECT status FROM links ORDER BY id"), (QStringList{"12", "12", "3"}));
}

void EngineDownloadsTest::unwritableFolderFailsOnlyTheLink()
{
    // A folder below a plain file cannot be made, whoever runs the test.
    const QString blocker = m_engine->folder() + QStringLiteral("/not-a-folder");
    // An empty plain file where the path needs a folder.
    QVERIFY(writeFile(blocker, QByteArray()));
    setConfig("general", "download_folder", blocker + QStringLiteral("/downloads"));
    const int failing = addPackage(QStringLiteral("blocked"),
                                   {m_engine->testUrl(QStringLiteral("file/a.bin?size=100"))});
    QVERIFY(failing > 0);
    const int failingLink = package(failing)[QLatin1String("fids")].toArray().first().toInt();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(failingLink), 8, 10000);
    // The reason has to name the folder that could not be made, and not just say that the download
    // failed.
    QVERIFY2(m_engine->linkError(failingLink).contains(QStringLiteral("cannot create")),
             qPrintable(m_engine->linkError(failingLink)));

    // The engine goes on with a folder it can write.
    setConfig("general", "download_folder", QStringLiteral("elsewhere"));
    // The relative value is taken from the engine's own folder, as the path in the check below
    // shows.
    const int working = addPackage(QStringLiteral("fine"),
                                   {m_engine->testUrl(QStringLiteral("file/b.bin?size=100"))});
    const int workingLink = package(working)[QLatin1String("fids")].toArray().first().toInt();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(workingLink), 0, 10000);
    QCOMPARE(readFile(m_engine->folder() + QStringLiteral("/elsewhere/fine/b.bin")), testBody(100));
    // The new folder does not bring the failed link back; it keeps its status until somebody
    // restarts it.
    QCOMPARE(m_engine->linkStatus(failingLink), 8);
}

void EngineDownloadsTest::fullDiskIsNamed()
{
    // The download folder is a tmpfs of about 1 MiB that only the engine sees.
    setConfig("general", "min_free_space", QStringLiteral("0"));
    // 3000000 bytes cannot fit into the mount's 1100 * 1024 = 1126400. As min_free_space is 0, the
    // link gets past the check of the free space, which would also end in status 8 but with
    // another text, and fails while writing.
    const int pid = addPackage(QStringLiteral("full"),
                               {m_engine->testUrl(QStringLiteral("file/big.bin?size=3000000"))});
    const int fid = package(pid)[QLatin1String("fids")].toArray().first().toInt();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), 8, 10000);
    QVERIFY2(m_engine->linkError(fid).endsWith(QStringLiteral(": No space left on device")),
             qPrintable(m_engine->linkError(fid)));
}

void EngineDownloadsTest::stopRestartAndDelete()
{
    const int pid = addPackage(QStringLiteral("pack"),
                               {m_engine->testUrl(QStringLiteral("file/done.bin?size=500")),
                                m_engine->testUrl(QStringLiteral("file/slow.bin?size=10000000&rate=20000"))});
    const QJsonArray fids = package(pid)[QLatin1String("fids")].toArray();
    const int done = fids.at(0).toInt();
    const int slow = fids.at(1).toInt();
    const QString folder = downloadFolder() + QStringLiteral("/pack");
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(done), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(slow), 12, 10000);

    QCOMPARE(m_engine->call(QStringLiteral("stopDownloads"), "&fids=[" + QByteArray::number(slow) + "]").body,
             QByteArray("true"));
    // Read without waiting: the status is in the database by the time the call returns. The
    // partial file may go a little later, which is why the check below polls.
    QCOMPARE(m_engine->linkStatus(slow), 9);
    QCOMPARE(downloads(), QJsonArray());
    QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(folder + QStringLiteral("/slow.bin.part")), 10000);

    QCOMPARE(m_engine->call(QStringLiteral("restartFile"), "&fid=" + QByteArray::number(slow)).body,
             QByteArray("true"));
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(slow), 12, 10000);
    // Restarting has to create the partial file anew, so the deletion that follows meets a
    // download that is really under way.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + QStringLiteral("/slow.bin.part")), 10000);

    QCOMPARE(m_engine->call(QStringLiteral("deletePackages"), "&pids=[" + QByteArray::number(pid) + "]").body,
             QByteArray("true"));
    // The rows are gone when the call returns, even though a download of the package was running;
    // only the files are waited for.
    QCOMPARE(m_engine->query("SELECT COUNT(*) FROM links"), QStringList{"0"});
    QCOMPARE(m_engine->query("SELECT COUNT(*) FROM packages"), QStringList{"0"});
    QCOMPARE(downloads(), QJsonArray());
    // The partial file goes, the finished one stays.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files), QStringList{"done.bin"}, 10000);
    // A package that was deleted is answered with 500.
    QCOMPARE(m_engine->call(QStringLiteral("getPackageInfo"), "&pid=" + QByteArray::number(pid)).status, 500);
}

void EngineDownloadsTest::captchaAnswerDecides_data()
{
    QTest::addColumn<bool>("right");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("error");

    QTest::newRow("right answer") << true << 0 << "";
    QTest::newRow("wrong answer") << false << 8 << "wrong captcha";
}

void EngineDownloadsTest::captchaAnswerDecides()
{
    QFETCH(bool, right);
    QFETCH(int, status);
    QFETCH(QString, error);

    // Before a captcha link exists, the engine says that none is waiting and gives the task id -1,
    // so the checks further down cannot pass on a leftover.
    QCOMPARE(m_engine->call(QStringLiteral("isCaptchaWaiting")).body, QByteArray("false"));
    QCOMPARE(m_engine->call(QStringLiteral("getCaptchaTask")).json()[QLatin1String("tid")].toInt(), -1);
    const int pid = addPackage(QStringLiteral("puzzle"),
                               {m_engine->testUrl(QStringLiteral("captcha/locked.bin?size=4000"))});
    const int fid = package(pid)[QLatin1String("fids")].toArray().first().toInt();

    QTRY_COMPARE_WITH_TIMEOUT(m_engine->call(QStringLiteral("isCaptchaWaiting")).body, QByteArray("true"),
                              10000);
    QCOMPARE(m_engine->linkStatus(fid), 5);
    const QJsonObject waiting = download(fid);
    QCOMPARE(waiting[QLatin1String("statusmsg")].toString(), QStringLiteral("waiting"));
    QCOMPARE(waiting[QLatin1String("plugin")].toString(), QStringLiteral("CaptchaTestHoster"));
    // A captcha has two minutes, so shortly after it appears the remaining time lies between 1:00
    // and 1:59.
    QVERIFY2(waiting[QLatin1String("format_wait")].toString().startsWith(QLatin1String("00:01:")),
             qPrintable(waiting[QLatin1String("format_wait")].toString()));

    const QJsonObject task = m_engine->call(QStringLiteral("getCaptchaTask")).json().toObject();
    const int tid = task[QLatin1String("tid")].toInt();
    QVERIFY(tid >= 0);
    QImage image;
    // The picture comes as base64 text and must load as a PNG of the size checked below.
    QVERIFY(
        image.loadFromData(QByteArray::fromBase64(task[QLatin1String("data")].toString().toLatin1()), "PNG"));
    QCOMPARE(image.size(), QSize(200, 70));

    // The test host tells which word it drew for the link, so the test can answer without reading
    // the picture.
    const QJsonArray tasks = m_engine->testGet(QStringLiteral("captchas")).toArray();
    QCOMPARE(tasks.size(), 1);
    QCOMPARE(tasks.first()[QLatin1String("fid")].toInt(), fid);
    const QString word = tasks.first()[QLatin1String("word")].toString();
    // The right answer is sent in capitals, which must count as correct; the wrong one has an
    // extra letter, so it differs whatever the word is.
    const QString answer = right ? word.toUpper() : word + QStringLiteral("x");
    QCOMPARE(m_engine
                 ->call(QStringLiteral("setCaptchaResult"),
                        "&tid=" + QByteArray::number(tid) + "&result=" + EngineProcess::quoted(answer))
                 .body,
             QByteArray("true"));

    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), status, 10000);
    QCOMPARE(m_engine->linkError(fid), error);
    QCOMPARE(m_engine->call(QStringLiteral("isCaptchaWaiting")).body, QByteArray("false"));
    // The host received exactly one answer, letter for letter as it was given to the engine.
    QCOMPARE(
        m_engine->testGet(QStringLiteral("captchas")).toArray().first()[QLatin1String("answers")].toArray(),
        QJsonArray{answer});
    // The file exists only after the right answer, so a wrong one leaves nothing under the final
    // name.
    QCOMPARE(QFile::exists(downloadFolder() + QStringLiteral("/puzzle/locked.bin")), right);
    if (right)
        QCOMPARE(readFile(downloadFolder() + QStringLiteral("/puzzle/locked.bin")), testBody(4000));
}

void EngineDownloadsTest::stoppingACaptchaTaskAbortsItsLink()
{
    const int pid = addPackage(QStringLiteral("puzzle"),
                               {m_engine->testUrl(QStringLiteral("captcha/a.bin?size=10"))});
    const int fid = package(pid)[QLatin1String("fids")].toArray().first().toInt();
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->call(QStringLiteral("isCaptchaWaiting")).body, QByteArray("true"),
                              10000);
    const int tid = m_engine->call(QStringLiteral("getCaptchaTask")).json()[QLatin1String("tid")].toInt();
    // If the two ids were equal, the stop below could hit the link by its own id and would prove
    // nothing about task ids.
    QVERIFY(tid != fid);

    QCOMPARE(m_engine->call(QStringLiteral("stopDownloads"), "&fids=[" + QByteArray::number(tid) + "]").body,
             QByteArray("true"));
    // The stop was sent with the id of the captcha task, and the link behind it is stopped in the
    // same call.
    QCOMPARE(m_engine->linkStatus(fid), 9);
    QCOMPARE(m_engine->call(QStringLiteral("isCaptchaWaiting")).body, QByteArray("false"));
    // The task has ended with its link, so an answer that comes too late is refused.
    QCOMPARE(
        m_engine
            ->call(QStringLiteral("setCaptchaResult"), "&tid=" + QByteArray::number(tid) + "&result=\"a\"")
            .status,
        500);
}

void EngineDownloadsTest::captchaTimesOut()
{
    // This engine gives a captcha one second instead of two minutes.
    const int pid = addPackage(QStringLiteral("puzzle"),
                               {m_engine->testUrl(QStringLiteral("captcha/a.bin?size=10"))});
    const int fid = package(pid)[QLatin1String("fids")].toArray().first().toInt();
    // The limit is much longer than the one second, as the link also has to start and fetch its
    // captcha first.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), 8, 15000);
    QCOMPARE(m_engine->linkError(fid), QStringLiteral("captcha timeout"));
    QCOMPARE(m_engine->call(QStringLiteral("isCaptchaWaiting")).body, QByteArray("false"));
}

void EngineDownloadsTest::activeLinksAreQueuedAgainAtStart()
{
    const int pid = addPackage(QStringLiteral("cut"),
                               {m_engine->testUrl(QStringLiteral("file/a.bin?size=10000000&rate=20000")),
                                m_engine->testUrl(QStringLiteral("captcha/b.bin?size=10"))});
    QVERIFY(pid > 0);
    // One link is downloading and one waits for a captcha, so both kinds of active state are
    // present when the engine is killed.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->query("SELECT status FROM links ORDER BY id"),
                              (QStringList{"12", "5"}), 10000);
    m_engine->kill();
    // The killed engine could not tidy up, so the old states are still in files.db. This shows
    // that the change found below was made by the next start.
    QCOMPARE(m_engine->query("SELECT status FROM links ORDER BY id"), (QStringList{"12", "5"}));

    // Started again with nothing allowed to run, the links wait in the queue.
    m_engine->replaceInConfig("\tint max_downloads : \"Max Parallel Downloads\" = 3",
                              "\tint max_downloads : \"Max Parallel Downloads\" = 0");
    QVERIFY(m_engine->start());
    QCOMPARE(m_engine->query("SELECT status FROM links ORDER BY id"), (QStringList{"3", "3"}));
    QCOMPARE(downloads(), QJsonArray());
}

void EngineDownloadsTest::partialFileOfACrashIsTheLinksOwn()
{
    const int pid = addPackage(QStringLiteral("cut"),
                               {m_engine->testUrl(QStringLiteral("file/a.bin?size=1000000&rate=200000"))});
    const int fid = package(pid)[QLatin1String("fids")].toArray().first().toInt();
    const QString folder = downloadFolder() + QStringLiteral("/cut");
    // The download takes 1000000 / 200000 = 5 s, so the engine is killed while the partial file is
    // still growing.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + QStringLiteral("/a.bin.part")), 10000);
    m_engine->kill();

    // Started again, the link takes its partial file up under its own name.
    QVERIFY(m_engine->start());
    QVERIFY(!m_engine->login().isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fid), 0, 20000);
    // The one file has the plain name. Had the engine taken the old partial file for a stranger's,
    // the result would be "a(1).bin" beside it.
    QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"a.bin"});
    QCOMPARE(readFile(folder + QStringLiteral("/a.bin")), testBody(1000000));
}

void EngineDownloadsTest::deletingRemovesThePartialFileOfACrash_data()
{
    QTest::addColumn<QString>("method");

    QTest::newRow("file") << "deleteFiles";
    QTest::newRow("package") << "deletePackages";
}

void EngineDownloadsTest::deletingRemovesThePartialFileOfACrash()
{
    QFETCH(QString, method);

    const int pid = addPackage(QStringLiteral("cut"),
                               {m_engine->testUrl(QStringLiteral("file/done.bin?size=100")),
                                m_engine->testUrl(QStringLiteral("file/a.bin?size=10000000&rate=20000"))});
    const QJsonArray fids = package(pid)[QLatin1String("fids")].toArray();
    const QString folder = downloadFolder() + QStringLiteral("/cut");
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(fids.at(0).toInt()), 0, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder + QStringLiteral("/a.bin.part")), 10000);
    m_engine->kill();
    // A partial file that belongs to no link. It must survive, so the engine may not simply delete
    // everything that ends in ".part".
    QVERIFY(writeFile(folder + QStringLiteral("/b.bin.part"), QByteArray()));
    // With no downloads allowed the link does not run again after the start, so the engine has to
    // find the partial file without a running download that would know it.
    m_engine->replaceInConfig("\tint max_downloads : \"Max Parallel Downloads\" = 3",
                              "\tint max_downloads : \"Max Parallel Downloads\" = 0");
    QVERIFY(m_engine->start());
    QVERIFY(!m_engine->login().isEmpty());

    // deleteFiles takes link ids and deletePackages takes package ids. Both links are named in the
    // first case, so the two rows remove the same things.
    const QByteArray ids = method == QLatin1String("deleteFiles")
                               ? "&fids=[" + QByteArray::number(fids.at(0).toInt()) + ','
                                     + QByteArray::number(fids.at(1).toInt()) + ']'
                               : "&pids=[" + QByteArray::number(pid) + ']';
    QCOMPARE(m_engine->call(method, ids).body, QByteArray("true"));
    // The link's partial file goes; the finished file and other files stay.
    QTRY_COMPARE_WITH_TIMEOUT(QDir(folder).entryList(QDir::Files, QDir::Name),
                              (QStringList{"b.bin.part", "done.bin"}), 10000);
}

void EngineDownloadsTest::restartFetchesOnlyWhatIsMissing_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("place");             // of the finished file then; empty: deleted
    QTest::addColumn<QString>("other");             // another file of its name, or empty
    QTest::addColumn<int>("fetches");               // how often the server is asked for it in all
    QTest::addColumn<QStringList>("packageFolder"); // its files in the end
    QTest::addColumn<QString>("name");              // of the finished link, as the server offers it
    QTest::addColumn<QString>("moveTo"); // the download folder set before the restart; empty: unchanged

    const QStringList both{"done.bin", "rest.bin"};
    // The program takes finished files out of their package folder, numbered
    // when their name is taken.
    QTest::newRow("in its package folder") << "restartPackage"
                                           << "pack/done.bin"
                                           << "" << 1 << both << "done.bin"
                                           << "";
    QTest::newRow("taken out") << "restartPackage"
                               << "done.bin"
                               << "" << 1 << QStringList{"rest.bin"} << "done.bin"
                               << "";
    // "done.bin" in the download folder is a different file here, and the finished one lies beside
    // it as "done(2).bin". The engine has to recognise it there, or it would fetch the file a
    // second time.
    QTest::newRow("taken out under a number") << "restartPackage"
                                              << "done(2).bin"
                                              << "done.bin" << 1 << QStringList{"rest.bin"} << "done.bin"
                                              << "";
    QTest::newRow("deleted") << "restartPackage"
                             << ""
                             << "" << 2 << both << "done.bin"
                             << "";
    // A file of the same name with other content does not count as the finished one, so the server
    // is asked twice: for the first download and again after the restart.
    QTest::newRow("deleted, another of its name") << "restartPackage"
                                                  << ""
                                                  << "done.bin" << 2 << both << "done.bin"
                                                  << "";
    // Restarting a single link fetches it even though its file is still there. The old file is
    // kept, and the new one becomes "done(1).bin".
    QTest::newRow("the link's own restart") << "restartFile"
                                            << "pack/done.bin"
                                            << "" << 2 << QStringList{"done(1).bin", "done.bin"} << "done.bin"
                                            << "";
    // Saved under a name the folder's file system holds, and found under it.
    const QString longName = QString(296, u'n') + QStringLiteral(".bin");
    const QString saved = QString(240, u'n') + QStringLiteral(".bin");
    QTest::newRow("in its package folder, a name too long")
        << "restartPackage"
        << "pack/" + saved << "" << 1 << QStringList{saved, "rest.bin"} << longName << "";
    // The engine keeps where it saved each file: after the download folder
    // changed, the file is found where it was saved or taken out.
    QTest::newRow("in its package folder, the download folder changed since")
        << "restartPackage"
        << "pack/done.bin"
        << "" << 1 << QStringList{"rest.bin"} << "done.bin"
        << "Elsewhere";
    QTest::newRow("taken out, the download folder changed since")
        << "restartPackage"
        << "done.bin"
        << "" << 1 << QStringList{"rest.bin"} << "done.bin"
        << "Elsewhere";
}

// A package's restart queues its links that are not finished, and a finished
// one only when its file is gone; a link's own restart fetches it again.
void EngineDownloadsTest::restartFetchesOnlyWhatIsMissing()
{
    QFETCH(QString, method);
    QFETCH(QString, place);
    QFETCH(QString, other);
    QFETCH(int, fetches);
    QFETCH(QStringList, packageFolder);
    QFETCH(QString, name);
    QFETCH(QString, moveTo);

    // Both links are served the same bytes, so the content checks at the end fit every file of the
    // package.
    const QByteArray body = testBody(500);
    ScriptedHttpServer server;
    QVERIFY(server.listen());
    // The second link waits at its first request, until the package is stopped.
    server.setResponder([&server, &body](const ScriptedHttpServer::Request& request) {
        // The request being answered is already counted, so the count is 1 at the first one. Later
        // requests for the same path get the file, which lets the restarted link finish.
        if (request.path() == "/rest.bin" && server.requestsFor("/rest.bin") == 1)
            return ScriptedHttpServer::Reply::hold();
        return ScriptedHttpServer::Reply::answer(200, body, "application/octet-stream");
    });
    // One at a time: a link queued again is fetched before the later one starts.
    setConfig("download", "max_downloads", QStringLiteral("1"));
    const int pid = addPackage(QStringLiteral("pack"), {server.baseUrl() + "/" + name,
                                                        server.baseUrl() + QStringLiteral("/rest.bin")});
    const QJsonArray fids = package(pid)[QLatin1String("fids")].toArray();
    const int done = fids.at(0).toInt();
    const int rest = fids.at(1).toInt();
    // Only one download runs at a time, so a request for the second link means that the first has
    // ended.
    QTRY_COMPARE_WITH_TIMEOUT(server.requestsFor("/rest.bin"), 1, 10000);
    QCOMPARE(m_engine->linkStatus(done), 0);
    // Leaves the package with one finished and one unfinished link, which is the mixture that a
    // restart of the package has to tell apart.
    QCOMPARE(m_engine->call(QStringLiteral("stopDownloads"), "&fids=[" + QByteArray::number(rest) + "]").body,
             QByteArray("true"));

    const QDir folder(downloadFolder());
    // The finished file, under the name it was saved as.
    const QStringList finished = QDir(folder.filePath(QStringLiteral("pack")))
                                     .entryList({QStringLiteral("*.bin")}, QDir::Files)
                                     .filter(QRegularExpression(QStringLiteral("^(?!rest\\.bin$)")));
    QCOMPARE(finished.size(), 1);
    const QString downloaded = folder.filePath(QStringLiteral("pack/") + finished.constFirst());
    // Puts the finished file where the row wants it: deleted, moved, or left alone when it is
    // there already.
    if (place.isEmpty())
        QVERIFY(QFile::remove(downloaded));
    else if (folder.filePath(place) != downloaded)
        QVERIFY(QFile::rename(downloaded, folder.filePath(place)));
    // Written after the move, when the name has become free.
    if (!other.isEmpty())
        QVERIFY(writeFile(folder.filePath(other), "another"));
    // Changed only now, so the finished file lies in the old folder while the restarted links are
    // saved in the new one.
    if (!moveTo.isEmpty())
        setConfig("general", "download_folder", moveTo);
    const bool ownRestart = method == QLatin1String("restartFile");
    QCOMPARE(m_engine
                 ->call(method,
                        ownRestart ? "&fid=" + QByteArray::number(done) : "&pid=" + QByteArray::number(pid))
                 .body,
             QByteArray("true"));
    // After a package's restart the second link is the last to run, so once it is finished any new
    // fetch of the first is over and the count below is final. A link's own restart does not touch
    // the second link, so the first is waited for.
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(ownRestart ? done : rest), 0, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_engine->linkStatus(done), 0, 10000);
    // 1 stands for the first download alone, 2 for another one after the restart.
    QCOMPARE(server.requestsFor(("/" + name).toUtf8()), fetches);
    // Where the package's links are saved now.
    const QDir current(moveTo.isEmpty() ? folder.path() : QDir(m_engine->folder()).filePath(moveTo));
    // After a change of the download folder the package folder in the new place holds just
    // "rest.bin"; the finished file is not copied over.
    QCOMPARE(QDir(current.filePath(QStringLiteral("pack"))).entryList(QDir::Files, QDir::Name),
             packageFolder);
    for (const QString& name : packageFolder)
        QCOMPARE(readFile(current.filePath(QStringLiteral("pack/") + name)), body);
    // Checked in the old download folder: the finished file is still where it was put, with its
    // content unchanged.
    if (!place.isEmpty())
        QCOMPARE(readFile(folder.filePath(place)), body);
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the code that
// moc generates for it has to be included below, after the complete class.
VF_TEST_MAIN(EngineDownloadsTest)
#include "EngineDownloadsTest.moc"
