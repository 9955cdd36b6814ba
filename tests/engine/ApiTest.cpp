/*
 * Checks how Api talks to the engine over HTTP: the form of its requests, the reading of replies,
 * the life of a session, and failures from bad arguments to endless answers. Each test gets a new
 * scripted server and an Api pointed at its port. Data tables hold the call itself as an
 * Operation, so one test body can run many different Api methods and compare their results as
 * QVariant. Tests that need a session call logIn() first; it leaves the server answering with a
 * session id, so the reply under test has to be scripted after it.
 */
#include "engine/Api.h"
#include "LogCapture.h"
#include "PeakMemory.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using Request = ScriptedHttpServer::Request;
using Reply = ScriptedHttpServer::Reply;
using Operation = std::function<QVariant(Api&)>;
// Operations and replies are stored in the data tables as QVariant, which needs these declarations
// at global scope.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(ScriptedHttpServer::Reply)

namespace {

// Gives lambdas with different return types one common type. A bool or int is wrapped with its own
// type, which replyReading() checks, while a call that already returns a QVariant is not wrapped a
// second time. The lambda is copied in, so it outlives the _data() function that made it.
template <typename Call>
Operation operation(Call call)
{
    return [call](Api& api) { return QVariant::fromValue(call(api)); };
}

// Closed as soon as the client aborts; a loaded machine may take a while.
constexpr int ClosedConnectionWait = 30000;

// What the engine answers for a session.
const QByteArray SessionReply = R"("5e55")";
// The session as Api should keep it: the reply without its JSON quotes.
const QString SessionId = QStringLiteral("5e55");

// Ways for a connection to fail: no one listens on the port, the server hangs up without an
// answer, or it points to another address.
enum class Fault { Refused, Dropped, Redirected };

} // namespace

// Stands after the unnamed namespace because the macro has to be used at global scope.
Q_DECLARE_METATYPE(Fault)

class ApiTest : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void requestForm_data();
    void requestForm();
    void replyReading_data();
    void replyReading();
    void argumentChecks_data();
    void argumentChecks();
    void loginSession_data();
    void loginSession();
    void refusedSessionIsRenewedOnce_data();
    void refusedSessionIsRenewedOnce();
    void renewalUsesTheChangedPassword();
    void refusedPasswordChangeIsNotSentAgain();
    void addPackageNotification_data();
    void addPackageNotification();
    void restartCoreAnnounces_data();
    void restartCoreAnnounces();
    void acceptedKillEndsTheSession_data();
    void acceptedKillEndsTheSession();
    void invalidJsonIsLogged_data();
    void invalidJsonIsLogged();
    void failedConnection_data();
    void failedConnection();
    void unansweredCallTimesOut();
    void oversizedRepliesAreRefused_data();
    void oversizedRepliesAreRefused();
    void callFromTimerDuringWaitEndsFirst();

private:
    // Logs in and reports whether the session came out as expected. Afterwards the server answers
    // all requests with the session id until a test scripts something else.
    bool logIn();
    // The requests that came after the first count ones; tests use it to leave the login out of
    // their checks.
    QList<Request> requestsSince(qsizetype count) const;

    // The server is declared first, so the Api that talks to it is destroyed before it.
    std::unique_ptr<ScriptedHttpServer> server;
    std::unique_ptr<Api> api;
};

void ApiTest::init()
{
    server = std::make_unique<ScriptedHttpServer>();
    QVERIFY(server->listen());
    api = std::make_unique<Api>();
    // The engine is found by its port alone; no login is made here, so tests start without a
    // session.
    api->setEnginePort(server->port());
}

void ApiTest::cleanup()
{
    // The client ends before the server, which may still hold one of its connections.
    api.reset();
    server.reset();
}

bool ApiTest::logIn()
{
    server->answerEvery(Reply::json(SessionReply));
    // login() must return the id without quotes; a null or quoted string makes the test fail at
    // its QVERIFY.
    return api->login(QStringLiteral("Vesperfly"), QStringLiteral("secret")) == SessionId;
}

QList<Request> ApiTest::requestsSince(qsizetype count) const
{
    // When nothing has been sent since, count equals the size and the list is empty.
    return server->requests().mid(count);
}

void ApiTest::requestForm_data()
{
    QTest::addColumn<Operation>("call");
    // Whether a login comes before the call, and with it a session field at the head of the body.
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("no fields before login") << operation([](Api& a) { return a.isCaptchaWaiting(); }) << false
                                            << QByteArray("/api/isCaptchaWaiting") << QByteArray();
    // Without a session the body still begins with the ampersand that would have followed it.
    QTest::newRow("fields before login") << operation([](Api& a) { return a.deleteFiles({1}); }) << false
                                         << QByteArray("/api/deleteFiles") << QByteArray("&fids=[1]");
    // The login fields are percent-encoded but not put in quotes, unlike the text fields of the
    // later calls.
    QTest::newRow("login") << operation([](Api& a) { return a.login("Vesperfly", "p&a=s+s%w\u00e9"); })
                           << false << QByteArray("/api/login")
                           << QByteArray("username=Vesperfly&password=p%26a%3Ds%2Bs%25w%C3%A9");
    // A login made during a session leaves the old session out of its body.
    QTest::newRow("login again sends no session")
        << operation([](Api& a) { return a.login("Vesperfly", "x y"); }) << true << QByteArray("/api/login")
        << QByteArray("username=Vesperfly&password=x%20y");
    QTest::newRow("captcha waiting") << operation([](Api& a) { return a.isCaptchaWaiting(); }) << true
                                     << QByteArray("/api/isCaptchaWaiting") << QByteArray("session=5e55");
    QTest::newRow("captcha task") << operation([](Api& a) { return a.getCaptchaTask(); }) << true
                                  << QByteArray("/api/getCaptchaTask") << QByteArray("session=5e55");
    // Text goes as a quoted JSON string with its inside percent-encoded and the outer quotes bare.
    // The tilde needs no encoding and stays.
    QTest::newRow("captcha result") << operation([](Api& a) {
        return a.setCaptchaResult(-2, "a&b=c+d%e \u00e9~");
    }) << true << QByteArray("/api/setCaptchaResult")
                                    << QByteArray(
                                           R"(session=5e55&tid=-2&result="a%26b%3Dc%2Bd%25e%20%C3%A9~")");
    QTest::newRow("status downloads") << operation([](Api& a) { return a.statusDownloads(); }) << true
                                      << QByteArray("/api/statusDownloads") << QByteArray("session=5e55");
    QTest::newRow("delete files") << operation([](Api& a) {
        return a.deleteFiles({3, 7, 12});
    }) << true << QByteArray("/api/deleteFiles")
                                  << QByteArray("session=5e55&fids=[3,7,12]");
    // The ids go out as given: neither sorted nor freed of duplicates, negative ones included.
    QTest::newRow("delete packages keeps order and duplicates") << operation([](Api& a) {
        return a.deletePackages({4, -1, 4});
    }) << true << QByteArray("/api/deletePackages") << QByteArray("session=5e55&pids=[4,-1,4]");
    QTest::newRow("file data") << operation([](Api& a) { return a.getFileData(12); }) << true
                               << QByteArray("/api/getFileData") << QByteArray("session=5e55&fid=12");
    QTest::newRow("package info") << operation([](Api& a) { return a.getPackageInfo(-7); }) << true
                                  << QByteArray("/api/getPackageInfo") << QByteArray("session=5e55&pid=-7");
    QTest::newRow("restart file") << operation([](Api& a) { return a.restartFile(3); }) << true
                                  << QByteArray("/api/restartFile") << QByteArray("session=5e55&fid=3");
    QTest::newRow("restart package") << operation([](Api& a) { return a.restartPackage(8); }) << true
                                     << QByteArray("/api/restartPackage") << QByteArray("session=5e55&pid=8");
    // Quotes inside the value become %22, so they differ from the bare quotes around it.
    QTest::newRow("set config value")
        << operation(
               [](Api& a) { return a.setConfigValue("general", "download_folder", "/srv/my \"files\""); })
        << true << QByteArray("/api/setConfigValue")
        << QByteArray(
               R"(session=5e55&category="general"&option="download_folder"&value="%2Fsrv%2Fmy%20%22files%22")");
    QTest::newRow("config value") << operation([](Api& a) {
        return a.getConfigValue("webinterface", "port");
    }) << true << QByteArray("/api/getConfigValue")
                                  << QByteArray(R"(session=5e55&category="webinterface"&option="port")");
    QTest::newRow("stop downloads") << operation([](Api& a) { return a.stopDownloads({5}); }) << true
                                    << QByteArray("/api/stopDownloads")
                                    << QByteArray("session=5e55&fids=[5]");
    // Each link is quoted and encoded on its own, while brackets and commas stay bare. The
    // ampersand in the first link becomes %26 and so does not split the form.
    QTest::newRow("add package")
        << operation([](Api& a) {
               return a.addPackage("Holiday \u00e9", {"http://h.example/a?x=1&y=2", "https://h.example/b"},
                                   true);
           })
        << true << QByteArray("/api/addPackage")
        << QByteArray(
               R"(session=5e55&name="Holiday%20%C3%A9"&links=["http%3A%2F%2Fh.example%2Fa%3Fx%3D1%26y%3D2","https%3A%2F%2Fh.example%2Fb"])");
    // The field names are user, oldpw and newpw here, not the username and password of the login.
    QTest::newRow("change password")
        << operation([](Api& a) { return a.changePassword("Vesperfly", "old pw", "n&w=+%\u00e9"); }) << true
        << QByteArray("/api/changePassword")
        << QByteArray(R"(session=5e55&user="Vesperfly"&oldpw="old%20pw"&newpw="n%26w%3D%2B%25%C3%A9")");
    // An engine takes kill only from a logged-in user.
    QTest::newRow("kill") << operation([](Api& a) { return a.kill(); }) << true << QByteArray("/api/kill")
                          << QByteArray("session=5e55");
    // A restart sends the engine the same request as kill(); what sets the two apart is the
    // announcement, checked in restartCoreAnnounces().
    QTest::newRow("restart") << operation([](Api& a) { return a.restartCore(); }) << true
                             << QByteArray("/api/kill") << QByteArray("session=5e55");
}

void ApiTest::requestForm()
{
    QFETCH(Operation, call);
    QFETCH(bool, loggedIn);
    QFETCH(QByteArray, path);
    QFETCH(QByteArray, body);

    if (loggedIn)
        QVERIFY(logIn());
    // Counted after the login, so that only the call's own request is looked at.
    const qsizetype before = server->requests().size();
    // The result does not matter here; the server may still be giving the session reply, which
    // suits few of these calls.
    call(*api);

    const QList<Request> sent = requestsSince(before);
    // Exactly one request: the call is neither repeated nor preceded by another.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].method, QByteArray("POST"));
    QCOMPARE(sent[0].target, path);
    // The host is sent by name, not as a numeric address.
    QCOMPARE(sent[0].header("Host"), "localhost:" + QByteArray::number(server->port()));
    QCOMPARE(sent[0].header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
    QCOMPARE(sent[0].body, body);
}

void ApiTest::replyReading_data()
{
    QTest::addColumn<Operation>("call");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QVariant>("expected");

    // Calls that several rows share.
    const auto login = operation([](Api& a) { return a.login("Vesperfly", "secret"); });
    const auto captchaWaiting = operation([](Api& a) { return a.isCaptchaWaiting(); });
    const auto statusDownloads = operation([](Api& a) { return a.statusDownloads(); });
    const auto configValue = operation([](Api& a) { return a.getConfigValue("general", "download_folder"); });
    const auto addPackage = operation([](Api& a) { return a.addPackage("P", {"http://h.example/f"}, true); });

    QTest::newRow("login session") << login << Reply::json(R"("0a1b2c")") << QVariant(QString("0a1b2c"));
    // A failed login gives a null string, which replyReading() tells apart from an empty one.
    QTest::newRow("login forbidden") << login << Reply::answer(403, R"("Forbidden")") << QVariant(QString());
    QTest::newRow("captcha waiting") << captchaWaiting << Reply::json("true") << QVariant(true);
    // The whole body has to be the word true; even a line break after it makes the answer false.
    QTest::newRow("captcha waiting with line end")
        << captchaWaiting << Reply::json("true\n") << QVariant(false);
    QTest::newRow("no captcha waiting") << captchaWaiting << Reply::json("false") << QVariant(false);
    // The status counts before the body: a 500 is false even when it says true.
    QTest::newRow("captcha waiting on error status")
        << captchaWaiting << Reply::answer(500, "true") << QVariant(false);
    // Whole numbers in JSON arrive as qlonglong, so the expected maps name that type.
    QTest::newRow("captcha task")
        << operation([](Api& a) { return a.getCaptchaTask(); })
        << Reply::json(R"({"tid":4,"data":"iVBORw0K","type":"png","resultType":"textual"})")
        << QVariant(QVariantMap{
               {"tid", qlonglong(4)}, {"data", "iVBORw0K"}, {"type", "png"}, {"resultType", "textual"}});
    QTest::newRow("active downloads")
        << statusDownloads << Reply::json(R"([{"fid":3,"percent":50,"statusmsg":"downloading"}])")
        << QVariant(QVariantList{
               QVariantMap{{"fid", qlonglong(3)}, {"percent", qlonglong(50)}, {"statusmsg", "downloading"}}});
    // An empty list is a valid answer, that nothing is being downloaded; the next row shows that a
    // failure gives an invalid QVariant instead.
    QTest::newRow("no active downloads") << statusDownloads << Reply::json("[]") << QVariant(QVariantList());
    QTest::newRow("active downloads on error status")
        << statusDownloads << Reply::answer(500, R"({"error":"broken"})") << QVariant();
    // The size is beyond the 2147483647 that a 32-bit int can hold.
    QTest::newRow("file data") << operation([](Api& a) { return a.getFileData(3); })
                               << Reply::json(R"({"size":123456789012})")
                               << QVariant(QVariantMap{{"size", qlonglong(123456789012)}});
    // A JSON null keeps its key in the map, here links, instead of dropping it.
    QTest::newRow("package info") << operation([](Api& a) { return a.getPackageInfo(2); })
                                  << Reply::json(R"({"name":"P","fids":[3,4],"links":null})")
                                  << QVariant(QVariantMap{{"name", "P"},
                                                          {"fids", QVariantList{qlonglong(3), qlonglong(4)}},
                                                          {"links", QVariant()}});
    // Only the outer quotes are taken off. Escapes are not resolved, so the doubled backslashes in
    // the body come back doubled.
    QTest::newRow("config value keeps escapes") << configValue << Reply::json(R"("C:\\Downloads\\new")")
                                                << QVariant(QString(R"(C:\\Downloads\\new)"));
    // The literal is split before the e because the compiler would otherwise read it as a further
    // hex digit of \x9f.
    QTest::newRow("config value in UTF-8") << configValue
                                           << Reply::json("\"/home/zo\xc3\xab/Stra\xc3\x9f"
                                                          "e\"")
                                           << QVariant(QString::fromUtf8("/home/zo\xc3\xab/Stra\xc3\x9f"
                                                                         "e"));
    // An empty answer with a good status gives an empty string that is not null; the error status
    // in the next row gives a null one.
    QTest::newRow("config value empty") << configValue << Reply::json("") << QVariant(QString(""));
    QTest::newRow("config value on error status")
        << configValue << Reply::answer(500, R"({"error":"unknown option"})") << QVariant(QString());
    QTest::newRow("set config value")
        << operation([](Api& a) { return a.setConfigValue("download", "max_downloads", "3"); })
        << Reply::json("true") << QVariant(true);
    // As with the captcha question, a bad status outweighs a body of true.
    QTest::newRow("set config value on not found whatever the body")
        << operation([](Api& a) { return a.setConfigValue("download", "max_downloads", "3"); })
        << Reply::answer(404, "true") << QVariant(false);
    QTest::newRow("delete files") << operation([](Api& a) { return a.deleteFiles({3}); })
                                  << Reply::json("true") << QVariant(true);
    QTest::newRow("delete packages forbidden") << operation([](Api& a) { return a.deletePackages({3}); })
                                               << Reply::answer(403, R"("Forbidden")") << QVariant(false);
    QTest::newRow("captcha result") << operation([](Api& a) { return a.setCaptchaResult(1, "word"); })
                                    << Reply::json("true") << QVariant(true);
    QTest::newRow("restart file") << operation([](Api& a) { return a.restartFile(3); }) << Reply::json("true")
                                  << QVariant(true);
    QTest::newRow("restart package on error status")
        << operation([](Api& a) { return a.restartPackage(3); }) << Reply::answer(500, R"({"error":"x"})")
        << QVariant(false);
    QTest::newRow("stop downloads") << operation([](Api& a) { return a.stopDownloads({3}); })
                                    << Reply::json("true") << QVariant(true);
    QTest::newRow("change password refused")
        << operation([](Api& a) { return a.changePassword("Vesperfly", "old", "new"); })
        << Reply::answer(403, R"("Forbidden")") << QVariant(false);
    // addPackage() returns the engine's id as an int, and -1 when the answer is not a number.
    QTest::newRow("package id") << addPackage << Reply::json("17") << QVariant(17);
    QTest::newRow("package id no number") << addPackage << Reply::json(R"("abc")") << QVariant(-1);
}

void ApiTest::replyReading()
{
    QFETCH(Operation, call);
    QFETCH(Reply, reply);
    QFETCH(QVariant, expected);

    QVERIFY(logIn());
    // Replaces the session reply of logIn() for all requests from here on, including any login
    // that a 403 may set off.
    server->answerEvery(reply);
    const QVariant result = call(*api);
    QCOMPARE(result, expected);
    // QVariant compares numbers of different types as equal, an int 17 and a qlonglong 17 for
    // instance, so the type is checked separately.
    QCOMPARE(result.typeId(), expected.typeId());
    // A null and an empty QString compare equal, so whether the string is null needs a check of
    // its own.
    if (expected.typeId() == QMetaType::QString)
        QCOMPARE(result.toString().isNull(), expected.toString().isNull());
}

void ApiTest::argumentChecks_data()
{
    QTest::addColumn<Operation>("call");
    // Compared letter by letter with what Api logs, so a text changed there has to be changed here
    // too.
    QTest::addColumn<QString>("warning");
    // What each call returns when it turns its arguments down: a null string, false, or -1 for a
    // package id.
    QTest::addColumn<QVariant>("failure");

    QTest::newRow("login without user") << operation([](Api& a) { return a.login("", "secret"); })
                                        << "user or password is epmty" << QVariant(QString());
    QTest::newRow("login without password") << operation([](Api& a) { return a.login("Vesperfly", ""); })
                                            << "user or password is epmty" << QVariant(QString());
    QTest::newRow("captcha result empty") << operation([](Api& a) { return a.setCaptchaResult(3, ""); })
                                          << "captchaResponse is epmty" << QVariant(false);
    // An empty id list is refused before anything is sent, so no request with empty brackets
    // reaches the engine.
    QTest::newRow("delete no files") << operation([](Api& a) { return a.deleteFiles({}); })
                                     << "idList list is epmty" << QVariant(false);
    QTest::newRow("delete no packages") << operation([](Api& a) { return a.deletePackages({}); })
                                        << "idList list is epmty" << QVariant(false);
    QTest::newRow("set config without value")
        << operation([](Api& a) { return a.setConfigValue("general", "language", ""); })
        << "category or option or value is epmty" << QVariant(false);
    QTest::newRow("config value without category")
        << operation([](Api& a) { return a.getConfigValue("", "language"); }) << "category or option is epmty"
        << QVariant(QString());
    QTest::newRow("stop no downloads")
        << operation([](Api& a) { return a.stopDownloads({}); }) << "fidList is epmty" << QVariant(false);
    // Name and links are both required, and a lack of either gives the same warning.
    QTest::newRow("package without name")
        << operation([](Api& a) { return a.addPackage("", {"http://h.example/f"}, true); })
        << "package name or urls epmty" << QVariant(-1);
    QTest::newRow("package without links") << operation([](Api& a) { return a.addPackage("P", {}, true); })
                                           << "package name or urls epmty" << QVariant(-1);
    QTest::newRow("password change without old password")
        << operation([](Api& a) { return a.changePassword("Vesperfly", "", "new"); }) << "invalid argument"
        << QVariant(false);
}

void ApiTest::argumentChecks()
{
    QFETCH(Operation, call);
    QFETCH(QString, warning);
    QFETCH(QVariant, failure);

    LogCapture log;
    const QVariant result = call(*api);
    QCOMPARE(result, failure);
    // Being equal to QString() is not enough, as an empty string would be too.
    if (failure.typeId() == QMetaType::QString)
        QVERIFY(result.toString().isNull());
    // The whole log is compared, so a second message would fail the test as well.
    QCOMPARE(log.texts(), QStringList{warning});
    QCOMPARE(log.messages().first().type, QtWarningMsg);
    // The arguments are checked before the network is touched.
    QVERIFY(server->requests().isEmpty());
}

void ApiTest::loginSession_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QString>("answer");
    // The body of the next call, which shows the session Api kept after the login.
    QTest::addColumn<QByteArray>("nextBody");

    QTest::newRow("new session") << Reply::json(R"("77aa")") << QString("77aa") << QByteArray("session=77aa");
    // The unquoted false is handed to the caller as the text "false" but is not taken for a
    // session.
    QTest::newRow("refused keeps the session")
        << Reply::json("false") << QString("false") << QByteArray("session=5e55");
    // An error status gives a null string, and the earlier session stays in use.
    QTest::newRow("failed keeps the session")
        << Reply::answer(500, R"({"error":"x"})") << QString() << QByteArray("session=5e55");
    // An empty answer with a good status does replace the session: the next call sends the field
    // with nothing after the equals sign.
    QTest::newRow("empty answer") << Reply::json("") << QString("") << QByteArray("session=");
}

void ApiTest::loginSession()
{
    QFETCH(Reply, reply);
    QFETCH(QString, answer);
    QFETCH(QByteArray, nextBody);

    // Starts from session 5e55, so that a row can show whether the second login replaced it.
    QVERIFY(logIn());
    server->answerEvery(reply);
    const QString result = api->login(QStringLiteral("Vesperfly"), QStringLiteral("other"));
    QCOMPARE(result, answer);
    QCOMPARE(result.isNull(), answer.isNull());

    server->answerEvery(Reply::json("false"));
    // Any call would do here; it is made to see which session goes into its body.
    api->isCaptchaWaiting();
    QCOMPARE(server->requests().last().body, nextBody);
}

void ApiTest::refusedSessionIsRenewedOnce_data()
{
    QTest::addColumn<QList<Reply>>("answers"); // to the calls of statusDownloads, in turn
    QTest::addColumn<Reply>("login");          // to the login that renews the session
    QTest::addColumn<QVariant>("result");
    QTest::addColumn<QByteArrayList>("sent"); // the bodies that went out
    QTest::addColumn<bool>("sessionGoesOn");

    const Reply refused = Reply::answer(403, R"("Forbidden")");
    const Reply newSession = Reply::json(R"("77aa")");
    const QByteArray firstCall = "session=5e55";
    const QByteArray login = "username=Vesperfly&password=secret";
    // The full course: the call with 5e55 gets a 403, the login brings 77aa, and the same call
    // sent with 77aa gets the empty list.
    QTest::newRow("renewed") << QList<Reply>{refused, Reply::json("[]")} << newSession
                             << QVariant(QVariantList()) << QByteArrayList{firstCall, login, "session=77aa"}
                             << true;
    // A second 403 ends the call without another login, so an engine that keeps refusing cannot
    // make it go round for ever. The session still counts as going on.
    QTest::newRow("refused again") << QList<Reply>{refused, refused} << newSession << QVariant()
                                   << QByteArrayList{firstCall, login, "session=77aa"} << true;
    // With no new session there is nothing to repeat the call with, so two requests go out. The
    // session is not given up, unlike after a refused password.
    QTest::newRow("login not answered") << QList<Reply>{refused} << Reply::answer(500, R"({"error":"x"})")
                                        << QVariant() << QByteArrayList{firstCall, login} << true;
    // A refused login waits at the engine: asked again at every call, the
    // program would wait each time.
    QTest::newRow("password refused") << QList<Reply>{refused} << Reply::json("false") << QVariant()
                                      << QByteArrayList{firstCall, login} << false;
    // Only a refused session leads to a new login; a 500 fails at once.
    QTest::newRow("other failure") << QList<Reply>{Reply::answer(500, R"({"error":"x"})")} << newSession
                                   << QVariant() << QByteArrayList{firstCall} << true;
}

// The engine ended the program's session, to make room for the logins of
// others, say: the program logs in again and sends the call once more, once.
void ApiTest::refusedSessionIsRenewedOnce()
{
    QFETCH(QList<Reply>, answers);
    QFETCH(Reply, login);
    QFETCH(QVariant, result);
    QFETCH(QByteArrayList, sent);
    QFETCH(bool, sessionGoesOn);

    QVERIFY(logIn());
    const qsizetype before = server->requests().size();
    // Uses up the row's answers in turn and gives logins their own reply, so the order of the two
    // kinds of request does not have to be scripted.
    server->setResponder([&](const Request& request) {
        if (request.path() == "/api/login")
            return login;
        // Spare calls are answered too: a request too many then shows as an extra body in the
        // comparison below instead of as a time-out.
        return answers.isEmpty() ? Reply::json("[]") : answers.takeFirst();
    });
    QCOMPARE(api->statusDownloads(), result);
    QByteArrayList bodies;
    for (const Request& request : requestsSince(before))
        bodies << request.body;
    // Compares number, order and content at once.
    QCOMPARE(bodies, sent);
    QCOMPARE(api->hasSession(), sessionGoesOn);
}

void ApiTest::renewalUsesTheChangedPassword()
{
    QVERIFY(logIn());
    // The server still answers with the session text of logIn(), not with true, so the good status
    // is enough for this call to succeed.
    QVERIFY(api->changePassword("Vesperfly", "secret", "fresh & new"));
    // The first call after the change is refused, the repeated one answered.
    QList<Reply> answers{Reply::answer(403, R"("Forbidden")"), Reply::json("[]")};
    server->setResponder([&answers](const Request& request) {
        return request.path() == "/api/login" ? Reply::json(R"("77aa")") : answers.takeFirst();
    });
    QCOMPARE(api->statusDownloads(), QVariant(QVariantList()));
    // The last request is the repeated call, so the login that renewed the session is the one
    // before it. It must carry the new password, encoded.
    QCOMPARE(server->requests().at(server->requests().size() - 2).body,
             QByteArray("username=Vesperfly&password=fresh%20%26%20new"));
}

// The engine refuses a wrong old password with the same 403 as an unknown
// session; a new login would not mend it.
void ApiTest::refusedPasswordChangeIsNotSentAgain()
{
    QVERIFY(logIn());
    const qsizetype before = server->requests().size();
    server->answerEvery(Reply::answer(403, R"("Forbidden")"));
    QVERIFY(!api->changePassword("Vesperfly", "wrong", "new"));
    // A single request means neither a login nor a repeat followed the 403.
    QCOMPARE(requestsSince(before).size(), 1);
    // A refused change leaves the session in use, as it says nothing against the session itself.
    QVERIFY(api->hasSession());
}

void ApiTest::addPackageNotification_data()
{
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<bool>("silent");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<int>("packageId");
    // One inner list for each signal expected: the package name and whether it was added.
    QTest::addColumn<QList<QVariantList>>("notifications");
    QTest::addColumn<int>("requestCount");

    const QStringList links{"http://h.example/f"};
    QTest::newRow("added") << links << false << Reply::json("17") << 17 << QList<QVariantList>{{"Pkg", true}}
                           << 1;
    // Zero is returned as it came but announced as a failure, as is -4 in the next row; of the ids
    // here only the positive 17 counts as added.
    QTest::newRow("zero") << links << false << Reply::json("0") << 0 << QList<QVariantList>{{"Pkg", false}}
                          << 1;
    QTest::newRow("negative") << links << false << Reply::json("-4") << -4
                              << QList<QVariantList>{{"Pkg", false}} << 1;
    QTest::newRow("no number") << links << false << Reply::json(R"("abc")") << -1
                               << QList<QVariantList>{{"Pkg", false}} << 1;
    QTest::newRow("error status") << links << false << Reply::answer(500, R"({"error":"x"})") << -1
                                  << QList<QVariantList>{{"Pkg", false}} << 1;
    // Without links nothing is sent, and the signal carries an empty name instead of the one
    // given.
    QTest::newRow("no links") << QStringList() << false << Reply::json("17") << -1
                              << QList<QVariantList>{{"", false}} << 0;
    // Silent holds back the signal only: the request goes out and the id is returned as usual.
    QTest::newRow("silent added") << links << true << Reply::json("17") << 17 << QList<QVariantList>() << 1;
    QTest::newRow("silent failure") << links << true << Reply::answer(500, "") << -1 << QList<QVariantList>()
                                    << 1;
    QTest::newRow("silent no links") << QStringList() << true << Reply::json("17") << -1
                                     << QList<QVariantList>() << 0;
}

void ApiTest::addPackageNotification()
{
    QFETCH(QStringList, links);
    QFETCH(bool, silent);
    QFETCH(Reply, reply);
    QFETCH(int, packageId);
    QFETCH(QList<QVariantList>, notifications);
    QFETCH(int, requestCount);

    server->answerEvery(reply);
    QSignalSpy spy(api.get(), &Api::packageAddNotification);
    QCOMPARE(api->addPackage(QStringLiteral("Pkg"), links, silent), packageId);
    // The spy is itself a list of argument lists; the conversion gives both sides of the
    // comparison the same type.
    QCOMPARE(QList<QVariantList>(spy), notifications);
    QCOMPARE(server->requests().size(), requestCount);
}

void ApiTest::restartCoreAnnounces_data()
{
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<bool>("reachable");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("result");
    // The values of restartIncoming in order: true before the attempt, then false to take it back
    // if it fails.
    QTest::addColumn<QVariantList>("announcements");

    QTest::newRow("engine ends") << true << true << Reply::json("true") << true << QVariantList{true};
    QTest::newRow("engine refuses") << true << true << Reply::answer(500, R"({"error":"busy"})") << false
                                    << QVariantList{true, false};
    // The login succeeds first and the port is changed after it, so there is a session but no one
    // to answer.
    QTest::newRow("engine not running")
        << true << false << Reply::json("true") << false << QVariantList{true, false};
    // Whatever answers on the port before a login is not the program's engine.
    QTest::newRow("never logged in") << false << true << Reply::json("true") << false
                                     << QVariantList{true, false};
}

void ApiTest::restartCoreAnnounces()
{
    QFETCH(bool, loggedIn);
    QFETCH(bool, reachable);
    QFETCH(Reply, reply);
    QFETCH(bool, result);
    QFETCH(QVariantList, announcements);

    if (loggedIn)
        QVERIFY(logIn());
    server->answerEvery(reply);
    // Has to follow logIn(), which needs the real server.
    if (!reachable)
        api->setEnginePort(ScriptedHttpServer::unusedPort());
    QSignalSpy spy(api.get(), &Api::restartIncoming);
    // For each request that arrives, the number of signals sent up to then.
    QList<qsizetype> announcedWhenSent;
    // Ends the connection when the test function returns, so the lambda cannot run after the
    // locals it refers to are gone.
    QObject context;
    connect(server.get(), &ScriptedHttpServer::requestReceived, &context,
            [&](int) { announcedWhenSent << spy.size(); });

    QCOMPARE(api->restartCore(), result);
    QVariantList emitted;
    // Takes the bool out of each signal's argument list, so that the row can give plain values.
    for (const QVariantList& arguments : spy)
        emitted << arguments.first();
    QCOMPARE(emitted, announcements);
    // A single 1 says that one request came and that true had already been announced; had the
    // request gone first it would be 0. Without a login or without a server the list is empty, as
    // no request may arrive.
    QCOMPARE(announcedWhenSent, reachable && loggedIn ? QList<qsizetype>{1} : QList<qsizetype>());
}

// An engine that took kill ends, and its sessions with it: a call sent after
// it would wait on the port for the next engine, which refuses that session.
void ApiTest::acceptedKillEndsTheSession_data()
{
    QTest::addColumn<Operation>("ending");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("sessionGoesOn");

    const auto kill = operation([](Api& a) { return a.kill(); });
    const auto restart = operation([](Api& a) { return a.restartCore(); });
    // The session ends in the same way whether the engine is ended for good or for a restart.
    QTest::newRow("kill taken") << kill << Reply::json("true") << false;
    QTest::newRow("restart taken") << restart << Reply::json("true") << false;
    // An engine that refused is still running, so its session stays good.
    QTest::newRow("kill refused") << kill << Reply::answer(403, R"("Forbidden")") << true;
    QTest::newRow("restart refused") << restart << Reply::answer(500, R"({"error":"busy"})") << true;
}

void ApiTest::acceptedKillEndsTheSession()
{
    QFETCH(Operation, ending);
    QFETCH(Reply, reply);
    QFETCH(bool, sessionGoesOn);

    QVERIFY(logIn());
    server->answerEvery(reply);
    ending(*api);
    QCOMPARE(api->hasSession(), sessionGoesOn);

    // The server goes on answering, so if the call below fails, it is Api itself that held it
    // back.
    server->answerEvery(Reply::json("[]"));
    const qsizetype before = server->requests().size();
    // After an accepted kill the call gives an invalid QVariant and sends nothing; after a refused
    // one it gets the empty list with one request. An Api that never logged in does send such
    // calls, as requestForm() shows, so an ended session is not the same as none so far.
    QCOMPARE(api->statusDownloads().isValid(), sessionGoesOn);
    QCOMPARE(requestsSince(before).size(), sessionGoesOn ? 1 : 0);
}

void ApiTest::invalidJsonIsLogged_data()
{
    QTest::addColumn<QByteArray>("body");

    // The blank at the end has to show up in the log, so the body may not be trimmed.
    QTest::newRow("text with trailing blank") << QByteArray("Internal error ");
    // The body must not be taken for a format, neither by arg() nor in the manner of printf.
    QTest::newRow("percent signs") << QByteArray("100% done, %1 %s");
    // No body at all is invalid JSON too and is logged with nothing after the colon.
    QTest::newRow("empty") << QByteArray();
}

void ApiTest::invalidJsonIsLogged()
{
    QFETCH(QByteArray, body);

    server->answerEvery(Reply::answer(200, body, "text/plain"));
    LogCapture log;
    // No login is needed: the call is sent without a session, and the good status lets the body
    // reach the parser.
    QCOMPARE(api->statusDownloads(), QVariant());
    QCOMPARE(log.texts(), QStringList{"jSON parse failed, json: " + QString::fromUtf8(body)});
    QCOMPARE(log.messages().first().type, QtWarningMsg);
}

void ApiTest::failedConnection_data()
{
    QTest::addColumn<Operation>("call");
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QVariant>("failure");

    // The failure values are those of an error status: false, a null string or an invalid
    // QVariant, by the kind of call.
    QTest::newRow("kill refused") << operation([](Api& a) { return a.kill(); }) << Fault::Refused
                                  << QVariant(false);
    QTest::newRow("login refused") << operation([](Api& a) { return a.login("Vesperfly", "secret"); })
                                   << Fault::Refused << QVariant(QString());
    QTest::newRow("active downloads refused")
        << operation([](Api& a) { return a.statusDownloads(); }) << Fault::Refused << QVariant();
    QTest::newRow("connection dropped")
        << operation([](Api& a) { return a.getPackageInfo(1); }) << Fault::Dropped << QVariant();
    QTest::newRow("redirect not followed")
        << operation([](Api& a) { return a.restartFile(1); }) << Fault::Redirected << QVariant(false);
}

void ApiTest::failedConnection()
{
    QFETCH(Operation, call);
    QFETCH(Fault, fault);
    QFETCH(QVariant, failure);

    switch (fault) {
    case Fault::Refused:
        // The server of init() keeps running, but the Api now calls a port without a listener.
        api->setEnginePort(ScriptedHttpServer::unusedPort());
        break;
    case Fault::Dropped:
        server->answerEvery(Reply::drop());
        break;
    case Fault::Redirected:
        server->setResponder([this](const Request& request) {
            // The other address would answer true, so a redirect that was followed would change
            // the result as well as leave a request for /api/other.
            return request.path() == "/api/restartFile" ? Reply::answer(302, "").withHeader(
                       "Location", server->baseUrl().toUtf8() + "/api/other")
                                                        : Reply::json("true");
        });
        break;
    }
    LogCapture log;
    const QVariant result = call(*api);
    QCOMPARE(result, failure);
    if (failure.typeId() == QMetaType::QString)
        QVERIFY(result.toString().isNull());
    // Failed as soon as the network said so: the time-out, which logs, never came.
    QCOMPARE(log.texts(), QStringList());
    // With a refused connection the list is empty and the loop checks nothing; it matters for the
    // redirect.
    for (const Request& request : server->requests())
        QVERIFY(request.path() != "/api/other");
}

void ApiTest::unansweredCallTimesOut()
{
    // The request is accepted but left without an answer, so only Api's own time-out can end the
    // wait.
    server->answerEvery(Reply::hold());
    LogCapture log;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(api->setConfigValue("general", "language", "en"), false);
    const qint64 elapsed = clock.elapsed();

    // The message names the address alone. The fields travel in the body, so their values do not
    // appear in it.
    QCOMPARE(
        log.texts(),
        QStringList{
            QString("reply timed out for: \"http://localhost:%1/api/setConfigValue\" ").arg(server->port())});
    QCOMPARE(log.messages().first().type, QtWarningMsg);
    // The wait itself is the behaviour here, so its length is checked, loosely.
    QVERIFY2(elapsed >= Api::EngineReplyTimeout - 100, qPrintable(QString::number(elapsed)));
    // Wide enough for a slow machine, yet it still catches a wait that goes far beyond the
    // time-out.
    QVERIFY2(elapsed < 30000, qPrintable(QString::number(elapsed)));
    // An unanswered call is not sent a second time.
    QCOMPARE(server->requests().size(), 1);
    // Aborted, not left pending: the client closes its connection.
    QTRY_VERIFY(!server->isConnectionOpen(0));
}

void ApiTest::oversizedRepliesAreRefused_data()
{
    QTest::addColumn<Operation>("call");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QVariant>("failure");

    const auto login = operation([](Api& a) { return a.login("Vesperfly", "secret"); });
    const auto statusDownloads = operation([](Api& a) { return a.statusDownloads(); });
    // JSON allows blanks before a value, so the content gives no early reason to refuse this
    // answer; its length has to.
    const Reply endless = Reply::stream(QByteArray(64 * 1024, ' '));
    // Four MiB and a byte: the largest honest answer, a package of 10,000 links,
    // is about 50 KB.
    const Reply justTooLong = Reply::json('"' + QByteArray(4194303, 'a') + '"');
    // Few bytes are really sent, so the announced length of 1073741824 is what must bring the
    // refusal. The connection is left open so that its closing is the client's doing.
    const Reply announced =
        Reply::json(R"("5e55")").withHeader("Content-Length", QByteArray::number(1 << 30)).leftOpen();
    QTest::newRow("login, endless") << login << endless << QVariant(QString());
    QTest::newRow("active downloads, endless") << statusDownloads << endless << QVariant();
    // A chunked answer carries no total length, so the limit can only be applied while reading.
    QTest::newRow("active downloads, endless chunks")
        << statusDownloads << Reply::chunkedStream(QByteArray(1024 * 1024, ' ')) << QVariant();
    // But for its length this would be a well-formed session, so the null string shows that the
    // limit holds for logins too.
    QTest::newRow("login, a byte too long") << login << justTooLong << QVariant(QString());
    QTest::newRow("active downloads, a gigabyte announced") << statusDownloads << announced << QVariant();
}

// An engine's answer that never ends, as something else on the engine's port
// may give it, is refused as it comes, without waiting for its time-out, and
// reading it ends there: the next call is answered, and memory stays bounded.
void ApiTest::oversizedRepliesAreRefused()
{
    QFETCH(Operation, call);
    QFETCH(Reply, reply);
    QFETCH(QVariant, failure);

    server->answerEvery(reply);
    LogCapture log;
    // Started before the call, so the growth measured at the end covers the refused reply and the
    // call after it.
    const PeakMemory memory;
    const QVariant result = call(*api);
    QCOMPARE(result, failure);
    // Exactly one message, the refusal: a time-out would have logged a text of its own.
    QCOMPARE(log.texts().size(), 1);
    QVERIFY2(log.texts().constFirst().startsWith("reply refused, larger than 4194304 bytes: "),
             qPrintable(log.texts().constFirst()));
    // Request 0 is the refused one; its connection has to be closed by the client, as an endless
    // answer does not end by itself.
    QTRY_VERIFY_WITH_TIMEOUT(!server->isConnectionOpen(0), ClosedConnectionWait);

    // The same Api is used again, to show that the refused reply leaves nothing behind that
    // disturbs the next call.
    server->answerEvery(Reply::json("[]"));
    QCOMPARE(api->statusDownloads(), QVariant(QVariantList()));
    QVERIFY2(memory.growth() < 64 * 1024 * 1024, qPrintable(QString::number(memory.growth())));
}

void ApiTest::callFromTimerDuringWaitEndsFirst()
{
    // The outer call is held until the inner one reaches the server; then the
    // outer one is answered at once and the inner one only later, so the outer
    // reply finishes while the inner call still waits.
    server->setResponder([](const Request& request) {
        // Holds the outer call until it is answered by hand, and delays the inner one's answer so
        // that the outer reply arrives during the inner wait.
        return request.path() == "/api/statusDownloads" ? Reply::hold() : Reply::json(R"("3")").after(200);
    });
    QStringList returned;
    QString inner;
    // Owns both the connection and the timer below, so neither can run once the locals they refer
    // to are gone.
    QObject context;
    connect(server.get(), &ScriptedHttpServer::requestReceived, &context, [&](int index) {
        // Request 0 is the outer call, and its arrival starts the inner one; the arrival of the
        // inner one, request 1, releases the answer to the outer.
        if (index == 0) {
            // Puts the inner call off to the event loop that the outer call runs while it waits,
            // instead of making it inside the server's signal.
            QTimer::singleShot(0, &context, [&] {
                inner = api->getConfigValue("download", "max_downloads");
                returned << "inner";
            });
        } else {
            server->answer(0, Reply::json(R"([{"fid":1}])"));
        }
    });

    const QVariant outer = api->statusDownloads();
    returned << "outer";

    // The inner call waits in a loop nested within the outer one's, so the outer cannot return
    // before it even though its reply is there first.
    QCOMPARE(returned, QStringList({"inner", "outer"}));
    // Each call must get its own reply: the inner one the text 3, the outer one the list.
    QCOMPARE(inner, QString("3"));
    QCOMPARE(outer, QVariant(QVariantList{QVariantMap{{"fid", qlonglong(1)}}}));
}

// The Q_OBJECT class is declared in this .cpp file, so its .moc has to be included after it.
VF_TEST_MAIN(ApiTest)
#include "ApiTest.moc"
