/*
 * Drives the search manager against a local scripted HTTP server and checks it from outside: the
 * requests it sends, the rows in its model, the signals it emits and the lines it logs. Before
 * each test or data row, init builds a new server, Api and file-mode manager, and cleanup takes
 * them down again. The environment must hold the service address before those objects exist. A
 * plain SearchManager is used to check the browser path, and the last test swaps the scripted
 * engine replies for a running engine while the search service stays scripted.
 */
#include "manager/SearchManager.h"
#include "DesktopOpener.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "RunningEngine.h"
#include "ScriptedHttpServer.h"
#include "TestEnvironment.h"
#include "TestFiles.h"
#include "engine/Api.h"
#include "manager/RoleItemModel.h"
#include "manager/SearchListRole.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardItem>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using Request = ScriptedHttpServer::Request;
using Reply = ScriptedHttpServer::Reply;
// Lets Reply be a column type in the data tables and be read back with QFETCH. The macro has to
// stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(ScriptedHttpServer::Reply)

namespace {

// Goes into the environment once and is expected back inside request targets. It holds only
// letters, digits and an underscore, so it reads the same after URL encoding.
const QByteArray AccessKey = "vf_0123456789abcdef0123456789abcdef";
const QString WebSearchBase = QStringLiteral("https://search.example.org");

// One page of a file search: two results named after the page.
QByteArray resultPage(int page, int totalPages)
{
    QJsonArray results;
    for (int i = 1; i <= 2; ++i) {
        // The chained arg calls fill page first, then i: page 2 gives p2-1.zip with r2-1 and
        // p2-2.zip with r2-2, so a row shows which page it came from.
        results.append(QJsonObject{{"name", QStringLiteral("p%1-%2.zip").arg(page).arg(i)},
                                   {"related", QStringLiteral("r%1-%2").arg(page).arg(i)}});
    }
    return QJsonDocument(
               QJsonObject{
                   {"success", true}, {"hasResults", 1}, {"totalPages", totalPages}, {"results", results}})
        .toJson(QJsonDocument::Compact);
}

// Gives 0 when the request has no page parameter or one that is not a number.
int pageOf(const Request& request)
{
    return QUrlQuery(QUrl::fromEncoded(request.target)).queryItemValue("page").toInt();
}

// The name and links of an addPackage form, decoded.
QPair<QString, QStringList> packageOf(const QByteArray& body)
{
    // Anchored at the end, so name and links must be the last two fields of the form, in that
    // order. Without a match both captures are empty and the caller gets an empty name and no
    // links.
    static const QRegularExpression form("&name=\"([^\"]*)\"&links=\\[(.*)\\]$");
    const QRegularExpressionMatch match = form.match(QString::fromLatin1(body));
    QStringList links;
    // Splits before decoding, so a comma inside a link, sent as %2C, does not cut it in two. The
    // mid call drops the quotes around each link.
    for (const QString& link : match.captured(2).split(',', Qt::SkipEmptyParts))
        links << QString::fromUtf8(QByteArray::fromPercentEncoding(link.mid(1, link.size() - 2).toLatin1()));
    return {QString::fromUtf8(QByteArray::fromPercentEncoding(match.captured(1).toLatin1())), links};
}

// Reads column 0 of the top-level rows, in model order.
QStringList columnOf(const RoleItemModel& model, int role)
{
    QStringList values;
    for (int row = 0; row < model.rowCount(); ++row)
        values << model.item(row)->data(role).toString();
    return values;
}

// Expects a signal whose first argument is a QVariant. Asking for value<QVariant>() gives the
// carried value whether or not the spy holds it inside another variant.
QVariantList statusesOf(const QSignalSpy& spy)
{
    QVariantList statuses;
    for (const QVariantList& arguments : spy)
        statuses << arguments.first().value<QVariant>();
    return statuses;
}

} // namespace

// The search as the program would run it in its file-search mode.
class FileSearchManager : public SearchManager
{
public:
    explicit FileSearchManager(Api* api)
        : SearchManager(api)
    {
        // Set once the base constructor has finished, so it replaces whatever mode was chosen
        // there. With 0, searchFor asks the server; the plain SearchManager in
        // webSearchOpensResultPage opens a browser address instead.
        searchMode = 0;
    }
};

// Qt Test finds the private slots through the meta-object and pairs each test with the slot of the
// same name ending in _data. init and cleanup run around each data row, not just around each test
// function.
class SearchManagerTest : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void rolesAndMetaObject();
    void webSearchOpensResultPage_data();
    void webSearchOpensResultPage();
    void fileSearchPagesUntilTheLast();
    void failedAppendedPageKeepsRows();
    void newSearchReplacesRows();
    void resultRoles_data();
    void resultRoles();
    void hostingsFile_data();
    void hostingsFile();
    void doubleClickAddsRelatedFiles_data();
    void doubleClickAddsRelatedFiles();
    void doubleClickedResultReachesTheEngine();

private:
    // Runs a file search for page 1 and waits for its answer.
    bool searchAndWait(SearchManager& search, const QString& phrase = QStringLiteral("x"));

    // Serves as the current directory, so the relative name hostings.txt resolves inside it. It is
    // deleted together with the test object.
    QTemporaryDir folder;
    // Declared before its users: members are destroyed in reverse order, so the search goes first,
    // then the Api, then the server.
    std::unique_ptr<ScriptedHttpServer> server;
    std::unique_ptr<Api> api;
    std::unique_ptr<FileSearchManager> search;
};

void SearchManagerTest::initTestCase()
{
    QVERIFY(folder.isValid());
    // These two values stay the same for the whole run, unlike the service address, which init
    // sets again for each new server.
    qputenv("VESPERFLY_FILESTUBE_KEY", AccessKey);
    qputenv("VESPERFLY_WEB_SEARCH_URL", WebSearchBase.toUtf8());
}

void SearchManagerTest::init()
{
    // Repeated for each test because doubleClickedResultReachesTheEngine moves to another
    // directory.
    QVERIFY(QDir::setCurrent(folder.path()));
    // Clears what an earlier hostingsFile row wrote. This removes a file but not a folder, so that
    // test removes its folder itself.
    QFile::remove("hostings.txt");
    server = std::make_unique<ScriptedHttpServer>();
    QVERIFY(server->listen());
    // Set after listen, when the server's address is settled, and before the Api and the manager
    // are built, so that either may read it while being constructed.
    qputenv("VESPERFLY_FILESTUBE_URL", server->baseUrl().toUtf8());
    // The default answer: whichever page was asked for, out of three. Tests that need something
    // else replace it.
    server->setResponder([](const Request& request) { return Reply::json(resultPage(pageOf(request), 3)); });
    api = std::make_unique<Api>();
    // The engine calls go to the same server.
    api->setEnginePort(server->port());
    search = std::make_unique<FileSearchManager>(api.get());
}

void SearchManagerTest::cleanup()
{
    // Reverse order of init. The search was given a raw pointer to the Api and must not outlive
    // it, and the server goes after both of its clients.
    search.reset();
    api.reset();
    server.reset();
}

bool SearchManagerTest::searchAndWait(SearchManager& manager, const QString& phrase)
{
    // Connected before the search starts, so a signal sent from inside searchFor is counted too.
    // True means that an answer came, not that it held results: a failed page also emits the
    // signal. After 20 seconds without one the result is false.
    QSignalSpy spy(&manager, &SearchManager::moreResultsAvailable);
    manager.searchFor(phrase, 1, false);
    return QTest::qWaitFor([&] { return spy.size() > 0; }, 20000);
}

void SearchManagerTest::rolesAndMetaObject()
{
    // Compares the whole table, so an added, renamed or renumbered role fails here. The numbers
    // form one unbroken run, which the loop in resultRoles depends on.
    const QHash<int, QByteArray> roles{{Qt::UserRole + 1, "fileFullName"}, {Qt::UserRole + 2, "fileSize"},
                                       {Qt::UserRole + 3, "fileHosting"},  {Qt::UserRole + 4, "fileRelated"},
                                       {Qt::UserRole + 5, "fileParts"},    {Qt::UserRole + 6, "fileLink"}};
    QCOMPARE(search->getModel()->roleNames(), roles);

    // The interface connects to these by signature.
    const QMetaObject& meta = SearchManager::staticMetaObject;
    QStringList methods;
    // Starting at methodOffset skips what is inherited from QObject. The meta-object lists signals
    // before slots, each in declaration order, so reordering the slots in the header also fails
    // this comparison.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        methods << QString::fromLatin1(meta.method(i).methodSignature());
    QCOMPARE(methods, QStringList({"moreResultsAvailable(QVariant)", "searchFor(QString,int,bool)",
                                   "getMoreResultsForLastSearch()", "listItemDoubleClicked(QString,QString)",
                                   "fillModelWithFilesTubeResults(QVariantList,int)", "getQueryHostings()"}));
}

void SearchManagerTest::webSearchOpensResultPage_data()
{
    QTest::addColumn<QString>("phrase");
    QTest::addColumn<bool>("append");
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<int>("rowsLeft");

    // The blank inside the phrase becomes %20, while the plus before "download" is sent as it is.
    QTest::newRow("words") << "ubuntu iso" << false
                           << QByteArray("https://search.example.org/search?q=ubuntu%20iso+download") << 0;
    // A plus typed by the user becomes %2B and so stays distinct from the joining plus. The
    // accented letter is sent as its two UTF-8 bytes, C3 A9.
    QTest::newRow("characters of an address")
        << "C++ & rock #1 caf\u00e9?" << false
        << QByteArray(
               "https://search.example.org/search?q=C%2B%2B%20%26%20rock%20%231%20caf%C3%A9%3F+download")
        << 0;
    QTest::newRow("empty phrase") << QString() << false
                                  << QByteArray("https://search.example.org/search?q=+download") << 0;
    // The only row with append set, so the two rows placed in the model beforehand must survive.
    // In the other rows the search empties the model.
    QTest::newRow("appended") << "ubuntu" << true
                              << QByteArray("https://search.example.org/search?q=ubuntu+download") << 2;
}

void SearchManagerTest::webSearchOpensResultPage()
{
    QFETCH(QString, phrase);
    QFETCH(bool, append);
    QFETCH(QByteArray, address);
    QFETCH(int, rowsLeft);

    // Stands in for the desktop's browser.
    DesktopOpener browser({QStringLiteral("http"), QStringLiteral("https")});
    // Not the manager from init, which is fixed to file search.
    SearchManager webSearch(api.get());
    webSearch.getModel()->appendRow(new QStandardItem);
    webSearch.getModel()->appendRow(new QStandardItem);
    QSignalSpy more(&webSearch, &SearchManager::moreResultsAvailable);

    // Page 4 leaves no trace: none of the expected addresses carries a page number.
    webSearch.searchFor(phrase, 4, append);

    QCOMPARE(browser.urls.size(), 1);
    // Compares the encoded bytes, as comparing decoded text would hide a wrong escape.
    QCOMPARE(browser.urls.first().toEncoded(), address);
    // The search engine reads the phrase as typed, then the word "download".
    QCOMPARE(QUrlQuery(browser.urls.first()).queryItemValue("q", QUrl::FullyDecoded), phrase + "+download");
    QCOMPARE(webSearch.getModel()->rowCount(), rowsLeft);
    // Nothing went to the file-search service, and there is no page to ask for.
    webSearch.getMoreResultsForLastSearch();
    // One false in all for the search and the request for more together.
    QCOMPARE(statusesOf(more), QVariantList{false});
    QCOMPARE(server->requests().size(), 0);
}

void SearchManagerTest::fileSearchPagesUntilTheLast()
{
    QSignalSpy more(search.get(), &SearchManager::moreResultsAvailable);
    search->searchFor("holiday photos", 1, false);
    // Each page has to arrive before the next is requested, since the manager works out the
    // following page from its last search.
    QTRY_COMPARE(more.size(), 1);
    search->getMoreResultsForLastSearch();
    QTRY_COMPARE(more.size(), 2);
    search->getMoreResultsForLastSearch();
    QTRY_COMPARE(more.size(), 3);
    search->getMoreResultsForLastSearch();

    // Pages 1 and 2 of 3 report true, page 3 reports false because it is the last. The fourth call
    // reports false at once, with no wait needed, and sends nothing: four signals but three
    // requests.
    QCOMPARE(statusesOf(more), (QVariantList{true, true, false, false}));
    QCOMPARE(columnOf(*search->getModel(), SearchListRole::fileFullName),
             QStringList({"p1-1.zip", "p1-2.zip", "p2-1.zip", "p2-2.zip", "p3-1.zip", "p3-2.zip"}));
    QCOMPARE(server->requests().size(), 3);
    for (int page = 1; page <= 3; ++page) {
        QCOMPARE(server->requests().at(page - 1).target,
                 "/search.json?phrase=holiday%20photos&key=" + AccessKey
                     + "&page=" + QByteArray::number(page));
    }
}

void SearchManagerTest::failedAppendedPageKeepsRows()
{
    // The failing reply carries a well-formed page 2, so its rows can only be kept out because of
    // the status 500.
    server->setResponder([](const Request& request) {
        return pageOf(request) == 1 ? Reply::json(resultPage(1, 3)) : Reply::answer(500, resultPage(2, 3));
    });
    QSignalSpy more(search.get(), &SearchManager::moreResultsAvailable);
    search->searchFor("x", 1, false);
    QTRY_COMPARE(more.size(), 1);
    // Begins after page 1 has arrived, so only messages about the failed page are compared.
    LogCapture log;
    search->getMoreResultsForLastSearch();
    QTRY_COMPARE(more.size(), 2);

    QCOMPARE(log.texts(), QStringList{"FilesTube result list is empty"});
    QCOMPARE(columnOf(*search->getModel(), SearchListRole::fileFullName),
             QStringList({"p1-1.zip", "p1-2.zip"}));
    // The paging has ended: asking again only says so.
    search->getMoreResultsForLastSearch();
    QCOMPARE(statusesOf(more), (QVariantList{true, false, false}));
    QCOMPARE(server->requests().size(), 2);
}

void SearchManagerTest::newSearchReplacesRows()
{
    QVERIFY(searchAndWait(*search, "first"));
    // Page 7 gives names the first search never produced, so leftover rows cannot pass for new
    // ones.
    server->answerEvery(Reply::json(resultPage(7, 7)));
    search->searchFor("second", 1, false);
    // Emptied as soon as the new search starts, filled when it answers.
    QCOMPARE(search->getModel()->rowCount(), 0);
    QTRY_COMPARE(columnOf(*search->getModel(), SearchListRole::fileFullName),
                 QStringList({"p7-1.zip", "p7-2.zip"}));
}

void SearchManagerTest::resultRoles_data()
{
    QTest::addColumn<QByteArray>("result");
    QTest::addColumn<QVariantList>("roles"); // fileFullName to fileLink

    // The number 3 in the JSON is expected as qlonglong, while the default for a missing part
    // count in the next row is a plain int 1.
    QTest::newRow("every field") << QByteArray(
        R"({"name":"Holiday.part1.rar","size":"700 MB","hosting":"files.example","related":"r1","parts":3,"source_url":"http://forum.example/t/1"})")
                                 << QVariantList{"Holiday.part1.rar", "700 MB",
                                                 "files.example",     "r1",
                                                 qlonglong(3),        "http://forum.example/t/1"};
    // Name, size and hosting fall back to N/A, related and link to an empty string.
    QTest::newRow("nothing given") << QByteArray("{}") << QVariantList{"N/A", "N/A", "N/A", "", 1, ""};
    // After JSON decoding the name has one backslash, then two; all three are dropped. A numeric
    // size is passed on as a number, without formatting.
    QTest::newRow("backslashes in the name")
        << QByteArray(R"({"name":"Holiday\\Photos\\\\2020.zip","size":1024})")
        << QVariantList{"HolidayPhotos2020.zip", qlonglong(1024), "N/A", "", 1, ""};
}

void SearchManagerTest::resultRoles()
{
    QFETCH(QByteArray, result);
    QFETCH(QVariantList, roles);

    server->answerEvery(
        Reply::json(R"({"success":true,"hasResults":1,"totalPages":1,"results":[)" + result + "]}"));
    QVERIFY(searchAndWait(*search));

    QCOMPARE(search->getModel()->rowCount(), 1);
    QCOMPARE(search->getModel()->columnCount(), 1);
    const QStandardItem* item = search->getModel()->item(0);
    QVariantList actual;
    // The roles are read from a single item in ascending order, matching the order of the expected
    // list.
    for (int role = SearchListRole::fileFullName; role <= SearchListRole::fileLink; ++role)
        actual << item->data(role);
    QCOMPARE(actual, roles);
}

void SearchManagerTest::hostingsFile_data()
{
    QTest::addColumn<QByteArray>("content"); // null: no file; "/": a folder in its place
    QTest::addColumn<QByteArray>("hosting"); // the value sent; null: none sent
    QTest::addColumn<QStringList>("log");

    QTest::newRow("no file") << QByteArray() << QByteArray() << QStringList{"no hostings file detected"};
    QTest::newRow("unreadable") << QByteArray("/") << QByteArray()
                                << QStringList{"could not open hostings file"};
    QTest::newRow("one number") << QByteArray("[5]") << QByteArray("%5B5%5D") << QStringList();
    // The content is sent whole, so the final line break goes along as %0A.
    QTest::newRow("several numbers and a line break")
        << QByteArray("[1,22,333]\n") << QByteArray("%5B1%2C22%2C333%5D%0A") << QStringList();
    // The byte E9 is taken as Latin-1 and sent as UTF-8, C3 A9. Text around a list is accepted and
    // sent with it.
    QTest::newRow("text around the list")
        << QByteArray("hosts [4,2] \xe9") << QByteArray("hosts%20%5B4%2C2%5D%20%C3%A9") << QStringList();
    // Builds the expected message from the byte count and the text: "[1;2]" gives 5 followed by
    // the quoted text. The blank after the closing quote belongs to the message.
    const auto refused = [](const QByteArray& text) {
        return QStringList{QStringLiteral("hostings file has wrong size or data: %1 \"%2\" ")
                               .arg(text.size())
                               .arg(QString::fromLatin1(text))};
    };
    QTest::newRow("empty brackets") << QByteArray("[]") << QByteArray() << refused("[]");
    QTest::newRow("trailing comma") << QByteArray("[1,2,]") << QByteArray() << refused("[1,2,]");
    QTest::newRow("semicolons") << QByteArray("[1;2]") << QByteArray() << refused("[1;2]");
    QTest::newRow("blank after comma") << QByteArray("[1, 2]") << QByteArray() << refused("[1, 2]");
    // Text around one list is accepted, but a second list is not.
    QTest::newRow("two lists") << QByteArray("[1,2]\n[3]\n") << QByteArray() << refused("[1,2]\n[3]\n");
    QTest::newRow("too short") << QByteArray("12") << QByteArray() << refused("12");
    // An empty array made from "" is not null, so a file of zero bytes is written, unlike in the
    // "no file" row.
    QTest::newRow("empty file") << QByteArray("") << QByteArray() << refused("");
}

void SearchManagerTest::hostingsFile()
{
    QFETCH(QByteArray, content);
    QFETCH(QByteArray, hosting);
    QFETCH(QStringList, log);

    // A folder of that name exists but cannot be opened as a file, which leads to the second
    // message instead of the first.
    if (content == "/") {
        QVERIFY(QDir().mkdir("hostings.txt"));
    } else if (!content.isNull()) {
        QVERIFY(writeFile("hostings.txt", content));
    }
    LogCapture capture;
    search->getQueryHostings();
    QCOMPARE(capture.texts(), log);
    // Has an effect only in the "unreadable" row; a regular file or a missing entry is left as it
    // is.
    QDir().rmdir("hostings.txt");

    QVERIFY(searchAndWait(*search, "a"));
    const QByteArray target = server->requests().first().target;
    const QByteArray expected = "/search.json?phrase=a&key=" + AccessKey + "&page=1";
    // A refused or missing file leaves the parameter out altogether instead of sending it empty.
    // When present, it comes last.
    QCOMPARE(target, hosting.isNull() ? expected : expected + "&hosting=" + hosting);
}

void SearchManagerTest::doubleClickAddsRelatedFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Reply>("related");
    QTest::addColumn<Reply>("engine");
    QTest::addColumn<QString>("packageName"); // a pattern; empty: nothing is added
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QStringList>("log");

    const QStringList links{"http://h.example/a.part1.rar", "http://h.example/a.part2.rar"};
    // The middle entry has an empty link, which must be skipped while the order of the other two
    // is kept.
    const Reply files = Reply::json(
        R"({"files":[{"h":"http://h.example/a.part1.rar"},{"h":""},{"h":"http://h.example/a.part2.rar"}]})");
    QTest::newRow("links added") << "Holiday 2020" << files << Reply::json("5") << "Holiday 2020" << links
                                 << QStringList();
    // The characters | : * ? are removed along with the outer blanks, which leaves abcd.
    QTest::newRow("characters the engine cannot take")
        << " a|b:c*d? " << files << Reply::json("5") << "abcd" << links << QStringList();
    // Nothing is left after cleaning, so the name becomes the word Package with a date and a time.
    // The pattern checks only its shape, as the clock decides the digits.
    QTest::newRow("blank once cleaned")
        << " | " << files << Reply::json("5") << R"(Package \d\d-\d\d-\d{4} \d\d-\d\d-\d\d)" << links
        << QStringList();
    QTest::newRow("engine refuses")
        << "Holiday" << files << Reply::answer(500, R"({"error":"x"})") << "Holiday" << links
        << QStringList{
               "could not add package from search, name:  \"Holiday\" , urls: (\"http://h.example/a.part1.rar\", "
               "\"http://h.example/a.part2.rar\") "};
    // One entry has an empty link and the other has no h field at all. Neither yields a link, so
    // the engine is not called.
    QTest::newRow("only empty links")
        << "Holiday" << Reply::json(R"({"files":[{"h":""},{"x":"y"}]})") << Reply::json("5") << QString()
        << QStringList()
        << QStringList{
               R"(could not get links from: QVariant(QVariantMap, QMap(("files", QVariant(QVariantList, )"
               R"((QVariant(QVariantMap, QMap(("h", QVariant(QString, "")))), )"
               R"(QVariant(QVariantMap, QMap(("x", QVariant(QString, "y"))))))))) )"};
    QTest::newRow("no files list")
        << "Holiday" << Reply::json(R"({"error":"gone"})") << Reply::json("5") << QString() << QStringList()
        << QStringList{
               R"(could not get links from: QVariant(QVariantMap, QMap(("error", QVariant(QString, "gone")))) )"};
    QTest::newRow("service fails") << "Holiday" << Reply::answer(500, "") << Reply::json("5") << QString()
                                   << QStringList()
                                   << QStringList{R"(Files Tube files reponse not valid QVariant(Invalid) )"};
}

void SearchManagerTest::doubleClickAddsRelatedFiles()
{
    QFETCH(QString, name);
    QFETCH(Reply, related);
    QFETCH(Reply, engine);
    QFETCH(QString, packageName);
    QFETCH(QStringList, links);
    QFETCH(QStringList, log);

    // One server plays both parts: paths under /api/ get the engine's reply, all others the list
    // of related files.
    server->setResponder(
        [&](const Request& request) { return request.path().startsWith("/api/") ? engine : related; });
    QSignalSpy added(api.get(), &Api::packageAddNotification);
    LogCapture capture;
    // Both exchanges are finished when this returns, so the checks below need no waiting. The
    // ampersand in the token must arrive as %26, or it would start a new query parameter.
    search->listItemDoubleClicked(name, "tok&1");

    QCOMPARE(capture.texts(), log);
    const QList<Request> sent = server->requests();
    QCOMPARE(sent.first().target, "/customFetchFiles.html?related=tok%261&key=" + AccessKey);
    if (packageName.isEmpty()) {
        QCOMPARE(sent.size(), 1);
        QCOMPARE(added.size(), 0);
        return;
    }
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[1].path(), QByteArray("/api/addPackage"));
    const QPair<QString, QStringList> package = packageOf(sent[1].body);
    // The whole name has to match, not just a part of it. The plain names in the table contain no
    // pattern characters and so match only themselves.
    QVERIFY2(
        QRegularExpression(QRegularExpression::anchoredPattern(packageName)).match(package.first).hasMatch(),
        qPrintable(package.first));
    QCOMPARE(package.second, links);
    // The window tells the user how it went.
    QCOMPARE(added.size(), 1);
}

void SearchManagerTest::doubleClickedResultReachesTheEngine()
{
    // Leaves the temporary folder before the engine is started.
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
    RunningEngine engine;
    QVERIFY(engine.isUp());
    const QString link = EngineTestControl::url("file/holiday.bin?size=2000");
    // The search path gets one result, and any other path gets a file list with the single link.
    // Calls to the engine do not come here, since this manager uses the running engine's own Api.
    server->setResponder([link](const Request& request) {
        if (request.path() == "/search.json") {
            return Reply::json(
                R"({"success":true,"hasResults":1,"totalPages":1,"results":[{"name":"Holiday\\Photos.bin","related":"h1"}]})");
        }
        return Reply::json(QJsonDocument(QJsonObject{{"files", QJsonArray{QJsonObject{{"h", link}}}}})
                               .toJson(QJsonDocument::Compact));
    });
    FileSearchManager engineSearch(&engine.api());
    QSignalSpy added(&engine.api(), &Api::packageAddNotification);
    QVERIFY(searchAndWait(engineSearch, "holiday"));
    EngineTestControl::calls(true);

    // What the list delegate hands over on a double click.
    const QStandardItem* result = engineSearch.getModel()->item(0);
    // The name was already stripped of its backslash when the row was filled, so the engine and
    // the notification both see HolidayPhotos.bin.
    engineSearch.listItemDoubleClicked(result->data(SearchListRole::fileFullName).toString(),
                                       result->data(SearchListRole::fileRelated).toString());

    QCOMPARE(added.size(), 1);
    QCOMPARE(added.first(), (QVariantList{"HolidayPhotos.bin", true}));
    const QJsonArray calls = EngineTestControl::calls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls[0]["method"].toString(), QString("addPackage"));
    QCOMPARE(calls[0]["fields"]["name"].toString(), QString("HolidayPhotos.bin"));
    QCOMPARE(calls[0]["fields"]["links"].toArray(), QJsonArray{link});
}

// The moc file is included after this because the Q_OBJECT class is defined in a source file, so
// its meta-object code has to be compiled here.
VF_TEST_MAIN(SearchManagerTest)
#include "SearchManagerTest.moc"
