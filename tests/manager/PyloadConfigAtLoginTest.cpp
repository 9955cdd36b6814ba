// What the program pushes into the engine's configuration after each login,
// with the real engine and the real config.db.
#include "ConfigDb.h"
#include "ConfigManagerFixture.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "PasswordDialogAnswerer.h"
#include "RecordingMainWindow.h"
#include "RunningEngine.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "manager/ConfigManager.h"
#include "ui/QmlMainWindow.h"

#include <QJsonObject>
#include <QSignalSpy>

#include <memory>

namespace {

// The engine calls received since the last look, each as "method category/option"
// with "=value" for a write.
QStringList engineCalls()
{
    // Reading with true also empties the engine's record, so two reads in a row never return the
    // same call twice.
    QStringList calls;
    for (const QJsonValue call : EngineTestControl::calls(true)) {
        const QJsonObject fields = call[QLatin1String("fields")].toObject();
        QString text = call[QLatin1String("method")].toString() + QLatin1Char(' ')
                       + fields[QLatin1String("category")].toString() + QLatin1Char('/')
                       + fields[QLatin1String("option")].toString();
        // The presence of the field marks a write, not its content, so writing an empty text still
        // shows as a trailing equals sign.
        if (fields.contains(QLatin1String("value")))
            text += QLatin1Char('=') + fields[QLatin1String("value")].toString();
        calls << text;
    }
    return calls;
}

// What a login pushes into the engine of its templates when nothing is stored.
const QStringList TemplateCalls{
    "getConfigValue remote/activated",         "getConfigValue general/min_free_space",
    "setConfigValue general/min_free_space=0", "setConfigValue download/limit_speed=false",
    "setConfigValue download/max_speed=0",     "setConfigValue download/max_downloads=3",
    "setConfigValue download/chunks=3",        "getConfigValue webinterface/host",
};

} // namespace

namespace {

// The one tray message expected when the stored flag says open but the user has no password of
// their own. It is compared whole, so a change of wording in the program must be made here too.
const TrayMessage PasswordNeeded{
    "Vesperfly",
    "The web interface is closed to the network: it needs a password of your own.\n"
    "Tick \"Web interface accessible globally\" and type one.",
    QSystemTrayIcon::Warning};

} // namespace

// Lets the enum serve as the type of a data column, whose cells QtTest stores by meta type.
Q_DECLARE_METATYPE(RunningEngine::Password)

class PyloadConfigAtLoginTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void templateConfiguration();
    void remoteInterface_data();
    void remoteInterface();
    void freeSpaceCheckAlreadyOff();
    void storedSettingsArePushed();
    void storedGlobalAccessIsRestoredWithoutDialog();
    void storedOpenFlagWithoutOwnPasswordCloses_data();
    void storedOpenFlagWithoutOwnPasswordCloses();
    void failedWritesDoNotStopTheRest_data();
    void failedWritesDoNotStopTheRest();

private:
    // These accessors go through the fixture at each call, so they stay right after a test
    // replaces it. A reference kept from before the replacement would dangle.
    RunningEngine& engine() const { return fixture->engine(); }
    ScriptedHttpServer& makerSite() const { return fixture->makerSite(); }
    RecordingMainWindow& window() const { return fixture->window(); }
    ConfigManager& manager() const { return fixture->manager(); }

    // Built by init and destroyed by cleanup, so each data row starts with a fixture of its own.
    std::unique_ptr<ConfigManagerFixture> fixture;
};

void PyloadConfigAtLoginTest::initTestCase()
{
    // Relative paths then mean the build directory, wherever the test was started from.
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
}

void PyloadConfigAtLoginTest::init()
{
    fixture = std::make_unique<ConfigManagerFixture>();
    // A failure here makes QtTest skip the test function, so the tests can rely on a fixture that
    // is up.
    QVERIFY(fixture->isUp());
}

void PyloadConfigAtLoginTest::cleanup()
{
    // make_unique builds the new object before the assignment destroys the old one. Without this
    // reset, two fixtures would exist side by side during the next init.
    fixture.reset();
}

void PyloadConfigAtLoginTest::templateConfiguration()
{
    QSignalSpy finished(&manager(), &ConfigManager::setWebinterfaceGlobalFinished);
    manager().initPyloadConfig();
    // Compared before the checks below, because their own getConfigValue calls would land in the
    // same record.
    QCOMPARE(engineCalls(), TemplateCalls);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(engine().api().getConfigValue("general", "min_free_space"), QString("0"));
    // No call in the list touches the folder, so with nothing stored the engine keeps the one it
    // had.
    QCOMPARE(engine().api().getConfigValue("general", "download_folder"), QString("Downloads"));
    QCOMPARE(ConfigDb().value("webinterface_global"), QString("0"));
}

void PyloadConfigAtLoginTest::remoteInterface_data()
{
    QTest::addColumn<QByteArray>("reported"); // the engine's answer, percent-encoded
    QTest::addColumn<bool>("switchedOff");

    // %22 is an encoded double quote, so the engine answers with the JSON text "True". The match
    // is exact: the same word in small letters causes no write.
    QTest::newRow("True") << QByteArray("%22True%22") << true;
    QTest::newRow("true in small letters") << QByteArray("%22true%22") << false;
    QTest::newRow("False") << QByteArray("%22False%22") << false;
}

void PyloadConfigAtLoginTest::remoteInterface()
{
    QFETCH(QByteArray, reported);
    QFETCH(bool, switchedOff);

    // The first question of a login is the one about the remote interface.
    EngineTestControl::get("fault?method=getConfigValue&body=" + QString::fromLatin1(reported));
    manager().initPyloadConfig();
    QStringList expected = TemplateCalls;
    // Index 1 is the place right after the question about the remote interface, before the one
    // about free space.
    if (switchedOff)
        expected.insert(1, "setConfigValue remote/activated=False");
    QCOMPARE(engineCalls(), expected);
}

void PyloadConfigAtLoginTest::freeSpaceCheckAlreadyOff()
{
    QVERIFY(engine().api().setConfigValue("general", "min_free_space", "0"));
    // Drops the record of the write just made, which would otherwise appear at the head of the
    // compared list.
    EngineTestControl::calls(true);
    manager().initPyloadConfig();
    QStringList expected = TemplateCalls;
    // The question stays in the list. Only the write goes, because the engine already answers 0.
    expected.removeAll("setConfigValue general/min_free_space=0");
    QCOMPARE(engineCalls(), expected);
}

void PyloadConfigAtLoginTest::storedSettingsArePushed()
{
    const QString folder = QDir::homePath() + QStringLiteral("/Vesperfly downloads");
    QVERIFY(QDir().mkpath(folder));
    {
        ConfigDb configDb;
        configDb.store("destination_directory", folder);
        // A stored limit of 250 gives limit_speed=true and max_speed=250, while nothing stored
        // gives false and 0. The next two keys end up as max_downloads and chunks, which are 3 and
        // 3 by default.
        configDb.store("bandwidth_limit", "250");
        configDb.store("max_sim_downloads", "1");
        configDb.store("max_threads_per_file", "5");
    }
    manager().initPyloadConfig();
    // Ten calls against the eight of the template: a stored folder adds a read of the engine's
    // folder and, as it differs, a write.
    QCOMPARE(engineCalls(), QStringList({
                                "getConfigValue remote/activated",
                                "getConfigValue general/min_free_space",
                                "setConfigValue general/min_free_space=0",
                                "getConfigValue general/download_folder",
                                "setConfigValue general/download_folder=" + folder,
                                "setConfigValue download/limit_speed=true",
                                "setConfigValue download/max_speed=250",
                                "setConfigValue download/max_downloads=1",
                                "setConfigValue download/chunks=5",
                                "getConfigValue webinterface/host",
                            }));

    // A folder the engine already has is not written again.
    manager().initPyloadConfig();
    QVERIFY(!engineCalls().contains("setConfigValue general/download_folder=" + folder));
}

void PyloadConfigAtLoginTest::storedGlobalAccessIsRestoredWithoutDialog()
{
    // A password set through the manager counts as the user's own, and this is what allows the
    // stored flag to be honoured.
    const QString own = QStringLiteral("own password");
    manager().setPassword(own);
    ConfigDb().store("webinterface_global", "1");
    PasswordDialogAnswerer answerer(PasswordDialogAnswerer::clickOk);
    QSignalSpy access(&engine().api(), &Api::webinterfaceGlobalAccess);

    manager().initPyloadConfig();
    // Restarted, and up again before the check: a new engine process, which
    // knows no call but the login every new engine gets and the one that found
    // it back.
    QCOMPARE(EngineTestControl::methods(), (QStringList{"login", "getConfigValue"}));
    // The answerer would have clicked OK on a password dialog. A count of zero shows that none
    // came up.
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(engine().api().getConfigValue("webinterface", "host"), QString("0.0.0.0"));
    // The signal may arrive after the login call has returned, hence the wait of up to 20 seconds.
    QTRY_COMPARE_WITH_TIMEOUT(access.size(), 1, 20000);
    QCOMPARE(access.first(), QVariantList({true, "203.0.113.9", false}));
    QCOMPARE(manager().getPassword(), own);
    // The restarted engine accepts the stored password, so the restart did not put another one in
    // its place.
    QVERIFY(engine().login(own));
    QCOMPARE(window().messages, QList<TrayMessage>());
}

void PyloadConfigAtLoginTest::storedOpenFlagWithoutOwnPasswordCloses_data()
{
    QTest::addColumn<RunningEngine::Password>("engineStart");
    QTest::addColumn<bool>("builtInStoredAsTyped");

    QTest::newRow("the password the first start made") << RunningEngine::Password::OwnRandom << false;
    // As an earlier version may have kept it: in the clear, and marked as typed.
    QTest::newRow("the built-in one, stored as typed") << RunningEngine::Password::BuiltIn << true;
}

// Left open by an earlier run, under a password the user never chose.
void PyloadConfigAtLoginTest::storedOpenFlagWithoutOwnPasswordCloses()
{
    QFETCH(RunningEngine::Password, engineStart);
    QFETCH(bool, builtInStoredAsTyped);

    // The password the engine starts with is fixed when the fixture is built, so the one from init
    // has to be replaced. It is destroyed first to keep the two from overlapping.
    fixture.reset();
    fixture = std::make_unique<ConfigManagerFixture>(engineStart);
    QVERIFY(fixture->isUp());
    // The stored mark says the user typed the password, yet the value is the built-in one. The
    // mark alone must not count as a password of the user's own.
    if (builtInStoredAsTyped) {
        ConfigDb().store("webinterface_password", ProgramSettings::defaultEnginePassword());
        ConfigDb().store("webinterface_password_chosen", "1");
    }
    // The engine itself is open as well, so the test sees it really close and not just the stored
    // flag change.
    QVERIFY(engine().api().setConfigValue("webinterface", "host", "0.0.0.0"));
    ConfigDb().store("webinterface_global", "1");
    PasswordDialogAnswerer answerer(PasswordDialogAnswerer::clickOk);
    QSignalSpy box(&window(), qOverload<QVariant>(&QmlMainWindow::webinterfaceGlobalAccess));
    LogCapture log;

    manager().initPyloadConfig();
    QCOMPARE(answerer.count(), 0);
    // Polls the engine, because closing may still be going on when the login call returns.
    QTRY_COMPARE_WITH_TIMEOUT(engine().api().getConfigValue("webinterface", "host"), QString("localhost"),
                              20000);
    QCOMPARE(ConfigDb().value("webinterface_global"), QString("0"));
    QCOMPARE(window().messages, QList<TrayMessage>{PasswordNeeded});
    // Exactly one signal to the window, carrying an empty text.
    QCOMPARE(QList<QVariantList>(box), QList<QVariantList>{{QString()}});
    QCOMPARE(log.count(QtWarningMsg, "web interface not opened: it needs a password of the user's own"), 1);
    QVERIFY(makerSite().requests().isEmpty());
}

void PyloadConfigAtLoginTest::failedWritesDoNotStopTheRest_data()
{
    QTest::addColumn<bool>("remoteOn");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("failedCall");

    // The fault hits the first write of the login. With the remote interface on, that is the write
    // to remote/activated; with it off, the one to min_free_space.
    QTest::newRow("remote interface") << true << "Could not disable remote."
                                      << "setConfigValue remote/activated=False";
    QTest::newRow("free space check") << false << "Could not disable free space limit."
                                      << "setConfigValue general/min_free_space=0";
}

void PyloadConfigAtLoginTest::failedWritesDoNotStopTheRest()
{
    QFETCH(bool, remoteOn);
    QFETCH(QString, line);
    QFETCH(QString, failedCall);

    if (remoteOn)
        QVERIFY(engine().api().setConfigValue("remote", "activated", "True"));
    // Clears the record of the preparing write, so that only calls of the login are compared.
    EngineTestControl::calls(true);
    // The first write of the login fails.
    EngineTestControl::get("fault?method=setConfigValue&status=500");
    LogCapture log;
    manager().initPyloadConfig();

    QCOMPARE(log.count(QtCriticalMsg, line), 1);
    QStringList expected = TemplateCalls;
    if (remoteOn)
        expected.insert(1, "setConfigValue remote/activated=False");
    // The engine records a call even when it answers with an error, so the list is the same as for
    // a login without failures.
    QCOMPARE(engineCalls(), expected);
    // Guards the table: a failedCall that is not part of the login would make its row meaningless.
    QVERIFY(expected.contains(failedCall));
    // chunks is the last write of the login. Its value in the engine shows that the writes after
    // the failed one took effect.
    QCOMPARE(engine().api().getConfigValue("download", "chunks"), QString("3"));
}

VF_TEST_MAIN(PyloadConfigAtLoginTest)
#include "PyloadConfigAtLoginTest.moc"
