// The update cycle against a web server of the test's own, which plays the
// maker's site and download site. The installer it serves is a small script that
// records how it was started, signed by the test's publisher.
#include "manager/UpdateManager.h"
#include "LogCapture.h"
#include "MakerSites.h"
#include "PendingReplies.h"
#include "RecordingMainWindow.h"
#include "RecordingScript.h"
#include "TestEnvironment.h"
#include "TestSigner.h"
#include "app/DataFolder.h"
#include "engine/Api.h"
#include "manager/ConfigManager.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using Request = ScriptedHttpServer::Request;
using Reply = ScriptedHttpServer::Reply;

namespace {

const QString UpdateAvailable = QStringLiteral("Update available");
const QString Question = QStringLiteral("Do You want to download and install update?");

// What a question box showed, and how many tray messages had been shown by then.
struct Asked
{
    QString title;
    QString text;
    QMessageBox::StandardButtons buttons;
    qsizetype trayMessagesBefore;
};

// Answers every question box that comes up while it lives.
class QuestionAnswerer : public QObject
{
public:
    QuestionAnswerer(QMessageBox::StandardButton answer, const RecordingMainWindow& window)
    {
        connect(&poll, &QTimer::timeout, this, [this, answer, &window] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            asked.append({box->windowTitle(), box->text(), box->standardButtons(), window.messages.size()});
            box->button(answer)->click();
        });
        poll.start(10);
    }

    QList<Asked> asked;

private:
    QTimer poll;
};

} // namespace

class UpdateManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void automaticCheckInstallsWithoutAsking();
    void timerChecksSilentlyUntilAnUpdateIsFound();
    void requestedCheckAsksFirst_data();
    void requestedCheckAsksFirst();
    void noUpdateNoMessage();
    void checkStartsTheTimerOnlyWhileAutomaticChecksAreOn_data();
    void checkStartsTheTimerOnlyWhileAutomaticChecksAreOn();
    void everyCheckRestartsTheFullInterval();
    void untickingStopsTheTimerWithoutACheck();
    void tickingChecksAtOnceAndAsks();
    void downloadNeedsNoCheck();
    void installerFailingVerificationIsNeverStarted();
    void installerChangedAfterItsDownloadIsRemoved();

private:
    void makeUpdateManager(int interval = 0);
    bool timerActive() const { return updates->updateCheckTimer.isActive(); }
    int timerRemaining() const { return updates->updateCheckTimer.remainingTime(); }
    QString record(const QString& name) const { return root.filePath(name); }
    // Serves an installer that records into `recordName`, signed by `signer`.
    void serveInstaller(const QString& recordName, const TestSigner& signer);
    int requestsFor(const QByteArray& path) const;
    int versionChecks() const { return requestsFor("/checkversion.html"); }
    int downloads() const { return requestsFor("/downloads/VesperflySetup-NoSearch.exe"); }
    // Waits until the installer that records into `name` has run; its lines.
    QStringList installerRun(const QString& name);

    QTemporaryDir root;
    std::unique_ptr<TestSigner> publisher;
    std::unique_ptr<MakerSites> server;
    QByteArray version;
    QByteArray installer;
    std::unique_ptr<Api> api;
    std::unique_ptr<RecordingMainWindow> window;
    std::unique_ptr<ConfigManager> config;
    std::unique_ptr<UpdateManager> updates;
};

void UpdateManagerTest::initTestCase()
{
    // This test has a folder of its own, so the certificate it puts beside
    // itself is seen by no other test.
    QVERIFY(QCoreApplication::applicationDirPath().endsWith(QLatin1String("/update")));
    QVERIFY(root.isValid());
    QVERIFY(QDir().mkpath(dataFolder()));
    publisher = std::make_unique<TestSigner>(QStringLiteral("Halvane Software"));
    QVERIFY(publisher->writeCertificate(MakerSites::publisherCertificatePath()));
}

void UpdateManagerTest::cleanupTestCase()
{
    QFile::remove(MakerSites::publisherCertificatePath());
}

void UpdateManagerTest::init()
{
    server = std::make_unique<MakerSites>();
    QVERIFY(server->start());
    version = "current";
    serveInstaller(QStringLiteral("installed"), *publisher);
    server->setResponder([this](const Request& request) {
        if (request.path() == "/checkversion.html")
            return Reply::answer(200, version, "text/html");
        return Reply::answer(200, installer, "application/octet-stream");
    });
    QFile::remove(dataFolder() + QStringLiteral("/config.db"));

    api = std::make_unique<Api>();
    window = std::make_unique<RecordingMainWindow>();
    config = std::make_unique<ConfigManager>(api.get(), window.get());
    makeUpdateManager();
}

void UpdateManagerTest::cleanup()
{
    updates.reset();
    config.reset();
    window.reset();
    api.reset();
    server.reset();
    for (const QString& name : QDir(root.path()).entryList(QDir::Files))
        QFile::remove(root.filePath(name));
}

// A new update manager on the test's Api; `interval` shortens the timer's.
void UpdateManagerTest::makeUpdateManager(int interval)
{
    updates.reset();
    if (interval > 0)
        qputenv("VESPERFLY_UPDATE_CHECK_INTERVAL", QByteArray::number(interval));
    updates = std::make_unique<UpdateManager>(api.get(), config.get(), window.get());
    qunsetenv("VESPERFLY_UPDATE_CHECK_INTERVAL");
}

void UpdateManagerTest::serveInstaller(const QString& recordName, const TestSigner& signer)
{
    installer = signer.sign(recordingScript(record(recordName)));
}

int UpdateManagerTest::requestsFor(const QByteArray& path) const
{
    int count = 0;
    for (const Request& request : server->requests())
        count += request.path() == path ? 1 : 0;
    return count;
}

QStringList UpdateManagerTest::installerRun(const QString& name)
{
    if (!QTest::qWaitFor([&] { return QFileInfo::exists(record(name)); }, 30000))
        return QStringList();
    return recordedStart(record(name));
}

// The installer runs from its private folder below the temporary folder, in its
// silent mode.
void UpdateManagerTest::automaticCheckInstallsWithoutAsking()
{
    version = "old";
    QuestionAnswerer answerer(QMessageBox::No, *window);

    updates->check(true);

    const QStringList run = installerRun(QStringLiteral("installed"));
    QCOMPARE(run.size(), 2);
    QCOMPARE(QFileInfo(QFileInfo(run[0]).path()).path(), server->temporaryFolder());
    QCOMPARE(run[1], QStringLiteral("/S"));
    QCOMPARE(window->messages,
             (QList<TrayMessage>{{"Vesperfly", UpdateAvailable, QSystemTrayIcon::Information}}));
    QCOMPARE(answerer.asked.size(), 0);
    QCOMPARE(versionChecks(), 1);
    QCOMPARE(downloads(), 1);
    QVERIFY(!timerActive());
}

// The timer's checks are automatic ones: the one that finds the update installs it
// without a question, and no check follows it.
void UpdateManagerTest::timerChecksSilentlyUntilAnUpdateIsFound()
{
    makeUpdateManager(50);
    QuestionAnswerer answerer(QMessageBox::No, *window);
    updates->check(true);
    QTRY_VERIFY_WITH_TIMEOUT(versionChecks() >= 3, 30000);
    QVERIFY(window->messages.isEmpty());

    version = "old";
    QCOMPARE(installerRun(QStringLiteral("installed")).value(1), QStringLiteral("/S"));
    QCOMPARE(window->messages.size(), 1);
    QCOMPARE(answerer.asked.size(), 0);
    QVERIFY(!timerActive());
}

void UpdateManagerTest::requestedCheckAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::newRow("yes") << true;
    QTest::newRow("no") << false;
}

// After the answer, no automatic check follows until one is started again.
void UpdateManagerTest::requestedCheckAsksFirst()
{
    QFETCH(bool, yes);
    version = "old";
    QuestionAnswerer answerer(yes ? QMessageBox::Yes : QMessageBox::No, *window);

    updates->check();

    QTRY_COMPARE_WITH_TIMEOUT(answerer.asked.size(), 1, 30000);
    const Asked asked = answerer.asked.first();
    QCOMPARE(asked.title, QStringLiteral("Vesperfly"));
    QCOMPARE(asked.text, Question);
    QCOMPARE(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    QCOMPARE(asked.trayMessagesBefore, 1);
    QCOMPARE(window->messages.first().message, UpdateAvailable);
    QVERIFY(!timerActive());
    if (yes) {
        QCOMPARE(installerRun(QStringLiteral("installed")).value(1), QStringLiteral("/S"));
        QCOMPARE(downloads(), 1);
    } else {
        // A download started would have reached the server before its reply went.
        QTRY_VERIFY_WITH_TIMEOUT(pendingReplies().isEmpty(), 30000);
        QCOMPARE(downloads(), 0);
    }
}

void UpdateManagerTest::noUpdateNoMessage()
{
    QSignalSpy answers(api.get(), &Api::appUpdateAvailable);
    updates->check();
    QVERIFY(answers.wait(30000));
    QVERIFY(window->messages.isEmpty());
    QVERIFY(timerActive());
    QTRY_VERIFY_WITH_TIMEOUT(pendingReplies().isEmpty(), 30000);
    QCOMPARE(downloads(), 0);
}

void UpdateManagerTest::checkStartsTheTimerOnlyWhileAutomaticChecksAreOn_data()
{
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("autoCheck");
    QTest::newRow("automatic checks on, automatic check") << true << true;
    QTest::newRow("automatic checks on, check button") << true << false;
    QTest::newRow("automatic checks off, automatic check") << false << true;
    QTest::newRow("automatic checks off, check button") << false << false;
}

void UpdateManagerTest::checkStartsTheTimerOnlyWhileAutomaticChecksAreOn()
{
    QFETCH(bool, automatic);
    QFETCH(bool, autoCheck);
    config->setAutoUpdateCheck(automatic);
    QSignalSpy answers(api.get(), &Api::appUpdateAvailable);

    updates->check(autoCheck);

    QCOMPARE(timerActive(), automatic);
    if (automatic)
        QCOMPARE(updates->updateCheckTimer.interval(), 86400000);
    QVERIFY(answers.wait(30000));
    QCOMPARE(versionChecks(), 1);
    QCOMPARE(timerActive(), automatic);
}

// A check halfway through the interval starts it afresh.
void UpdateManagerTest::everyCheckRestartsTheFullInterval()
{
    const int interval = 4000;
    makeUpdateManager(interval);
    updates->check(true);
    QTRY_VERIFY_WITH_TIMEOUT(timerRemaining() < interval / 2, 30000);
    updates->check();
    QVERIFY(timerRemaining() > interval / 2);
}

// Main stores the unticked setting first, then tells the update manager. A check
// would have sent its request at once.
void UpdateManagerTest::untickingStopsTheTimerWithoutACheck()
{
    QSignalSpy answers(api.get(), &Api::appUpdateAvailable);
    updates->check(true);
    QVERIFY(answers.wait(30000));
    QVERIFY(timerActive());
    QTRY_VERIFY_WITH_TIMEOUT(pendingReplies().isEmpty(), 30000);

    config->setAutoUpdateCheck(false);
    updates->configAutoUpdateCheck(false);

    QVERIFY(!timerActive());
    QVERIFY(pendingReplies().isEmpty());
}

void UpdateManagerTest::tickingChecksAtOnceAndAsks()
{
    config->setAutoUpdateCheck(false);
    version = "old";
    QuestionAnswerer answerer(QMessageBox::No, *window);

    config->setAutoUpdateCheck(true);
    updates->configAutoUpdateCheck(true);

    QCOMPARE(pendingReplies().size(), 1);
    QVERIFY(timerActive());
    QTRY_COMPARE_WITH_TIMEOUT(answerer.asked.size(), 1, 30000);
    QCOMPARE(downloads(), 0);
}

void UpdateManagerTest::downloadNeedsNoCheck()
{
    QuestionAnswerer answerer(QMessageBox::No, *window);
    updates->download();
    QCOMPARE(installerRun(QStringLiteral("installed")).value(1), QStringLiteral("/S"));
    QCOMPARE(versionChecks(), 0);
    QVERIFY(window->messages.isEmpty());
    QCOMPARE(answerer.asked.size(), 0);
}

// An installer that would run, had it been started, is seen later than the one
// served next, which records elsewhere.
void UpdateManagerTest::installerFailingVerificationIsNeverStarted()
{
    const TestSigner impostor(QStringLiteral("Halvane Software"));
    serveInstaller(QStringLiteral("impostor"), impostor);
    version = "old";
    LogCapture log;

    updates->check(true);

    QTRY_COMPARE_WITH_TIMEOUT(log.count(QtWarningMsg, "could not donwload update file"), 1, 30000);
    QCOMPARE(server->temporaryEntries(), QStringList());
    serveInstaller(QStringLiteral("installed"), *publisher);
    updates->download();
    QCOMPARE(installerRun(QStringLiteral("installed")).value(1), QStringLiteral("/S"));
    QVERIFY(!QFileInfo::exists(record(QStringLiteral("impostor"))));
}

// The file is changed between its download and its start: it is checked again
// and goes, with its private folder.
void UpdateManagerTest::installerChangedAfterItsDownloadIsRemoved()
{
    QObject tamperer;
    QString downloaded;
    connect(api.get(), &Api::appUpdateFile, &tamperer, [&downloaded, this](const QString& path) {
        downloaded = path;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray content = file.readAll();
        content.replace("installed", "tampered!");
        QVERIFY(file.seek(0));
        QCOMPARE(file.write(content), content.size());
    });
    makeUpdateManager(); // after the tamperer, so that it sees the file first
    LogCapture log;

    updates->download();

    QTRY_VERIFY_WITH_TIMEOUT(!downloaded.isEmpty(), 30000);
    QCOMPARE(
        log.count(
            QtCriticalMsg,
            QStringLiteral("the signature of the installer failed verification: \"%1\" ").arg(downloaded)),
        1);
    QVERIFY(!QFileInfo::exists(downloaded));
    QCOMPARE(server->temporaryEntries(), QStringList());

    disconnect(api.get(), &Api::appUpdateFile, &tamperer, nullptr);
    updates->download();
    QCOMPARE(installerRun(QStringLiteral("installed")).value(1), QStringLiteral("/S"));
    QVERIFY(!QFileInfo::exists(record(QStringLiteral("tampered!"))));
}

VF_TEST_MAIN(UpdateManagerTest)
#include "UpdateManagerTest.moc"
