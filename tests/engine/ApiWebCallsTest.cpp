/*
 * Runs the web calls of Api against a scripted HTTP server and judges them by the signal emitted,
 * the lines logged and the requests the server saw. Data functions fill tables of replies and
 * expected outcomes; the matching test sets the reply, puts a spy on the signal, starts the call
 * and waits. The signing key and the certificate on disk last for the whole run, while server and
 * Api are made anew for a test row, so requests and connections count from 0 there. Reply and spy
 * have to be in place before the call starts, and the log is compared after the outcome has come.
 */
#include "LogCapture.h"
#include "MakerSites.h"
#include "PeakMemory.h"
#include "PendingReplies.h"
#include "TestEnvironment.h"
#include "TestSigner.h"
#include "engine/Api.h"

#include <QDir>
#include <QFile>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

using Request = ScriptedHttpServer::Request;
using Reply = ScriptedHttpServer::Reply;
Q_DECLARE_METATYPE(ScriptedHttpServer::Reply)

namespace {

// What a test expects in the log: a type and either a whole text or its start.
struct Line
{
    QtMsgType type;
    QString text;
    // Set for lines that end in text the test can't predict, such as the error wording of the
    // network library.
    bool prefixOnly = false;
};

Line warning(const QString& text)
{
    return {QtWarningMsg, text};
}

Line warningStartingWith(const QString& text)
{
    return {QtWarningMsg, text, true};
}

// Called through COMPARE_LOG, which ends the test at the first difference.
void compareLog(const LogCapture& log, const QList<Line>& expected)
{
    const QList<LogCapture::Message> messages = log.messages();
    // The sizes are compared first, so an extra or missing line fails here and the loop can index
    // both lists with the same i.
    QCOMPARE(messages.size(), expected.size());
    for (qsizetype i = 0; i < messages.size(); ++i) {
        QCOMPARE(messages[i].type, expected[i].type);
        if (expected[i].prefixOnly)
            QVERIFY2(messages[i].text.startsWith(expected[i].text), qPrintable(messages[i].text));
        else
            QCOMPARE(messages[i].text, expected[i].text);
    }
}

// A failing QCOMPARE returns from compareLog alone, so the macro asks currentTestFailed() and
// returns from the test itself. It takes variable arguments because the preprocessor splits a
// braced list at its commas; __VA_ARGS__ puts the pieces together again.
#define COMPARE_LOG(log, ...)                                                                                \
    do {                                                                                                     \
        compareLog(log, __VA_ARGS__);                                                                        \
        if (QTest::currentTestFailed())                                                                      \
            return;                                                                                          \
    } while (false)

// 19 bytes of readable start and 70000 of filler, 70019 in all: more than the 64 KiB the checks
// refuse, so a download held to their limit would fail.
const QByteArray Installer = QByteArray("MZ Vesperfly setup ") + QByteArray(70000, 'i');

// The most a check may take in memory, whatever its answer: far below the
// gigabyte an endless answer would reach, far above what a check needs.
constexpr qint64 CheckMemory = 32 * 1024 * 1024;

// The answers a web service should never give to a check.
Reply endless()
{
    return Reply::stream(QByteArray(64 * 1024, 'x'));
}

Reply announcedGigabyte()
{
    // Three bytes arrive and the connection stays open, so the refusal has to rest on the
    // announced length of 1 GiB. The body is "old" on purpose: a version check that went by the
    // bytes received would report true.
    return Reply::answer(200, "old", "text/html").withHeader("Content-Length", "1073741824").leftOpen();
}

// A complete answer far beyond what a check takes: 64 KiB.
Reply answerOf64KiB()
{
    return Reply::answer(200, QByteArray(64 * 1024, 'x'), "text/plain");
}

// The lines of a check refused as too large: the refusal at 8 KiB, then the
// failed reply.
QList<Line> refusedLines(const QString& failure)
{
    // The first arg() puts in the caller's words and the second the error number, so "reply
    // error:" becomes the start "reply error: 5 \"". The words must hold no place marker of their
    // own, or the second arg() would fill that one too. Both lines are matched by their start, as
    // what follows is left open.
    return {warningStartingWith(QStringLiteral("reply refused, larger than 8192 bytes: ")),
            warningStartingWith(
                QStringLiteral("%1 %2 \"").arg(failure).arg(QNetworkReply::OperationCanceledError))};
}

} // namespace

// Stands outside the unnamed namespace because the macro specialises a Qt template and has to be
// used at global scope. It lets QList<Line> serve as a table column.
Q_DECLARE_METATYPE(Line)

class ApiWebCallsTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void remoteAccessCheck_data();
    void remoteAccessCheck();
    void versionCheck_data();
    void versionCheck();
    void newerCallReplacesPendingOne_data();
    void newerCallReplacesPendingOne();
    void kindsDoNotDisturbEachOther();
    void receiverMayStartTheNextCall();
    void installerDownload_data();
    void installerDownload();
    void restartedDownloadHoldsOnlySecondBody();
    void endlessInstallerIsRefused();
    void temporaryFolderMissing();
    void slotsWithoutPendingReply_data();
    void slotsWithoutPendingReply();
    void pendingCallsEndWithApi();

private:
    // Made once in initTestCase(). Qt Test runs a data function before init(), so the tables may
    // sign with this key but must not touch server or api, which are null at that time.
    std::unique_ptr<TestSigner> publisher;
    std::unique_ptr<MakerSites> server;
    // Declared after server and therefore destroyed before it, the same order cleanup() follows.
    std::unique_ptr<Api> api;
};

void ApiWebCallsTest::initTestCase()
{
    // This test has a folder of its own, so the certificate it puts beside
    // itself is seen by no other test.
    QVERIFY(QCoreApplication::applicationDirPath().endsWith(QLatin1String("/webcalls")));
    publisher = std::make_unique<TestSigner>(QStringLiteral("Halvane Software"));
    QVERIFY(publisher->writeCertificate(MakerSites::publisherCertificatePath()));
}

void ApiWebCallsTest::cleanupTestCase()
{
    // Takes the certificate away again, so nothing of this run is left beside the program.
    QFile::remove(MakerSites::publisherCertificatePath());
}

// Qt Test calls this before each data row, not once per test function. That is why the tests can
// expect exactly one request and an empty temporary folder without clearing up after the row
// before.
void ApiWebCallsTest::init()
{
    server = std::make_unique<MakerSites>();
    QVERIFY(server->start());
    api = std::make_unique<Api>();
}

void ApiWebCallsTest::cleanup()
{
    // Api goes first, so calls still pending are ended while the server they talk to exists.
    api.reset();
    server.reset();
}

void ApiWebCallsTest::remoteAccessCheck_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<Reply>("reply");
    // The arguments of webinterfaceGlobalAccess in order: open, address, silent.
    QTest::addColumn<QVariantList>("outcome");
    QTest::addColumn<QList<Line>>("log");

    // The outcome of every failed check. Its last value is false even in rows that start the check
    // with silent set to true, so the flag comes back only with a positive answer.
    const QVariantList none{false, QString(), false};
    QTest::newRow("open") << false << Reply::json(R"({"open":1,"ip":"203.0.113.7"})")
                          << QVariantList{true, "203.0.113.7", false} << QList<Line>();
    // The value 2 counts as open just as 1 does, and here the silent flag is handed through.
    QTest::newRow("open, silent") << true << Reply::json(R"({"open":2,"ip":"203.0.113.7"})")
                                  << QVariantList{true, "203.0.113.7", true} << QList<Line>();
    QTest::newRow("open without ip") << true << Reply::json(R"({"open":1})") << QVariantList{true, "", true}
                                     << QList<Line>();
    // A JSON true is accepted as well as a number, and the address is passed on as text, so a host
    // name is as good as an IP address.
    QTest::newRow("open as true") << false << Reply::json(R"({"open":true,"ip":"h.example"})")
                                  << QVariantList{true, "h.example", false} << QList<Line>();
    QTest::newRow("closed, silent")
        << true << Reply::json(R"({"open":0,"ip":"203.0.113.7"})") << none
        << QList<Line>{
               warning(R"(no global access to webinterface, response: "{"open":0,"ip":"203.0.113.7"}" )")};
    // A missing field is treated like "open":0, and the log quotes the whole response.
    QTest::newRow("no open field")
        << false << Reply::json(R"({"ip":"203.0.113.7"})") << none
        << QList<Line>{warning(R"(no global access to webinterface, response: "{"ip":"203.0.113.7"}" )")};
    // Text that isn't JSON leaves two lines: the parse failure, then the same refusal a closed
    // answer gets.
    QTest::newRow("no JSON") << true << Reply::answer(200, "open", "text/plain") << none
                             << QList<Line>{
                                    warning("jSON parse failed, json: open"),
                                    warning(R"(no global access to webinterface, response: "open" )")};
    // An empty body stops before parsing, so there is one line and no parse failure.
    QTest::newRow("empty") << false << Reply::json("") << none
                           << QList<Line>{warning("webinterface global access response is empty")};
    // The body says open, but the status is 404: the error must win over the content.
    QTest::newRow("not found")
        << true << Reply::answer(404, R"({"open":1,"ip":"203.0.113.7"})") << none
        << QList<Line>{warningStartingWith(
               QStringLiteral("reply error: %1 \"").arg(QNetworkReply::ContentNotFoundError))};
    // 7000 bytes lie between two limits: under the 8192 at which a reply is refused, over the 4096
    // characters the log quotes. The answer is therefore read and judged, while both log lines
    // show the first 4096 characters and the full size.
    const QByteArray long7000(7000, 'x');
    const QString cut = QString(4096, QLatin1Char('x')) + "... (7000 bytes)";
    QTest::newRow("long answer, cut in the log")
        << false << Reply::answer(200, long7000, "text/plain") << none
        << QList<Line>{warning("jSON parse failed, json: " + cut),
                       warning("no global access to webinterface, response: \"" + cut + "\" ")};
    QTest::newRow("endless answer") << false << endless() << none << refusedLines("reply error:");
    QTest::newRow("a gigabyte announced")
        << false << announcedGigabyte() << none << refusedLines("reply error:");
    QTest::newRow("64 KiB answer") << true << answerOf64KiB() << none << refusedLines("reply error:");
}

void ApiWebCallsTest::remoteAccessCheck()
{
    QFETCH(bool, silent);
    QFETCH(Reply, reply);
    QFETCH(QVariantList, outcome);
    QFETCH(QList<Line>, log);

    server->answerEvery(reply);
    QSignalSpy spy(api.get(), &Api::webinterfaceGlobalAccess);
    LogCapture capture;
    // Taken before the call, so the growth read later covers the whole check.
    const PeakMemory memory;
    api->checkWebinterfaceGlobalAccess(silent);
    // The call has to return before it reports. QSignalSpy::wait() counts signals that come after
    // it begins, so one emitted inside the call would be missed below.
    QVERIFY(spy.isEmpty());
    QVERIFY2(spy.wait(20000), "no outcome of the check within 20 s");
    // Comparing the whole list checks the count along with the values: a second signal would fail
    // here too.
    QCOMPARE(QList<QVariantList>(spy), QList<QVariantList>{outcome});
    QVERIFY2(memory.growth() < CheckMemory, qPrintable(QString::number(memory.growth())));
    COMPARE_LOG(capture, log);

    const QList<Request> sent = server->requests();
    // One request, so a failed check isn't tried again.
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].method, QByteArray("GET"));
    QCOMPARE(sent[0].target, QByteArray("/checkremote.json"));
    QVERIFY(sent[0].body.isEmpty());
}

void ApiWebCallsTest::versionCheck_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("available");
    QTest::addColumn<QList<Line>>("log");

    QTest::newRow("old") << Reply::answer(200, "old", "text/html") << true << QList<Line>();
    // The answer must be exactly "old". One more byte, or capitals as in the next row, means no
    // update, and neither leaves a line in the log.
    QTest::newRow("old with line end") << Reply::answer(200, "old\n", "text/html") << false << QList<Line>();
    QTest::newRow("old in capitals") << Reply::answer(200, "OLD", "text/html") << false << QList<Line>();
    QTest::newRow("current") << Reply::answer(200, "ok", "text/html") << false << QList<Line>();
    QTest::newRow("empty") << Reply::answer(200, "", "text/html") << false
                           << QList<Line>{warning("checkAppUpdateReply reply is empty")};
    // The body would mean an update if the status were ignored.
    QTest::newRow("not found")
        << Reply::answer(404, "old", "text/html") << false
        << QList<Line>{warningStartingWith(
               QStringLiteral("checkAppUpdateReply error: %1 \"").arg(QNetworkReply::ContentNotFoundError))};
    // If the program followed the redirect, versionCheck() would count two requests instead of
    // one.
    QTest::newRow("redirect is not followed")
        << Reply::answer(302, "").withHeader("Location", "/elsewhere") << false
        << QList<Line>{warningStartingWith(QStringLiteral("checkAppUpdateReply error: "))};
    QTest::newRow("endless answer") << endless() << false << refusedLines("checkAppUpdateReply error:");
    QTest::newRow("a gigabyte announced")
        << announcedGigabyte() << false << refusedLines("checkAppUpdateReply error:");
    QTest::newRow("64 KiB answer") << answerOf64KiB() << false << refusedLines("checkAppUpdateReply error:");
}

void ApiWebCallsTest::versionCheck()
{
    QFETCH(Reply, reply);
    QFETCH(bool, available);
    QFETCH(QList<Line>, log);

    server->answerEvery(reply);
    QSignalSpy spy(api.get(), &Api::appUpdateAvailable);
    LogCapture capture;
    const PeakMemory memory;
    api->checkAppUpdate();
    QVERIFY2(spy.wait(20000), "no outcome of the check within 20 s");
    QCOMPARE(QList<QVariantList>(spy), QList<QVariantList>{{available}});
    QVERIFY2(memory.growth() < CheckMemory, qPrintable(QString::number(memory.growth())));
    COMPARE_LOG(capture, log);

    const QList<Request> sent = server->requests();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].method, QByteArray("GET"));
    // Compared whole with its query, so a program that reports another version fails here.
    QCOMPARE(sent[0].target, QByteArray("/checkversion.html?version=1.0.714"));
}

using Start = std::function<void(Api&, int call)>;
// Lets a row carry the call to start. The number passed to it is 0 for the first call and 1 for
// the second, so a row can tell them apart.
Q_DECLARE_METATYPE(Start)

void ApiWebCallsTest::newerCallReplacesPendingOne_data()
{
    QTest::addColumn<Start>("start");
    // The rows spy on signals with different arguments, which have no common pointer type, so the
    // column holds the text form SIGNAL() makes and QSignalSpy also accepts.
    QTest::addColumn<QByteArray>("signal");
    QTest::addColumn<Reply>("answer");
    QTest::addColumn<QVariantList>("outcome");

    QTest::newRow("version check") << Start([](Api& a, int) { a.checkAppUpdate(); })
                                   << QByteArray(SIGNAL(appUpdateAvailable(bool)))
                                   << Reply::answer(200, "old", "text/plain") << QVariantList{true};
    // The newer check's silent flag is the one reported.
    QTest::newRow("remote-access check")
        << Start([](Api& a, int call) { a.checkWebinterfaceGlobalAccess(call == 1); })
        << QByteArray(SIGNAL(webinterfaceGlobalAccess(bool, QString, bool)))
        << Reply::json(R"({"open":1,"ip":"203.0.113.7"})") << QVariantList{true, "203.0.113.7", true};
    // An empty body gives an empty path, so the row can show the replacement without a signed
    // installer.
    QTest::newRow("installer download")
        << Start([](Api& a, int) { a.downloadAppUpdateFile(); }) << QByteArray(SIGNAL(appUpdateFile(QString)))
        << Reply::answer(200, "", "application/octet-stream") << QVariantList{QString()};
}

void ApiWebCallsTest::newerCallReplacesPendingOne()
{
    QFETCH(Start, start);
    QFETCH(QByteArray, signal);
    QFETCH(Reply, answer);
    QFETCH(QVariantList, outcome);

    // Both requests stay unanswered until the test answers one by its number.
    server->answerEvery(Reply::hold());
    QSignalSpy spy(api.get(), signal.constData());
    start(*api, 0);
    // The first request must have arrived before the second call starts. Otherwise the abort could
    // come before the request, and numbers 0 and 1 would no longer stand for the first and the
    // second call.
    QTRY_COMPARE(server->requests().size(), 1);
    start(*api, 1);
    QTRY_COMPARE(server->requests().size(), 2);
    // The first one was aborted: its connection is gone, and an answer to it
    // now reaches nobody.
    QTRY_VERIFY(!server->isConnectionOpen(0));
    server->answer(1, answer);
    QVERIFY(spy.wait(20000));
    QCOMPARE(QList<QVariantList>(spy), QList<QVariantList>{outcome});
    // Waiting for this connection to close runs the event loop once more, so a late second signal
    // would be seen by the count below.
    QTRY_VERIFY(!server->isConnectionOpen(1));
    QCOMPARE(spy.size(), 1);
}

void ApiWebCallsTest::kindsDoNotDisturbEachOther()
{
    // The version check is held back while the remote-access check is answered at once, so the
    // second call finishes with the first still pending.
    server->setResponder([](const Request& request) {
        return request.path() == "/checkversion.html" ? Reply::hold() : Reply::json(R"({"open":1,"ip":"a"})");
    });
    QSignalSpy versions(api.get(), &Api::appUpdateAvailable);
    QSignalSpy access(api.get(), &Api::webinterfaceGlobalAccess);
    api->checkAppUpdate();
    // Makes the version check request 0, the number it is answered by below.
    QTRY_COMPARE(server->requests().size(), 1);
    api->checkWebinterfaceGlobalAccess(false);
    QVERIFY(access.wait(20000));
    QVERIFY(versions.isEmpty());

    server->answer(0, Reply::answer(200, "old", "text/plain"));
    QVERIFY(versions.wait(20000));
    QCOMPARE(QList<QVariantList>(versions), QList<QVariantList>{{true}});
    // The late answer to the version check must not set off the other signal again.
    QCOMPARE(access.size(), 1);
}

void ApiWebCallsTest::receiverMayStartTheNextCall()
{
    server->answerEvery(Reply::answer(200, "old", "text/plain"));
    QSignalSpy spy(api.get(), &Api::appUpdateAvailable);
    // Owns the connection made below. It goes at the end of the function, before cleanup()
    // destroys api, and takes the lambda with it.
    QObject context;
    // Starts the second check from inside the first one's signal. A handler that cleared its
    // pending reply after emitting, and not before, would throw away the new call, and the second
    // outcome would not come. The request count ends the chain: it is 1 at the first signal and 2
    // at the second.
    connect(api.get(), &Api::appUpdateAvailable, &context, [this] {
        if (server->requests().size() == 1)
            api->checkAppUpdate();
    });
    api->checkAppUpdate();
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(QList<QVariantList>(spy), QList<QVariantList>({{true}, {true}}));
    QCOMPARE(server->requests().size(), 2);
}

void ApiWebCallsTest::installerDownload_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<bool>("withPublisherCertificate");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<QList<Line>>("log");

    const auto body = [](const QByteArray& bytes) {
        return Reply::answer(200, bytes, "application/octet-stream");
    };
    // A failed signature is logged as critical, unlike the warnings elsewhere; what follows the
    // quote is left open.
    const Line signatureFailed{QtCriticalMsg, "the signature of the installer failed verification: \"", true};
    // Has the publisher's name but is a signer of its own, so a check that compared names alone
    // would let this installer through.
    const TestSigner otherKey(QStringLiteral("Halvane Software"));
    const TestSigner otherSubject(QStringLiteral("Somebody Else"));
    QByteArray changed = publisher->sign(Installer);
    // One byte is changed after signing. In Installer, index 10 is the 'l' of "Vesperfly".
    changed[10] = 'X';

    QTest::newRow("signed by the publisher")
        << body(publisher->sign(Installer)) << true << true << QList<Line>();
    QTest::newRow("signed with another key")
        << body(otherKey.sign(Installer)) << true << false << QList<Line>{signatureFailed};
    QTest::newRow("signed with another subject")
        << body(otherSubject.sign(Installer)) << true << false << QList<Line>{signatureFailed};
    QTest::newRow("trailer cut") << body(publisher->sign(Installer).chopped(3)) << true << false
                                 << QList<Line>{signatureFailed};
    QTest::newRow("changed byte") << body(changed) << true << false << QList<Line>{signatureFailed};
    QTest::newRow("not signed") << body(Installer) << true << false << QList<Line>{signatureFailed};
    // The installer is properly signed, but there is no certificate to check it against, and that
    // has to end in refusal.
    QTest::newRow("no publisher certificate")
        << body(publisher->sign(Installer)) << false << false << QList<Line>{signatureFailed};
    QTest::newRow("empty") << body("") << true << false
                           << QList<Line>{warning("downloadAppUpdateFileReply is empty")};
    // The body carries a good signature, so the status alone must stop it.
    QTest::newRow("not found") << Reply::answer(404, publisher->sign(Installer)) << true << false
                               << QList<Line>{warningStartingWith(
                                      QStringLiteral("downloadAppUpdateFileReply error: %1 \"")
                                          .arg(QNetworkReply::ContentNotFoundError))};
    // The header announces one byte more than Api::MaxInstallerSize, while about 70 KB arrive and
    // the connection stays open. The refusal must therefore come from the announced size, not from
    // counting bytes.
    QTest::newRow("announced above the limit")
        << body(publisher->sign(Installer))
               .withHeader("Content-Length", QByteArray::number(Api::MaxInstallerSize + 1))
               .leftOpen()
        << true << false << QList<Line>{warning("update download refused, larger than 536870912 bytes ")};
}

void ApiWebCallsTest::installerDownload()
{
    QFETCH(Reply, reply);
    QFETCH(bool, withPublisherCertificate);
    QFETCH(bool, saved);
    QFETCH(QList<Line>, log);

    if (!withPublisherCertificate)
        QVERIFY(QFile::remove(MakerSites::publisherCertificatePath()));
    server->answerEvery(reply);
    QSignalSpy spy(api.get(), &Api::appUpdateFile);
    LogCapture capture;
    api->downloadAppUpdateFile();
    // Kept in a variable because QVERIFY would leave the test here, before the certificate is
    // written again, and the rows after this one would then fail for lack of it.
    const bool reported = spy.wait(20000);
    if (!withPublisherCertificate)
        QVERIFY(publisher->writeCertificate(MakerSites::publisherCertificatePath()));
    QVERIFY(reported);
    QCOMPARE(spy.size(), 1);
    const QString path = spy.first().first().toString();
    COMPARE_LOG(capture, log);

    const QList<Request> sent = server->requests();
    QCOMPARE(sent.size(), 1);
    QCOMPARE(sent[0].method, QByteArray("GET"));
    QCOMPARE(sent[0].target, QByteArray("/downloads/VesperflySetup-NoSearch.exe"));
    // A refused download reports an empty path, leaves neither file nor folder behind and lets its
    // connection go.
    if (!saved) {
        QCOMPARE(path, QString());
        QCOMPARE(server->temporaryEntries(), QStringList());
        QTRY_VERIFY(!server->isConnectionOpen(0));
        return;
    }
    // In a folder of its own below the temporary folder, open to this user only.
    const QFileInfo file(path);
    const QFileInfo folder(file.path());
    QCOMPARE(folder.path(), server->temporaryFolder());
    // The folder is the one entry, so no partial file or second folder remains beside it.
    QCOMPARE(server->temporaryEntries(), QStringList{folder.fileName()});
    // Qt gives four bits each to owner, user, group and others, from 0x7000 down to 0x0007. The
    // expected value is 0x7700: full rights for owner and current user, and none of the 0x0077
    // bits for the rest.
    QCOMPARE(folder.permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser);
    QVERIFY2(
        QRegularExpression(QStringLiteral("^VesperflySetup\\d{14}\\.exe$")).match(file.fileName()).hasMatch(),
        qPrintable(file.fileName()));
    // The file has the same 0x7700 as its folder, which includes the right to run it.
    QCOMPARE(file.permissions() & 0x7777, folder.permissions() & 0x7777);
    QFile installer(path);
    QVERIFY(installer.open(QIODevice::ReadOnly));
    // The file holds the body as it was sent, signature included; nothing is cut off after the
    // check.
    QCOMPARE(installer.readAll(), reply.body);
}

void ApiWebCallsTest::restartedDownloadHoldsOnlySecondBody()
{
    const QByteArray first(400, 'A');
    const QByteArray second = publisher->sign(Installer);
    // Tells the two downloads apart by the request count, which relies on the current request
    // being listed already: 1 on the first, 2 on the second. The first sends 400 of 100000
    // announced bytes and stays open, so it can't finish by itself.
    server->setResponder([&](const Request&) {
        if (server->requests().size() == 1)
            return Reply::answer(200, first, "application/octet-stream")
                .withHeader("Content-Length", "100000")
                .leftOpen();
        return Reply::answer(200, second, "application/octet-stream");
    });
    QSignalSpy spy(api.get(), &Api::appUpdateFile);
    api->downloadAppUpdateFile();
    QTRY_COMPARE(pendingReplies().size(), 1);
    // The program's slot comes first, so once the reply says it has data, the
    // program holds the first bytes.
    bool firstBytesTaken = false;
    QObject context;
    connect(pendingReplies().first(), &QNetworkReply::readyRead, &context,
            [&firstBytesTaken] { firstBytesTaken = true; });
    QTRY_VERIFY(firstBytesTaken);
    QVERIFY(spy.isEmpty());

    api->downloadAppUpdateFile();
    QVERIFY(spy.wait(20000));
    QCOMPARE(spy.size(), 1);
    QFile file(spy.first().first().toString());
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Had the second download gone on in the first one's file, 400 times 'A' would stand before
    // the installer.
    QCOMPARE(file.readAll(), second);
    QTRY_VERIFY(!server->isConnectionOpen(0));
    QCOMPARE(spy.size(), 1);
}

void ApiWebCallsTest::endlessInstallerIsRefused()
{
    // In pieces of 1 MiB the limit of 536870912 bytes is passed after 512 of them.
    server->answerEvery(Reply::stream(QByteArray(1024 * 1024, 'x')));
    QSignalSpy spy(api.get(), &Api::appUpdateFile);
    LogCapture capture;
    const PeakMemory memory;
    api->downloadAppUpdateFile();
    // Half a gigabyte has to arrive first; the deadline allows for a slow machine.
    QVERIFY2(spy.wait(300000), "no outcome of the download within 300 s");
    QCOMPARE(QList<QVariantList>(spy), QList<QVariantList>{{QString()}});
    // It went to its file as it came: the memory stayed flat.
    QVERIFY2(memory.growth() < 64 * 1024 * 1024, qPrintable(QString::number(memory.growth())));
    COMPARE_LOG(capture, {warning("update download refused, larger than 536870912 bytes ")});
    QCOMPARE(server->temporaryEntries(), QStringList());
    QTRY_VERIFY(!server->isConnectionOpen(0));
    QCOMPARE(spy.size(), 1);
}

void ApiWebCallsTest::temporaryFolderMissing()
{
    const QString missing = server->temporaryFolder() + QStringLiteral("/missing");
    // Qt looks up the temporary folder through TMPDIR on Unix. The variable changes after init()
    // has made api, so the test also needs the program to look the folder up at the download and
    // not keep it from its construction.
    qputenv("TMPDIR", QFile::encodeName(missing));
    server->answerEvery(Reply::answer(200, publisher->sign(Installer), "application/octet-stream"));
    QSignalSpy spy(api.get(), &Api::appUpdateFile);
    LogCapture capture;
    api->downloadAppUpdateFile();
    QVERIFY(spy.wait(20000));
    QCOMPARE(QList<QVariantList>(spy), QList<QVariantList>{{QString()}});
    COMPARE_LOG(capture, {warning(R"(could not make a private folder in the temporary folder: "" )")});
    // The program must not make the missing folder itself, which would show up as an entry here.
    QCOMPARE(server->temporaryEntries(), QStringList());
}

using Slot = std::function<void(Api&)>;
Q_DECLARE_METATYPE(Slot)

void ApiWebCallsTest::slotsWithoutPendingReply_data()
{
    QTest::addColumn<Slot>("slot");
    QTest::addColumn<QByteArray>("signal");
    // A list of signals rather than one outcome, because a row may expect none.
    QTest::addColumn<QList<QVariantList>>("outcomes");
    QTest::addColumn<QString>("text");

    QTest::newRow("remote-access check")
        << Slot([](Api& a) { a.checkWebinterfaceGlobalAccessFinished(); })
        << QByteArray(SIGNAL(webinterfaceGlobalAccess(bool, QString, bool)))
        << QList<QVariantList>{{false, QString(), false}} << "checkWebinterfaceGlobalAccessReply is null";
    QTest::newRow("version check") << Slot([](Api& a) { a.checkAppUpdateFinished(); })
                                   << QByteArray(SIGNAL(appUpdateAvailable(bool)))
                                   << QList<QVariantList>{{false}} << "checkAppUpdateReply is null";
    QTest::newRow("download finished")
        << Slot([](Api& a) { a.downloadAppUpdateFileFinished(); })
        << QByteArray(SIGNAL(appUpdateFile(QString))) << QList<QVariantList>{{QString()}}
        << "downloadAppUpdateFileReply is null";
    // Data arriving without a pending reply is logged but not reported: the outcome list is empty,
    // whereas the finished slots above report a failure.
    QTest::newRow("download data") << Slot([](Api& a) { a.downloadAppUpdateFileReadyRead(); })
                                   << QByteArray(SIGNAL(appUpdateFile(QString))) << QList<QVariantList>()
                                   << "update download reply is NULL";
}

void ApiWebCallsTest::slotsWithoutPendingReply()
{
    QFETCH(Slot, slot);
    QFETCH(QByteArray, signal);
    QFETCH(QList<QVariantList>, outcomes);
    QFETCH(QString, text);

    QSignalSpy spy(api.get(), signal.constData());
    LogCapture capture;
    // Called directly with no request behind it. The slot answers before it returns, so the spy is
    // read at once without waiting.
    slot(*api);
    QCOMPARE(QList<QVariantList>(spy), outcomes);
    COMPARE_LOG(capture, {warning(text)});
}

void ApiWebCallsTest::pendingCallsEndWithApi()
{
    server->answerEvery(Reply::hold());
    QSignalSpy access(api.get(), &Api::webinterfaceGlobalAccess);
    QSignalSpy versions(api.get(), &Api::appUpdateAvailable);
    QSignalSpy installers(api.get(), &Api::appUpdateFile);
    api->checkWebinterfaceGlobalAccess(true);
    api->checkAppUpdate();
    api->downloadAppUpdateFile();
    // All three requests must have reached the server; before that there would be no connections
    // whose end could be watched.
    QTRY_COMPARE(server->requests().size(), 3);

    // Destroys Api with its calls pending. The reset in cleanup() then finds an empty pointer and
    // does nothing.
    api.reset();
    for (int i = 0; i < 3; ++i)
        QTRY_VERIFY(!server->isConnectionOpen(i));
    // Aborting a reply can make it report that it has finished. None of that may come out as a
    // signal while Api is being destroyed, or receivers would hear of outcomes nobody waited for.
    QVERIFY(access.isEmpty() && versions.isEmpty() && installers.isEmpty());
}

VF_TEST_MAIN(ApiWebCallsTest)
#include "ApiWebCallsTest.moc"
