/*
 * Drives Api's two FilesTube calls, the search answered by a signal and the blocking
 * getRelatedFiles(), against a scripted HTTP server, and checks the request sent, the value handed
 * back and the log. init() gives each test and data row a fresh server and Api, joined by
 * environment variables that hold the address and the key. A test scripts the server's reply
 * first, then makes the call and compares. Search tests set up a QSignalSpy before the call and
 * read it through outcome(), which runs the event loop until the signal comes.
 */
#include "LogCapture.h"
#include "PeakMemory.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"
#include "engine/Api.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using Request = ScriptedHttpServer::Request;
using Reply = ScriptedHttpServer::Reply;
// Lets a Reply travel through a QVariant, which addColumn<Reply>() and QFETCH need. The macro must
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ScriptedHttpServer::Reply)

namespace {

// Closed as soon as the client aborts; a loaded machine may take a while.
constexpr int ClosedConnectionWait = 30000;

// The form of a real access key: two letters, an underscore, 32 hex digits.
const QByteArray AccessKey = "vf_0123456789abcdef0123456789abcdef";

// Announces three pages but carries two results, so a mix-up of page count and result count shows.
const QByteArray ThreePages =
    R"({"success":true,"hasResults":1,"totalPages":3,"results":[{"name":"a.zip"},{"name":"b.zip"}]})";
const QVariantList TwoResults{QVariantMap{{"name", "a.zip"}}, QVariantMap{{"name", "b.zip"}}};

// Gives the log text for a body. The prefix ends with a blank and the pattern starts with one, so
// two blanks stand before the quote: prefix "failed: " and body {} give: failed:  "{}" with one
// blank at the end. Quotes inside the body stay unescaped.
QString quotedBody(const char* prefix, const QByteArray& body)
{
    return QString::fromUtf8(prefix) + QStringLiteral(" \"%1\" ").arg(QString::fromUtf8(body));
}

} // namespace

// The calls to the FilesTube file-search service, against a local server that
// stands in for it.
class ApiFilesTubeTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test runs init() and cleanup() around each data row as well, so no row sees the requests
    // or signals of another.
    void init();
    void cleanup();

    void searchRequest_data();
    void searchRequest();
    void searchOutcome_data();
    void searchOutcome();
    void refusedSearchFails();
    void newSearchSilencesPendingOne();
    void relatedFiles_data();
    void relatedFiles();
    void unansweredRelatedFilesTimesOut();
    void oversizedAnswersAreRefused_data();
    void oversizedAnswersAreRefused();

private:
    // The outcome of the one search the spy saw, once it came.
    static QVariantList outcome(QSignalSpy& spy);

    // Declared before api, so that even without cleanup() the client is destroyed before the
    // server.
    std::unique_ptr<ScriptedHttpServer> server;
    std::unique_ptr<Api> api;
};

void ApiFilesTubeTest::init()
{
    server = std::make_unique<ScriptedHttpServer>();
    QVERIFY(server->listen());
    // The environment belongs to the whole process, so both variables are set anew for each test;
    // this also undoes the address that refusedSearchFails() leaves behind.
    qputenv("VESPERFLY_FILESTUBE_URL", server->baseUrl().toUtf8());
    qputenv("VESPERFLY_FILESTUBE_KEY", AccessKey);
    api = std::make_unique<Api>();
}

void ApiFilesTubeTest::cleanup()
{
    // The client goes first, while the server it may still be connected to exists.
    api.reset();
    server.reset();
}

// Returns the signal's two arguments, the result list and the page count. An empty list stands for
// no signal within 20 seconds as well as for more than one, so a comparison with a two-element
// list fails in both cases.
QVariantList ApiFilesTubeTest::outcome(QSignalSpy& spy)
{
    if (!QTest::qWaitFor([&] { return spy.size() > 0; }, 20000) || spy.size() != 1)
        return {};
    return spy.first();
}

void ApiFilesTubeTest::searchRequest_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("hostings");
    // The target as it goes over the wire, still percent-encoded, so the encoding is compared byte
    // for byte.
    QTest::addColumn<QByteArray>("target");

    // A bare ampersand would end the phrase and begin another parameter. The accented letter is
    // two bytes in UTF-8, hence %C3%A9.
    QTest::newRow("phrase with blanks, ampersand and accents")
        << "rock & roll caf\u00e9" << 1 << QString()
        << "/search.json?phrase=rock%20%26%20roll%20caf%C3%A9&key=" + AccessKey + "&page=1";
    // An unencoded # would cut the query off and a + could be read as a blank; the percent sign
    // itself becomes %25.
    QTest::newRow("reserved characters")
        << "a+b=c#d?e/f%" << 12 << QString()
        << "/search.json?phrase=a%2Bb%3Dc%23d%3Fe%2Ff%25&key=" + AccessKey + "&page=12";
    QTest::newRow("empty phrase") << QString() << 1 << QString()
                                  << "/search.json?phrase=&key=" + AccessKey + "&page=1";
    // The list is passed on as it stands, line break included: [ becomes %5B, a comma %2C and the
    // line break %0A. In the rows with a null list the hosting parameter is missing altogether.
    QTest::newRow("hosting list with its line break")
        << "movie" << 2 << "[1,27,3]\n"
        << "/search.json?phrase=movie&key=" + AccessKey + "&page=2&hosting=%5B1%2C27%2C3%5D%0A";
}

void ApiFilesTubeTest::searchRequest()
{
    QFETCH(QString, phrase);
    QFETCH(int, page);
    QFETCH(QString, hostings);
    QFETCH(QByteArray, target);

    QSignalSpy spy(api.get(), &Api::fillModelWithFilesTubeResults);
    api->searchInFilesTube(phrase, page, hostings);
    // The search returns before its request is out; the request arrives while this line runs the
    // event loop.
    QTRY_COMPARE(server->requests().size(), 1);

    const Request sent = server->requests().first();
    QCOMPARE(sent.method, QByteArray("GET"));
    QCOMPARE(sent.target, target);
    QVERIFY(sent.body.isEmpty());
    QVERIFY(!sent.hasHeader("Content-Type"));
    // Counts the signal's arguments, not the results found: two means that exactly one signal
    // came.
    QCOMPARE(outcome(spy).size(), 2);
}

void ApiFilesTubeTest::searchOutcome_data()
{
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QVariantList>("results");
    QTest::addColumn<int>("pages");
    // The complete expected log, in order; an empty list demands silence.
    QTest::addColumn<QStringList>("log");

    QTest::newRow("results") << Reply::json(ThreePages) << TwoResults << 3 << QStringList();
    const QByteArray noResults = R"({"success":true,"hasResults":0,"totalPages":0,"results":[]})";
    QTest::newRow("no results") << Reply::json(noResults) << QVariantList() << 0
                                << QStringList{quotedBody("Files Tube no results: ", noResults)};
    // A result is there, but without hasResults the answer counts as one without results.
    const QByteArray noResultsField = R"({"success":true,"results":[{"name":"a"}]})";
    QTest::newRow("results not announced")
        << Reply::json(noResultsField) << QVariantList() << 0
        << QStringList{quotedBody("Files Tube no results: ", noResultsField)};
    // A page count that is no number becomes 0 and the results are still delivered; the next row
    // shows that "4" as text is read as 4.
    QTest::newRow("page count not a number") << Reply::json(
        R"({"success":true,"hasResults":1,"totalPages":"many","results":[{"name":"a.zip"},{"name":"b.zip"}]})")
                                             << TwoResults << 0 << QStringList();
    QTest::newRow("page count as text")
        << Reply::json(R"({"success":true,"hasResults":1,"totalPages":"4","results":[{"name":"a.zip"}]})")
        << QVariantList{QVariantMap{{"name", "a.zip"}}} << 4 << QStringList();
    QTest::newRow("no page count") << Reply::json(
        R"({"success":true,"hasResults":1,"results":[{"name":"a.zip"},{"name":"b.zip"}]})")
                                   << TwoResults << 0 << QStringList();
    // The page count survives although the results cannot be used, and nothing is logged.
    QTest::newRow("results not a list")
        << Reply::json(R"({"success":true,"hasResults":1,"totalPages":2,"results":"a.zip"})")
        << QVariantList() << 2 << QStringList();
    // A false success outweighs hasResults and the entry in the list.
    const QByteArray failed = R"({"success":false,"hasResults":1,"results":[{"name":"a"}]})";
    QTest::newRow("service failed") << Reply::json(failed) << QVariantList() << 0
                                    << QStringList{quotedBody("Files Tube search failed: ", failed)};
    const QByteArray noSuccess = R"({"hasResults":1,"results":[{"name":"a"}]})";
    QTest::newRow("success not said") << Reply::json(noSuccess) << QVariantList() << 0
                                      << QStringList{quotedBody("Files Tube search failed: ", noSuccess)};
    // Text that is not JSON brings two warnings, the parser's with the bare body and then the
    // search's with the quoted one. The percent sign shows that the body is not taken for a
    // format.
    const QByteArray notJson = "<html>busy, 100% load</html>";
    QTest::newRow("not JSON") << Reply::answer(200, notJson, "text/html") << QVariantList() << 0
                              << QStringList{"jSON parse failed, json: " + QString::fromUtf8(notJson),
                                             quotedBody("Files Tube search response is invalid: ", notJson)};
    // The body is a good page, so it is the status alone that makes this search fail.
    QTest::newRow("server error") << Reply::answer(500, ThreePages) << QVariantList() << 0 << QStringList();
    QTest::newRow("connection dropped") << Reply::drop() << QVariantList() << 0 << QStringList();
}

void ApiFilesTubeTest::searchOutcome()
{
    QFETCH(Reply, reply);
    QFETCH(QVariantList, results);
    QFETCH(int, pages);
    QFETCH(QStringList, log);

    server->answerEvery(reply);
    QSignalSpy spy(api.get(), &Api::fillModelWithFilesTubeResults);
    LogCapture capture;
    api->searchInFilesTube(QStringLiteral("a"), 1, QString());

    // The result list is nested as one element beside the page count, as in the signal's
    // arguments.
    QCOMPARE(outcome(spy), (QVariantList{results, pages}));
    QCOMPARE(capture.texts(), log);
    for (const LogCapture::Message& message : capture.messages())
        QCOMPARE(message.type, QtWarningMsg);
}

void ApiFilesTubeTest::refusedSearchFails()
{
    // init() has already made the Api, so the closed port is used only if the address is read at
    // the time of the search.
    qputenv("VESPERFLY_FILESTUBE_URL",
            QByteArray("http://127.0.0.1:") + QByteArray::number(ScriptedHttpServer::unusedPort()));
    QSignalSpy spy(api.get(), &Api::fillModelWithFilesTubeResults);
    LogCapture capture;
    api->searchInFilesTube(QStringLiteral("a"), 1, QString());

    // A refused connection still ends in a signal, so a caller waiting for the outcome is not left
    // hanging.
    QCOMPARE(outcome(spy), (QVariantList{QVariantList(), 0}));
    QCOMPARE(capture.texts(), QStringList());
}

void ApiFilesTubeTest::newSearchSilencesPendingOne()
{
    server->setResponder([](const Request& request) {
        return request.target.contains("phrase=first") ? Reply::hold() : Reply::json(ThreePages);
    });
    QSignalSpy spy(api.get(), &Api::fillModelWithFilesTubeResults);
    api->searchInFilesTube(QStringLiteral("first"), 1, QString());
    // Makes sure the first search has reached the server, as request 0, before the second replaces
    // it.
    QTRY_COMPARE(server->requests().size(), 1);
    api->searchInFilesTube(QStringLiteral("second"), 1, QString());

    QCOMPARE(outcome(spy), (QVariantList{TwoResults, 3}));
    // The first search was given up: its connection is closed, and an answer
    // that comes after all reaches nobody.
    QTRY_VERIFY(!server->isConnectionOpen(0));
    // The third search gives a signal from this late answer time to show up: the spy should hold
    // two signals, from the second and the third search.
    server->answer(0, Reply::json(ThreePages));
    api->searchInFilesTube(QStringLiteral("third"), 1, QString());
    QTRY_COMPARE(spy.size(), 2);
    QCOMPARE(server->requests().size(), 3);
}

void ApiFilesTubeTest::relatedFiles_data()
{
    QTest::addColumn<QString>("token");
    QTest::addColumn<Reply>("reply");
    QTest::addColumn<QByteArray>("target");
    // An invalid QVariant stands for failure.
    QTest::addColumn<QVariant>("expected");

    const QByteArray files = R"({"files":[{"h":"http://h.example/a.part1.rar"},{"h":""}]})";
    const QVariant parsed(QVariantMap{
        {"files", QVariantList{QVariantMap{{"h", "http://h.example/a.part1.rar"}}, QVariantMap{{"h", ""}}}}});
    QTest::newRow("files") << "abc123" << Reply::json(files)
                           << "/customFetchFiles.html?related=abc123&key=" + AccessKey << parsed;
    QTest::newRow("token encoded") << "a b&c=d\u00e9" << Reply::json(files)
                                   << "/customFetchFiles.html?related=a%20b%26c%3Dd%C3%A9&key=" + AccessKey
                                   << parsed;
    QTest::newRow("empty token") << QString() << Reply::json(files)
                                 << "/customFetchFiles.html?related=&key=" + AccessKey << parsed;
    QTest::newRow("server error") << "abc" << Reply::answer(500, files)
                                  << "/customFetchFiles.html?related=abc&key=" + AccessKey << QVariant();
    QTest::newRow("not JSON") << "abc" << Reply::answer(200, "nothing here", "text/plain")
                              << "/customFetchFiles.html?related=abc&key=" + AccessKey << QVariant();
}

void ApiFilesTubeTest::relatedFiles()
{
    QFETCH(QString, token);
    QFETCH(Reply, reply);
    QFETCH(QByteArray, target);
    QFETCH(QVariant, expected);

    server->answerEvery(reply);
    // This call waits for its answer, so the request can be checked right after it without another
    // wait.
    QCOMPARE(api->getRelatedFiles(token), expected);

    QCOMPARE(server->requests().size(), 1);
    const Request sent = server->requests().first();
    QCOMPARE(sent.method, QByteArray("GET"));
    QCOMPARE(sent.target, target);
    QVERIFY(!sent.hasHeader("Content-Type"));
}

void ApiFilesTubeTest::unansweredRelatedFilesTimesOut()
{
    // The request is taken but not answered, so only the time-out can end the call.
    server->answerEvery(Reply::hold());
    LogCapture capture;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(api->getRelatedFiles(QStringLiteral("abc")), QVariant());
    const qint64 elapsed = clock.elapsed();

    // The access key stays out of the log.
    QCOMPARE(capture.texts(),
             QStringList{QStringLiteral("reply timed out for: \"%1/customFetchFiles.html?related=abc\" ")
                             .arg(server->baseUrl())});
    // The length of the wait is the behaviour here, so it is checked, loosely.
    QVERIFY2(elapsed >= Api::RelatedFilesTimeout - 100, qPrintable(QString::number(elapsed)));
    QVERIFY2(elapsed < 60000, qPrintable(QString::number(elapsed)));
    // The closed connection shows that the request was aborted, not just left behind.
    QTRY_VERIFY(!server->isConnectionOpen(0));
}

void ApiFilesTubeTest::oversizedAnswersAreRefused_data()
{
    QTest::addColumn<bool>("search"); // else the related files
    QTest::addColumn<Reply>("reply");

    // Without an end there is no final size to check, so the limit has to work on the bytes as
    // they arrive.
    const Reply endless = Reply::stream(QByteArray(64 * 1024, 'x'));
    const Reply announced =
        Reply::json(ThreePages).withHeader("Content-Length", QByteArray::number(1 << 30)).leftOpen();
    // A whole page of 8 MiB, twice what a page may take.
    const Reply page8MiB = Reply::json(R"({"success":true,"results":[")" + QByteArray(8 * 1024 * 1024, 'x')
                                       + R"("]})");
    QTest::newRow("search, endless answer") << true << endless;
    QTest::newRow("search, a gigabyte announced") << true << announced;
    QTest::newRow("search, a page of 8 MiB") << true << page8MiB;
    QTest::newRow("related files, endless answer") << false << endless;
    QTest::newRow("related files, a gigabyte announced") << false << announced;
    QTest::newRow("related files, a page of 8 MiB") << false << page8MiB;
}

void ApiFilesTubeTest::oversizedAnswersAreRefused()
{
    QFETCH(bool, search);
    QFETCH(Reply, reply);

    server->answerEvery(reply);
    LogCapture capture;
    // Taken before the call, so the growth below is that of this answer.
    const PeakMemory memory;
    // The same refusal shows in two ways: an empty list with 0 pages from the search, an invalid
    // QVariant from the related files.
    if (search) {
        QSignalSpy spy(api.get(), &Api::fillModelWithFilesTubeResults);
        api->searchInFilesTube(QStringLiteral("a"), 1, QString());
        QCOMPARE(outcome(spy), (QVariantList{QVariantList(), 0}));
    } else {
        QCOMPARE(api->getRelatedFiles(QStringLiteral("abc")), QVariant());
    }
    // A page of results is a few hundred KiB at most; the answer never took more
    // than a few times the limit of 4 MiB.
    QVERIFY2(memory.growth() < 16 * 1024 * 1024, qPrintable(QString::number(memory.growth())));
    // One message only: a time-out on top of the refusal would add a second. The limit in the text
    // is 4 * 1024 * 1024 = 4194304.
    QCOMPARE(capture.texts().size(), 1);
    QVERIFY2(capture.texts().first().startsWith(QStringLiteral("reply refused, larger than 4194304 bytes: ")),
             qPrintable(capture.texts().first()));
    QVERIFY(!capture.texts().first().contains(AccessKey));
    QTRY_VERIFY_WITH_TIMEOUT(!server->isConnectionOpen(0), ClosedConnectionWait);
}

// The .moc file has to be included here because the Q_OBJECT class is declared in a .cpp file.
VF_TEST_MAIN(ApiFilesTubeTest)
#include "ApiFilesTubeTest.moc"
