// Opening the engine's web interface to the network and closing it again, with
// the real engine, the real config.db and the password dialog answered by the
// test; the maker's site is a server of the test.
#include "ConfigDb.h"
#include "ConfigManagerFixture.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "PasswordDialogAnswerer.h"
#include "RunningEngine.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "manager/ConfigManager.h"
#include "ui/QmlMainWindow.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkInterface>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTimer>

#include <memory>

using Reply = ScriptedHttpServer::Reply;
using Answerer = PasswordDialogAnswerer;
Q_DECLARE_METATYPE(PasswordDialogAnswerer::Answer)

namespace {

const QString OwnPassword = QStringLiteral("own pass&word=1");
const QString ChosenPassword = QStringLiteral("Chosen pw 7");
const QByteArray ReachableAnswer = R"({"open":1,"ip":"203.0.113.9"})";

// An address of this machine other than the loopback interface; null when it
// has none, and the checks that need one are left out.
QHostAddress outsideAddress()
{
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback()
            && !address.isLinkLocal())
            return address;
    }
    return QHostAddress();
}

// Whether something accepts connections on the engine's port at `address`.
bool listensOn(const QHostAddress& address)
{
    QTcpSocket socket;
    socket.connectToHost(address, ProgramSettings::enginePort());
    return socket.waitForConnected(5000);
}

// The HTTP status with which the engine's web server answers on `address`; 0
// when nothing answers there.
int statusOn(const QHostAddress& address)
{
    QNetworkAccessManager manager;
    QUrl url;
    url.setScheme(QStringLiteral("http"));
    url.setHost(address.toString());
    url.setPort(ProgramSettings::enginePort());
    url.setPath(QStringLiteral("/"));
    std::unique_ptr<QNetworkReply> reply(manager.get(QNetworkRequest(url)));
    QEventLoop loop;
    QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QTimer::singleShot(5000, &loop, &QEventLoop::quit);
    loop.exec();
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

enum class PasswordAfter { Unchanged, Random, Typed };

} // namespace

Q_DECLARE_METATYPE(PasswordAfter)

class WebinterfaceAccessTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void openingAsksRestartsAndChecks();
    void negativeAnswerClosesAgain();
    void alreadyOpenAsksNothing();
    void passwordDialogAnswers_data();
    void passwordDialogAnswers();
    void refusedPasswordChangeKeepsTheStoredOne();
    void defaultPasswordNeverOpensTheInterface();
    void unstoredPasswordIsTakenBack();
    void failures_data();
    void failures();
    void engineStateIsTheHost_data();
    void engineStateIsTheHost();

private:
    QString engineHost() const { return engine().api().getConfigValue("webinterface", "host"); }
    // Sets the user's own password the way the program does.
    void useOwnPassword();
    // No line of the log holds one of `passwords`.
    void verifyNoPasswordLogged(const QStringList& passwords) const;

    RunningEngine& engine() const { return fixture->engine(); }
    ScriptedHttpServer& makerSite() const { return fixture->makerSite(); }
    QmlMainWindow& window() const { return fixture->window(); }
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

void WebinterfaceAccessTest::verifyNoPasswordLogged(const QStringList& passwords) const
{
    for (const QString& line : log->texts()) {
        for (const QString& password : passwords)
            QVERIFY2(!line.contains(password), qPrintable(line));
    }
}

void WebinterfaceAccessTest::openingAsksRestartsAndChecks()
{
    const QHostAddress outside = outsideAddress();
    if (!outside.isNull())
        QCOMPARE(statusOn(outside), 0);

    // The maker's site is asked once the restarted engine listens on the
    // machine's other addresses, which it is to reach.
    bool listenedWhenAsked = false;
    makerSite().setResponder([&](const ScriptedHttpServer::Request&) {
        listenedWhenAsked = outside.isNull() || listensOn(outside);
        return Reply::json(ReachableAnswer);
    });
    Answerer answerer(Answerer::typed(ChosenPassword, Answerer::clickOk));
    QSignalSpy finished(&manager(), &ConfigManager::setWebinterfaceGlobalFinished);
    QSignalSpy access(&engine().api(), &Api::webinterfaceGlobalAccess);
    QVERIFY(manager().setWebinterfaceGlobal(true));
    // A new engine process, which knows no call but the one that found it back.
    QCOMPARE(EngineTestControl::methods(), QStringList{"getConfigValue"});

    QCOMPARE(answerer.seededTexts(), QStringList{ProgramSettings::defaultEnginePassword()});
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
    QVERIFY(!engine().login(ProgramSettings::defaultEnginePassword()));
    QVERIFY(finished.isEmpty());
    QCOMPARE(log->count(QtWarningMsg, "accepted"), 1);
    verifyNoPasswordLogged({ChosenPassword, ProgramSettings::defaultEnginePassword()});
}

void WebinterfaceAccessTest::negativeAnswerClosesAgain()
{
    const QHostAddress outside = outsideAddress();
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

void WebinterfaceAccessTest::alreadyOpenAsksNothing()
{
    // Written for the next start; the engine reports it at once.
    QVERIFY(engine().api().setConfigValue("webinterface", "host", "0.0.0.0"));
    EngineTestControl::calls(true);
    Answerer answerer(Answerer::clickOk);
    QSignalSpy finished(&manager(), &ConfigManager::setWebinterfaceGlobalFinished);
    QSignalSpy access(&engine().api(), &Api::webinterfaceGlobalAccess);

    QVERIFY(manager().setWebinterfaceGlobal(true));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(ConfigDb().value("webinterface_global"), QString("1"));
    QCOMPARE(EngineTestControl::methods(), QStringList{"getConfigValue"});
    QCOMPARE(answerer.count(), 0);
    QCOMPARE(manager().getPassword(), QString());
    QVERIFY(access.isEmpty());
    QVERIFY(makerSite().requests().isEmpty());
}

void WebinterfaceAccessTest::passwordDialogAnswers_data()
{
    QTest::addColumn<bool>("ownPassword");
    QTest::addColumn<Answerer::Answer>("answer");
    QTest::addColumn<PasswordAfter>("after");
    QTest::addColumn<QStringList>("lines");

    const QStringList none;
    const QStringList accepted{"accepted"};
    const QStringList acceptedEmpty{"accepted", "empty new password"};
    const QString random = QStringLiteral("a random password was set for the web interface");

    QTest::newRow("own, OK with it") << true << Answerer::Answer(Answerer::clickOk)
                                     << PasswordAfter::Unchanged << accepted;
    QTest::newRow("own, closed") << true << Answerer::Answer(Answerer::clickClose) << PasswordAfter::Unchanged
                                 << none;
    QTest::newRow("own, Escape") << true << Answerer::Answer(Answerer::pressEscape)
                                 << PasswordAfter::Unchanged << none;
    QTest::newRow("own, Return in an empty field")
        << true << Answerer::typed("", Answerer::pressReturn) << PasswordAfter::Unchanged << none;
    QTest::newRow("own, OK with an empty field")
        << true << Answerer::typed("", Answerer::clickOk) << PasswordAfter::Unchanged << acceptedEmpty;
    QTest::newRow("own, new one") << true << Answerer::typed(ChosenPassword, Answerer::clickOk)
                                  << PasswordAfter::Typed << accepted;
    QTest::newRow("default, OK with it") << false << Answerer::Answer(Answerer::clickOk)
                                         << PasswordAfter::Random << (accepted + QStringList{random});
    QTest::newRow("default, closed") << false << Answerer::Answer(Answerer::clickClose)
                                     << PasswordAfter::Random << QStringList{random};
    QTest::newRow("default, Return in an empty field") << false << Answerer::typed("", Answerer::pressReturn)
                                                       << PasswordAfter::Random << QStringList{random};
    QTest::newRow("default, OK with an empty field")
        << false << Answerer::typed("", Answerer::clickOk) << PasswordAfter::Random
        << (acceptedEmpty + QStringList{random});
    QTest::newRow("default, new one")
        << false << Answerer::typed(ChosenPassword, Answerer::clickOk) << PasswordAfter::Typed << accepted;
}

void WebinterfaceAccessTest::passwordDialogAnswers()
{
    QFETCH(bool, ownPassword);
    QFETCH(Answerer::Answer, answer);
    QFETCH(PasswordAfter, after);
    QFETCH(QStringList, lines);

    if (ownPassword)
        useOwnPassword();
    const QString before = ownPassword ? OwnPassword : ProgramSettings::defaultEnginePassword();
    Answerer answerer(answer);
    // The engine forgets the calls it had when it is restarted, so they are
    // read just before.
    QStringList callsBeforeRestart;
    connect(&engine().api(), &Api::restartIncoming, this, [&callsBeforeRestart](bool announced) {
        if (announced)
            callsBeforeRestart = EngineTestControl::methods();
    });
    QVERIFY(manager().setWebinterfaceGlobal(true));
    disconnect(&engine().api(), &Api::restartIncoming, this, nullptr);

    QCOMPARE(answerer.seededTexts(), QStringList{before});
    QCOMPARE(log->programTexts(), lines);
    const QString stored = manager().getPassword();
    switch (after) {
    case PasswordAfter::Unchanged:
        QCOMPARE(stored, ownPassword ? OwnPassword : QString());
        break;
    case PasswordAfter::Random:
        QVERIFY2(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{24}$")).match(stored).hasMatch(),
                 qPrintable(stored));
        break;
    case PasswordAfter::Typed:
        QCOMPARE(stored, ChosenPassword);
        break;
    }
    const bool changed = after != PasswordAfter::Unchanged;
    QCOMPARE(callsBeforeRestart.count("changePassword"), changed ? 1 : 0);
    // The opening went on in every case.
    QVERIFY(engine().login(changed ? stored : before));
    QCOMPARE(engineHost(), QString("0.0.0.0"));
    if (changed)
        QVERIFY(!engine().login(before));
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

void WebinterfaceAccessTest::defaultPasswordNeverOpensTheInterface()
{
    // Both the chosen password and the random one are refused.
    EngineTestControl::get("fault?method=changePassword&status=403&count=2");
    Answerer answerer(Answerer::typed(ChosenPassword, Answerer::clickOk));
    QSignalSpy finished(&manager(), &ConfigManager::setWebinterfaceGlobalFinished);

    QVERIFY(!manager().setWebinterfaceGlobal(true));
    QCOMPARE(finished.size(), 1);
    QCOMPARE(manager().getPassword(), QString());
    QCOMPARE(log->count(QtWarningMsg, "web interface not opened: it would be open with the default password"),
             1);
    QCOMPARE(EngineTestControl::methods(),
             QStringList({"getConfigValue", "changePassword", "changePassword"}));
    QCOMPARE(engineHost(), QString("localhost"));
    verifyNoPasswordLogged({ChosenPassword, ProgramSettings::defaultEnginePassword()});
}

void WebinterfaceAccessTest::unstoredPasswordIsTakenBack()
{
    // Another connection holds config.db's write lock, so the program cannot
    // store the password the engine has already taken.
    ConfigDb configDb;
    QVERIFY(configDb.exec("BEGIN IMMEDIATE"));
    manager().setPassword(ChosenPassword);
    QVERIFY(configDb.exec("COMMIT"));

    QCOMPARE(manager().getPassword(), QString());
    QCOMPARE(EngineTestControl::methods(), QStringList({"changePassword", "changePassword"}));
    QVERIFY(engine().login(ProgramSettings::defaultEnginePassword()));
    QVERIFY(!engine().login(ChosenPassword));
    QCOMPARE(log->count(QtWarningMsg,
                        "the new web interface password could not be stored, the engine keeps the old one"),
             1);
    verifyNoPasswordLogged({ChosenPassword, ProgramSettings::defaultEnginePassword()});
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

VF_TEST_MAIN(WebinterfaceAccessTest)
#include "WebinterfaceAccessTest.moc"
