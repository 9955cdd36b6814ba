// The settings front end with the real engine and the real config.db: where each
// setting ends up, in which order, and what a failure leaves behind.
#include "manager/ConfigManager.h"
#include "ConfigDb.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "RunningEngine.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "app/DataFolder.h"
#include "engine/Api.h"
#include "ui/DownloadDialog.h"
#include "ui/QmlMainWindow.h"

#include <QClipboard>
#include <QFileDialog>
#include <QQmlContext>
#include <QQuickWidget>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

using Setter = std::function<void(ConfigManager&)>;

// mkpath() also succeeds when the folder exists, so rows and tests can ask for the same name
// repeatedly. What earlier tests put into the folder stays there.
QString makeFolder(const QString& name)
{
    const QString path = QDir::homePath() + QLatin1Char('/') + name;
    QDir().mkpath(path);
    return path;
}

// Runs `answer` on the file dialog that `open` shows, once it is up; `answer`
// must close it.
void withFileDialog(const std::function<void()>& open, const std::function<void(QFileDialog*)>& answer)
{
    // `open` does not return while the modal dialog is up, so the answer has to come from a timer
    // that fires inside the dialog's own event loop.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            // Stopped before answering: if `answer` runs events itself, another tick would
            // otherwise answer the same dialog a second time.
            poll.stop();
            answer(dialog);
        }
    });
    // The polling must be running before `open` blocks. If `answer` left the dialog up, `open`
    // would never return and the test would hang.
    poll.start(10);
    open();
}

// Copies a link and tells whether an add-links dialog came up for it (and hides it again).
bool copiedLinkOpensADialog(const QString& link)
{
    QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    QGuiApplication::clipboard()->setText(link);
    // A clipboard change that never arrives gives false, just like a change without a dialog. A
    // test expecting false therefore cannot tell the two apart.
    if (!QTest::qWaitFor([&] { return changed.count() > 0; }))
        return false;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<DownloadDialog*>(widget);
        if (dialog && dialog->isVisible()) {
            // Hidden again so that the next call does not take this dialog for the answer to its
            // own link.
            dialog->hide();
            return true;
        }
    }
    return false;
}

} // namespace

// Lets the setter functions travel through QTest's data table, which stores its values as
// QVariant.
Q_DECLARE_METATYPE(Setter)

class ConfigManagerTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void settingIsStoredBeforeTheEngineHearsOfIt();
    void bandwidthLimitAsTheEngineReportsIt_data();
    void bandwidthLimitAsTheEngineReportsIt();
    void countsAreNeverNegative_data();
    void countsAreNeverNegative();
    void failedStoreWriteLeavesTheEngineUntouched_data();
    void failedStoreWriteLeavesTheEngineUntouched();
    void failedEngineWriteKeepsTheStoredValue_data();
    void failedEngineWriteKeepsTheStoredValue();
    void unusableFoldersAreRefused_data();
    void unusableFoldersAreRefused();
    void storedFolderIsReturnedWithoutAskingTheEngine();
    void leadingTildeIsTheHomeFolder_data();
    void leadingTildeIsTheHomeFolder();
    void folderComesFromTheEngine_data();
    void folderComesFromTheEngine();
    void unusableDownloadFolderIsLoggedOnce();
    void nonAsciiFolderRoundTrips();
    void captchaHandlingSignalsOnlyChanges();
    void clipboardMonitoringFollowsTheSetting();
    void messagesOfASecondStart_data();
    void messagesOfASecondStart();
    void refreshAppliesTheStoredSettings();
    void browseStartsInAUsableFolder_data();
    void browseStartsInAUsableFolder();
    void browseCancelledChoosesNothing();

private:
    QString engineValue(const char* category, const char* option) const
    {
        // This read is itself an engine call and appears in the recorded methods as
        // getConfigValue. Tests that check the record for emptiness must do so before calling
        // this, or clear the record afterwards.
        return m_engine->api().getConfigValue(category, option);
    }

    // Members are destroyed in reverse order, so the manager goes first and the engine last. The
    // manager holds pointers to the engine's Api and to the window, which is why this order has to
    // stay.
    std::unique_ptr<RunningEngine> m_engine;
    std::unique_ptr<ConfigDb> m_configDb;
    std::unique_ptr<QmlMainWindow> m_window;
    std::unique_ptr<ConfigManager> m_manager;
};

void ConfigManagerTest::initTestCase()
{
    // Set before the engine is started, and kept for the whole run, as the one engine serves every
    // test of the class.
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
    m_engine = std::make_unique<RunningEngine>();
    QVERIFY(m_engine->isUp());
}

void ConfigManagerTest::cleanupTestCase()
{
    m_engine.reset();
}

void ConfigManagerTest::init()
{
    // Every test and every data row starts with no stored setting and with the engine on the
    // "Downloads" folder. Rows therefore do not depend on each other's settings, though folders on
    // disk do remain.
    m_configDb = std::make_unique<ConfigDb>();
    QVERIFY(m_configDb->exec("DELETE FROM settings"));
    QVERIFY(m_engine->api().setConfigValue("general", "download_folder", "Downloads"));
    m_window = std::make_unique<QmlMainWindow>();
    // Built after the settings are emptied, because a new manager acts on what is stored: with
    // clipboard monitoring stored as on, it monitors from the start.
    m_manager = std::make_unique<ConfigManager>(&m_engine->api(), m_window.get());
    EngineTestControl::get("fault?method=setConfigValue&count=0");
    // Clears the record of engine calls, so that the preparations above do not count as calls made
    // by the test.
    EngineTestControl::calls(true);
}

void ConfigManagerTest::cleanup()
{
    // The manager goes before the window whose pointer it was given; the engine stays up for the
    // next test.
    m_manager.reset();
    m_window.reset();
    m_configDb.reset();
}

void ConfigManagerTest::settingIsStoredBeforeTheEngineHearsOfIt()
{
    // The engine call waits in a nested event loop, where this timer fires.
    QString storedWhileTheEngineIsAsked;
    QTimer::singleShot(0, this,
                       [&] { storedWhileTheEngineIsAsked = m_configDb->value("max_sim_downloads"); });
    // The timer cannot fire before events run, which first happens inside this call. If the engine
    // were asked before the value was stored, the timer would read no 5, and if no events ran at
    // all, the text would stay empty; both fail the comparison.
    m_manager->setMaxSimDownloads(5);
    QCOMPARE(storedWhileTheEngineIsAsked, QString("5"));
    QCOMPARE(engineValue("download", "max_downloads"), QString("5"));
    QCOMPARE(m_manager->getMaxSimDownloads(), 5u);
}

void ConfigManagerTest::bandwidthLimitAsTheEngineReportsIt_data()
{
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("limitSpeed");
    QTest::addColumn<QString>("maxSpeed");

    // The negative row traced: -5 is stored as 0, which means no limit, so limit_speed becomes
    // "False" and max_speed "0", the same as in the row for 0.
    QTest::newRow("negative") << -5 << "0"
                              << "False"
                              << "0";
    QTest::newRow("none") << 0 << "0"
                          << "False"
                          << "0";
    QTest::newRow("250 kB/s") << 250 << "250"
                              << "True"
                              << "250";
}

void ConfigManagerTest::bandwidthLimitAsTheEngineReportsIt()
{
    QFETCH(int, limit);
    QFETCH(QString, stored);
    QFETCH(QString, limitSpeed);
    QFETCH(QString, maxSpeed);

    // From the opposite state, so that every row changes both options.
    m_manager->setBandwidthLimit(limit > 0 ? 0 : 99);
    // For 250 the call above sets 0 first, leaving "False" and "0" in the engine, so "True" and
    // "250" can come from this call alone. For -5 and 0 it sets 99 first, so the "False" is new as
    // well.
    m_manager->setBandwidthLimit(limit);
    QCOMPARE(m_configDb->value("bandwidth_limit"), stored);
    QCOMPARE(engineValue("download", "limit_speed"), limitSpeed);
    QCOMPARE(engineValue("download", "max_speed"), maxSpeed);
    QCOMPARE(m_manager->getBandwidthLimit(), stored.toInt());
}

void ConfigManagerTest::countsAreNeverNegative_data()
{
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("option");

    // In both rows -3 has to become 0 in the store and in the engine alike; clamping in one place
    // alone would let the two disagree.
    QTest::newRow("simultaneous downloads")
        << Setter([](ConfigManager& manager) { manager.setMaxSimDownloads(-3); }) << "max_sim_downloads"
        << "max_downloads";
    QTest::newRow("threads per file")
        << Setter([](ConfigManager& manager) { manager.setMaxThreadsPerFile(-3); }) << "max_threads_per_file"
        << "chunks";
}

void ConfigManagerTest::countsAreNeverNegative()
{
    QFETCH(Setter, setter);
    QFETCH(QString, key);
    QFETCH(QString, option);

    setter(*m_manager);
    QCOMPARE(m_configDb->value(key), QString("0"));
    // The byte array made by toUtf8() lives until the end of the full expression, which is long
    // enough for the call that gets its raw pointer.
    QCOMPARE(engineValue("download", option.toUtf8().constData()), QString("0"));
}

void ConfigManagerTest::failedStoreWriteLeavesTheEngineUntouched_data()
{
    QTest::addColumn<Setter>("setter");
    // The expected level differs between the rows, critical for the folder and the bandwidth
    // limit, a warning for the two counts. It is passed as an int and cast back for the
    // comparison.
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("message");

    // The folder is created first, as a missing one would be refused before any store write and
    // log a different message.
    QTest::newRow("destination folder")
        << Setter([](ConfigManager& manager) { manager.setDestDir(makeFolder("elsewhere")); })
        << int(QtCriticalMsg) << "could not save dest dir in storage";
    QTest::newRow("bandwidth limit") << Setter([](ConfigManager& manager) { manager.setBandwidthLimit(250); })
                                     << int(QtCriticalMsg) << "could not save bandwidth limit in storage";
    QTest::newRow("simultaneous downloads")
        << Setter([](ConfigManager& manager) { manager.setMaxSimDownloads(7); }) << int(QtWarningMsg)
        << "could not store max sim downloads";
    QTest::newRow("threads per file")
        << Setter([](ConfigManager& manager) { manager.setMaxThreadsPerFile(1); }) << int(QtWarningMsg)
        << "could not store max threads per file";
}

void ConfigManagerTest::failedStoreWriteLeavesTheEngineUntouched()
{
    QFETCH(Setter, setter);
    QFETCH(int, type);
    QFETCH(QString, message);

    // Another writer holds config.db, and the store does not wait for it.
    QVERIFY(m_configDb->exec("BEGIN IMMEDIATE"));
    LogCapture log;
    setter(*m_manager);
    // The lock is released before anything is compared: a failing QCOMPARE returns from the test
    // at once and would leave config.db locked.
    QVERIFY(m_configDb->exec("COMMIT"));
    QCOMPARE(log.count(QtMsgType(type), message), 1);
    // The store comes first and its failure ends the setter, so the engine must not have heard of
    // a value that would be gone at the next start.
    QVERIFY(!EngineTestControl::methods().contains("setConfigValue"));
}

void ConfigManagerTest::failedEngineWriteKeepsTheStoredValue_data()
{
    QTest::addColumn<Setter>("setter");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("message");

    // The same path that makeFolder("kept") returns in the lambda below; the two names have to be
    // changed together.
    const QString folder = QDir::homePath() + "/kept";
    QTest::newRow("destination folder")
        << Setter([](ConfigManager& manager) { manager.setDestDir(makeFolder("kept")); })
        << "destination_directory" << folder << "could not save dest dir in pyload";
    QTest::newRow("bandwidth limit: no speed without the flag")
        << Setter([](ConfigManager& manager) { manager.setBandwidthLimit(250); }) << "bandwidth_limit"
        << "250"
        << "could not save bandwidth limit in pyload";
    QTest::newRow("simultaneous downloads")
        << Setter([](ConfigManager& manager) { manager.setMaxSimDownloads(7); }) << "max_sim_downloads"
        << "7"
        << "could not save max sim downloads in pyload";
    QTest::newRow("threads per file")
        << Setter([](ConfigManager& manager) { manager.setMaxThreadsPerFile(1); }) << "max_threads_per_file"
        << "1"
        << "could not save max threads per file in pyload";
}

void ConfigManagerTest::failedEngineWriteKeepsTheStoredValue()
{
    QFETCH(Setter, setter);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, message);

    // From here the engine answers setConfigValue with status 500. The store write before it still
    // succeeds, so the new value is expected to stay in config.db and is not rolled back.
    EngineTestControl::get("fault?method=setConfigValue&status=500");
    LogCapture log;
    setter(*m_manager);
    QCOMPARE(log.count(QtCriticalMsg, message), 1);
    QCOMPARE(m_configDb->value(key), stored);
    // For the bandwidth limit this proves the order: a successful call sets limit_speed and then
    // max_speed, two calls. A single one means that max_speed is not sent once limit_speed has
    // failed.
    QCOMPARE(EngineTestControl::methods().count("setConfigValue"), 1);
}

void ConfigManagerTest::unusableFoldersAreRefused_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("reason");

    const QString file = QDir::homePath() + "/a file";
    writeFile(file, QByteArray());
    // An empty path has a message and a reason of its own, without the exists, isDir and writable
    // flags that the other two rows report.
    QTest::newRow("empty") << ""
                           << "dest dir is empty"
                           << "No folder was given.";
    // The texts are compared as they are logged, so the double blank after "exists:" and the one
    // at the end belong to the expected message.
    QTest::newRow("missing") << QDir::homePath() + "/nowhere"
                             << "dest dir error, exists:  false , isDir: false , writable: false "
                             << "\"" + QDir::homePath() + "/nowhere\" does not exist.";
    // The file exists and is writable, so the missing isDir is the one thing that makes it
    // unusable, and the reason names just that.
    QTest::newRow("a file") << file << "dest dir error, exists:  true , isDir: false , writable: true "
                            << "\"" + file + "\" is not a folder.";
}

// The page hears why, and which folder is still in effect.
void ConfigManagerTest::unusableFoldersAreRefused()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    QFETCH(QString, reason);

    const QString inEffect = makeFolder("in effect");
    // A valid folder first, so that there is something in effect which the refused path must not
    // replace. Its engine calls are cleared from the record below, and the spy is created after
    // it.
    m_manager->setDestDir(inEffect);
    EngineTestControl::calls(true);
    QSignalSpy notApplied(m_manager.get(), &ConfigManager::destDirNotApplied);
    LogCapture log;
    m_manager->setDestDir(path);
    QCOMPARE(log.count(QtCriticalMsg, message), 1);
    QCOMPARE(m_configDb->value("destination_directory"), inEffect);
    // The path is refused before the store or the engine is touched, and the folder in effect
    // reported below comes without asking the engine either.
    QVERIFY(EngineTestControl::methods().isEmpty());
    QCOMPARE(notApplied.count(), 1);
    QCOMPARE(notApplied.at(0).at(0).toString(), reason);
    QCOMPARE(notApplied.at(0).at(1).toString(), inEffect);
}

void ConfigManagerTest::storedFolderIsReturnedWithoutAskingTheEngine()
{
    const QString folder = makeFolder("stored");
    m_manager->setDestDir(folder);
    QCOMPARE(m_configDb->value("destination_directory"), folder);
    QCOMPARE(engineValue("general", "download_folder"), folder);
    // Cleared after the two checks above, since the engine was called by setDestDir() and again by
    // engineValue(). The record then shows the calls of getDestDir() alone, of which there must be
    // none.
    EngineTestControl::calls(true);
    QCOMPARE(m_manager->getDestDir(), folder);
    QVERIFY(EngineTestControl::methods().isEmpty());
}

void ConfigManagerTest::leadingTildeIsTheHomeFolder_data()
{
    QTest::addColumn<QString>("typed");
    // An empty expectation marks a path that is refused; the test then expects the earlier folder
    // in store and engine, and one destDirNotApplied.
    QTest::addColumn<QString>("stored");

    const QString home = QDir::homePath();
    makeFolder("x");
    QTest::newRow("~/x") << "~/x" << home + "/x";
    QTest::newRow("~ alone") << "~" << home;
    // Nothing creates a folder named "~" inside x, so the path taken literally does not exist and
    // is refused. A "~" that is not at the start has no special meaning.
    QTest::newRow("~ inside a name") << home + "/x/~" << QString();
    // A folder that "~x" read as the home folder's name followed by "x" would find.
    QDir().mkpath(home + "x");
    // Refused although the folder made above exists: "~" stands for the home folder when it is
    // alone or followed by a slash, not when a name follows it directly.
    QTest::newRow("another account's ~") << "~x" << QString();
}

// As the user types it into "Save files to"; a folder that is not taken leaves
// the one in effect.
void ConfigManagerTest::leadingTildeIsTheHomeFolder()
{
    QFETCH(QString, typed);
    QFETCH(QString, stored);

    const QString inEffect = makeFolder("in effect");
    m_manager->setDestDir(inEffect);
    QSignalSpy notApplied(m_manager.get(), &ConfigManager::destDirNotApplied);
    m_manager->setDestDir(typed);
    QCOMPARE(m_configDb->value("destination_directory"), stored.isEmpty() ? inEffect : stored);
    QCOMPARE(engineValue("general", "download_folder"), stored.isEmpty() ? inEffect : stored);
    QCOMPARE(notApplied.count(), stored.isEmpty() ? 1 : 0);
}

void ConfigManagerTest::folderComesFromTheEngine_data()
{
    QTest::addColumn<QString>("engineFolder"); // empty: the engine answers an empty text
    QTest::addColumn<QByteArray>("userDirs");  // the desktop's user-dirs.dirs; empty: none
    QTest::addColumn<QString>("folder");
    // Whether the folder is there before the call. Together with `taken` it tells the cases apart:
    // false and true means that the manager makes the folder, false and false that it leaves it
    // missing.
    QTest::addColumn<bool>("existed");
    QTest::addColumn<bool>("taken");

    const QString home = QDir::homePath();
    // A sibling of the home folder: with a home of /tmp/t/home this is /tmp/t/elsewhere/dl. It
    // shows that the desktop's folder need not lie below the home folder.
    const QString elsewhere = QFileInfo(home).dir().filePath("elsewhere/dl");
    QTest::newRow("the template's folder, missing")
        << "Downloads" << QByteArray() << home + "/Downloads" << false << true;
    QTest::newRow("the template's folder")
        << "Downloads" << QByteArray() << home + "/Downloads" << true << true;
    // An empty answer is treated like the template's folder, and with no user-dirs.dirs the
    // desktop's download folder is Downloads in the home folder.
    QTest::newRow("empty") << "" << QByteArray() << home + "/Downloads" << true << true;
    // The "c" is written as \x63 because a hex escape takes in every hex digit that follows, and
    // "c" is one: \xa9c would be read as a single, too large value.
    QTest::newRow("the desktop's localised folder")
        << "Downloads" << QByteArray("XDG_DOWNLOAD_DIR=\"$HOME/T\xc3\xa9l\xc3\xa9\x63hargements\"\n")
        << home + QString::fromUtf8("/T\xc3\xa9l\xc3\xa9\x63hargements") << false << true;
    QTest::newRow("the desktop's folder outside the home")
        << "Downloads"
        << "XDG_DOWNLOAD_DIR=\"" + elsewhere.toUtf8() + "\"\n"
        << elsewhere << false << true;
    QTest::newRow("a folder of the engine")
        << home + "/engine's" << QByteArray() << home + "/engine's" << true << true;
    // Unlike the desktop's folder, a missing folder set in the engine is not created. Its path is
    // still returned, but it is not stored, and the engine's setting stays as it was.
    QTest::newRow("a folder of the engine, missing")
        << home + "/engine's gone" << QByteArray() << home + "/engine's gone" << false << false;
    // The C++ literal holds one backslash. The engine's answer holds two, so the manager has to
    // undo the doubling, or it would look for a folder that does not exist.
    QTest::newRow("backslash doubled in the engine's text")
        << home + "/back\\slash" << QByteArray() << home + "/back\\slash" << true << true;
}

// With no folder stored, the engine's own folder counts, or, while the engine
// has only its template's, the desktop's download folder, which is made when it
// is missing; the folder taken is stored and given to the engine.
void ConfigManagerTest::folderComesFromTheEngine()
{
    QFETCH(QString, engineFolder);
    QFETCH(QByteArray, userDirs);
    QFETCH(QString, folder);
    QFETCH(bool, existed);
    QFETCH(bool, taken);

    const QString userDirsFile = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
                                 + "/user-dirs.dirs";
    // QStandardPaths looks the download folder up in this file, so one left from another row would
    // change the result. Without the file the default in the home folder applies.
    QFile::remove(userDirsFile);
    if (!userDirs.isEmpty())
        QVERIFY(writeFile(userDirsFile, userDirs));
    // Several rows share the home's Downloads folder, and the first of them has it created, so
    // each row puts the folder into its own starting state here.
    QDir(folder).removeRecursively();
    if (existed)
        QVERIFY(QDir().mkpath(folder));
    // Here the engine's reply is replaced instead of its setting: the encoded body is a pair of
    // quotes, an empty JSON string. The engine's real setting remains the "Downloads" from init().
    if (engineFolder.isEmpty())
        EngineTestControl::get("fault?method=getConfigValue&body=%22%22");
    else
        QVERIFY(m_engine->api().setConfigValue("general", "download_folder", engineFolder));

    const QString returned = m_manager->getDestDir();
    // The file and the replaced reply are removed before the first comparison, since a failing
    // QCOMPARE returns and would leave both to later rows. The engineValue() call at the end also
    // needs the engine's real answer.
    QFile::remove(userDirsFile);
    EngineTestControl::get("fault?method=getConfigValue&count=0");
    QCOMPARE(returned, folder);
    QCOMPARE(QFileInfo(folder).isDir(), taken);
    QCOMPARE(m_configDb->value("destination_directory"), taken ? folder : QString("<none>"));
    // The engine's text is its JSON string's, a backslash doubled.
    QCOMPARE(engineValue("general", "download_folder"),
             QString(taken ? folder : engineFolder).replace("\\", "\\\\"));
}

// The list asks for the folder every second: a folder that cannot be made is
// logged once, not at every refresh.
void ConfigManagerTest::unusableDownloadFolderIsLoggedOnce()
{
    // A regular file in the place of a parent folder: nothing can be created below it, so making
    // the download folder fails whatever the user's rights are.
    const QString file = QDir::homePath() + "/a file";
    QVERIFY(writeFile(file, QByteArray()));
    const QString userDirsFile = QStandardPaths::writableLocation(QStandardPaths::ConfigLocation)
                                 + "/user-dirs.dirs";
    QVERIFY(writeFile(userDirsFile, "XDG_DOWNLOAD_DIR=\"$HOME/a file/Downloads\"\n"));
    LogCapture log;
    QStringList returned;
    // Five calls to the same manager, as it must remember between them that the failure has been
    // logged; a new manager for each call would not test that.
    for (int refresh = 0; refresh < 5; ++refresh)
        returned << m_manager->getDestDir();
    QFile::remove(userDirsFile);

    // The path is returned every time although it is unusable, and below, nothing is stored.
    QCOMPARE(returned, QStringList(5, file + "/Downloads"));
    // The whole log is compared and not just one message counted, so any other line logged during
    // the five calls fails the test too.
    QCOMPARE(log.texts(), QStringList{"dest dir error, exists:  false , isDir: false , writable: false "});
    QCOMPARE(m_configDb->value("destination_directory"), QString("<none>"));
}

void ConfigManagerTest::nonAsciiFolderRoundTrips()
{
    // The literal is split before the "e" because "e" is a hex digit and would otherwise become
    // part of the \x9f escape. The name covers two characters that take two bytes each in UTF-8.
    const QString folder = makeFolder(QString::fromUtf8("Caf\xc3\xa9 Stra\xc3\x9f"
                                                        "e"));
    m_manager->setDestDir(folder);
    // Forgotten here, so that the folder comes back from the engine.
    m_configDb->store("destination_directory", "");
    // An empty stored value counts as no folder, so getDestDir() has to go to the engine. The
    // first recorded call proves it did, and the equal path proves that the name survived the way
    // there and back.
    EngineTestControl::calls(true);
    QCOMPARE(m_manager->getDestDir(), folder);
    QCOMPARE(EngineTestControl::methods().first(), QString("getConfigValue"));
}

void ConfigManagerTest::captchaHandlingSignalsOnlyChanges()
{
    QSignalSpy changed(m_manager.get(), &ConfigManager::captchaTaskHandlingChanged);
    // With nothing stored the handling is on, so setting it to true next is no change and must
    // stay silent.
    QVERIFY(m_manager->getCaptchaTaskHandling());
    m_manager->setCaptchaTaskHandling(true);
    QCOMPARE(changed.count(), 0);
    m_manager->setCaptchaTaskHandling(false);
    // The repeated false is deliberate: two calls, but one change and so one signal, which carries
    // the new value.
    m_manager->setCaptchaTaskHandling(false);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toBool(), false);
    QVERIFY(!m_manager->getCaptchaTaskHandling());
    m_manager->setCaptchaTaskHandling(true);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(changed.at(1).at(0).toBool(), true);
    QCOMPARE(m_configDb->value("captcha_task_handling_status"), QString("1"));
}

void ConfigManagerTest::clipboardMonitoringFollowsTheSetting()
{
    LogCapture log;
    QVERIFY(!m_manager->getClipboardMonitoring());
    QVERIFY(!copiedLinkOpensADialog("http://files.example/one.zip"));
    m_manager->setClipboardMonitoring(true);
    // Set twice on purpose. A second enabling of a running monitor would log a warning, and the
    // check for zero warnings below shows that the manager does not pass the repetition on.
    m_manager->setClipboardMonitoring(true);
    QCOMPARE(m_configDb->value("clipboard_monitor_status"), QString("1"));
    QVERIFY(copiedLinkOpensADialog("http://files.example/two.zip"));
    QCOMPARE(log.count(QtWarningMsg, "Clipboard monitoring is already enabled."), 0);

    // A new start with the setting stored on monitors from the beginning.
    m_manager = std::make_unique<ConfigManager>(&m_engine->api(), m_window.get());
    // The assignment builds the new manager before it destroys the old one, so both exist for a
    // moment; the link is copied when the old one is gone. Nothing is set on the new manager, so
    // the monitoring comes from the stored "1".
    QVERIFY(m_manager->getClipboardMonitoring());
    QVERIFY(copiedLinkOpensADialog("http://files.example/three.zip"));

    m_manager->setClipboardMonitoring(false);
    QCOMPARE(m_configDb->value("clipboard_monitor_status"), QString("0"));
    QVERIFY(!copiedLinkOpensADialog("http://files.example/four.zip"));
}

void ConfigManagerTest::messagesOfASecondStart_data()
{
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("windowShown");
    QTest::addColumn<bool>("refreshed");
    QTest::addColumn<bool>("windowShownAfter");

    QTest::newRow("refresh settings") << "/refreshsettings" << false << true << false;
    QTest::newRow("raise the hidden window") << "/raisevf" << false << false << true;
    QTest::newRow("raise the visible window") << "/raisevf" << true << false << true;
    // Commands have to match exactly: with one blank at the end this is no command, and the text
    // is passed on as links with the blank kept.
    QTest::newRow("refresh settings and a blank") << "/refreshsettings " << false << false << false;
    QTest::newRow("link text") << "-link http://files.example/a.zip" << true << false << true;
    // Even an empty message is passed on by addLinks and neither refreshes nor raises the window.
    QTest::newRow("empty") << "" << false << false << false;
}

void ConfigManagerTest::messagesOfASecondStart()
{
    QFETCH(QString, message);
    QFETCH(bool, windowShown);
    QFETCH(bool, refreshed);
    QFETCH(bool, windowShownAfter);

    if (windowShown) {
        m_window->show();
        // Waits until the window is really on the screen, so that "/raisevf" meets a window that
        // is already visible and not one still being shown.
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    QSignalSpy addLinks(m_manager.get(), &ConfigManager::addLinks);
    m_manager->messageArrived(message);

    QCOMPARE(m_window->isVisible(), windowShownAfter);
    // Repeats the exact commands of the table. A row for a new command needs its text added here,
    // or the test would expect addLinks for it.
    const bool isCommand = message == "/refreshsettings" || message == "/raisevf";
    QCOMPARE(addLinks.count(), isCommand ? 0 : 1);
    if (!isCommand)
        QCOMPARE(addLinks.at(0).at(0).toString(), message);
    const QQmlContext* context = m_window->view()->rootContext();
    // init() makes a new window for each row, and this context property does not exist until a
    // refresh sets it, so its validity shows whether one took place.
    QCOMPARE(context->contextProperty("initConfigMaxSimDownloads").isValid(), refreshed);
    QCOMPARE(EngineTestControl::methods().contains("setConfigValue"), refreshed);
}

void ConfigManagerTest::refreshAppliesTheStoredSettings()
{
    const QString folder = makeFolder("refreshed");
    m_configDb->store("destination_directory", folder);
    // Written straight into the store, past the setter that would turn it into 0. The refresh must
    // cope with such a value itself: limit_speed becomes "False" and the page gets 0, not -20.
    m_configDb->store("bandwidth_limit", "-20");
    m_configDb->store("max_sim_downloads", "2");
    m_configDb->store("max_threads_per_file", "4");
    QSignalSpy chosen(m_manager.get(), &ConfigManager::newChosenDirectory);
    LogCapture log;

    m_manager->refreshConfigDiglo();
    QCOMPARE(engineValue("general", "download_folder"), folder);
    // The engine was on "Downloads" and the store names another folder, so this first refresh
    // announces the change once and hands the folder to the engine.
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), folder);
    QCOMPARE(log.count(QtWarningMsg, '"' + folder + "\" "), 1);
    QCOMPARE(engineValue("download", "limit_speed"), QString("False"));
    QCOMPARE(engineValue("download", "max_downloads"), QString("2"));
    QCOMPARE(engineValue("download", "chunks"), QString("4"));

    const QQmlContext* context = m_window->view()->rootContext();
    QCOMPARE(context->contextProperty("initConfigBandwidthLimit"), QVariant(0));
    QCOMPARE(context->contextProperty("initConfigMaxThreadsPerFile"), QVariant(4));
    QCOMPARE(context->contextProperty("initConfigMaxSimDownloads"), QVariant(2));
    QCOMPARE(context->contextProperty("initComplete"), QVariant(true));

    // With the engine on the stored folder, the folder is left alone.
    chosen.clear();
    // Cleared so that the list below holds the calls of the second refresh alone, where store and
    // engine already agree on the folder.
    EngineTestControl::calls(true);
    m_manager->refreshConfigDiglo();
    QCOMPARE(chosen.count(), 0);
    // The speed limit, the parallel downloads, then the threads per file.
    QStringList options;
    // The list is exact: a download_folder entry would show that the unchanged folder was sent
    // again. The other options are sent even though their values are the same as in the first
    // refresh.
    for (const QJsonObject& fields : EngineTestControl::fieldsOf("setConfigValue"))
        options << fields.value("option").toString();
    // The inner parentheses are needed, because the preprocessor would otherwise split the braced
    // list at its commas into further macro arguments.
    QCOMPARE(options, (QStringList{"limit_speed", "max_speed", "max_downloads", "chunks"}));
}

void ConfigManagerTest::browseStartsInAUsableFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("start");

    const QString usable = makeFolder("usable");
    const QString file = QDir::homePath() + "/a file";
    writeFile(file, QByteArray());
    QTest::newRow("a usable folder") << usable << usable;
    // The missing folder is not created for the dialog; like a file or an empty path, it makes the
    // dialog start in the home folder.
    QTest::newRow("a missing folder") << QDir::homePath() + "/missing" << QDir::homePath();
    QTest::newRow("a file") << file << QDir::homePath();
    QTest::newRow("nothing") << "" << QDir::homePath();
    // The "~" is resolved before the folder is checked; taken literally, the path would be missing
    // and the dialog would start in the home folder.
    QTest::newRow("below the home folder's ~") << "~/usable" << usable;
}

void ConfigManagerTest::browseStartsInAUsableFolder()
{
    QFETCH(QString, path);
    QFETCH(QString, start);

    // Different from every row's start folder, so the signal can carry it only if the choice made
    // in the dialog is used and not the folder it started in.
    const QString target = makeFolder("target");
    QSignalSpy chosen(m_manager.get(), &ConfigManager::newChosenDirectory);
    QString startedIn;
    QString title;
    withFileDialog([&] { m_manager->onBrowseClicked(path); },
                   [&](QFileDialog* dialog) {
                       // Read before setDirectory() below changes it. The values are compared
                       // after the dialog has closed, as a failing QCOMPARE in here would return
                       // without closing it and leave the test hanging.
                       startedIn = dialog->directory().absolutePath();
                       title = dialog->windowTitle();
                       dialog->setDirectory(target);
                       // Public in QDialog; the file dialog takes its current folder.
                       static_cast<QDialog*>(dialog)->accept();
                   });
    QCOMPARE(title, QString("Choose Directory"));
    QCOMPARE(startedIn, start);
    QCOMPARE(chosen.count(), 1);
    QCOMPARE(chosen.at(0).at(0).toString(), target);
}

void ConfigManagerTest::browseCancelledChoosesNothing()
{
    QSignalSpy chosen(m_manager.get(), &ConfigManager::newChosenDirectory);
    LogCapture log;
    withFileDialog([&] { m_manager->onBrowseClicked(QDir::homePath()); },
                   [](QFileDialog* dialog) { dialog->reject(); });
    // Rejecting leaves the folder as it is: no signal, not even one with an empty path, and one
    // warning in the log.
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(log.count(QtWarningMsg, "no dir selected"), 1);
}

VF_TEST_MAIN(ConfigManagerTest)
#include "ConfigManagerTest.moc"
