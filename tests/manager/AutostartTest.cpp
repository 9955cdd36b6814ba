// The program's autostart setting: the entry it writes names this very program,
// which lives in a folder with blanks, and GLib's reader of desktop entries, as a
// session uses it at logon, reads it back to that program and "/minimized".

// GLib's headers first: they use names that Qt's keywords take.
#include <gio/gdesktopappinfo.h>

#include "LogCapture.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "app/DataFolder.h"
#include "engine/Api.h"
#include "manager/ConfigManager.h"
#include "platform/platform.h"
#include "ui/QmlMainWindow.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <memory>

namespace {

// The program and arguments that the desktop would start for the entry in
// `entryFile`; empty when GLib does not take it as an entry it can start.
QStringList startCommand(const QString& entryFile)
{
    GDesktopAppInfo* entry = g_desktop_app_info_new_from_filename(QFile::encodeName(entryFile).constData());
    if (!entry)
        return QStringList();
    QStringList command;
    char** argv = nullptr;
    if (g_shell_parse_argv(g_app_info_get_commandline(G_APP_INFO(entry)), nullptr, &argv, nullptr)) {
        for (char** argument = argv; *argument; ++argument)
            command.append(QString::fromUtf8(*argument));
        g_strfreev(argv);
    }
    if (QString::fromUtf8(g_app_info_get_name(G_APP_INFO(entry))) != QLatin1String("Vesperfly"))
        command.clear();
    g_object_unref(entry);
    return command;
}

} // namespace

class AutostartTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void entryStartsThisProgramHidden();
    void turningOffTwiceIsHarmless();
    void everyCallWrites();
    void failuresAreLogged_data();
    void failuresAreLogged();

private:
    QString entryFile() const { return platform::autostartEntryFile(QStringLiteral("Vesperfly")); }

    std::unique_ptr<Api> api;
    std::unique_ptr<QmlMainWindow> window;
    std::unique_ptr<ConfigManager> manager;
};

void AutostartTest::initTestCase()
{
    QVERIFY(QCoreApplication::applicationFilePath().contains(QLatin1Char(' ')));
    QVERIFY(QDir().mkpath(dataFolder()));
}

void AutostartTest::init()
{
    api = std::make_unique<Api>();
    window = std::make_unique<QmlMainWindow>();
    manager = std::make_unique<ConfigManager>(api.get(), window.get());
}

void AutostartTest::cleanup()
{
    manager.reset();
    window.reset();
    api.reset();
    QFile::remove(entryFile());
}

void AutostartTest::entryStartsThisProgramHidden()
{
    QVERIFY(!manager->getAutostart());
    LogCapture log;
    manager->setAutostart(true);
    QVERIFY(manager->getAutostart());
    QCOMPARE(startCommand(entryFile()),
             (QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("/minimized")}));
    QCOMPARE(log.texts(), QStringList());
}

void AutostartTest::turningOffTwiceIsHarmless()
{
    manager->setAutostart(true);
    LogCapture log;
    manager->setAutostart(false);
    QVERIFY(!manager->getAutostart());
    QVERIFY(!QFileInfo::exists(entryFile()));
    manager->setAutostart(false);
    QVERIFY(!manager->getAutostart());
    QCOMPARE(log.texts(), QStringList());
}

// The entry is written again however it looks, and is there whatever it holds.
void AutostartTest::everyCallWrites()
{
    QVERIFY(writeFile(entryFile(), "[Desktop Entry]\nType=Application\nName=Other\nExec=/bin/true\n"));
    QVERIFY(manager->getAutostart());

    manager->setAutostart(true);
    QCOMPARE(startCommand(entryFile()),
             (QStringList{QCoreApplication::applicationFilePath(), QStringLiteral("/minimized")}));
}

void AutostartTest::failuresAreLogged_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<QString>("message");
    QTest::newRow("on") << true << "could not write the autostart entry";
    QTest::newRow("off") << false << "could not remove the autostart entry";
}

// Unlike a registry value, a file can fail to be written or removed; the user's
// choice then shows in the log. Where the tests may run as root, no permission
// stops either: a file in the autostart folder's place does, and a folder in the
// entry's place.
void AutostartTest::failuresAreLogged()
{
    QFETCH(bool, on);
    QFETCH(QString, message);
    const QString folder = QFileInfo(entryFile()).absolutePath();
    QVERIFY(QDir(folder).removeRecursively());
    const QString blocker = on ? folder : entryFile() + QStringLiteral("/held");
    QVERIFY(writeFile(blocker, QByteArray()));
    LogCapture log;

    manager->setAutostart(on);

    QCOMPARE(manager->getAutostart(), !on);
    QCOMPARE(log.texts(), QStringList{message});
    QVERIFY(QFile::remove(folder) || QDir(folder).removeRecursively());
}

VF_TEST_MAIN(AutostartTest)
#include "AutostartTest.moc"
