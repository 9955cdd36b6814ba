// Browser integration against real folders in the test's home: the plug-in file
// beside the program, the browsers' plug-in folders, the registry files that the
// plug-in reads, config.db, and processes named like the browsers.
#include "LogCapture.h"
#include "NamedProcess.h"
#include "RecordingMainWindow.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "app/DataFolder.h"
#include "engine/Api.h"
#include "engine/SqliteLocalStorage.h"
#include "manager/ConfigManager.h"
#include "platform/RegistryValues.h"
#include "platform/platform.h"
#include "ui/QmlMainWindow.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using platform::RegistryHive;

namespace {

// The one name for the built plug-in, the copy beside the program and the copies in the browsers'
// folders. Used without a folder, as some tests do, it means the file in the current folder, which
// init() sets to the program folder.
const QString PluginName = QStringLiteral("libnpVesperfly.so");

QString builtPlugin()
{
    return TestEnvironment::buildDir() + QLatin1Char('/') + PluginName;
}

// One browserIntegrationError signal in comparable form: the browser it was about, and whether
// that browser was reported as running.
struct Failure
{
    BrowserId browser;
    bool running;
};

using Failures = QList<Failure>;

// QCOMPARE on two Failures lists compares their elements with this operator.
bool operator==(const Failure& a, const Failure& b)
{
    return a.browser == b.browser && a.running == b.running;
}

// QCOMPARE finds this by its argument type and prints both sides with it on a mismatch. The text
// is allocated by QTest::toString and freed by QCOMPARE.
char* toString(const Failure& failure)
{
    return QTest::toString(
        QStringLiteral("browser %1, running %2").arg(int(failure.browser)).arg(failure.running));
}

std::optional<QString> pluginSwitch()
{
    return platform::registryValue(RegistryHive::CurrentUser, RegistryValues::PluginSwitchKey,
                                   RegistryValues::PluginSwitchName);
}

void setPluginSwitch(const QString& text)
{
    QVERIFY(platform::setRegistryValue(RegistryHive::CurrentUser, RegistryValues::PluginSwitchKey,
                                       RegistryValues::PluginSwitchName, text));
}

// The flag as config.db holds it, read the way a new start of the program reads it.
bool storedFlag()
{
    // A store of its own, separate from the manager's Api, so the answer comes from the file. It
    // is also false when the file cannot be opened.
    SqliteLocalStorage storage;
    return storage.open(dataFolder()) && storage.getBrowserIntegration();
}

void storeFlag(bool on)
{
    // Sets the choice without going through the manager, so neither plug-in files nor the switch
    // change with it.
    SqliteLocalStorage storage;
    QVERIFY(storage.open(dataFolder()));
    QVERIFY(storage.storeBrowserIntegration(on));
}

} // namespace

// The macro specialises a Qt template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Failure)

class BrowserIntegrationTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void turningOnInstallsForEveryBrowser();
    void turningOffRemovesThePlugin();
    void unchangedChoiceTouchesNothing_data();
    void unchangedChoiceTouchesNothing();
    void missingPluginFileFailsEveryBrowser();
    void pluginAlreadyInAFolderIsKept();
    void runningBrowserKeepsItsPlugin_data();
    void runningBrowserKeepsItsPlugin();
    void turningOffWithoutFirefoxFolder();
    void chromeWithoutItsFolderIsNotInstalled_data();
    void chromeWithoutItsFolderIsNotInstalled();
    void switchThatCannotBeWrittenFails();
    void unknownBrowserId();

private:
    QString programFolder() const { return root.filePath(QStringLiteral("program")); }
    QString firefoxFolder() const { return QDir::homePath() + QStringLiteral("/.mozilla/plugins"); }
    QString chromeFolder() const { return root.filePath(QStringLiteral("chrome")); }
    QString firefoxPlugin() const { return firefoxFolder() + QLatin1Char('/') + PluginName; }
    // Chrome's plug-ins live in a "plugins" folder below the one that the registry value names;
    // chromeFolder() itself is that outer folder.
    QString chromePlugin() const { return chromeFolder() + QStringLiteral("/plugins/") + PluginName; }
    QList<Failure> failures() const;
    void setChromeFolder(const std::optional<QString>& folder);

    QTemporaryDir root;
    // The content of the built plug-in, read once, against which the installed copies are
    // compared.
    QByteArray plugin;
    std::unique_ptr<Api> api;
    std::unique_ptr<QmlMainWindow> window;
    std::unique_ptr<ConfigManager> manager;
    std::unique_ptr<QSignalSpy> errors;
};

void BrowserIntegrationTest::initTestCase()
{
    QVERIFY(root.isValid());
    QVERIFY(QDir().mkpath(dataFolder()));
    plugin = readFile(builtPlugin());
    // With an empty plug-in, the comparisons of file content in the tests would prove next to
    // nothing.
    QVERIFY(!plugin.isEmpty());
}

// A fresh program folder holding the plug-in, Chrome installed, no plug-in in any
// browser, no switch, and a config.db of defaults.
void BrowserIntegrationTest::init()
{
    // removeRecursively() also succeeds when the folder does not exist, so the first test passes
    // here too.
    QVERIFY(QDir(programFolder()).removeRecursively());
    QVERIFY(QDir().mkpath(programFolder()));
    QVERIFY(QFile::copy(builtPlugin(), programFolder() + QLatin1Char('/') + PluginName));
    // The plug-in is looked for in the current folder. This has to follow the mkpath above,
    // because the folder that was current during the previous test has just been deleted.
    QVERIFY(QDir::setCurrent(programFolder()));
    QVERIFY(QDir(QDir::homePath() + QStringLiteral("/.mozilla")).removeRecursively());
    QVERIFY(QDir(chromeFolder()).removeRecursively());
    QVERIFY(QDir().mkpath(chromeFolder()));
    // Both results are ignored, as the files may not exist. The removal must come before
    // setChromeFolder(), which writes its value into the second of them.
    QFile::remove(platform::registryFile(RegistryHive::CurrentUser));
    QFile::remove(platform::registryFile(RegistryHive::LocalMachine));
    setChromeFolder(chromeFolder());
    // Removed before the Api is made, so that the manager starts from the default choice, which is
    // off.
    QFile::remove(dataFolder() + QStringLiteral("/config.db"));

    api = std::make_unique<Api>();
    window = std::make_unique<QmlMainWindow>();
    manager = std::make_unique<ConfigManager>(api.get(), window.get());
    errors = std::make_unique<QSignalSpy>(manager.get(), &ConfigManager::browserIntegrationError);
}

void BrowserIntegrationTest::cleanup()
{
    // Torn down in the reverse order of init(): the spy watches the manager, and the manager was
    // given plain pointers to the window and the Api.
    errors.reset();
    manager.reset();
    window.reset();
    api.reset();
}

QList<Failure> BrowserIntegrationTest::failures() const
{
    QList<Failure> result;
    // The signal carries the browser first and the running flag second.
    for (const QList<QVariant>& arguments : *errors)
        result.append({arguments.at(0).value<BrowserId>(), arguments.at(1).toBool()});
    return result;
}

void BrowserIntegrationTest::setChromeFolder(const std::optional<QString>& folder)
{
    // No folder means that the registry value is removed altogether, which differs from an empty
    // text stored in it.
    if (folder)
        QVERIFY(platform::setRegistryValue(RegistryHive::LocalMachine, RegistryValues::ChromeFolderKey,
                                           RegistryValues::ChromeFolderName, *folder));
    else
        QVERIFY(platform::removeRegistryValue(RegistryHive::LocalMachine, RegistryValues::ChromeFolderKey,
                                              RegistryValues::ChromeFolderName));
}

// Firefox's folder does not exist yet, nor its parent: both are made.
void BrowserIntegrationTest::turningOnInstallsForEveryBrowser()
{
    LogCapture log;
    manager->setBrowserIntegration(true);

    QCOMPARE(readFile(firefoxPlugin()), plugin);
    QCOMPARE(readFile(chromePlugin()), plugin);
    QCOMPARE(pluginSwitch(), std::optional<QString>("yes"));
    QVERIFY(storedFlag());
    QVERIFY(manager->getBrowserIntegration());
    // This covers Internet Explorer too, for which no file is checked here: it would be reported
    // if its part had failed.
    QCOMPARE(failures(), Failures());
    QCOMPARE(log.texts(), QStringList());
}

void BrowserIntegrationTest::turningOffRemovesThePlugin()
{
    // Installs first, so that there is something to remove; the log capture starts afterwards and
    // sees only the removal.
    manager->setBrowserIntegration(true);
    LogCapture log;
    manager->setBrowserIntegration(false);

    QVERIFY(!QFileInfo::exists(firefoxPlugin()));
    QVERIFY(!QFileInfo::exists(chromePlugin()));
    // Only the plug-in file goes. The folders stay, even those that turning on had made.
    QVERIFY(QFileInfo(firefoxFolder()).isDir());
    QVERIFY(QFileInfo(chromeFolder() + QStringLiteral("/plugins")).isDir());
    QCOMPARE(pluginSwitch(), std::optional<QString>("no"));
    QVERIFY(!storedFlag());
    QCOMPARE(failures(), Failures());
    QCOMPARE(log.texts(), QStringList());
    // The plug-in beside the program is the original, never touched.
    QCOMPARE(readFile(PluginName), plugin);
}

void BrowserIntegrationTest::unchangedChoiceTouchesNothing_data()
{
    QTest::addColumn<bool>("on");
    QTest::newRow("on while on") << true;
    QTest::newRow("off while off") << false;
}

// The files and the switch may have been changed behind the program's back: as
// long as the stored choice is the same, nothing is put right.
void BrowserIntegrationTest::unchangedChoiceTouchesNothing()
{
    QFETCH(bool, on);
    storeFlag(on);
    // The switch, like the Firefox file, is set to contradict the stored choice, so any attempt to
    // put things right would show. With on, the switch says "no" and no plug-in is there; with
    // off, it says "yes" and Firefox has one.
    const QString other = on ? QStringLiteral("no") : QStringLiteral("yes");
    setPluginSwitch(other);
    if (!on)
        QVERIFY(writeFile(firefoxPlugin(), plugin));
    LogCapture log;

    manager->setBrowserIntegration(on);

    QCOMPARE(QFileInfo::exists(firefoxPlugin()), !on);
    QVERIFY(!QFileInfo::exists(chromePlugin()));
    QCOMPARE(pluginSwitch(), std::optional<QString>(other));
    QCOMPARE(storedFlag(), on);
    QCOMPARE(failures(), Failures());
    QCOMPARE(log.texts(), QStringList());
}

void BrowserIntegrationTest::missingPluginFileFailsEveryBrowser()
{
    QVERIFY(QFile::remove(PluginName));
    // Set beforehand, so that a "yes" written despite the failed installs would be noticed.
    setPluginSwitch(QStringLiteral("no"));
    // A running browser is no cause of a failed install.
    const NamedProcess browser(QStringLiteral("firefox"));
    LogCapture log;

    manager->setBrowserIntegration(true);

    // Each browser gives two messages, the cause and then the consequence, and one failing does
    // not keep the next from being tried.
    const QList<LogCapture::Message> expected{
        {QtCriticalMsg, "Plugin not found"}, {QtWarningMsg, "Couldn't install Firefox plugin"},
        {QtCriticalMsg, "Plugin not found"}, {QtWarningMsg, "Couldn't install Chrome plugin"},
        {QtCriticalMsg, "Plugin not found"}, {QtWarningMsg, "Couldn't install IE plugin"},
    };
    const QList<LogCapture::Message> logged = log.messages();
    // Checked before the loop, which uses the same index for both lists.
    QCOMPARE(logged.size(), expected.size());
    for (qsizetype i = 0; i < logged.size(); ++i) {
        QCOMPARE(logged[i].type, expected[i].type);
        QCOMPARE(logged[i].text, expected[i].text);
    }
    QCOMPARE(failures(), (Failures{{BrowserId::Firefox, false},
                                   {BrowserId::Chrome, false},
                                   {BrowserId::InternetExplorer, false}}));
    QCOMPARE(pluginSwitch(), std::optional<QString>("no"));
    // Without a plug-in to copy, Firefox's folder is not made either.
    QVERIFY(!QFileInfo::exists(firefoxFolder()));
    // The user's choice is stored even though every install failed.
    QVERIFY(storedFlag());
}

void BrowserIntegrationTest::pluginAlreadyInAFolderIsKept()
{
    const QByteArray older("an older plug-in");
    QVERIFY(writeFile(firefoxPlugin(), older));

    manager->setBrowserIntegration(true);

    // An existing file counts as installed, whatever it contains: it is neither replaced nor
    // reported, and Chrome still gets its own copy.
    QCOMPARE(readFile(firefoxPlugin()), older);
    QCOMPARE(readFile(chromePlugin()), plugin);
    QCOMPARE(pluginSwitch(), std::optional<QString>("yes"));
    QCOMPARE(failures(), Failures());
}

void BrowserIntegrationTest::runningBrowserKeepsItsPlugin_data()
{
    QTest::addColumn<QString>("process"); // empty: none
    QTest::addColumn<bool>("running");
    // The names that count as a running Firefox: the plain one, the "-esr" one, and either letter
    // case. A running Chromium must not count for Firefox.
    QTest::newRow("firefox") << "firefox" << true;
    QTest::newRow("firefox-esr") << "firefox-esr" << true;
    QTest::newRow("in other case") << "Firefox" << true;
    QTest::newRow("another browser") << "chromium" << false;
    QTest::newRow("no browser") << QString() << false;
}

// A file that the browser holds open is deleted all the same here, so Firefox's
// plug-in is made one that cannot be removed: a folder in its place, which no
// removal of a file takes away, whatever rights the test runs with.
void BrowserIntegrationTest::runningBrowserKeepsItsPlugin()
{
    QFETCH(QString, process);
    QFETCH(bool, running);
    manager->setBrowserIntegration(true);
    // Turning on has put a real file here, which must go before a folder can take its name.
    QVERIFY(QFile::remove(firefoxPlugin()));
    QVERIFY(writeFile(firefoxPlugin() + QStringLiteral("/held"), "open"));
    // Declared at this level so that the process lives until the test ends and is running while
    // the plug-in is being removed.
    std::unique_ptr<NamedProcess> browser;
    if (!process.isEmpty())
        browser = std::make_unique<NamedProcess>(process);
    LogCapture log;

    manager->setBrowserIntegration(false);

    // Firefox alone is reported, with the flag of the data row: a process named "Firefox" gives
    // true, "chromium" gives false. Chrome's plug-in was removed normally.
    QCOMPARE(failures(), (Failures{{BrowserId::Firefox, running}}));
    QCOMPARE(log.count(QtWarningMsg, "Couldn't remove Firefox plugin"), 1);
    QVERIFY(QFileInfo::exists(firefoxPlugin()));
    QVERIFY(!QFileInfo::exists(chromePlugin()));
    // The switch and the stored choice are turned off even though a plug-in file stayed behind.
    QCOMPARE(pluginSwitch(), std::optional<QString>("no"));
    QVERIFY(!storedFlag());
}

void BrowserIntegrationTest::turningOffWithoutFirefoxFolder()
{
    manager->setBrowserIntegration(true);
    QVERIFY(QDir(firefoxFolder()).removeRecursively());
    LogCapture log;

    manager->setBrowserIntegration(false);

    // One warning, for Firefox, and no failure signal: where there is no folder there is nothing
    // to remove, so the goal is already met.
    QCOMPARE(log.texts(), QStringList{"Plugin not installed."});
    QCOMPARE(log.messages().value(0).type, QtWarningMsg);
    QCOMPARE(failures(), Failures());
    QVERIFY(!QFileInfo::exists(firefoxFolder()));
    QVERIFY(!QFileInfo::exists(chromePlugin()));
    QCOMPARE(pluginSwitch(), std::optional<QString>("no"));
}

void BrowserIntegrationTest::chromeWithoutItsFolderIsNotInstalled_data()
{
    QTest::addColumn<std::optional<QString>>("folder");
    QTest::addColumn<bool>("chromiumRuns");
    QTest::newRow("no value") << std::optional<QString>() << false;
    // Joined with "/plugins/", an empty folder would point to the root of the disk.
    QTest::newRow("empty") << std::optional<QString>("") << false;
    // A relative folder would be resolved against the current one, so the plug-in would land
    // inside the program folder.
    QTest::newRow("relative") << std::optional<QString>("chrome") << false;
    QTest::newRow("no value, Chromium running") << std::optional<QString>() << true;
}

// Chrome whose folder is not known is not there to take a plug-in: turning the
// integration on or off succeeds for it, writes nothing anywhere, and leaves the
// user nothing to mend: no failure, no tray message, no advice to close a browser.
void BrowserIntegrationTest::chromeWithoutItsFolderIsNotInstalled()
{
    QFETCH(std::optional<QString>, folder);
    QFETCH(bool, chromiumRuns);
    // Replaces the valid folder that init() has set.
    setChromeFolder(folder);
    std::unique_ptr<NamedProcess> chromium;
    if (chromiumRuns)
        chromium = std::make_unique<NamedProcess>(QStringLiteral("chromium"));
    RecordingMainWindow tray;
    // The window gets the same signal as the spy, so the test also covers what would reach the
    // user in the tray.
    connect(manager.get(), &ConfigManager::browserIntegrationError, &tray,
            &QmlMainWindow::browserIntegrationError);
    // The machine may have such a folder already, so the test compares before and after instead of
    // expecting none.
    const bool rootHadPlugins = QFileInfo::exists(QStringLiteral("/plugins"));
    LogCapture log;

    manager->setBrowserIntegration(true);

    QCOMPARE(log.texts(), QStringList{"Plugin not installed."});
    QCOMPARE(readFile(firefoxPlugin()), plugin);
    QCOMPARE(pluginSwitch(), std::optional<QString>("yes"));
    QVERIFY(storedFlag());

    // Cleared so that the one line expected below belongs to turning off.
    log.clear();
    manager->setBrowserIntegration(false);

    QCOMPARE(log.texts(), QStringList{"Plugin not installed."});
    QVERIFY(!QFileInfo::exists(firefoxPlugin()));
    QCOMPARE(pluginSwitch(), std::optional<QString>("no"));
    QVERIFY(!storedFlag());
    QCOMPARE(failures(), Failures());
    QCOMPARE(tray.messages, QList<TrayMessage>());
    // Nothing landed at the root of the disk, nor in the folder the program runs in.
    QCOMPARE(QFileInfo::exists(QStringLiteral("/plugins")), rootHadPlugins);
    QCOMPARE(QDir(programFolder()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{PluginName});
}

// A switch left as it was would keep the plug-in doing what it did: the browser
// counts as failed, and the user hears of it.
void BrowserIntegrationTest::switchThatCannotBeWrittenFails()
{
    // A folder in the place of the registry file makes every write to it fail, whatever rights the
    // test runs with. init() has removed the file, so the name is free.
    QVERIFY(QDir().mkpath(platform::registryFile(RegistryHive::CurrentUser)));

    manager->setBrowserIntegration(true);

    // The switch is part of installing for each of the three browsers, so all three fail, although
    // no browser is running.
    QCOMPARE(failures(), (Failures{{BrowserId::Firefox, false},
                                   {BrowserId::Chrome, false},
                                   {BrowserId::InternetExplorer, false}}));
    // The copy itself succeeded and is not taken back when the switch fails.
    QCOMPARE(readFile(firefoxPlugin()), plugin);
    QVERIFY(storedFlag());
    // init() removes the registry file as a file, which would not take away this folder, and the
    // next test could not write its switch.
    QVERIFY(QDir(platform::registryFile(RegistryHive::CurrentUser)).removeRecursively());
}

void BrowserIntegrationTest::unknownBrowserId()
{
    // Matches none of the three browsers.
    const auto unknown = BrowserId(3);
    setPluginSwitch(QStringLiteral("no"));
    LogCapture log;
    QVERIFY(!manager->installBrowserPlugin(unknown));
    QVERIFY(!manager->removeBrowserPlugin(unknown));
    // One line from the install and one from the removal, so each call checks the id for itself.
    QCOMPARE(log.texts(), (QStringList{"Unknown browser id:  3 ", "Unknown browser id:  3 "}));
    QCOMPARE(pluginSwitch(), std::optional<QString>("no"));
    QVERIFY(!QFileInfo::exists(firefoxFolder()));
}

VF_TEST_MAIN(BrowserIntegrationTest)
#include "BrowserIntegrationTest.moc"
