// Opening the engine's web interface to the network and closing it again, with
// the real engine, the real config.db and the password dialog answered by the
// test; the maker's site is a server of the test.
#include "ConfigDb.h"
#include "ConfigManagerFixture.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "MachineAddresses.h"
#include "MessageBoxAnswerer.h"
#include "OtherAccount.h"
#include "PasswordDialogAnswerer.h"
#include "RecordingMainWindow.h"
#include "RunningEngine.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"
#include "app/DataFolder.h"
#include "engine/Api.h"
#include "engine/PyLoad.h"
#include "engine/SqliteLocalStorage.h"
#include "manager/ConfigManager.h"
#include "ui/QmlMainWindow.h"

#include <QClipboard>
#include <QEventLoop>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <memory>

using Reply = ScriptedHttpServer::Reply;
using Answerer = PasswordDialogAnswerer;
Q_DECLARE_METATYPE(PasswordDialogAnswerer::Answer)

namespace {

const QString OwnPassword = QStringLiteral("own pass&word=1");
const QString ChosenPassword = QStringLiteral("Chosen pw 7");
const QByteArray ReachableAnswer = R"({"open":1,"ip":"203.0.113.9"})";
const QString Refused = QStringLiteral("web interface not opened: it needs a password of the user's own");
const TrayMessage PasswordNeeded{
    "Vesperfly",
    "The web interface is closed to the network: it needs a password of your own.\n"
    "Tick \"Web interface accessible globally\" and type one.",
    QSystemTrayIcon::Warning};

// The HTTP status with which the engine's web server answers on `address`; 0
// when nothing answers there.
int statusOn(const QHostAddress& address)
{
    QNetworkAccessManager manager;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address.toString());
    url.setPort(PyLoad::port());
    url.setPath(QStringLiteral("/"));
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

enum class PasswordAfter { Unchanged, Typed };
// Whose the stored password is.
enum class Password { Own, EarlierVersions, Programs };

// The engine's password as config.db keeps it.
QString storedPassword()
{
    SqliteLocalStorage store;
    store.open(dataFolder());
    return store.getPassword();
}

} // namespace

Q_DECLARE_METATYPE(PasswordAfter)
Q_DECLARE_METATYPE(Password)

class WebinterfaceAccessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openingAsksRestartsAndChecks();
    void negativeAnswerClosesAgain();
    void alreadyOpenAsksNothing_data();
    void alreadyOpenAsksNothing();
    void passwordDialogAnswers_data();
    void passwordDialogAnswers();
    void refusedPasswordChangeKeepsTheStoredOne();
    void refusedChangeOfTheProgramsPasswordOpensNothing();
    void unstoredPasswordIsTakenBack();
    void failures_data();
    void failures();
    void engineStateIsTheHost_data();
    void engineStateIsTheHost();
    void switchesKeepThePortFromARacingAccount();
    void handedOutAddressNamesThePortServedOn();

private:
    QString engineHost() const { return engine().api().getConfigValue("webinterface", "host"); }
    // Sets the user's own password the way the program does.
    void useOwnPassword();
    // Gives the engine a password that config.db keeps as an earlier version
    // kept what the user typed: in the clear, without a mark of whose it is.
    void useEarlierVersionsPassword();
    // No line of the log holds one of `passwords`.
    void verifyNoPasswordLogged(const QStringList& passwords) const;

    RunningEngine& engine() const { return fixture->engine(); }
    ScriptedHttpServer& makerSite() const { return fixture->makerSite(); }
    RecordingMainWindow& window() const { return fixture->window(); }
    ConfigManager& manager() const { return fixture->manager(); }

    std::unique_ptr<ConfigManagerFixture> fixture;
    std::unique_ptr<LogCapture> log;
};

void WebinterfaceAccessTest::initTestCase()
{
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
}

void WebinterfaceAccessTest::init()
{
    fixture = std::make_unique<ConfigManagerFixture>();
    QVERIFY(fixture->isUp());
    log = std::make_unique<LogCapture>();
}

void WebinterfaceAccessTest::cleanup()
{
    log.reset();
    fixture.reset();
}

void WebinterfaceAccessTest::useOwnPassword()
{
    manager().setPassword(OwnPassword);
    QCOMPARE(manager().getPassword(), OwnPassword);
    EngineTestControl::calls(true);
    log->clear();
}

void WebinterfaceAccessTest::useEarlierVersionsPassword()
{
    QVERIFY(engine().api().changePassword("Vesperfly", engine().password(), OwnPassword));
    ConfigDb configDb;
    configDb.store("webinterface_password", OwnPassword);
    QVERIFY(configDb.exec("DELETE FROM settings WHERE key = 'webinterface_password_chosen'"));
    EngineTestControl::calls(true);
    log->clear();
}

void WebinterfaceAccessTest::verifyNoPasswordLogged(const QStringList& passwords) const
{
    for (const QString& line : log->texts()) {
        for (const QString& password : passwords)
            QVERIFY2(!line.contains(password), qPrintable(line));
    }
}

void WebinterfaceAccessTest::openingAsksRestartsAndChecks()
{
    const QHostAddress outside = MachineAddresses::outside();
    if (!outside.isNull())
        QCOMPARE(statusOn(outside), 0);

    // The maker's site is asked once the restarted engine listens on the
    // machine's other addresses, which it is to reach.
    bool listenedWhenAsked = false;
    makerSite().setResponder([&](const ScriptedHttpServer::Request&) {
        listenedWhenAsked = outside.isNull() || MachineAddresses::acceptsOn(outside, PyLoad::port());
        return Reply::json(ReachableAnswer);
    });
    const QString firstStartPassword = engine().password();
    Answerer answerer(Answerer::typed(ChosenPassword, Answerer::clickOk));
    QSignalSpy finished(&manager(), &ConfigManager::setWebinterfaceGlobalFinished);
    QSignalSpy access(&engine().api(), &Api::webinterfaceGlobalAccess);
    QVERIFY(manager().setWebinterfaceGlobal(true));
    // A new engine process, which knows no call but the login every new engine
    // gets and the one that found it back.
    QCOMPARE(EngineTestControl::methods(), (QStringList{"login", "getConfigValue"}));

    // Empty: the password the first start made is the program's, never shown.
    QCOMPARE(answerer.seededTexts(), QStringList{QString()});
    QVERIFY(answerer.allMasked());
    QCOMPARE(ConfigDb().value("webinterface_global"), QString("1"));
    QCOMPARE(manager().getPassword(), ChosenPassword);
    // The check the opening starts is not silent; its answer ends the progress
    // mark, so the finished signal never comes.
    QTRY_COMPARE_WITH_TIMEOUT(access.size(), 1, 20000);
    QCOMPARE(access.first(), QVariantList({true, "203.0.113.9", false}));
    QCOMPARE(makerSite().requests().size(), 1);
    QCOMPARE(makerSite().requests().first().target, QByteArray("/checkremote.json"));

    QVERIFY(listenedWhenAsked);
    if (!outside.isNull())
        QCOMPARE(statusOn(outside), 200);
    QCOMPARE(engineHost(), QString("0.0.0.0"));
    QVERIFY(engine().login(ChosenPassword));
    QVERIFY(!engine().login(firstStartPassword));
    QVERIFY(finished.isEmpty());
    QCOMPARE(log->count(QtWarningMsg, "accepted"), 1);
    QCOMPARE(window().messages, QList<TrayMessage>());
    verifyNoPasswordLogged({ChosenPassword, firstStartPassword});
}

void WebinterfaceAccessTest::negativeAnswerClosesAgain()
{
    const QHostAddress outside = MachineAddresses::outside();
    useOwnPassword();
    makerSite().answerEvery(Reply::json(R"({"open":0})"));
    // As the program wires it: the window hands the answer to the settings page,
    // which unticks its box when no address comes, and so closes the interface.
    connect(&engine().api(), &Api::webinterfaceGlobalAccess, &window(),
            qOverload<bool, const QString&, bool>(&QmlMainWindow::webinterfaceGlobalAccess));
    connect(&window(), qOverload<QVariant>(&QmlMainWindow::webinterfaceGlobalAccess), &manager(),
            [this](const QVariant& address) {
                if (address.toString().isEmpty())
                    manager().setWebinterfaceGlobal(false);
            });
    QSignalSpy finished(&manager(), &ConfigManager::setWebinterfaceGlobalFinished);
    Answerer answerer(Answerer::clickOk);

    QVERIFY(manager().setWebinterfaceGlobal(true));
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    QCOMPARE(ConfigDb().value("webinterface_global"), QString("0"));
    // Restarted on the loopback interface alone.
    QTRY_VERIFY_WITH_TIMEOUT(engine().login(OwnPassword), 20000);
    QCOMPARE(engineHost(), QString("localhost"));
    if (!outside.isNull())
        QCOMPARE(statusOn(outside), 0);
    QCOMPARE(answerer.count(), 1);
}

void WebinterfaceAccessTest::alreadyOpenAsksNothing_data()
{
    QTest::addColumn<bool>("ownPassword");
    QTest::newRow("the user's own password") << true;
    // Open under a password the user never chose: it is closed again.
    QTest::newRow("the program's password") << false;
}

void WebinterfaceAccessTest::alreadyOpenAsksNothing()
{
    QFETCH(bool, ownPassword);
    if (ownPassword)
        useOwnPassword();
    // Written for the next start; the engine reports it at once.
    QVERIFY(engine().api().setConfigValue("webinterface", "host", "0.0.0.0"));
    EngineTestControl::calls(true);
    Answerer answerer(Answerer::clickOk);
    QSignalSpy finished(&manager(), &ConfigManager::setWebinterfaceGlobalFinished);
    QSignalSpy access(&engine().api(), &Api::webinterfaceGlobalAccess);

    QCOMPARE(manager().setWebinterfaceGlobal(true), ownPassword);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(manager().getPassword(), ownPassword ? OwnPassword : engine().password());
    QVERIFY(access.isEmpty());
    QVERIFY(makerSite().requests().isEmpty());
    if (ownPassword) {
        QCOMPARE(ConfigDb().value("webinterface_global"), QString("1"));
        QCOMPARE(EngineTestControl::methods(), QStringList{"getConfigValue"});
        QCOMPARE(window().messages, QList<TrayMessage>());
    } else {
        QCOMPARE(ConfigDb().value("webinterface_global"), QString("0"));
        QTRY_COMPARE_WITH_TIMEOUT(engineHost(), QString("localhost"), 20000);
        QCOMPARE(window().messages, QList<TrayMessage>{PasswordNeeded});
    }
}

void WebinterfaceAccessTest::passwordDialogAnswers_data()
{
    QTest::addColumn<Password>("password");
    QTest::addColumn<Answerer::Answer>("answer");
    QTest::addColumn<PasswordAfter>("after");
    QTest::addColumn<bool>("opened");
    QTest::addColumn<QStringList>("lines");

    const QStringList none;
    const QStringList accepted{"accepted"};
    const QStringList acceptedEmpty{"accepted", "empty new password"};
    // What the user types again: the password stored when the dialog opened.
    const Answerer::Answer retyped = [](ChangePasswordDialog& dialog) {
        Answerer::replaceText(dialog, storedPassword());
        Answerer::clickOk(dialog);
    };

    QTest::newRow("own, OK with it") << Password::Own << Answerer::Answer(Answerer::clickOk)
                                     << PasswordAfter::Unchanged << true << accepted;
    QTest::newRow("own, typed again")
        << Password::Own << retyped << PasswordAfter::Unchanged << true << accepted;
    QTest::newRow("own, closed") << Password::Own << Answerer::Answer(Answerer::clickClose)
                                 << PasswordAfter::Unchanged << true << none;
    QTest::newRow("own, Escape") << Password::Own << Answerer::Answer(Answerer::pressEscape)
                                 << PasswordAfter::Unchanged << true << none;
    QTest::newRow("own, Return in an empty field")
        << Password::Own << Answerer::typed("", Answerer::pressReturn) << PasswordAfter::Unchanged << true
        << none;
    QTest::newRow("own, OK with an empty field") << Password::Own << Answerer::typed("", Answerer::clickOk)
                                                 << PasswordAfter::Unchanged << true << acceptedEmpty;
    QTest::newRow("own, new one") << Password::Own << Answerer::typed(ChosenPassword, Answerer::clickOk)
                                  << PasswordAfter::Typed << true << accepted;
    // Stored by a version that kept no mark, and only what the user typed.
    QTest::newRow("an earlier version's, OK with it")
        << Password::EarlierVersions << Answerer::Answer(Answerer::clickOk) << PasswordAfter::Unchanged
        << true << accepted;
    // The program's own password, random, never opens the interface; the user
    // never saw it, and the field starts empty.
    QTest::newRow("program's, OK") << Password::Programs << Answerer::Answer(Answerer::clickOk)
                                   << PasswordAfter::Unchanged << false
                                   << acceptedEmpty + QStringList{Refused};
    QTest::newRow("program's, closed") << Password::Programs << Answerer::Answer(Answerer::clickClose)
                                       << PasswordAfter::Unchanged << false << QStringList{Refused};
    QTest::newRow("program's, Escape") << Password::Programs << Answerer::Answer(Answerer::pressEscape)
                                       << PasswordAfter::Unchanged << false << QStringList{Refused};
    QTest::newRow("program's, Return in an empty field")
        << Password::Programs << Answerer::typed("", Answerer::pressReturn) << PasswordAfter::Unchanged
        << false << QStringList{Refused};
    QTest::newRow("program's, new one")
        << Password::Programs << Answerer::typed(ChosenPassword, Answerer::clickOk) << PasswordAfter::Typed
        << true << accepted;
    // Typed by the user, it is the user's own from now on.
    QTest::newRow("program's, typed by the user")
        << Password::Programs << retyped << PasswordAfter::Unchanged << true << accepted;
}

void WebinterfaceAccessTest::passwordDialogAnswers()
{
    QFETCH(Password, password);
    QFETCH(Answerer::Answer, answer);
    QFETCH(PasswordAfter, after);
    QFETCH(bool, opened);
    QFETCH(QStringList, lines);

    if (password == Password::Own)
        useOwnPassword();
    if (password == Password::EarlierVersions)
        useEarlierVersionsPassword();
    const QString before = storedPassword();
    Answerer answerer(answer);
    QSignalSpy box(&window(), qOverload<QVariant>(&QmlMainWindow::webinterfaceGlobalAccess));
    // The engine forgets the calls it had when it is restarted, so they are
    // read just before.
    QStringList callsBeforeRestart;
    connect(&engine().api(), &Api::restartIncoming, this, [&callsBeforeRestart](bool announced) {
        if (announced)
            callsBeforeRestart = EngineTestControl::methods();
    });
    QCOMPARE(manager().setWebinterfaceGlobal(true), opened);
    disconnect(&engine().api(), &Api::restartIncoming, this, nullptr);
    if (!opened)
        callsBeforeRestart = EngineTestControl::methods();

    QCOMPARE(answerer.seededTexts(), QStringList{password == Password::Programs ? QString() : before});
    QCOMPARE(log->programTexts(), lines);
    const QString stored = manager().getPassword();
    QCOMPARE(stored, after == PasswordAfter::Typed ? ChosenPassword : before);
    QCOMPARE(storedPassword(), stored);
    const bool changed = after != PasswordAfter::Unchanged;
    QCOMPARE(callsBeforeRestart.count("changePassword"), changed ? 1 : 0);
    QVERIFY(engine().login(stored));
    if (changed)
        QVERIFY(!engine().login(before));
    QCOMPARE(engineHost(), QString(opened ? "0.0.0.0" : "localhost"));
    QCOMPARE(ConfigDb().value("webinterface_global"), QString(opened ? "1" : "0"));
    // Refused: the page's box goes back to off, and the user is told why.
    QCOMPARE(window().messages, opened ? QList<TrayMessage>() : QList<TrayMessage>{PasswordNeeded});
    QCOMPARE(QList<QVariantList>(box), opened ? QList<QVariantList>() : QList<QVariantList>{{QString()}});
    verifyNoPasswordLogged({stored, before});
}

void WebinterfaceAccessTest::refusedPasswordChangeKeepsTheStoredOne()
{
    useOwnPassword();
    EngineTestControl::get("fault?method=changePassword&status=403");
    Answerer answerer(Answerer::typed(ChosenPassword, Answerer::clickOk));

    QVERIFY(manager().setWebinterfaceGlobal(true));
    QCOMPARE(manager().getPassword(), OwnPassword);
    QCOMPARE(log->count(QtWarningMsg, "could not change the web interface password"), 1);
    verifyNoPasswordLogged({OwnPassword, ChosenPassword});
    QVERIFY(engine().login(OwnPassword));
    QVERIFY(!engine().login(ChosenPassword));
    QCOMPARE(engineHost(), QString("0.0.0.0"));
}

void WebinterfaceAccessTest::refusedChangeOfTheProgramsPasswordOpensNothing()
{
    EngineTestControl::get("fault?method=changePassword&status=403");
    Answerer answerer(Answerer::typed(ChosenPassword, Answerer::clickOk));
    QSignalSpy finished(&manager(), &ConfigManager::setWebinterfaceGlobalFinished);

    QVERIFY(!manager().setWebinterfaceGlobal(true));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(manager().getPassword(), engine().password());
    QCOMPARE(log->count(QtWarningMsg, Refused), 1);
    QCOMPARE(EngineTestControl::methods(), QStringList({"getConfigValue", "changePassword"}));
    QCOMPARE(engineHost(), QString("localhost"));
    QCOMPARE(window().messages, QList<TrayMessage>{PasswordNeeded});
    verifyNoPasswordLogged({ChosenPassword, engine().password()});
}

void WebinterfaceAccessTest::unstoredPasswordIsTakenBack()
{
    // Another connection holds config.db's write lock, so the program cannot
    // store the password the engine has already taken.
    ConfigDb configDb;
    QVERIFY(configDb.exec("BEGIN IMMEDIATE"));
    manager().setPassword(ChosenPassword);
    QVERIFY(configDb.exec("COMMIT"));

    QCOMPARE(manager().getPassword(), engine().password());
    QCOMPARE(EngineTestControl::methods(), QStringList({"changePassword", "changePassword"}));
    QVERIFY(engine().login(engine().password()));
    QVERIFY(!engine().login(ChosenPassword));
    QCOMPARE(log->count(QtWarningMsg,
                        "the new web interface password could not be stored, the engine keeps the old one"),
             1);
    verifyNoPasswordLogged({ChosenPassword, engine().password()});
}

void WebinterfaceAccessTest::failures_data()
{
    QTest::addColumn<bool>("open");
    QTest::addColumn<QStringList>("faults"); // each for the next call of its method
    QTest::addColumn<bool>("result");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("methods");

    QTest::newRow("option write refused") << true << QStringList{"method=setConfigValue&status=500"} << false
                                          << R"(could not set web interface global value to: "0.0.0.0" )"
                                          << "localhost" << QStringList{"getConfigValue", "setConfigValue"};
    // The option is written and takes effect at the engine's next start.
    QTest::newRow("restart refused") << true << QStringList{"method=kill&status=500"} << false
                                     << "could not restart pyload"
                                     << "0.0.0.0" << QStringList{"getConfigValue", "setConfigValue", "kill"};
    QTest::newRow("closing, engine not answering")
        << false << QStringList{"method=getConfigValue&status=500"} << true << QString() << "localhost"
        << QStringList{"getConfigValue"};
    QTest::newRow("opening, engine not answering")
        << true << QStringList{"method=getConfigValue&status=500", "method=setConfigValue&status=500"}
        << false << R"(could not set web interface global value to: "0.0.0.0" )"
        << "localhost" << QStringList{"getConfigValue", "setConfigValue"};
}

void WebinterfaceAccessTest::failures()
{
    QFETCH(bool, open);
    QFETCH(QStringList, faults);
    QFETCH(bool, result);
    QFETCH(QString, line);
    QFETCH(QString, host);
    QFETCH(QStringList, methods);

    useOwnPassword();
    for (const QString& fault : faults)
        QVERIFY(!EngineTestControl::get("fault?" + fault).isEmpty());
    Answerer answerer(Answerer::clickOk);
    QSignalSpy finished(&manager(), &ConfigManager::setWebinterfaceGlobalFinished);
    QSignalSpy access(&engine().api(), &Api::webinterfaceGlobalAccess);

    QCOMPARE(manager().setWebinterfaceGlobal(open), result);
    QCOMPARE(finished.size(), 1);
    QCOMPARE(answerer.count(), open ? 1 : 0);
    QCOMPARE(ConfigDb().value("webinterface_global"), QString(open ? "1" : "0"));
    QCOMPARE(EngineTestControl::methods(), methods);
    if (!line.isEmpty())
        QVERIFY2(log->texts().contains(line), qPrintable(log->texts().join('\n')));
    QCOMPARE(engineHost(), host);
    QVERIFY(engine().login(OwnPassword));
    QVERIFY(access.isEmpty());
}

void WebinterfaceAccessTest::engineStateIsTheHost_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<bool>("global");

    QTest::newRow("every interface") << "0.0.0.0" << true;
    QTest::newRow("loopback by name") << "localhost" << false;
    QTest::newRow("loopback by address") << "127.0.0.1" << false;
}

void WebinterfaceAccessTest::engineStateIsTheHost()
{
    QFETCH(QString, host);
    QFETCH(bool, global);

    QVERIFY(engine().api().setConfigValue("webinterface", "host", host));
    QCOMPARE(manager().getWebinterfaceGlobal(), global);
}

// Whoever takes the engine's port between two of its starts receives what is
// sent there: the program's login, and a remote user's password typed at the
// address handed out.
void WebinterfaceAccessTest::switchesKeepThePortFromARacingAccount()
{
    const QString unavailable = OtherAccount::unavailableReason(true);
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    useOwnPassword();
    const quint16 port = PyLoad::port();
    OtherAccount::Listener racer(port, OtherAccount::Listener::Attempts::Racing);
    const MessageBoxAnswerer noPort(QMessageBox::Ok);

    for (const bool open : {true, false, true, false, true, false}) {
        // Under the password the user chose, without the dialog.
        QVERIFY(manager().setWebinterfaceGlobal(open, false));
        QCOMPARE(noPort.texts(), QStringList());
        // A closing does not wait for the engine to come back.
        QTRY_COMPARE_WITH_TIMEOUT(engineHost(), QString(open ? "0.0.0.0" : "localhost"), 20000);
        QCOMPARE(PyLoad::port(), port);
    }
    QVERIFY(engine().login(OwnPassword));
    QCOMPARE(racer.received(), QByteArray());
}

// A port written into pyload.conf takes effect at the engine's next start;
// until then the engine serves where it did, and no other listener is to be
// handed out.
void WebinterfaceAccessTest::handedOutAddressNamesThePortServedOn()
{
    const quint16 served = PyLoad::port();
    // As the program runs, without a test's port.
    const QByteArray testPort = qgetenv("VESPERFLY_ENGINE_PORT");
    const auto restore = qScopeGuard([testPort] { qputenv("VESPERFLY_ENGINE_PORT", testPort); });
    qunsetenv("VESPERFLY_ENGINE_PORT");
    QVERIFY(engine().api().setConfigValue("webinterface", "port",
                                          QString::number(ScriptedHttpServer::unusedPort())));
    connect(&engine().api(), &Api::webinterfaceGlobalAccess, &window(),
            qOverload<bool, const QString&, bool>(&QmlMainWindow::webinterfaceGlobalAccess));
    QSignalSpy address(&window(), qOverload<QVariant>(&QmlMainWindow::webinterfaceGlobalAccess));

    engine().api().checkWebinterfaceGlobalAccess(false);
    QTRY_COMPARE_WITH_TIMEOUT(address.size(), 1, 20000);
    const QString expected = QStringLiteral("http://203.0.113.9:%1").arg(served);
    QCOMPARE(address.first().first().toString(), expected);
    QCOMPARE(QGuiApplication::clipboard()->text(), expected);
}

VF_TEST_MAIN(WebinterfaceAccessTest)
#include "WebinterfaceAccessTest.moc"
