/*
 * Starts a real engine process before each test, talks HTTP to it over loopback sockets and checks
 * its replies along with the traces it leaves in its configuration file, database, call log and
 * exit code. init() makes a fresh engine, the tests drive it through m_engine or through raw
 * QTcpSockets where the connection itself matters, and cleanup() drops it, so no state passes from
 * one test or data row to the next. Settings such as environment, file limit and configuration are
 * changed while the engine is stopped, since a process takes them in at its start. A restart ends
 * the sessions, which is why tests log in again after one. Requests under /_test/ steer the engine
 * and show its call log and sessions, which tells a refused request from one that was never looked
 * at.
 */
#include "EngineProcess.h"
#include "OtherAccount.h"
#include "PeakMemory.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "app/ProgramSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The engine's request time-out in the tests that wait for it.
constexpr int TestRequestTimeoutMs = 1000;

using Sockets = std::vector<std::unique_ptr<QTcpSocket>>;

// `count` connections to the engine, on their way to being made.
Sockets connectionsTo(quint16 port, int count)
{
    // The sockets sit behind pointers because a QTcpSocket can be neither copied nor moved, while
    // the vector moves its elements as it grows.
    Sockets sockets;
    for (int i = 0; i < count; ++i) {
        sockets.push_back(std::make_unique<QTcpSocket>());
        // connectToHost() only begins the connection. It completes while the event loop runs or in
        // waitForConnected(), so callers must do one or the other before they rely on the state.
        sockets.back()->connectToHost(QHostAddress::LocalHost, port);
    }
    return sockets;
}

// Counts by the state Qt last noticed. A connection closed by the engine still counts as connected
// until this process handles the socket's events, so a loop around this needs qWait() or a QTRY
// macro.
int countIn(const Sockets& sockets, QAbstractSocket::SocketState state)
{
    return int(
        std::count_if(sockets.cbegin(), sockets.cend(), [state](const std::unique_ptr<QTcpSocket>& socket) {
            // The comparison is exact: a socket that is still connecting or closing counts neither
            // as connected nor as unconnected.
            return socket->state() == state;
        }));
}

// A connection to the engine from a loopback address of its own: the `n`-th of
// 127.1.0.1, 127.1.0.2, ...; not connected when it could not be made.
std::unique_ptr<QTcpSocket> connectionFrom(int n, quint16 port)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->bind(QHostAddress(QStringLiteral("127.1.%1.%2").arg(n / 250).arg(n % 250 + 1)));
    socket->connectToHost(QHostAddress::LocalHost, port);
    // The result is not looked at here. A caller learns of a failure when it finds the returned
    // socket unconnected or gets no reply on it.
    socket->waitForConnected(5000);
    return socket;
}

// A complete login request as bytes, for tests that write to a socket of their own. The password
// is percent-encoded so that an "&", "=" or "+" in it cannot be taken for form syntax, and the
// header asks the engine to close the connection after its answer.
QByteArray loginMessage(const QString& password)
{
    return EngineProcess::message("POST", QStringLiteral("/api/login"),
                                  "Host: localhost\r\nConnection: close\r\n",
                                  "username=Vesperfly&password=" + QUrl::toPercentEncoding(password));
}

// An IPv4 address of this machine other than the loopback; null when it has none.
QHostAddress ownAddress()
{
    // A default-constructed QHostAddress is null, and that is what callers test to skip when the
    // machine has no such address.
    QHostAddress own;
    for (const QHostAddress& address : QNetworkInterface::allAddresses()) {
        // The search does not stop at a match, so with several candidates the last one listed is
        // returned.
        if (address.protocol() == QAbstractSocket::IPv4Protocol && !address.isLoopback())
            own = address;
    }
    return own;
}

} // namespace

// The engine's HTTP API as the program speaks it: logins and sessions, the form
// parsing, the answers to bad requests, the configuration and the end of the
// process.
class EngineApiTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test finds the slots by name. It runs init() and cleanup() around each data row and not
    // just around each function, and takes the rows of a test from the slot of the same name with
    // "_data" at its end.
    void init();
    void cleanup();
    void loginChecksUserAndPassword_data();
    void loginChecksUserAndPassword();
    void repliesAreCompactJson();
    void answersAreCanonicalJson();
    void connectionsStayOpenUnlessClosed_data();
    void connectionsStayOpenUnlessClosed();
    void badRequestsGetTheirStatus_data();
    void badRequestsGetTheirStatus();
    void passwordsArriveAsTyped_data();
    void passwordsArriveAsTyped();
    void plusIsNoBlank();
    void firstOfARepeatedFieldCounts_data();
    void firstOfARepeatedFieldCounts();
    void wrongOldPasswordKeepsThePassword();
    void configValuesAreCastAndPersist_data();
    void configValuesAreCastAndPersist();
    void sessionsEndWithTheEngine_data();
    void sessionsEndWithTheEngine();
    void passwordChangeEndsOtherSessions();
    void sessionsDoNotPileUp();
    void killEndsTheEngine();
    void nothingIsAnsweredAfterKill();
    void killNeedsASession_data();
    void killNeedsASession();
    void killIsForTheLoopbackOnly();
    void unusableFilesEndTheStart_data();
    void unusableFilesEndTheStart();
    void configWithoutAPortEndsTheStart();
    void socketsOfAnotherProcessAreLeftAlone();
    void rootPageNamesTheEngine();
    void faultsReplaceTheNextCalls_data();
    void faultsReplaceTheNextCalls();
    void hangStopsTheEngine_data();
    void hangStopsTheEngine();
    void crashOnRequest();
    void callLogKeepsAFewKilobytesOfEachField();
    void longListsAreAnswered_data();
    void longListsAreAnswered();
    void incompleteRequestsAreClosed();
    void foreignHostsAreForbidden_data();
    void foreignHostsAreForbidden();
    void machineNamesAreAnsweredWhileOpen_data();
    void machineNamesAreAnsweredWhileOpen();
    void anotherAccountIsClosedUnread_data();
    void anotherAccountIsClosedUnread();
    void connectionGoneBeforeItIsTakenIsNotServed();
    void failedLoginsAreAnsweredOneATurnOverall();
    void guessesInABurstAreLookedAtInTurn();
    void sessionInUseOutlivesOtherLogins();
    void requestsBeyondTheCapAreRefused_data();
    void requestsBeyondTheCapAreRefused();
    void largestHandOverIsTaken();
    void connectionsAreCapped();
    void engineOutOfFilesGoesOn();

private:
    // Restarts the engine on every interface, as the open web interface has it.
    bool listenOnEveryInterface();
    // Logs in and adds a package of one link that stays queued; its id, or 0.
    int addQueuedPackage();
    // How many logins the engine has received.
    int loginsReceived();

    // Set by init() and reset by cleanup(). The tests use it without a null check, so it must not
    // be reached from a _data function, which runs outside that pair.
    std::unique_ptr<EngineProcess> m_engine;
};

// Qt Test does not run the test function when this fails, so a test can count on a started engine.
// Whatever must be in the engine's environment has to be set between making the object and
// start().
void EngineApiTest::init()
{
    m_engine = std::make_unique<EngineProcess>();
    // The tests that wait for the request time-out need not sit through the real one.
    const QByteArray test = QTest::currentTestFunction();
    // The name is held in a QByteArray, so "==" compares text and not pointers. The two literals
    // must follow any renaming of the slots: without a match, the engine silently runs with its
    // ordinary time-out.
    if (test == "incompleteRequestsAreClosed" || test == "engineOutOfFilesGoesOn")
        m_engine->setEnvironment(QStringLiteral("VESPERFLY_ENGINE_REQUEST_TIMEOUT"),
                                 QString::number(TestRequestTimeoutMs));
    QVERIFY(m_engine->start());
}

void EngineApiTest::cleanup()
{
    // This also follows tests whose engine has already ended, by a kill, a crash or a refused
    // start, so destroying the object has to cope with a process that is gone.
    m_engine.reset();
}

// The listening address is read when the engine starts, hence the order of stop, edit and start.
// Sessions from before the restart are refused afterwards, so callers log in once this has
// returned true.
bool EngineApiTest::listenOnEveryInterface()
{
    if (!m_engine->stop())
        return false;
    // The line is matched as literal text, tab and spacing included, so it has to agree with the
    // configuration the engine is given.
    m_engine->replaceInConfig("\tip host : \"IP\" = localhost", "\tip host : \"IP\" = 0.0.0.0");
    return m_engine->start();
}

// Leaves the engine logged in, which callers use through session(). Any step that fails gives 0,
// so callers check for an id above 0 before going on.
int EngineApiTest::addQueuedPackage()
{
    if (m_engine->login().isEmpty())
        return 0;
    // With no downloads allowed at once, the link added next stays queued and its row in the
    // database holds still while a test looks at it. This has to come before addPackage, or the
    // download could begin.
    const EngineProcess::Reply queueHeld = m_engine->call(
        QStringLiteral("setConfigValue"), "&category=\"download\"&option=\"max_downloads\"&value=\"0\"");
    if (queueHeld.status != 200)
        return 0;
    const EngineProcess::Reply reply = m_engine->call(
        QStringLiteral("addPackage"),
        "&name=\"p\"&links=[" + EngineProcess::quoted(QStringLiteral("http://a.example/f")) + ']');
    // A successful addPackage answers with the bare package id. toInt() gives 0 for a body that is
    // no number, which falls together with the failure value.
    return reply.status == 200 ? reply.body.toInt() : 0;
}

// Counts the login entries in the engine's call log, so it covers logins that are still waiting
// for an answer. Requests refused before they are handled do not show up, which is what several
// tests check with a count of 0.
int EngineApiTest::loginsReceived()
{
    int logins = 0;
    for (const QJsonValue& call : m_engine->testGet(QStringLiteral("calls")).toArray())
        logins += call[QLatin1String("method")].toString() == QLatin1String("login") ? 1 : 0;
    // An answer that is no array turns into an empty one, so a failed request for the log also
    // gives 0.
    return logins;
}

// The rows are whole form bodies and not passwords, so that they can also leave a field out or
// begin with a stray "&".
void EngineApiTest::loginChecksUserAndPassword_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("accepted");

    const QByteArray password = QUrl::toPercentEncoding(ProgramSettings::defaultEnginePassword());
    QTest::newRow("default password") << "username=Vesperfly&password=" + password << true;
    QTest::newRow("empty session before the fields") << "&username=Vesperfly&password=" + password << true;
    QTest::newRow("wrong password") << QByteArray("username=Vesperfly&password=nope") << false;
    // This row needs a default password with a lower-case letter in it; otherwise the upper-case
    // form would be the right password and be accepted.
    QTest::newRow("password in another case")
        << "username=Vesperfly&password="
               + QUrl::toPercentEncoding(ProgramSettings::defaultEnginePassword().toUpper())
        << false;
    QTest::newRow("unknown user") << "username=Someone&password=" + password << false;
    QTest::newRow("no password") << QByteArray("username=Vesperfly") << false;
}

// A refused login is no HTTP error: the status is 200 and the body is the JSON value false. An
// accepted one answers with the session as a JSON string, and only the body tells the two apart.
void EngineApiTest::loginChecksUserAndPassword()
{
    QFETCH(QByteArray, body);
    QFETCH(bool, accepted);

    const EngineProcess::Reply reply = m_engine->post(QStringLiteral("login"), body);
    QCOMPARE(reply.status, 200);
    if (!accepted) {
        QCOMPARE(reply.body, QByteArray("false"));
        return;
    }
    // The pattern takes in the JSON quotes and requires at least 16 lower-case hexadecimal digits,
    // so the session can go into a form body without any escaping.
    QVERIFY2(QRegularExpression(QStringLiteral("^\"[0-9a-f]{16,}\"$"))
                 .match(QString::fromLatin1(reply.body))
                 .hasMatch(),
             reply.body.constData());
    const QString session = reply.json().toString();
    // A well-formed session could still be worthless, so it is used once for a call that needs
    // one.
    QCOMPARE(m_engine->post(QStringLiteral("statusDownloads"), "session=" + session.toLatin1()).status, 200);
}

void EngineApiTest::repliesAreCompactJson()
{
    QVERIFY(!m_engine->login().isEmpty());
    // The blank and the slashes are there on purpose: a JSON writer may write "/" as "\/", and the
    // comparison below accepts only the plain form.
    const QString folder = m_engine->folder() + QStringLiteral("/a b/c");
    QCOMPARE(
        m_engine
            ->call(QStringLiteral("setConfigValue"),
                   "&category=\"general\"&option=\"download_folder\"&value=" + EngineProcess::quoted(folder))
            .body,
        QByteArray("true"));

    const EngineProcess::Reply reply = m_engine->call(QStringLiteral("getConfigValue"),
                                                      "&category=\"general\"&option=\"download_folder\"");
    QCOMPARE(reply.status, 200);
    // The raw bytes are compared, not the parsed value, so added blanks, a line end or needless
    // escapes would fail here.
    QCOMPARE(reply.body, '"' + folder.toUtf8() + '"');
    QCOMPARE(reply.header("Content-Type"), QByteArray("application/json"));
    // The length has to be in bytes of the encoded body. A client that keeps the connection open
    // relies on it to find where the answer ends.
    QCOMPARE(reply.header("Content-Length"), QByteArray::number(reply.body.size()));
}

// The answers the program reads every second, written field by field, are the
// compact JSON that Qt writes for the same value: names in order, no blanks, the
// escapes a string needs and no others.
void EngineApiTest::answersAreCanonicalJson()
{
    QVERIFY(!m_engine->login().isEmpty());
    // One character of each kind that matters to a JSON writer: the quote and backslash, which
    // need an escape, a slash, which needs none, a control character, and characters of three
    // UTF-8 bytes. The blank after \x01 ends the hexadecimal escape; a letter from a to f there
    // would be read as part of it.
    const QString name = QString::fromUtf8(
        "a \"quoted\" \\ name/with \x01 a control, \u20ac and \u65e5\u672c");
    // The large size at a low rate keeps the download going while the calls below are made. Were
    // it finished, statusDownloads would answer an empty list and the comparison would show
    // nothing.
    const QString link = m_engine->testUrl(QStringLiteral("file/caf%C3%A9.bin?size=100000000&rate=10000"));
    const EngineProcess::Reply added = m_engine->call(QStringLiteral("addPackage"),
                                                      "&name=" + EngineProcess::quoted(name)
                                                          + "&links=" + EngineProcess::textList({link}));
    QCOMPARE(added.status, 200);
    // value(0) gives an empty string when the query has no rows, and getFileData would then be
    // refused instead of describing the link.
    const QByteArray fid = m_engine->query("SELECT id FROM links").value(0).toLatin1();
    // A running download, so that statusDownloads lists one.
    QTRY_VERIFY_WITH_TIMEOUT(m_engine->call(QStringLiteral("statusDownloads")).body != "[]", 20000);

    // The body of the addPackage answer is the package id in plain digits, so it serves as the pid
    // field as it stands.
    const QList<QPair<QString, QByteArray>> calls{{QStringLiteral("statusDownloads"), QByteArray()},
                                                  {QStringLiteral("getPackageInfo"), "&pid=" + added.body},
                                                  {QStringLiteral("getFileData"), "&fid=" + fid}};
    for (const auto& [method, fields] : calls) {
        const QByteArray body = m_engine->call(method, fields).body;
        // Parsing and writing again gives Qt's own form, in which the names of an object are
        // sorted. Text that is no JSON parses to an empty document, whose output is empty, so an
        // error page would not pass either.
        QCOMPARE(body, QJsonDocument::fromJson(body).toJson(QJsonDocument::Compact));
    }
    const EngineProcess::Reply package = m_engine->call(QStringLiteral("getPackageInfo"),
                                                        "&pid=" + added.body);
    // The canonical form alone does not show that the right characters came through, so the name
    // is also compared with the one sent.
    QCOMPARE(package.json()[QLatin1String("name")].toString(), name);
}

void EngineApiTest::connectionsStayOpenUnlessClosed_data()
{
    QTest::addColumn<QByteArray>("connectionLine"); // of each request
    QTest::addColumn<QByteArray>("answered");       // the Connection header of the answer

    QTest::newRow("HTTP/1.1 as it is") << QByteArray() << QByteArray("keep-alive");
    QTest::newRow("keep-alive asked for")
        << QByteArray("Connection: keep-alive\r\n") << QByteArray("keep-alive");
    QTest::newRow("close asked for") << QByteArray("Connection: close\r\n") << QByteArray("close");
    // Header names and the word "close" are matched without regard to case, and extra blanks
    // before the value do not count.
    QTest::newRow("close in other letters") << QByteArray("connection:  Close\r\n") << QByteArray("close");
}

// The test uses a socket of its own because it has to see whether the connection itself stays open
// after an answer.
void EngineApiTest::connectionsStayOpenUnlessClosed()
{
    QFETCH(QByteArray, connectionLine);
    QFETCH(QByteArray, answered);

    QVERIFY(!m_engine->login().isEmpty());
    // The same bytes are sent for each call, so a different outcome on a later call can only come
    // from the state of the connection.
    const QByteArray request = EngineProcess::message("POST", QStringLiteral("/api/statusDownloads"),
                                                      "Host: localhost\r\n" + connectionLine,
                                                      "session=" + m_engine->session().toLatin1());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_engine->port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write(request);
    const EngineProcess::Reply first = EngineProcess::readReply(socket);
    QCOMPARE(first.status, 200);
    QCOMPARE(first.header("Connection"), answered);
    if (answered == "close") {
        // Both checks are needed: the engine's close may have been noticed while the reply was
        // read, and waitForDisconnected() returns false for a socket that is already unconnected.
        QVERIFY2(socket.state() == QAbstractSocket::UnconnectedState || socket.waitForDisconnected(5000),
                 "the engine kept the connection open");
        return;
    }
    // The next calls go over the same connection.
    for (int call = 0; call < 3; ++call) {
        socket.write(request);
        const EngineProcess::Reply next = EngineProcess::readReply(socket);
        QCOMPARE(next.status, 200);
        QCOMPARE(next.body, QByteArray("[]"));
    }
    // The fourth answer must not have ended the connection either.
    QCOMPARE(socket.state(), QAbstractSocket::ConnectedState);
}

// The expected statuses follow one scheme: 403 for a missing or bad session and for a refused
// password change, 404 for a method that does not exist, and 500 with an error text for a known
// method whose fields cannot be used.
void EngineApiTest::badRequestsGetTheirStatus_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("withSession");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("answer"); // a pattern for the body

    // An object with the single name "error" and a text that is not empty. The wording is left
    // open, so the engine's messages may change without breaking the rows.
    const QString error = QStringLiteral("^\\{\"error\":\"[^\"]+\"\\}$");
    QTest::newRow("no session") << "statusDownloads" << QByteArray() << false << 403 << "^\"Forbidden\"$";
    QTest::newRow("empty session") << "getFileData" << QByteArray("&fid=1") << false << 403
                                   << "^\"Forbidden\"$";
    QTest::newRow("unknown session") << "statusDownloads" << QByteArray("session=0123abcd") << false << 403
                                     << "^\"Forbidden\"$";
    QTest::newRow("unknown method") << "startEverything" << QByteArray() << true << 404 << "^\"Not Found\"$";
    // A well-formed id that names nothing is a 500 and not a 404, which is kept for unknown
    // methods.
    QTest::newRow("unknown package") << "getPackageInfo" << QByteArray("&pid=77") << true << 500 << error;
    QTest::newRow("unknown file") << "getFileData" << QByteArray("&fid=77") << true << 500 << error;
    QTest::newRow("restart of an unknown file")
        << "restartFile" << QByteArray("&fid=-3") << true << 500 << error;
    QTest::newRow("id that is no number")
        << "getFileData" << QByteArray("&fid=seven") << true << 500 << error;
    QTest::newRow("missing id") << "getPackageInfo" << QByteArray() << true << 500 << error;
    QTest::newRow("list that is not closed")
        << "deleteFiles" << QByteArray("&fids=[1,2") << true << 500 << error;
    QTest::newRow("list of texts for ids")
        << "stopDownloads" << QByteArray("&fids=[\"a\"]") << true << 500 << error;
    QTest::newRow("package without links")
        << "addPackage" << QByteArray("&name=\"p\"&links=[]") << true << 500 << error;
    QTest::newRow("package without name")
        << "addPackage" << QByteArray("&links=[\"http%3A%2F%2Fa.example%2Fb\"]") << true << 500 << error;
    QTest::newRow("unknown option") << "getConfigValue"
                                    << QByteArray("&category=\"general\"&option=\"color\"") << true << 500
                                    << error;
    QTest::newRow("number option given a word")
        << "setConfigValue" << QByteArray("&category=\"download\"&option=\"max_downloads\"&value=\"many\"")
        << true << 500 << error;
    QTest::newRow("port above its range")
        << "setConfigValue" << QByteArray("&category=\"webinterface\"&option=\"port\"&value=\"99999999\"")
        << true << 500 << error;
    QTest::newRow("negative port") << "setConfigValue"
                                   << QByteArray("&category=\"webinterface\"&option=\"port\"&value=\"-5\"")
                                   << true << 500 << error;
    QTest::newRow("port 0") << "setConfigValue"
                            << QByteArray("&category=\"proxy\"&option=\"port\"&value=\"0\"") << true << 500
                            << error;
    // One above 65535, the largest port number; with port 0 in the row before, this marks both
    // edges of the range from outside.
    QTest::newRow("port one above its range")
        << "setConfigValue" << QByteArray("&category=\"remote\"&option=\"port\"&value=\"65536\"") << true
        << 500 << error;
    QTest::newRow("choice outside its values")
        << "setConfigValue" << QByteArray("&category=\"general\"&option=\"language\"&value=\"xx\"") << true
        << 500 << error;
    // The configuration keeps one option to a line, so a line break inside a value would begin a
    // line of its own and damage the file.
    QTest::newRow("value with a line break")
        << "setConfigValue"
        << QByteArray("&category=\"general\"&option=\"download_folder\"&value=\"a%0D%0Ab\"") << true << 500
        << error;
    QTest::newRow("answer to no captcha")
        << "setCaptchaResult" << QByteArray("&tid=5&result=\"abc\"") << true << 500 << error;
    // The session is valid here. The 403 comes from the old password, and the checks after the
    // call show that the session goes on working.
    QTest::newRow("wrong old password")
        << "changePassword" << QByteArray("&user=\"Vesperfly\"&oldpw=\"guess\"&newpw=\"new\"") << true << 403
        << "^\"Forbidden\"$";
    QTest::newRow("password of an unknown user")
        << "changePassword"
        << "&user=\"Nobody\"&oldpw=" + EngineProcess::quoted(ProgramSettings::defaultEnginePassword())
               + "&newpw=\"new\""
        << true << 403 << "^\"Forbidden\"$";
}

// Each row ends with the same look at the engine, so a bad request must not only get its status
// but also leave nothing behind.
void EngineApiTest::badRequestsGetTheirStatus()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    QFETCH(bool, withSession);
    QFETCH(int, status);
    QFETCH(QString, answer);

    // This happens even for rows sent without a session: a valid one exists then, and the engine
    // must not lend it to a request that fails to name it. The checks at the end use it too.
    QVERIFY(!m_engine->login().isEmpty());
    const QByteArray configuration = m_engine->readConfig();
    // call() sends the current session along, while post() sends the body just as the row has it.
    const EngineProcess::Reply reply = withSession ? m_engine->call(method, body)
                                                   : m_engine->post(method, body);
    QCOMPARE(reply.status, status);
    QVERIFY2(QRegularExpression(answer).match(QString::fromUtf8(reply.body)).hasMatch(),
             reply.body.constData());
    QCOMPARE(reply.header("Content-Type"), QByteArray("application/json"));

    // The engine goes on, its database unharmed and its configuration unchanged.
    QCOMPARE(m_engine->call(QStringLiteral("statusDownloads")).body, QByteArray("[]"));
    QCOMPARE(m_engine->query("PRAGMA integrity_check"), QStringList{"ok"});
    // Catches an addPackage that made its package first and refused the links or the name
    // afterwards.
    QCOMPARE(m_engine->query("SELECT COUNT(*) FROM packages"), QStringList{"0"});
    QCOMPARE(m_engine->readConfig(), configuration);
    // The default password still opens a session, so neither of the changePassword rows has
    // replaced it.
    QVERIFY(!m_engine->login().isEmpty());
}

void EngineApiTest::passwordsArriveAsTyped_data()
{
    QTest::addColumn<QString>("password");

    // Each character means something in one of the layers the password passes through: "&", "=",
    // "+" and "%" in the form body, the quote and the backslash in the JSON string. "%41" would
    // turn into "A" if it were decoded once too often.
    QTest::newRow("form characters") << QStringLiteral("a&b=c+d%41\"e\\f");
    QTest::newRow("brackets and commas") << QStringLiteral("[1,\"x\"],");
    QTest::newRow("non-ASCII") << QString::fromUtf8("pässwörd-ß-€-日本");
    QTest::newRow("blanks") << QStringLiteral(" two  words ");
}

// Follows the password through three places: the field as the engine recorded it, the login that
// must succeed with it, and the digest in the database. The recorded field shows what arrived, so
// a fault in decoding can be told from one in storing.
void EngineApiTest::passwordsArriveAsTyped()
{
    QFETCH(QString, password);

    QVERIFY(!m_engine->login().isEmpty());
    const EngineProcess::Reply changed = m_engine->call(
        QStringLiteral("changePassword"),
        "&user=\"Vesperfly\"&oldpw=" + EngineProcess::quoted(ProgramSettings::defaultEnginePassword())
            + "&newpw=" + EngineProcess::quoted(password));
    QCOMPARE(changed.status, 200);
    QCOMPARE(changed.body, QByteArray("true"));

    const QJsonArray calls = m_engine->testGet(QStringLiteral("calls")).toArray();
    // The requests for the log leave no entry of their own, so the last entry is the call made
    // just before.
    QCOMPARE(calls.last()[QLatin1String("method")].toString(), QStringLiteral("changePassword"));
    QCOMPARE(calls.last()[QLatin1String("fields")][QLatin1String("newpw")].toString(), password);

    // A refused login gives an empty string, which QCOMPARE takes as equal to a null one.
    QCOMPARE(m_engine->login(ProgramSettings::defaultEnginePassword()), QString());
    QVERIFY(!m_engine->login(password).isEmpty());
    // The new digest is salted afresh, in the engine's 45-character form.
    QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{5}[0-9a-f]{40}$"))
                .match(m_engine->query("SELECT password FROM users WHERE name = 'Vesperfly'").value(0))
                .hasMatch());
}

// The new password is "a+b c": the "+" stands for itself and "%20" is the blank. Had the "+" been
// decoded as a blank on the change, the engine would have stored "a b c".
void EngineApiTest::plusIsNoBlank()
{
    // A literal "+" in a body stays a plus; only percent escapes are decoded.
    QVERIFY(!m_engine->login().isEmpty());
    QCOMPARE(m_engine
                 ->call(QStringLiteral("changePassword"),
                        "&user=\"Vesperfly\"&oldpw="
                            + EngineProcess::quoted(ProgramSettings::defaultEnginePassword())
                            + "&newpw=\"a+b%20c\"")
                 .body,
             QByteArray("true"));
    // This is the password as a form decoder that turns "+" into a blank would have stored it, so
    // it has to be refused.
    QCOMPARE(m_engine->post(QStringLiteral("login"), "username=Vesperfly&password=a b c").body,
             QByteArray("false"));
    QVERIFY(m_engine->post(QStringLiteral("login"), "username=Vesperfly&password=a+b%20c").json().isString());
}

// Each field is tried in both orders. One order alone would also pass with an engine that takes
// any value that fits.
void EngineApiTest::firstOfARepeatedFieldCounts_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("body"); // {session}: a valid session, {fid}: a link's id
    QTest::addColumn<int>("status");

    QTest::newRow("valid session first")
        << "statusDownloads" << QByteArray("session={session}&session=0bad") << 200;
    QTest::newRow("valid session last")
        << "statusDownloads" << QByteArray("session=0bad&session={session}") << 403;
    QTest::newRow("known link first")
        << "getFileData" << QByteArray("session={session}&fid={fid}&fid=999999") << 200;
    QTest::newRow("known link last") << "getFileData" << QByteArray("session={session}&fid=999999&fid={fid}")
                                     << 500;
}

// The database holds one link, so {fid} names it and 999999 names nothing. The rows differ only in
// which value comes first.
void EngineApiTest::firstOfARepeatedFieldCounts()
{
    QFETCH(QString, method);
    QFETCH(QByteArray, body);
    QFETCH(int, status);

    QVERIFY(addQueuedPackage() > 0);
    // QFETCH made a copy of the row's body, so the placeholders are filled in place without
    // touching the table.
    body.replace("{session}", m_engine->session().toLatin1())
        .replace("{fid}", m_engine->query("SELECT id FROM links").value(0).toLatin1());
    QCOMPARE(m_engine->post(method, body).status, status);
}

// The refusal is checked from both sides: the new password must not open a session and the old one
// still must.
void EngineApiTest::wrongOldPasswordKeepsThePassword()
{
    QVERIFY(!m_engine->login().isEmpty());
    // The digest is salted anew with each change, so comparing it would reveal even a change that
    // wrote the same password again.
    const QStringList digest = m_engine->query("SELECT password FROM users");
    QCOMPARE(m_engine->call(QStringLiteral("changePassword"), "&user=\"Vesperfly\"&oldpw=\"x\"&newpw=\"y\"")
                 .status,
             403);
    QCOMPARE(m_engine->query("SELECT password FROM users"), digest);
    QCOMPARE(m_engine->login(QStringLiteral("y")), QString());
    QVERIFY(!m_engine->login().isEmpty());
}

// "stored" is the text expected both in the answer of getConfigValue and in the file. For switches
// it is "True" or "False", whatever the caller wrote.
void EngineApiTest::configValuesAreCastAndPersist_data()
{
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("option");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");

    QTest::newRow("number") << "download"
                            << "max_downloads"
                            << "5"
                            << "5";
    // The port rows use the proxy and remote categories, not webinterface, because the engine is
    // restarted afterwards and has to be found on its own port.
    QTest::newRow("ports from 1") << "proxy"
                                  << "port"
                                  << "1"
                                  << "1";
    QTest::newRow("ports to 65535") << "remote"
                                    << "port"
                                    << "65535"
                                    << "65535";
    QTest::newRow("negative number") << "download"
                                     << "max_speed"
                                     << "-1"
                                     << "-1";
    QTest::newRow("bool from true") << "download"
                                    << "limit_speed"
                                    << "true"
                                    << "True";
    // With "Yes" below, this shows that the words are recognised in capitals as well.
    QTest::newRow("bool from ON") << "download"
                                  << "limit_speed"
                                  << "ON"
                                  << "True";
    QTest::newRow("bool from yes") << "download"
                                   << "skip_existing"
                                   << "Yes"
                                   << "True";
    QTest::newRow("bool from 1") << "download"
                                 << "limit_speed"
                                 << "1"
                                 << "True";
    QTest::newRow("bool from false") << "general"
                                     << "folder_per_package"
                                     << "false"
                                     << "False";
    // A word that is not known for a switch is taken as False and not refused, unlike a word given
    // for a number, which is an error.
    QTest::newRow("bool from anything else") << "remote"
                                             << "nolocalauth"
                                             << "maybe"
                                             << "False";
    QTest::newRow("text") << "webinterface"
                          << "host"
                          << "0.0.0.0"
                          << "0.0.0.0";
    QTest::newRow("folder with blanks") << "general"
                                        << "download_folder"
                                        << "/srv/my files/dl"
                                        << "/srv/my files/dl";
    QTest::newRow("empty text") << "proxy"
                                << "username"
                                << ""
                                << "";
    QTest::newRow("choice") << "general"
                            << "language"
                            << "de"
                            << "de";
}

// Checks one change in three places: the answer of the running engine, the bytes of its file, and
// the engine that reads that file at the next start.
void EngineApiTest::configValuesAreCastAndPersist()
{
    QFETCH(QString, category);
    QFETCH(QString, option);
    QFETCH(QString, value);
    QFETCH(QString, stored);

    QVERIFY(!m_engine->login().isEmpty());
    const QByteArray before = m_engine->readConfig();
    const QByteArray request = "&category=" + EngineProcess::quoted(category)
                               + "&option=" + EngineProcess::quoted(option);
    QCOMPARE(
        m_engine->call(QStringLiteral("setConfigValue"), request + "&value=" + EngineProcess::quoted(value))
            .body,
        QByteArray("true"));
    QCOMPARE(m_engine->call(QStringLiteral("getConfigValue"), request).json().toString(), stored);

    // Written at once, in the file's own format, with only that one value changed.
    const QByteArray after = m_engine->readConfig();
    // Equal counts of both kinds show that no line was added or lost and that no line end lost its
    // carriage return. They also give both lists below the same length, which the shared index in
    // the loop relies on.
    QCOMPARE(after.count("\r\n"), before.count("\r\n"));
    QCOMPARE(after.count('\n'), before.count('\n'));
    // Splitting at the line feed leaves the carriage return at the end of each line, so the
    // expected line ending below includes it.
    const QList<QByteArray> oldLines = before.split('\n');
    const QList<QByteArray> newLines = after.split('\n');
    int changed = 0;
    for (int i = 0; i < oldLines.size(); ++i) {
        if (oldLines[i] == newLines[i])
            continue;
        ++changed;
        // The blank before the name and the colon after it keep an option whose name is part of
        // another's from matching.
        QVERIFY2(newLines[i].contains(" " + option.toLatin1() + " : "), newLines[i].constData());
        // For max_downloads set to 5 the line has to end in " = 5" and the carriage return. An
        // empty text leaves nothing between the two.
        QVERIFY2(newLines[i].endsWith(" = " + stored.toUtf8() + '\r'), newLines[i].constData());
    }
    // When the new value is the one the file already had, the file stays as it was and no changed
    // line is expected.
    QCOMPARE(changed, before == after ? 0 : 1);

    // host and port are read at start: keep the port reachable for the restart.
    QVERIFY(m_engine->restart());
    QVERIFY(!m_engine->login().isEmpty());
    // The restarted engine has only the file to go by, so this shows that the value is also read
    // back as it was written.
    QCOMPARE(m_engine->call(QStringLiteral("getConfigValue"), request).json().toString(), stored);
}

void EngineApiTest::sessionsEndWithTheEngine_data()
{
    QTest::addColumn<bool>("olderEnginesFile");
    QTest::newRow("a session of the engine's previous run") << false;
    // Engines of earlier versions kept their sessions in a file, forever.
    QTest::newRow("a session an older engine kept in a file") << true;
}

// In both rows the session was good in the run before. In the second it also stands in a file in
// the engine's folder, which the engine must neither read sessions from nor keep.
void EngineApiTest::sessionsEndWithTheEngine()
{
    QFETCH(bool, olderEnginesFile);
    const QString sessionFile = m_engine->folder() + QStringLiteral("/sessions.json");
    const QString session = m_engine->login();
    QVERIFY(!session.isEmpty());
    QVERIFY(m_engine->stop());
    if (olderEnginesFile)
        QVERIFY(writeFile(sessionFile, "[{\"id\":\"" + session.toLatin1() + "\",\"user\":\"Vesperfly\"}]"));
    QVERIFY(m_engine->start());

    const EngineProcess::Reply refused = m_engine->post(QStringLiteral("statusDownloads"),
                                                        "session=" + session.toLatin1());
    // The refusal must come before any new login, since the list of sessions checked next has to
    // be empty.
    QCOMPARE(refused.status, 403);
    QCOMPARE(m_engine->testGet(QStringLiteral("sessions")), QJsonValue(QJsonArray()));
    // The engine writes nothing beside its two files but the database's log while
    // it runs, and leaves no file of sessions behind.
    QCOMPARE(QDir(m_engine->folder()).entryList(QDir::Files, QDir::Name),
             (QStringList{"files.db", "files.db-shm", "files.db-wal", "pyload.conf"}));
    // A clean end closes the database, and SQLite then removes its -wal and -shm files, so the
    // second listing is shorter.
    QVERIFY(m_engine->stop());
    QCOMPARE(QDir(m_engine->folder()).entryList(QDir::Files, QDir::Name),
             (QStringList{"files.db", "pyload.conf"}));
    // Write-ahead logging is recorded in the database file itself, so it can still be read with
    // the engine stopped. The query comes after the listing, because opening the database may
    // create the side files again.
    QCOMPARE(m_engine->query("PRAGMA journal_mode"), QStringList{"wal"});
}

// A session seen once by someone else is worth nothing once the password that
// opened it has changed; the session that changed it goes on.
void EngineApiTest::passwordChangeEndsOtherSessions()
{
    // Both sessions are kept as text and sent with post(), so that each request states which of
    // the two it uses. call() would send the engine object's current one.
    const QByteArray other = "session=" + m_engine->login().toLatin1();
    const QByteArray changer = "session=" + m_engine->login().toLatin1();
    QVERIFY(other != changer);
    const QByteArray change = "&user=\"Vesperfly\"&oldpw="
                              + EngineProcess::quoted(ProgramSettings::defaultEnginePassword())
                              + "&newpw=\"a new one\"";
    QCOMPARE(m_engine->post(QStringLiteral("changePassword"), changer + change).status, 200);

    QCOMPARE(m_engine->post(QStringLiteral("statusDownloads"), other).status, 403);
    // If this were accepted the engine would end, so the successful call after it also confirms
    // that the refusal had no effect.
    QCOMPARE(m_engine->post(QStringLiteral("kill"), other).status, 403);
    QCOMPARE(m_engine->post(QStringLiteral("statusDownloads"), changer).status, 200);
    QVERIFY(!m_engine->login(QStringLiteral("a new one")).isEmpty());
}

// Of 40 logins, numbers 0 to 39, the 32 newest are 8 to 39. The test looks at the edge: number 0
// is refused and number 8, the oldest that is kept, still works.
void EngineApiTest::sessionsDoNotPileUp()
{
    QStringList sessions;
    for (int login = 0; login < 40; ++login)
        sessions << m_engine->login();
    // login() gives an empty string on failure, so one failed login among the 40 shows up here and
    // cannot distort the count below.
    QVERIFY(!sessions.contains(QString()));
    // The newest 32 stay; the oldest went as the newer ones came.
    QCOMPARE(m_engine->testGet(QStringLiteral("sessions")).toArray().size(), 32);
    QCOMPARE(
        m_engine->post(QStringLiteral("statusDownloads"), "session=" + sessions.first().toLatin1()).status,
        403);
    QCOMPARE(m_engine->post(QStringLiteral("statusDownloads"), "session=" + sessions.at(8).toLatin1()).status,
             200);
}

// A caller that goes on at once after a restart's kill, on the connection it
// keeps, must reach the engine that follows, never the one that is ending.
void EngineApiTest::nothingIsAnsweredAfterKill()
{
    // The session has to be valid, as the kill would otherwise be refused and the second request
    // answered as usual.
    QVERIFY(!m_engine->login().isEmpty());
    const QByteArray session = "session=" + m_engine->session().toLatin1();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), m_engine->port());
    QVERIFY(socket.waitForConnected(5000));
    // Both requests go out in one write, so the second can already be waiting in the engine when
    // it handles the kill. Sending it after the kill's answer would leave the outcome to timing.
    socket.write(EngineProcess::message("POST", QStringLiteral("/api/kill"), "Host: localhost\r\n", session)
                 + EngineProcess::message("POST", QStringLiteral("/api/statusDownloads"),
                                          "Host: localhost\r\n", session));
    // Everything the engine says on the connection until it is gone.
    QByteArray answers;
    const QDeadlineTimer deadline(10000);
    // The loop ends when the engine closes the connection, and the deadline keeps the test from
    // hanging if it does not. Each wait is short so that the state is looked at often.
    while (socket.state() == QAbstractSocket::ConnectedState && !deadline.hasExpired()) {
        socket.waitForReadyRead(100);
        answers += socket.readAll();
    }
    // Bytes that came together with the close are still in the socket's buffer when the loop ends.
    answers += socket.readAll();
    QVERIFY2(answers.startsWith("HTTP/1.1 200") && answers.contains("\r\n\r\ntrue"), answers.constData());
    // One 200 is the kill's own. A second would be the answer to statusDownloads from the engine
    // that is ending.
    QVERIFY2(answers.count("HTTP/1.1 200") == 1, answers.constData());
    QVERIFY(m_engine->process().waitForFinished(5000));
    QCOMPARE(m_engine->process().exitCode(), 0);
}

// The answer has to reach the caller before the process ends, so the reply is read first and the
// end awaited after it.
void EngineApiTest::killEndsTheEngine()
{
    QVERIFY(!m_engine->login().isEmpty());
    const EngineProcess::Reply reply = m_engine->call(QStringLiteral("kill"));
    QCOMPARE(reply.status, 200);
    QCOMPARE(reply.body, QByteArray("true"));
    QVERIFY(m_engine->process().waitForFinished(5000));
    // The exit code means something only after a normal exit, so the way the process ended is
    // checked before the code.
    QCOMPARE(m_engine->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_engine->process().exitCode(), 0);
}

void EngineApiTest::killNeedsASession_data()
{
    QTest::addColumn<QByteArray>("verb");
    QTest::addColumn<QByteArray>("body");

    QTest::newRow("GET without a body") << QByteArray("GET") << QByteArray();
    QTest::newRow("no session") << QByteArray("POST") << QByteArray();
    QTest::newRow("empty session") << QByteArray("POST") << QByteArray("session=");
    // It has the form of a real session, so the refusal must come from looking it up and not from
    // its shape.
    QTest::newRow("unknown session") << QByteArray("POST")
                                     << QByteArray("session=0123456789abcdef0123456789abcdef");
}

void EngineApiTest::killNeedsASession()
{
    QFETCH(QByteArray, verb);
    QFETCH(QByteArray, body);

    // A valid session exists in the engine while the refused request is made; it must not count
    // for a request that does not name it.
    QVERIFY(!m_engine->login().isEmpty());
    const EngineProcess::Reply reply = m_engine->request(verb, QStringLiteral("/api/kill"), body);
    QCOMPARE(reply.status, 403);
    QCOMPARE(reply.body, QByteArray("\"Forbidden\""));
    // waitForFinished() returns false while the process runs on. The half second also catches an
    // engine that answers 403 and ends a little later all the same.
    QVERIFY(!m_engine->process().waitForFinished(500));
    QCOMPARE(m_engine->call(QStringLiteral("isCaptchaWaiting")).status, 200);
}

void EngineApiTest::killIsForTheLoopbackOnly()
{
    // Reach the engine over an address of this machine that is not the loopback.
    const QHostAddress outside = ownAddress();
    if (outside.isNull())
        QSKIP("this machine has no address besides the loopback");
    // By default the engine listens on the loopback only, and a connection to the other address
    // would fail before the rule for kill could be tried.
    QVERIFY(listenOnEveryInterface());

    // The machine's own address is an answered Host while the interface is open,
    // and the session is a good one.
    QVERIFY(!m_engine->login().isEmpty());
    // Host and session are both acceptable here, so only the address the request comes over is
    // left as the reason for the 403.
    const EngineProcess::Reply reply = m_engine->send(
        EngineProcess::message("POST", QStringLiteral("/api/kill"),
                               "Host: " + outside.toString().toLatin1() + "\r\n",
                               "session=" + m_engine->session().toLatin1()),
        outside);
    QCOMPARE(reply.status, 403);
    QVERIFY(!m_engine->login().isEmpty());
    QCOMPARE(m_engine->process().state(), QProcess::Running);
}

// Each row spoils one of the two files the engine needs, by removing it or by giving it contents
// that cannot be used.
void EngineApiTest::unusableFilesEndTheStart_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("contents"); // empty: the file is removed

    QTest::newRow("no configuration") << "pyload.conf" << QByteArray();
    QTest::newRow("configuration without options") << "pyload.conf" << QByteArray("version: 1 \r\n");
    QTest::newRow("no database") << "files.db" << QByteArray();
    QTest::newRow("database that is none") << "files.db" << QByteArray("not a database at all");
}

// The engine is expected to end by itself with code 1, not to crash or serve without the file. A
// missing database must stay missing: files.db is expected to exist after the start in each row
// but "no database".
void EngineApiTest::unusableFilesEndTheStart()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, contents);

    // The engine has to be stopped before its files are touched; otherwise it would go on with
    // what it has already opened and read.
    QVERIFY(m_engine->stop());
    const QString path = m_engine->folder() + QLatin1Char('/') + file;
    QVERIFY(QFile::remove(path));
    if (!contents.isEmpty())
        QVERIFY(writeFile(path, contents));
    QVERIFY(!m_engine->start());
    QCOMPARE(m_engine->process().state(), QProcess::NotRunning);
    // Separates an orderly refusal from a crash, which would also leave the process not running.
    QCOMPARE(m_engine->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_engine->process().exitCode(), 1);
    // The engine never makes a database of its own.
    QCOMPARE(QFile::exists(m_engine->folder() + QStringLiteral("/files.db")),
             file != QLatin1String("files.db") || !contents.isEmpty());
}

// Started alone, as CI's engine and the benchmarks start it, the engine serves
// on the port of its configuration or not at all: never on the template's port,
// which every account's engine shares.
void EngineApiTest::configWithoutAPortEndsTheStart()
{
    QVERIFY(m_engine->stop());
    // The whole line goes, its line end included, so that the file has no port option at all and
    // not one with an empty value.
    m_engine->replaceInConfig("\tint port : \"Port\" = 52513\r\n", QByteArray());
    // Without its test mode, which would serve on the test's port.
    m_engine->setEnvironment(QStringLiteral("VESPERFLY_ENGINE_TEST"), QStringLiteral("0"));
    // With separate channels the standard error can be read by itself for the message checked
    // below. The mode has to be set before the process starts.
    m_engine->process().setProcessChannelMode(QProcess::SeparateChannels);
    QVERIFY(!m_engine->start());
    QCOMPARE(m_engine->process().state(), QProcess::NotRunning);
    QCOMPARE(m_engine->process().exitCode(), 1);
    const QByteArray said = m_engine->process().readAllStandardError();
    // The message has to name the file and the missing setting, because the exit code is 1 for
    // other unusable files as well.
    QVERIFY2(said.contains("pyLoadCore: pyload.conf names no webinterface port\n"), said.constData());
}

// Socket-activation variables that name another process were meant for it: the
// engine binds its own sockets then, and takes no descriptor for one.
void EngineApiTest::socketsOfAnotherProcessAreLeftAlone()
{
    QVERIFY(m_engine->stop());
    // Under systemd's protocol a process takes the passed sockets only when LISTEN_PID is its own
    // process id. Here it is the id of this test process, which the engine, as a child, cannot
    // have.
    m_engine->setEnvironment(QStringLiteral("LISTEN_PID"),
                             QString::number(QCoreApplication::applicationPid()));
    m_engine->setEnvironment(QStringLiteral("LISTEN_FDS"), QStringLiteral("1"));
    // An engine that took the variables for its own would look for a listening socket in a
    // descriptor that was not given to it, and would not be reachable for the login that follows.
    QVERIFY(m_engine->start());
    QVERIFY(!m_engine->login().isEmpty());
}

// No login comes first, so the page has to be served without a session, unlike the API's methods.
void EngineApiTest::rootPageNamesTheEngine()
{
    const EngineProcess::Reply reply = m_engine->request("GET", QStringLiteral("/"));
    QCOMPARE(reply.status, 200);
    QVERIFY(reply.header("Content-Type").startsWith("text/html"));
    QVERIFY(reply.body.contains("pyLoadCore"));
}

// The fault column is the end of a query string. What a row leaves out has a default: a body
// without a status is sent with 200, a status without a body has an empty one, and a delay alone
// keeps the usual answer.
void EngineApiTest::faultsReplaceTheNextCalls_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("status"); // 0: the connection closes without an answer
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("delayMs");

    QTest::newRow("status") << "status=500" << 500 << QByteArray() << 0;
    QTest::newRow("status and body") << "status=404&body=%7B%22x%22%3A1%7D" << 404 << QByteArray("{\"x\":1}")
                                     << 0;
    QTest::newRow("body with a line end") << "body=true%0D%0A" << 200 << QByteArray("true\r\n") << 0;
    // A body given as empty is not the same as none given: here the answer is empty, while in the
    // delay row below the usual "false" comes.
    QTest::newRow("empty body") << "body=" << 200 << QByteArray() << 0;
    QTest::newRow("dropped connection") << "drop=1" << 0 << QByteArray() << 0;
    QTest::newRow("delay") << "delay=400" << 200 << QByteArray("false") << 400;
}

// The fault is set for two calls, so the loop makes exactly two, and a third shows that the engine
// is back to normal.
void EngineApiTest::faultsReplaceTheNextCalls()
{
    QFETCH(QString, fault);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, delayMs);

    QVERIFY(!m_engine->login().isEmpty());
    QCOMPARE(m_engine->testGet(QStringLiteral("fault?method=isCaptchaWaiting&count=2&") + fault),
             QJsonValue(true));
    for (int call = 0; call < 2; ++call) {
        QElapsedTimer clock;
        clock.start();
        const EngineProcess::Reply reply = m_engine->call(QStringLiteral("isCaptchaWaiting"));
        QCOMPARE(reply.status, status);
        QCOMPARE(reply.body, body);
        // Only a lower limit is checked, since a busy machine may take longer than asked.
        QVERIFY(clock.elapsed() >= delayMs);
    }
    // Used up: the third call is answered as usual, and each call was recorded.
    QCOMPARE(m_engine->call(QStringLiteral("isCaptchaWaiting")).body, QByteArray("false"));
    int recorded = 0;
    for (const QJsonValue& call : m_engine->testGet(QStringLiteral("calls")).toArray())
        recorded += call[QLatin1String("method")].toString() == QLatin1String("isCaptchaWaiting") ? 1 : 0;
    // The two replaced calls and the usual one. Even a call whose connection was dropped is in the
    // log, so tests of faults can count on it.
    QCOMPARE(recorded, 3);
}

// "wakes" says whether the engine ever answers again, and chooses which of the two outcomes below
// is expected.
void EngineApiTest::hangStopsTheEngine_data()
{
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("wakes");

    QTest::newRow("for a while") << "hang?ms=1500" << true;
    QTest::newRow("for ever") << "hang" << false;
}

void EngineApiTest::hangStopsTheEngine()
{
    QFETCH(QString, query);
    QFETCH(bool, wakes);

    QVERIFY(!m_engine->login().isEmpty());
    // An answer that never comes shows in a short wait as well as in a long one.
    if (!wakes)
        m_engine->setAnswerTimeout(2000);
    QElapsedTimer clock;
    clock.start();
    // The hang is confirmed before it begins, so this returns at once and the next call is the one
    // that meets a sleeping engine.
    QCOMPARE(m_engine->testGet(query), QJsonValue(true));
    // Asked while it sleeps, the engine answers only once it wakes, if ever.
    const EngineProcess::Reply reply = m_engine->call(QStringLiteral("isCaptchaWaiting"));
    if (wakes) {
        QCOMPARE(reply.body, QByteArray("false"));
        // The limit lies 100 ms below the 1500 ms asked for, which leaves room for the coarseness
        // of timers.
        QVERIFY2(clock.elapsed() >= 1400, qPrintable(QString::number(clock.elapsed())));
    } else {
        // Status 0 stands for no answer, here because the shortened wait of 2000 ms ran out.
        QCOMPARE(reply.status, 0);
    }
    // A hanging engine has to look different from a crashed one: its process is still there.
    QCOMPARE(m_engine->process().state(), QProcess::Running);
}

void EngineApiTest::crashOnRequest()
{
    // The reply is not looked at, as the process may be gone before it can send one.
    m_engine->request("GET", QStringLiteral("/_test/crash"));
    QVERIFY(m_engine->process().waitForFinished(5000));
    QCOMPARE(m_engine->process().exitStatus(), QProcess::CrashExit);
}

// The log is meant for tests, and each field in it is cut, so large calls must not make it grow
// with their size. Five calls with more than 10 MiB each must leave a log of under 100 KiB.
void EngineApiTest::callLogKeepsAFewKilobytesOfEachField()
{
    QVERIFY(!m_engine->login().isEmpty());
    const QByteArray text(10 * 1024 * 1024, 'a');
    QByteArray list = "[";
    // The list runs from 0 to 99999, so each element equals its position, which the check of the
    // kept part makes use of. The loop leaves a comma after the last number, and the closing "0]"
    // completes the list.
    for (int id = 0; id < 100000; ++id)
        list += QByteArray::number(id) + ',';
    list += "0]";
    for (int call = 0; call < 5; ++call)
        QCOMPARE(
            m_engine->call(QStringLiteral("isCaptchaWaiting"), "&text=\"" + text + "\"&ids=" + list).status,
            200);

    // The log is fetched with request() and not testGet(), because its size in bytes is wanted as
    // well as its contents.
    const EngineProcess::Reply calls = m_engine->request("GET", QStringLiteral("/_test/calls"));
    QVERIFY2(calls.body.size() < 100 * 1024, qPrintable(QString::number(calls.body.size())));
    const QJsonObject fields = calls.json().toArray().last()[QLatin1String("fields")].toObject();
    const QString kept = fields[QLatin1String("text")].toString();
    // The lower limit matters too: a log that kept next to nothing would be small enough but
    // useless to the tests that read fields from it.
    QVERIFY(kept.size() >= 1024 && kept.size() <= 4096);
    QVERIFY(QString::fromLatin1(text).startsWith(kept));
    const QJsonArray ids = fields[QLatin1String("ids")].toArray();
    QVERIFY(ids.size() >= 100 && ids.size() <= 4096);
    QCOMPARE(ids.first().toString(), QStringLiteral("0"));
    // With n ids kept, the last has to be n - 1. The first n in a row were kept, with no gap, so
    // the list was cut at its end only. The ids are logged as strings, hence toString().
    QCOMPARE(ids.last().toString(), QString::number(ids.size() - 1));
}

// "links" holds the status of each link row left in the database. An empty list means that the
// rows are gone, as they are when their package is deleted.
void EngineApiTest::longListsAreAnswered_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("field");
    QTest::addColumn<bool>("byPackage");
    QTest::addColumn<QStringList>("links"); // the status of each link afterwards

    QTest::newRow("deleteFiles") << "deleteFiles"
                                 << "fids" << false << QStringList();
    QTest::newRow("deletePackages") << "deletePackages"
                                    << "pids" << true << QStringList();
    QTest::newRow("stopDownloads") << "stopDownloads"
                                   << "fids" << false << QStringList{"9"};
}

// Ids that name nothing must be passed over and not make the call fail, unlike a single unknown id
// in getFileData.
void EngineApiTest::longListsAreAnswered()
{
    QFETCH(QString, method);
    QFETCH(QString, field);
    QFETCH(bool, byPackage);
    QFETCH(QStringList, links);

    // 200,000 ids that name nothing, and one that names a queued link or its package.
    const int pid = addQueuedPackage();
    QVERIFY(pid > 0);
    const QByteArray known = byPackage ? QByteArray::number(pid)
                                       : m_engine->query("SELECT id FROM links").value(0).toLatin1();
    QByteArray ids = "[";
    // The ids 1000 to 200999 lie far above the few a new database has given out, so none of them
    // is the known one by chance.
    for (int id = 1000; id < 201000; ++id)
        ids += QByteArray::number(id) + ',';
    // The known id stands last, so the effect checked below comes about only if the engine works
    // through the whole list.
    ids += known + ']';

    // How fast is the benchmark's business; here the answer and its effect count.
    const EngineProcess::Reply reply = m_engine->call(method, '&' + field.toLatin1() + '=' + ids);
    QCOMPARE(reply.body, QByteArray("true"));
    QCOMPARE(m_engine->query("SELECT status FROM links"), links);
}

void EngineApiTest::incompleteRequestsAreClosed()
{
    QVERIFY(!m_engine->login().isEmpty());
    // Three ways to leave a request unfinished: nothing sent at all, a header without the blank
    // line that ends it, and a body of 10 bytes where 100 were announced.
    const QList<QByteArray> beginnings{
        QByteArray(),
        "POST /api/login HTTP/1.1\r\nHost: localhost\r\n",
        "POST /api/login HTTP/1.1\r\nHost: localhost\r\nContent-Length: 100\r\n\r\nusername=V",
    };
    const Sockets sockets = connectionsTo(m_engine->port(), int(beginnings.size()));
    for (qsizetype i = 0; i < beginnings.size(); ++i) {
        QVERIFY(sockets.at(i)->waitForConnected(5000));
        sockets.at(i)->write(beginnings.at(i));
    }
    // Two connections that have been answered: one calls again well within the
    // time-out, the other sends nothing more.
    constexpr int BusyCallPause = TestRequestTimeoutMs / 4;
    // A complete request, without "Connection: close", so that the connection stays open after its
    // answer and the time between requests can be tested.
    const QByteArray call = EngineProcess::message("POST", QStringLiteral("/api/statusDownloads"),
                                                   "Host: localhost\r\n",
                                                   "session=" + m_engine->session().toLatin1());
    const Sockets answered = connectionsTo(m_engine->port(), 2);
    for (const std::unique_ptr<QTcpSocket>& socket : answered) {
        QVERIFY(socket->waitForConnected(5000));
        socket->write(call);
        QCOMPARE(EngineProcess::readReply(*socket).status, 200);
    }
    // The first of the two goes on calling, the second stays silent from here on.
    QTcpSocket& busy = *answered.front();
    // True while at least one of the four silent connections is not closed yet: the three
    // unfinished ones and the one that was answered once.
    const auto waiting = [&] {
        return countIn(sockets, QAbstractSocket::UnconnectedState) < int(sockets.size())
               || answered.back()->state() != QAbstractSocket::UnconnectedState;
    };
    // The engine closes the waiting ones once their time is up, and answers the
    // busy one meanwhile.
    QElapsedTimer clock;
    clock.start();
    // The busy connection is used for longer than the time-out of 1000 ms while the others run
    // into it, which shows that the time counts from its last request and not from when it was
    // made.
    while (waiting() && clock.elapsed() < 30000) {
        busy.write(call);
        QCOMPARE(EngineProcess::readReply(busy).status, 200);
        // qWait() also runs the event loop, without which the other sockets would not notice that
        // the engine has closed them.
        QTest::qWait(BusyCallPause);
    }
    QVERIFY2(!waiting(), "connections that sent no request stayed open for 30 s");
    // Two more calls after the others are closed, 250 ms apart, show that the busy connection was
    // not closed along with them or soon after.
    for (int more = 0; more < 2; ++more) {
        QTest::qWait(BusyCallPause);
        busy.write(call);
        QCOMPARE(EngineProcess::readReply(busy).status, 200);
    }
    QCOMPARE(busy.state(), QAbstractSocket::ConnectedState);
    // The engine closes them without a word: no error answer is sent for a request that was never
    // completed.
    for (const std::unique_ptr<QTcpSocket>& socket : sockets)
        QCOMPARE(socket->readAll(), QByteArray());
}

void EngineApiTest::connectionsAreCapped()
{
    // Requests that are answered only after a minute hold their connections open.
    QVERIFY(!m_engine->login().isEmpty());
    // The fault covers 600 calls, one for each connection below, and the delay of 60 s outlasts
    // the 30 s the test waits. No connection is freed by being answered in the meantime.
    QCOMPARE(m_engine->testGet(QStringLiteral("fault?method=isCaptchaWaiting&count=600&delay=60000")),
             QJsonValue(true));
    const QByteArray request = EngineProcess::message("POST", QStringLiteral("/api/isCaptchaWaiting"),
                                                      "Host: localhost\r\n",
                                                      "session=" + m_engine->session().toLatin1());
    // The write below can come before the connection is made, since Qt keeps the bytes and sends
    // them once it is.
    const Sockets sockets = connectionsTo(m_engine->port(), 600);
    for (const std::unique_ptr<QTcpSocket>& socket : sockets)
        socket->write(request);
    // Of the 600 connections 512 may stay and 88 have to be closed. One that merely waits in the
    // kernel's queue looks connected from this side, so the engine has to take the surplus and
    // close it, not leave it waiting.
    QTRY_COMPARE_WITH_TIMEOUT(countIn(sockets, QAbstractSocket::ConnectedState), 512, 30000);
}

void EngineApiTest::engineOutOfFilesGoesOn()
{
#ifdef VESPERFLY_SANITIZE
    QSKIP("the sanitizers' runtime needs free file descriptors to check memory, and this test uses them up");
#endif
    // Fewer files than the connections a client opens: accepting fails for a while.
    QVERIFY(m_engine->stop());
    // The limit applies to a process from its start, so it is set between stop and start. With 256
    // files the engine cannot hold the 600 connections made below.
    m_engine->setFileLimit(256);
    QVERIFY(m_engine->start());
    const Sockets sockets = connectionsTo(m_engine->port(), 600);
    // The macro tries a new login until one succeeds. Room for it comes when the silent
    // connections run into the request time-out, which init() shortens for this test; the sockets
    // are kept to the end, so it is the engine that has to free its files.
    QTRY_VERIFY_WITH_TIMEOUT(!m_engine->login().isEmpty(), 30000);
    QCOMPARE(m_engine->process().state(), QProcess::Running);
}

void EngineApiTest::foreignHostsAreForbidden_data()
{
    QTest::addColumn<QByteArray>("hostLines"); // {port}: the engine's port
    QTest::addColumn<bool>("answered");

    QTest::newRow("localhost") << QByteArray("Host: localhost\r\n") << true;
    QTest::newRow("localhost with the port") << QByteArray("Host: localhost:{port}\r\n") << true;
    QTest::newRow("localhost in capitals") << QByteArray("Host: LocalHost:{port}\r\n") << true;
    QTest::newRow("IPv4 loopback") << QByteArray("Host: 127.0.0.1\r\n") << true;
    QTest::newRow("IPv4 loopback with the port") << QByteArray("Host: 127.0.0.1:{port}\r\n") << true;
    QTest::newRow("IPv6 loopback") << QByteArray("Host: [::1]\r\n") << true;
    QTest::newRow("IPv6 loopback with the port") << QByteArray("Host: [::1]:{port}\r\n") << true;
    QTest::newRow("a name of the web") << QByteArray("Host: rebind.example\r\n") << false;
    QTest::newRow("a name of the web with the port")
        << QByteArray("Host: rebind.example:{port}\r\n") << false;
    // This row and the one after next would pass a check that only compares the beginning of the
    // name, so the whole host has to match.
    QTest::newRow("a name that begins like localhost")
        << QByteArray("Host: localhost.rebind.example:{port}\r\n") << false;
    QTest::newRow("a name that holds the address")
        << QByteArray("Host: 127.0.0.1.rebind.example\r\n") << false;
    QTest::newRow("a port that is no number") << QByteArray("Host: localhost:x\r\n") << false;
    // Without brackets the colons of the address cannot be told from the one before a port.
    QTest::newRow("IPv6 loopback without brackets") << QByteArray("Host: ::1\r\n") << false;
    QTest::newRow("empty") << QByteArray("Host: \r\n") << false;
    QTest::newRow("none") << QByteArray() << false;
    // One good host among two is not enough: a request that names its host twice is refused,
    // whichever of them comes first to hand.
    QTest::newRow("two") << QByteArray("Host: localhost\r\nHost: rebind.example\r\n") << false;
}

// Web pages whose name is made to point at the loopback would send their own name as Host, so the
// engine answers only names it knows as its own.
void EngineApiTest::foreignHostsAreForbidden()
{
    QFETCH(QByteArray, hostLines);
    QFETCH(bool, answered);

    // User and password are right in each row, so the Host line alone decides the outcome.
    const QByteArray login = "username=Vesperfly&password="
                             + QUrl::toPercentEncoding(ProgramSettings::defaultEnginePassword());
    const EngineProcess::Reply reply = m_engine->send(
        EngineProcess::message("POST", QStringLiteral("/api/login"),
                               hostLines.replace("{port}", QByteArray::number(m_engine->port())), login));
    if (answered) {
        QCOMPARE(reply.status, 200);
        QVERIFY(reply.json().isString());
    } else {
        QCOMPARE(reply.status, 403);
        QCOMPARE(reply.body, QByteArray("\"Forbidden\""));
        QCOMPARE(reply.header("Connection"), QByteArray("close"));
        // The refusal has to come before the login takes effect; otherwise a 403 could still leave
        // a session behind.
        QCOMPARE(m_engine->testGet(QStringLiteral("sessions")), QJsonValue(QJsonArray()));
    }
}

// The same two hosts, the machine's address and its name, are refused with the interface on the
// loopback only and answered once it is open. A foreign name is refused in both cases.
void EngineApiTest::machineNamesAreAnsweredWhileOpen_data()
{
    QTest::addColumn<bool>("open");    // the web interface listens on every interface
    QTest::addColumn<QString>("host"); // {address}: one of the machine's, {name}: its name
    QTest::addColumn<int>("status");

    QTest::newRow("own address, loopback only") << false << "{address}" << 403;
    QTest::newRow("own name, loopback only") << false << "{name}" << 403;
    QTest::newRow("own address, open") << true << "{address}" << 200;
    QTest::newRow("own name, open") << true << "{name}" << 200;
    QTest::newRow("loopback, open") << true << "localhost" << 200;
    QTest::newRow("a name of the web, open") << true << "rebind.example" << 403;
}

void EngineApiTest::machineNamesAreAnsweredWhileOpen()
{
    QFETCH(bool, open);
    QFETCH(QString, host);
    QFETCH(int, status);

    const QHostAddress own = ownAddress();
    // Only the rows with {address} need such an address; those with the machine's name or a fixed
    // host run without it.
    if (own.isNull() && host == QLatin1String("{address}"))
        QSKIP("this machine has no address besides the loopback");
    if (open)
        QVERIFY(listenOnEveryInterface());
    host.replace(QLatin1String("{address}"), own.toString())
        .replace(QLatin1String("{name}"), QHostInfo::localHostName());
    // The root page needs no session, so its status depends on the Host line alone and no login is
    // needed after the restart.
    QCOMPARE(
        m_engine
            ->send(EngineProcess::message(
                "GET", QStringLiteral("/"),
                "Host: " + host.toUtf8() + ':' + QByteArray::number(m_engine->port()) + "\r\n", QByteArray()))
            .status,
        status);
}

void EngineApiTest::anotherAccountIsClosedUnread_data()
{
    QTest::addColumn<bool>("open");    // the web interface listens on every interface
    QTest::addColumn<QString>("host"); // {address}: one of the machine's own

    QTest::newRow("IPv4 loopback") << false << "127.0.0.1";
    QTest::newRow("IPv6 loopback") << false << "[::1]";
    QTest::newRow("the machine's own address, open") << true << "{address}";
    QTest::newRow("the loopback, open") << true << "127.0.0.1";
}

// Every account of the machine reaches the engine's port, on the loopback and on
// the machine's own addresses: the engine closes another account's connection
// before it reads its request, so that it never gets to the password, let alone
// the engine's memory, connections or login turns.
void EngineApiTest::anotherAccountIsClosedUnread()
{
    QFETCH(bool, open);
    QFETCH(QString, host);
    // Acting as another account takes means that not every machine offers, so the test is skipped
    // with the reason given.
    const QString unavailable = OtherAccount::unavailableReason();
    if (!unavailable.isEmpty())
        QSKIP(qPrintable(unavailable));
    const QHostAddress own = ownAddress();
    if (own.isNull() && host == QLatin1String("{address}"))
        QSKIP("this machine has no address besides the loopback");
    // A temporary server tries out the IPv6 loopback. It listens on a port the system picks and is
    // gone by the end of the condition.
    if (host == QLatin1String("[::1]") && !QTcpServer().listen(QHostAddress::LocalHostIPv6))
        QSKIP("this machine has no IPv6 loopback");
    if (open)
        QVERIFY(listenOnEveryInterface());
    host.replace(QLatin1String("{address}"), own.toString());

    // The login is a right one, so a missing answer can only come from whose connection it is.
    const QByteArray login = "username=Vesperfly&password="
                             + QUrl::toPercentEncoding(ProgramSettings::defaultEnginePassword());
    // The URL needs the brackets around an IPv6 address, while QHostAddress does not take them.
    // They are therefore removed only after this call, which changes nothing for an IPv4 address.
    const OtherAccount::Answer answer = OtherAccount::post(
        QStringLiteral("http://%1:%2/api/login").arg(host).arg(m_engine->port()), login);
    QCOMPARE(answer.status, 0);
    QCOMPARE(answer.body, QByteArray());
    // Checked before the user's own login below, which adds one to the count. Zero means that the
    // engine did not even record the request.
    QCOMPARE(loginsReceived(), 0);
    // The user's own account is served on the same address.
    const EngineProcess::Reply user = m_engine->send(
        EngineProcess::message("POST", QStringLiteral("/api/login"), "Host: localhost\r\n", login),
        QHostAddress(host.remove(QLatin1Char('[')).remove(QLatin1Char(']'))));
    QVERIFY(user.json().isString());
}

// A peer of this machine whose socket has gone by the time the engine takes the
// connection cannot be told from another account's: the kernel no longer names
// its account. Its request is not served.
void EngineApiTest::connectionGoneBeforeItIsTakenIsNotServed()
{
    // The engine confirms and then sleeps for 1500 ms. Meanwhile the kernel still completes new
    // connections to its port, so the one below is made and gone before the engine can take it.
    QCOMPARE(m_engine->testGet(QStringLiteral("hang?ms=1500")), QJsonValue(true));
    {
        // The inner block ends the socket's life, and with it the connection, while the engine is
        // still asleep.
        QTcpSocket gone;
        gone.connectToHost(QHostAddress::LocalHost, m_engine->port());
        QVERIFY(gone.waitForConnected(5000));
        gone.write(loginMessage(ProgramSettings::defaultEnginePassword()));
        // The request has to have left this process before the socket is destroyed, so that the
        // engine is put before a complete login and not an empty connection.
        QVERIFY(gone.waitForBytesWritten(5000));
    }
    // Taken after the one that has gone, once the engine wakes.
    QVERIFY(!m_engine->login().isEmpty());
    // Only the login made after waking is counted. If the request of the closed connection had
    // been served, there would be two.
    QCOMPARE(loginsReceived(), 1);
}

// Guesses from ever new loopback addresses, two at a time, are answered one a
// turn, whatever their address or connection; the right password sent among them
// is answered at once.
void EngineApiTest::failedLoginsAreAnsweredOneATurnOverall()
{
    const QByteArray wrong = loginMessage(QStringLiteral("guess"));
    constexpr int Rounds = 2;
    constexpr int Guesses = 2;
    int source = 0;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; round < Rounds; ++round) {
        Sockets guesses;
        for (int guess = 0; guess < Guesses; ++guess) {
            guesses.push_back(connectionFrom(++source, m_engine->port()));
            guesses.back()->write(wrong);
        }
        if (round == Rounds - 1) {
            // In the last round all four guesses have to have reached the engine before the right
            // password is sent; otherwise it could simply have arrived first.
            QTRY_COMPARE_WITH_TIMEOUT(loginsReceived(), Rounds * Guesses, 20000);
            const auto right = connectionFrom(++source, m_engine->port());
            right->write(loginMessage(ProgramSettings::defaultEnginePassword()));
            QVERIFY(EngineProcess::readReply(*right).json().isString());
            // None of the guesses sent before it has been answered yet.
            QCoreApplication::processEvents();
            // bytesAvailable() shows only what Qt has already read from the system, so the events
            // handled just before are needed for an early answer to be seen here.
            for (const std::unique_ptr<QTcpSocket>& guess : guesses)
                QVERIFY2(guess->bytesAvailable() == 0,
                         "the right password waited for guesses sent before it");
        }
        // Reading the answers blocks, so the next pair of guesses is sent only after both of this
        // round are answered. With 4 guesses and a turn of one second, the whole has to take at
        // least 3 × 1000 - 100 = 2900 ms.
        for (const std::unique_ptr<QTcpSocket>& guess : guesses)
            QCOMPARE(EngineProcess::readReply(*guess, 20000).body, QByteArray("false"));
    }
    // The first is answered at once, each other one a turn after the one before.
    QVERIFY2(clock.elapsed() >= (Rounds * Guesses - 1) * 1000 - 100,
             qPrintable(QString::number(clock.elapsed())));
}

// Guesses that arrive together are looked at a few at a time, one more each
// turn: a right password among them shows no sooner than theirs would, so that
// answer times tell nothing of many passwords at once.
void EngineApiTest::guessesInABurstAreLookedAtInTurn()
{
    const QByteArray wrong = loginMessage(QStringLiteral("guess"));
    // Enough guesses to fill what the engine looks at right away and leave a queue. With only two
    // waiting, as in the test before, the right password is answered without delay.
    constexpr int Burst = 6;
    Sockets guesses;
    for (int guess = 0; guess < Burst; ++guess) {
        guesses.push_back(connectionFrom(guess, m_engine->port()));
        guesses.back()->write(wrong);
    }
    // The six must have arrived first, so that the right password takes its place behind them.
    QTRY_COMPARE_WITH_TIMEOUT(loginsReceived(), Burst, 20000);
    QElapsedTimer clock;
    clock.start();
    const auto right = connectionFrom(Burst, m_engine->port());
    right->write(loginMessage(ProgramSettings::defaultEnginePassword()));
    QVERIFY(EngineProcess::readReply(*right, 20000).json().isString());
    // The right answer has to wait about two turns of one second, less 100 ms for the coarseness
    // of timers. The clock starts after the guesses have arrived, so their sending does not count.
    QVERIFY2(clock.elapsed() >= 1900, qPrintable(QString::number(clock.elapsed())));
    // The guesses still get their ordinary refusal; waiting in the queue does not drop them.
    for (const std::unique_ptr<QTcpSocket>& guess : guesses)
        QCOMPARE(EngineProcess::readReply(*guess, 20000).body, QByteArray("false"));
}

// Clients that log in for each request, or a user of the web interface, make
// sessions all the time: the one that is used, the program's, stays.
void EngineApiTest::sessionInUseOutlivesOtherLogins()
{
    // The session is kept as text, because each login() in the loop changes the one the engine
    // object would send itself.
    const QByteArray program = "session=" + m_engine->login().toLatin1();
    // Twice as many as the engine keeps.
    for (int other = 0; other < 64; ++other) {
        // The engine keeps 32 sessions and drops old ones as new ones come. The call after each
        // login makes this session a recently used one; judged by its age alone, it would be gone
        // after 32 further logins.
        QVERIFY(!m_engine->login().isEmpty());
        QCOMPARE(m_engine->post(QStringLiteral("statusDownloads"), program).status, 200);
    }
}

// Both rows send pieces of 64 KiB and differ in what the engine can know beforehand: the first
// announces its length in the header, the second shows it only as the chunks arrive.
void EngineApiTest::requestsBeyondTheCapAreRefused_data()
{
    QTest::addColumn<QByteArray>("headerLine");
    QTest::addColumn<QByteArray>("piece"); // of the body, sent again and again

    const QByteArray bytes(64 * 1024, 'a');
    QTest::newRow("a declared length of 2 GB") << QByteArray("Content-Length: 2000000000\r\n") << bytes;
    // Each piece is one complete chunk. Its size line is hexadecimal: 10000 is 65536, the 64 KiB
    // of the bytes that follow. The chunk of size zero that would end the body is never sent.
    QTest::newRow("a chunked body") << QByteArray("Transfer-Encoding: chunked\r\n")
                                    << "10000\r\n" + bytes + "\r\n";
}

// However it says its length, a body far longer than the program ever sends is
// refused as it arrives, before its password is looked at, and the engine holds
// no more of it than the few megabytes the program's largest call takes.
void EngineApiTest::requestsBeyondTheCapAreRefused()
{
    QFETCH(QByteArray, headerLine);
    QFETCH(QByteArray, piece);

    // Made before the request, so that the growth read at the end covers what the engine took for
    // this body.
    const PeakMemory engineMemory(m_engine->process().processId());
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, m_engine->port());
    QVERIFY(socket.waitForConnected(5000));
    socket.write("POST /api/login HTTP/1.1\r\nHost: localhost\r\n" + headerLine + "\r\n");
    // Up to 256 MiB, as fast as the engine takes them, until it answers.
    for (qint64 sent = 0; sent < 256 * 1024 * 1024 && socket.state() == QAbstractSocket::ConnectedState
                          && socket.bytesAvailable() == 0;) {
        // At most about 1 MiB waits in the socket at a time. Without this limit Qt would buffer
        // the whole body in the test's own memory, and the loop would not keep to the engine's
        // pace.
        if (socket.bytesToWrite() < 1024 * 1024) {
            socket.write(piece);
            sent += piece.size();
        } else {
            // Waiting here also lets Qt notice an answer or a close from the engine, on which the
            // loop ends.
            socket.waitForBytesWritten(5000);
        }
    }
    const EngineProcess::Reply reply = EngineProcess::readReply(socket);
    QCOMPARE(reply.status, 413);
    QCOMPARE(reply.header("Connection"), QByteArray("close"));
    // The limit of 96 MiB lies well below the 256 MiB on offer, so an engine that gathered the
    // whole body before refusing it would not pass.
    QVERIFY2(engineMemory.growth() < 96 * 1024 * 1024, qPrintable(QString::number(engineMemory.growth())));
    QCOMPARE(loginsReceived(), 0);
    // After the refusal the engine still takes an ordinary login.
    QVERIFY(!m_engine->login().isEmpty());
}

// The largest text the program takes in, a hand-over of 1 MiB through its
// single-instance channel, becomes an addPackage of some megabytes: links of 256
// characters that are not ASCII, each of which is percent-encoded in 9 bytes.
void EngineApiTest::largestHandOverIsTaken()
{
    // This logs in and sets the number of downloads to 0, so that the thousands of links added
    // below stay queued.
    QVERIFY(addQueuedPackage() > 0);
    // The beginning has 17 characters, and 239 more make the 256 of the longest link.
    const QString link = QStringLiteral("http://a.example/") + QString(239, QChar(0x65e5));
    // The hand-over holds UTF-16 text of 2 bytes a character, and each link takes one character
    // more as its separator: 1048576 / 2 / 257 gives 2040 links.
    const int count = 1024 * 1024 / 2 / int(link.size() + 1);
    const QStringList links(count, link);
    const QByteArray fields = "&name=\"big\"&links=" + EngineProcess::textList(links);
    // Makes sure that the request really is as large as intended. A link takes at least 17 + 239 ×
    // 9 = 2168 bytes, so 2040 of them come to about 4.4 million, above the 4194304 required.
    QVERIFY2(fields.size() > 4 * 1024 * 1024, qPrintable(QString::number(fields.size())));
    const EngineProcess::Reply reply = m_engine->call(QStringLiteral("addPackage"), fields);
    QCOMPARE(reply.status, 200);
    // The answer is the new package's id, and counting by it leaves out the link of the package
    // added first.
    QCOMPARE(m_engine->query(qPrintable("SELECT COUNT(*) FROM links WHERE package = " + reply.body)),
             QStringList{QString::number(count)});
}

// The moc output has to be included below because the class with Q_OBJECT is declared in this
// source and not in a header.
VF_TEST_MAIN(EngineApiTest)
#include "EngineApiTest.moc"
