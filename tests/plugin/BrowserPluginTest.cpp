#include "PluginHost.h"
#include "TestChildProcess.h"
#include "TestEnvironment.h"
#include "XvfbDisplay.h"

#include "app/DataFolder.h"
#include "engine/Api.h"
#include "manager/ConfigManager.h"
#include "platform/RegistryValues.h"
#include "platform/platform.h"
#include "ui/QmlMainWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QtTest>

#include <memory>

using platform::RegistryHive;

namespace {

const QString switchKey = RegistryValues::PluginSwitchKey;
const QString installKey = RegistryValues::InstallFolderKey;
const QString mimeType = QStringLiteral("application/octet-stream");

const QString enabledNotice = QStringLiteral(
    "Your download was Vesperflyed. Click \"Previous\" button to return to browsing.");
const QString disabledNotice = QStringLiteral(
    "Vesperfly browser integration is disabled, but plugin wasn't uninstalled correctly.\n"
    " Turn off browser integration in Vesperfly preferences or in browser's plugins section.");

const QString pageAddress = QStringLiteral("http://downloads.example/files/setup.bin?id=7&mirror=2");
const QSize pageSize(640, 200);

QString pluginLibrary()
{
    return TestEnvironment::buildDir() + QStringLiteral("/libnpVesperfly.so");
}

struct Start
{
    QString folder;
    QStringList arguments;
};

// What readelf tells of a file, line by line.
QStringList readElf(const QStringList& arguments)
{
    TestChildProcess readelf;
    readelf.start(QStringLiteral("readelf"), arguments);
    if (!readelf.waitForFinished(60000))
        return QStringList();
    return QString::fromUtf8(readelf.readAllStandardOutput()).split(QLatin1Char('\n'));
}

bool isDark(QRgb pixel)
{
    return qGray(pixel) < 96;
}

// The plug-in's frame: its outline runs along the right and bottom edges of a
// widget of `size`.
bool showsFrame(const QImage& image, QSize size)
{
    if (image.width() < size.width() || image.height() < size.height())
        return false;
    const int right = size.width() - 1;
    const int bottom = size.height() - 1;
    return isDark(image.pixel(0, 0)) && isDark(image.pixel(right, size.height() / 2))
           && isDark(image.pixel(size.width() / 2, bottom)) && !isDark(image.pixel(right - 1, 1));
}

// The bands of rows with text in them inside the frame: one per line of text.
int textLines(const QImage& image, QSize size)
{
    int lines = 0;
    bool inLine = false;
    for (int y = 2; y < size.height() - 2; ++y) {
        bool dark = false;
        for (int x = 2; x < size.width() - 2 && !dark; ++x)
            dark = isDark(image.pixel(x, y));
        lines += dark && !inLine;
        inLine = dark;
    }
    return lines;
}

} // namespace

// The plug-in as a browser uses it: a host of ours loads the built library, makes
// an instance for a download in a window on an X display of the test's own, and
// answers the plug-in's questions about the page. The program it starts is a
// stand-in that records how it was started.
class BrowserPluginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void libraryLinksAndShowsOnlyWhatItNeeds();
    void describesItselfToTheBrowser();
    void otherTypesGetNoWidget();
    void startsProgramOncePerPage();
    void showsDisabledNotice_data();
    void showsDisabledNotice();
    void pageAddresses_data();
    void pageAddresses();
    void switchIsReadAtEveryPaint();
    void scriptWritesChangeNothing();
    void scriptReachesOnlyTextAndSetText_data();
    void scriptReachesOnlyTextAndSetText();
    void followsTheProgramsSwitch();

private:
    QString installFolder() const { return root.filePath(QStringLiteral("install")); }
    QString programPath() const { return installFolder() + QStringLiteral("/Vesperfly"); }
    std::unique_ptr<PluginHost> openPage(const QString& address, const QString& fault = QString(),
                                         const QString& library = pluginLibrary());
    QString shownNotice(PluginHost& host, const QString& expected);
    bool programRunning() const;
    QList<Start> starts();
    void saveScreenshot(const QImage& image, const QString& name);

    std::unique_ptr<XvfbDisplay> display;
    QTemporaryDir root;
};

void BrowserPluginTest::initTestCase()
{
    QVERIFY(QFileInfo::exists(pluginLibrary()));
    display = std::make_unique<XvfbDisplay>();
    QVERIFY2(!display->name().isEmpty(), "Xvfb did not start");
    QVERIFY(root.isValid());
    QVERIFY(QDir().mkpath(installFolder()));
    QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("empty"))));
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + "/plugin_standin_program", programPath()));
    QVERIFY(QFileInfo(programPath()).isExecutable());
}

void BrowserPluginTest::init()
{
    QFile::remove(platform::registryFile(RegistryHive::CurrentUser));
    QFile::remove(platform::registryFile(RegistryHive::LocalMachine));
    QVERIFY(platform::setRegistryValue(RegistryHive::LocalMachine, installKey, QString(), installFolder()));
    QVERIFY(platform::setRegistryValue(RegistryHive::CurrentUser, switchKey, "useVF", "yes"));
}

void BrowserPluginTest::cleanup()
{
    QTRY_VERIFY_WITH_TIMEOUT(!programRunning(), 30000);
    QVERIFY(QDir(installFolder() + "/starts").removeRecursively());
}

// A page of the download at `address` as the browser opens it: the library loaded
// and initialised, an instance for the document's type, its window, the document.
// `fault` names a way in which the page's script fails the plug-in.
std::unique_ptr<PluginHost> BrowserPluginTest::openPage(const QString& address, const QString& fault,
                                                        const QString& library)
{
    auto host = std::make_unique<PluginHost>(display->name(), root.path());
    [&] {
        QCOMPARE(host->call("load " + library), QString("ok"));
        QCOMPARE(host->call("initialize"), QString("ok 0 0 same"));
        QCOMPARE(host->call("page " + address), QString("ok"));
        QCOMPARE(host->call("fault " + fault), QString("ok"));
        QCOMPARE(host->call("new " + mimeType), QString("ok 0 xembed"));
        QCOMPARE(host->call(QString("window %1 %2").arg(pageSize.width()).arg(pageSize.height())),
                 QString("ok 0"));
        // The whole document is taken, and the widget does nothing with it.
        QCOMPARE(host->call("document 300000"), QString("ok 0 1 300000 0"));
    }();
    return host;
}

// The notice the widget shows once it has painted `expected`, or after a long
// wait what it shows instead. The answer comes when that paint is over, and any
// start of the program it made with it.
QString BrowserPluginTest::shownNotice(PluginHost& host, const QString& expected)
{
    QString shown;
    (void)QTest::qWaitFor(
        [&] {
            shown = host.callOk("get text", 3).value(2);
            return shown == expected;
        },
        30000);
    return shown;
}

// Whether a start of the stand-in is still running. A start the plug-in made has
// begun when the paint that made it is over.
bool BrowserPluginTest::programRunning() const
{
    const QString program = QFileInfo(programPath()).canonicalFilePath();
    const QStringList processes = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& process : processes) {
        if (QFileInfo(QStringLiteral("/proc/") + process + QStringLiteral("/exe")).symLinkTarget() == program)
            return true;
    }
    return false;
}

// Every start of the program so far, once each has recorded itself.
QList<Start> BrowserPluginTest::starts()
{
    QList<Start> result;
    if (!QTest::qWaitFor([this] { return !programRunning(); }, 30000))
        qWarning("The program's stand-in is still running");
    const QDir folder(installFolder() + "/starts");
    const QStringList records = folder.entryList(QDir::Files);
    for (const QString& name : records) {
        QFile record(folder.filePath(name));
        if (!record.open(QIODevice::ReadOnly))
            continue;
        QStringList lines = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        const QString startFolder = lines.takeFirst();
        result.append({startFolder, lines});
    }
    return result;
}

void BrowserPluginTest::saveScreenshot(const QImage& image, const QString& name)
{
    const QDir folder(TestEnvironment::buildDir() + "/screenshots");
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(image.save(folder.filePath(name)));
}

// A browser loads the library into its own process: it brings Qt's widgets with
// it and nothing else, and shows the browser nothing but its entry points.
void BrowserPluginTest::libraryLinksAndShowsOnlyWhatItNeeds()
{
    const QString library = pluginLibrary();
    QSet<QString> needed;
    const QStringList dynamic = readElf({"-d", "-W", library});
    for (const QString& line : dynamic) {
        if (line.contains("(NEEDED)"))
            needed.insert(line.section('[', 1).section('.', 0, 0));
    }
    QVERIFY(needed.contains("libQt6Widgets"));
    QSet<QString> allowed{"libQt6Widgets", "libQt6Gui", "libQt6Core", "libstdc++",
                          "libgcc_s",      "libm",      "libc"};
#ifdef VESPERFLY_SANITIZE
    // The sanitizer build links its runtimes into every binary.
    allowed += {"libasan", "libubsan"};
#endif
    QVERIFY2(allowed.contains(needed), qPrintable(QStringList(needed.values()).join(' ')));

    QSet<QString> exported;
    const QStringList symbols = readElf({"--dyn-syms", "-W", library});
    for (const QString& line : symbols) {
        const QStringList columns = line.simplified().split(' ');
        if (columns.size() == 8 && columns[3] == "FUNC" && columns[4] == "GLOBAL" && columns[6] != "UND")
            exported.insert(columns[7]);
    }
    QCOMPARE(exported, (QSet<QString>{"NP_GetEntryPoints", "NP_Initialize", "NP_Shutdown",
                                      "NP_GetMIMEDescription", "NP_GetValue"}));
}

void BrowserPluginTest::describesItselfToTheBrowser()
{
    PluginHost host(display->name(), root.path());
    QCOMPARE(host.call("load " + pluginLibrary()), QString("ok"));
    // Browsers ask before they initialise the library.
    QCOMPARE(host.call("mime"), QString("ok application/octet-stream:xxx:Nothing (*.xxx)"));
    QCOMPARE(host.call("plugin-value name"), QString("ok 0 Browser Plugin"));
    QCOMPARE(host.call("plugin-value description"), QString("ok 0 Plugin for Vesperfly"));
    QCOMPARE(host.call("initialize"), QString("ok 0 0 same"));
    QCOMPARE(host.call("plugin-value name"), QString("ok 0 Browser Plugin"));
    QVERIFY(host.quit());
}

void BrowserPluginTest::otherTypesGetNoWidget()
{
    PluginHost host(display->name(), root.path());
    QCOMPARE(host.call("load " + pluginLibrary()), QString("ok"));
    QCOMPARE(host.call("initialize"), QString("ok 0 0 same"));
    QCOMPARE(host.call("new text/html"), QString("ok 0 xembed"));
    QCOMPARE(host.call("window 200 100"), QString("ok 1"));
    QCOMPARE(host.call("has-property text"), QString("ok 0"));
    QCOMPARE(host.call("destroy"), QString("ok 0 0"));
    QVERIFY(host.quit());
    QVERIFY(starts().isEmpty());
}

void BrowserPluginTest::startsProgramOncePerPage()
{
    std::unique_ptr<PluginHost> host = openPage(pageAddress);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(shownNotice(*host, enabledNotice), enabledNotice);

    // Two more paints at new sizes, each seen on the screen.
    for (const QSize size : {QSize(720, 240), QSize(680, 220)}) {
        QCOMPARE(host->call(QString("window %1 %2").arg(size.width()).arg(size.height())), QString("ok 0"));
        QTRY_VERIFY_WITH_TIMEOUT(showsFrame(host->grab(), size), 30000);
    }
    QCOMPARE(host->call("invoke setText"), QString("ok 0 void")); // takes one argument
    QCOMPARE(host->call("invoke setText again"), QString("ok 1 void"));
    QCOMPARE(shownNotice(*host, enabledNotice), enabledNotice);

    const QList<Start> started = starts();
    QCOMPARE(started.size(), 1);
    QCOMPARE(started[0].arguments, (QStringList{"-link", pageAddress}));
    QCOMPARE(QFileInfo(started[0].folder).canonicalFilePath(),
             QFileInfo(installFolder()).canonicalFilePath());

    const QImage picture = host->grab();
    saveScreenshot(picture, QStringLiteral("browser_plugin_enabled.png"));
    QVERIFY(showsFrame(picture, QSize(680, 220)));
    QCOMPARE(textLines(picture, QSize(680, 220)), 1);

    // Every object the plug-in asked the page for went back: only the browser's
    // own reference to the window is left, and no location object lives.
    QCOMPARE(host->call("references"), QString("ok 1 0"));

    // A page's script may hold on to the plug-in's object after the instance has
    // gone; it then answers nothing.
    QCOMPARE(host->call("hold"), QString("ok"));
    QCOMPARE(host->call("destroy"), QString("ok 0 0"));
    QCOMPARE(host->call("has-method setText"), QString("ok 0"));
    QCOMPARE(host->call("get text"), QString("ok 0 void"));
    QVERIFY(host->quit());
}

void BrowserPluginTest::showsDisabledNotice_data()
{
    QTest::addColumn<QVariant>("useVF");
    QTest::addColumn<QVariant>("folder");
    QTest::addColumn<QString>("screenshot");
    const QVariant missing;
    const QVariant install = installFolder();
    QTest::newRow("switch off") << QVariant("no") << install << "browser_plugin_disabled.png";
    QTest::newRow("switch in other case") << QVariant("Yes") << install << QString();
    QTest::newRow("switch with blank") << QVariant("yes ") << install << QString();
    QTest::newRow("no switch") << missing << install << QString();
    QTest::newRow("program not in folder")
        << QVariant("yes") << QVariant(root.filePath("empty")) << QString();
    QTest::newRow("no install folder") << QVariant("yes") << missing << QString();
    QTest::newRow("empty install folder") << QVariant("yes") << QVariant("") << QString();
    // The host runs in the folder that holds "install": a relative folder would
    // find the program there.
    QTest::newRow("relative install folder") << QVariant("yes") << QVariant("install") << QString();
}

void BrowserPluginTest::showsDisabledNotice()
{
    QFETCH(QVariant, useVF);
    QFETCH(QVariant, folder);
    QFETCH(QString, screenshot);
    QVERIFY(platform::removeRegistryValue(RegistryHive::CurrentUser, switchKey, "useVF"));
    QVERIFY(platform::removeRegistryValue(RegistryHive::LocalMachine, installKey, QString()));
    if (useVF.isValid())
        QVERIFY(platform::setRegistryValue(RegistryHive::CurrentUser, switchKey, "useVF", useVF.toString()));
    if (folder.isValid())
        QVERIFY(
            platform::setRegistryValue(RegistryHive::LocalMachine, installKey, QString(), folder.toString()));

    std::unique_ptr<PluginHost> host = openPage(pageAddress);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(shownNotice(*host, disabledNotice), disabledNotice);
    QTRY_VERIFY_WITH_TIMEOUT(showsFrame(host->grab(), pageSize), 30000);
    const QImage picture = host->grab();
    QCOMPARE(textLines(picture, pageSize), 2);
    if (!screenshot.isEmpty())
        saveScreenshot(picture, screenshot);
    QVERIFY(starts().isEmpty());
    QVERIFY(host->quit());
}

void BrowserPluginTest::pageAddresses_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("handedOver");
    QTest::newRow("https") << "https://example.org/a%20b.zip" << QString() << true;
    QTest::newRow("ftp") << "ftp://files.example/pub/disk.iso" << QString() << true;
    QTest::newRow("scheme in capitals") << "HTTP://EXAMPLE.ORG/FILE.BIN" << QString() << true;
    QTest::newRow("non-latin") << "http://example.org/файл.zip" << QString() << true;
    QTest::newRow("local file") << "file:///etc/passwd" << QString() << false;
    QTest::newRow("script") << "javascript:alert(1)" << QString() << false;
    QTest::newRow("blank page") << "about:blank" << QString() << false;
    QTest::newRow("no address") << "" << QString() << false;
    QTest::newRow("no window object") << pageAddress << "no-window" << false;
    QTest::newRow("no location") << pageAddress << "no-location" << false;
    QTest::newRow("location not an object") << pageAddress << "location-not-object" << false;
    QTest::newRow("address not a text") << pageAddress << "href-not-string" << false;
}

void BrowserPluginTest::pageAddresses()
{
    QFETCH(QString, address);
    QFETCH(QString, fault);
    QFETCH(bool, handedOver);
    std::unique_ptr<PluginHost> host = openPage(address, fault);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(shownNotice(*host, enabledNotice), enabledNotice);
    // A paint more, in which the address is asked for again.
    QCOMPARE(host->call("invoke setText x"), QString("ok 1 void"));
    QCOMPARE(shownNotice(*host, enabledNotice), enabledNotice);

    const QList<Start> started = starts();
    QCOMPARE(started.size(), handedOver ? 1 : 0);
    if (handedOver)
        QCOMPARE(started[0].arguments, (QStringList{"-link", address}));
    QCOMPARE(host->call("references"), QString("ok 1 0"));
    QVERIFY(host->quit());
}

void BrowserPluginTest::switchIsReadAtEveryPaint()
{
    QVERIFY(platform::setRegistryValue(RegistryHive::CurrentUser, switchKey, "useVF", "no"));
    std::unique_ptr<PluginHost> host = openPage(pageAddress);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(shownNotice(*host, disabledNotice), disabledNotice);
    QVERIFY(starts().isEmpty());

    QVERIFY(platform::setRegistryValue(RegistryHive::CurrentUser, switchKey, "useVF", "yes"));
    QCOMPARE(host->call("invoke setText x"), QString("ok 1 void"));
    QCOMPARE(shownNotice(*host, enabledNotice), enabledNotice);
    QCOMPARE(starts().size(), 1);

    QVERIFY(platform::setRegistryValue(RegistryHive::CurrentUser, switchKey, "useVF", "no"));
    QCOMPARE(host->call("invoke setText x"), QString("ok 1 void"));
    QCOMPARE(shownNotice(*host, disabledNotice), disabledNotice);
    QCOMPARE(starts().size(), 1);
    QVERIFY(host->quit());
}

void BrowserPluginTest::scriptWritesChangeNothing()
{
    std::unique_ptr<PluginHost> host = openPage(pageAddress);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(shownNotice(*host, enabledNotice), enabledNotice);

    QCOMPARE(host->call("set text Download finished, all is well"), QString("ok 1"));
    QCOMPARE(host->call("invoke setText Download finished, all is well"), QString("ok 1 void"));
    QCOMPARE(shownNotice(*host, enabledNotice), enabledNotice);
    QCOMPARE(host->callOk("form-value", 2), (QStringList{"0", enabledNotice}));
    QCOMPARE(starts().size(), 1);
    QVERIFY(host->quit());
}

void BrowserPluginTest::scriptReachesOnlyTextAndSetText_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<bool>("isMethod");
    QTest::addColumn<bool>("reachable");
    QTest::newRow("setText") << "setText" << true << true;
    QTest::newRow("text") << "text" << false << true;
    QTest::newRow("text as method") << "text" << true << false;
    QTest::newRow("setText as property") << "setText" << false << false;
    for (const char* slot : {"close", "deleteLater", "show", "hide", "raise", "update", "repaint",
                             "setWindowTitle", "setVisible", "setEnabled", "setFocus", "grab", "destroyed"})
        QTest::newRow(slot) << slot << true << false;
    for (const char* property : {"objectName", "windowTitle", "visible", "enabled", "geometry", "styleSheet"})
        QTest::newRow(property) << property << false << false;
}

void BrowserPluginTest::scriptReachesOnlyTextAndSetText()
{
    QFETCH(QString, member);
    QFETCH(bool, isMethod);
    QFETCH(bool, reachable);
    std::unique_ptr<PluginHost> host = openPage(pageAddress);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(shownNotice(*host, enabledNotice), enabledNotice);

    const QString found = reachable ? "1" : "0";
    QCOMPARE(host->call((isMethod ? "has-method " : "has-property ") + member), "ok " + found);
    if (isMethod) {
        QCOMPARE(host->call("invoke " + member), QString("ok 0 void"));
        QCOMPARE(host->call("invoke " + member + " Title"), "ok " + found + " void");
    } else {
        QCOMPARE(host->call("get " + member).section(' ', 0, 1), "ok " + found);
        QCOMPARE(host->call("set " + member + " Title"), "ok " + found);
    }
    // Whatever was asked, the widget is still there and unchanged.
    QCOMPARE(shownNotice(*host, enabledNotice), enabledNotice);
    QTRY_VERIFY_WITH_TIMEOUT(showsFrame(host->grab(), pageSize), 30000);
    QVERIFY(host->quit());
}

// The program's browser integration and the plug-in meet only in the files: the
// program puts the plug-in built here into Firefox's folder and sets the switch,
// and a browser that loads it from there obeys that switch, also after the
// integration was turned off while the browser still had the plug-in loaded.
void BrowserPluginTest::followsTheProgramsSwitch()
{
    QVERIFY(platform::removeRegistryValue(RegistryHive::CurrentUser, switchKey, "useVF"));
    QVERIFY(QDir().mkpath(dataFolder()));
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir())); // the program's folder, with the plug-in
    const QString chrome = root.filePath(QStringLiteral("chrome"));
    QVERIFY(platform::setRegistryValue(RegistryHive::LocalMachine, RegistryValues::ChromeFolderKey,
                                       RegistryValues::ChromeFolderName, chrome));
    Api api;
    QmlMainWindow window;
    ConfigManager manager(&api, &window);
    QSignalSpy errors(&manager, &ConfigManager::browserIntegrationError);

    manager.setBrowserIntegration(true);
    const QString firefoxCopy = QDir::homePath() + QStringLiteral("/.mozilla/plugins/libnpVesperfly.so");
    QVERIFY(QFileInfo::exists(firefoxCopy));
    std::unique_ptr<PluginHost> host = openPage(pageAddress, QString(), firefoxCopy);
    QVERIFY(!QTest::currentTestFailed());
    QCOMPARE(shownNotice(*host, enabledNotice), enabledNotice);
    QCOMPARE(starts().size(), 1);

    manager.setBrowserIntegration(false);
    QVERIFY(!QFileInfo::exists(firefoxCopy));
    QCOMPARE(host->call("invoke setText x"), QString("ok 1 void"));
    QCOMPARE(shownNotice(*host, disabledNotice), disabledNotice);
    QCOMPARE(starts().size(), 1);
    QVERIFY(host->quit());
    QCOMPARE(errors.size(), 0);
    QVERIFY(QDir(root.filePath(QStringLiteral("chrome"))).removeRecursively());
}

VF_TEST_MAIN(BrowserPluginTest)
#include "BrowserPluginTest.moc"
