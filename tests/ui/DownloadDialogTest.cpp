// The add-links dialog: which links and which name it finds in a text, how the
// links it collects come and go, and what reaches the real engine.
#include "ui/DownloadDialog.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "RunningEngine.h"
#include "SqliteRows.h"
#include "TestEnvironment.h"
#include "WindowDrag.h"
#include "app/DataFolder.h"
#include "engine/Api.h"
#include "engine/PyLoad.h"
#include "ui/LinksTextEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>

#include <QRandomGenerator>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <sqlite3.h>
#include <thread>

namespace {

// Stands for "Package <date and time>" in the expected names.
const QString DefaultName = QStringLiteral("<default name>");

// Accepts a name only when it has the whole default form and its time lies less than 3600 seconds
// from now, before or after. The text carries no zone, so both times are read as local time. The
// hour leaves room for a slow run between the making of the name and this check.
bool isDefaultName(const QString& name)
{
    // Static, so the pattern is compiled once and reused for later rows. The anchors at both ends
    // refuse a name with anything before or after the date and time.
    static const QRegularExpression form(
        QStringLiteral("^Package (\\d\\d-\\d\\d-\\d{4} \\d\\d-\\d\\d-\\d\\d)$"));
    const QRegularExpressionMatch match = form.match(name);
    if (!match.hasMatch())
        return false;
    // The format string must follow the order of the capture: day, month, four-digit year, then
    // the time with dashes in place of colons. Swapped day and month would make the time
    // difference useless.
    const QDateTime when = QDateTime::fromString(match.captured(1), QStringLiteral("dd-MM-yyyy hh-mm-ss"));
    return qAbs(when.secsTo(QDateTime::currentDateTime())) < 3600;
}

// Compares literally unless the expected value is the DefaultName marker, which no real name has
// to equal since the date and time change with each run. A failed check returns from this helper
// only: the test counts as failed, yet the caller's next lines still run.
void verifyName(const QString& name, const QString& expected)
{
    if (expected == DefaultName)
        QVERIFY2(isDefaultName(name), qPrintable(name));
    else
        QCOMPARE(name, expected);
}

// Like the three lookups after it, this finds a child by its type and its object name together,
// and gives null when either differs. Renaming the widget in the dialog therefore means changing
// the string here. The dialog keeps ownership, so the pointer must not outlive it.
LinksTextEdit* linksBox(DownloadDialog& dialog)
{
    return dialog.findChild<LinksTextEdit*>(QStringLiteral("linkTextEdit"));
}

QLineEdit* nameField(DownloadDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("packageNameLineEdit"));
}

QLabel* messageLine(DownloadDialog& dialog)
{
    return dialog.findChild<QLabel*>(QStringLiteral("messageLabel"));
}

QPushButton* button(DownloadDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

// The links box as the dialog fills it: every link on a line of its own.
QString listed(const QStringList& links)
{
    // The line break ends each link instead of merely separating them: two links a and b give
    // "a\nb\n". An empty list gives an empty text, not a lone line break. Tests use this to count
    // links by counting line breaks.
    return links.isEmpty() ? QString() : links.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// A link to the engine's own test host, under a host name that the dialog finds.
QString engineLink(const QString& fileName)
{
    // Tests call this a second time with the same name to build the expected value, so equal names
    // have to give equal links.
    return EngineTestControl::fileLink(fileName, 64);
}

// An id of 0 with no links means that nothing was read. packageAddedBy() hands back the same empty
// value when its count does not come out, so the caller's comparison of the links then fails.
struct StoredPackage
{
    int id = 0;
    QString name;
    QStringList links;
};

// The newest package of the engine's database with its links in their order.
StoredPackage newestPackage()
{
    // Stays at its defaults when the database can't be opened or holds no package, so a caller
    // sees id 0 and not an error.
    StoredPackage package;
    sqlite3* db = nullptr;
    // SQLite takes its file name as UTF-8. The byte array is a named variable because constData()
    // points into it and must stay valid during the open call.
    const QByteArray path = (dataFolder() + QStringLiteral("/files.db")).toUtf8();
    // Opened for reading only: the test never changes the engine's data, and a missing file makes
    // the open fail instead of creating an empty database.
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The engine writes while its downloads run.
        sqlite3_busy_timeout(db, 10000);
        // The row comes as one text with its columns parted by '|': "7|movie" gives id 7 and name
        // "movie". With no row, value(0) is an empty text, the id becomes 0 and the name stays
        // empty.
        const QStringList row =
            SqliteRows::of(db, "SELECT id, name FROM packages ORDER BY id DESC LIMIT 1").value(0).split('|');
        package.id = row.value(0).toInt();
        package.name = row.value(1);
        // Sorted by linkorder, because tests compare this list with the sent links place by place.
        // The id was converted to a number just above, so it can go into the query without
        // quoting.
        const QByteArray links = QStringLiteral("SELECT url FROM links WHERE package = %1 ORDER BY linkorder")
                                     .arg(package.id)
                                     .toUtf8();
        package.links = SqliteRows::of(db, links.constData());
    }
    // Stands outside the branch because SQLite usually hands out a connection even when opening
    // fails, and that one has to be closed too. Closing a null pointer does nothing.
    sqlite3_close(db);
    return package;
}

// The names the engine gave the links of a package, in their order.
QStringList storedLinkNames(int package)
{
    // Opens a connection of its own, so it sees what the engine has stored by now. The list is
    // empty when the open fails or the package has no links.
    sqlite3* db = nullptr;
    QStringList names;
    const QByteArray path = (dataFolder() + QStringLiteral("/files.db")).toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // Makes SQLite retry for up to 10 seconds while another connection holds the lock, instead
        // of failing at once.
        sqlite3_busy_timeout(db, 10000);
        const QByteArray query = QStringLiteral(
                                     "SELECT name FROM links WHERE package = %1 ORDER BY linkorder")
                                     .arg(package)
                                     .toUtf8();
        names = SqliteRows::of(db, query.constData());
    }
    sqlite3_close(db);
    return names;
}

// Ends the test program with a message when it is still alive `seconds` after
// it was made: for work that would otherwise hold the test for hours.
class Watchdog
{
public:
    // The thread starts in the initializer list and waits on the members declared before it. It
    // keeps only the pointer `what`, so the text must live until the destructor has joined the
    // thread; a string literal does.
    Watchdog(const char* what, int seconds)
        : m_thread([this, what, seconds] {
            std::unique_lock<std::mutex> lock(m_mutex);
            // The predicate covers two cases: a wake-up without cause goes back to waiting, and
            // work that finished before the thread got here ends the wait at once. The call gives
            // false only if the time ran out with m_finished still unset, and then qFatal ends the
            // whole process, hanging test included.
            if (!m_done.wait_for(lock, std::chrono::seconds(seconds), [this] { return m_finished; }))
                qFatal("%s took longer than %d s", what, seconds);
        })
    {
    }
    // Stops the wait and joins the thread. Without the join, destroying a running std::thread
    // would end the program, and the thread could touch members that are already gone.
    ~Watchdog()
    {
        {
            // The flag changes under the mutex so that the change can't fall between the thread's
            // look at it and its going to sleep. The notification would then be lost and the
            // thread would wait out its full time.
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_finished = true;
        }
        // Sent after the inner block has released the mutex, so the woken thread can take it
        // straight away.
        m_done.notify_one();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    // Must stay the last member. Members are built in the order of declaration, and the thread
    // uses the mutex, the condition and the flag as soon as it starts.
    std::thread m_thread;
};

QString repeated(int length)
{
    return QString(length, QLatin1Char('x'));
}

} // namespace

// Runs the add-links dialog against one engine shared by the whole class, with a new dialog for
// each test function and each data row. Qt Test calls initTestCase() once, then init() and
// cleanup() around every run, and cleanupTestCase() at the end; a slot ending in _data supplies
// the rows for the test of the same name. Packages stay in the engine's database from test to
// test, so checks compare with the newest id from before the action, not with a fixed one.
class DownloadDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void handedOverTextFillsTheDialog_data();
    void handedOverTextFillsTheDialog();
    void longLinksAreDropped_data();
    void longLinksAreDropped();
    void longLinksAreNeverLeftOutWithoutAWord_data();
    void longLinksAreNeverLeftOutWithoutAWord();
    void linksAccumulateAcrossTexts();
    void closingForgetsTheLinks_data();
    void closingForgetsTheLinks();
    void emptyDialogShowsNothing();
    void dragMovesDialog();

    void silentTextAddsOnePackage();
    void silentTextWithoutLinksAddsNothing();
    void silentLinkNameIsDecoded();
    void okSendsTheCollectedLinks();
    void refusedPackageIsNotKept();
    void okSendsWhatTheBoxShows();
    void handedOverTextAddsToTheEditedBox();
    void typedLinksAreSentByReturn();
    void typedNameLosesUnusableCharacters();
    void blankNameIsGuessedFromTheBox();
    void okWithNothingUsableSaysWhy_data();
    void okWithNothingUsableSaysWhy();
    void silentTextLeavesTheShownLinksAlone();
    void capturedSilentPrefixIsPlainText();
    void clickOnTheMainWindowReachesIt();
    void dialogOpensWhereTheUserSeesIt_data();
    void dialogOpensWhereTheUserSeesIt();
    void formatCharactersLeaveTheNames();
    void extractionTakesLinearTime_data();
    void extractionTakesLinearTime();

    void screenshot();

private:
    // The newest package after `action`, which must add exactly one.
    StoredPackage packageAddedBy(const std::function<void()>& action);

    // Declared before m_dialog and so destroyed after it: the dialog is given a pointer to this
    // engine's Api.
    std::unique_ptr<RunningEngine> m_engine;
    std::unique_ptr<DownloadDialog> m_dialog;
};

void DownloadDialogTest::initTestCase()
{
    // The current directory changes before the engine object is made, so a relative path used
    // during the start is resolved in the build folder. When a check in initTestCase() fails, Qt
    // Test skips the test functions.
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
    m_engine = std::make_unique<RunningEngine>();
    QVERIFY(m_engine->isUp());
}

void DownloadDialogTest::cleanupTestCase()
{
    // By now cleanup() has deleted the last dialog, so nothing here still points to the Api that
    // goes away with the engine.
    m_engine.reset();
}

void DownloadDialogTest::init()
{
    // Made anew for each run, so links, name, message and window place from one row can't reach
    // the next. It has no parent widget, which leaves m_dialog its sole owner.
    m_dialog = std::make_unique<DownloadDialog>(&m_engine->api(), nullptr);
}

void DownloadDialogTest::cleanup()
{
    m_dialog.reset();
}

StoredPackage DownloadDialogTest::packageAddedBy(const std::function<void()>& action)
{
    // Remembers the newest id so that the new package can be told from older ones. If it was 4,
    // only 5 passes afterwards: 4 means that nothing was added and 6 that two were. In an empty
    // database the count starts at 0, and the first package must get id 1.
    const int before = newestPackage().id;
    action();
    // The engine has committed the package before it answers.
    const StoredPackage added = newestPackage();
    return added.id == before + 1 ? added : StoredPackage();
}

void DownloadDialogTest::handedOverTextFillsTheDialog_data()
{
    // The column names are the keys that QFETCH looks up, and their types must match the ones
    // fetched. For a row without links the name is never checked, since the test returns before
    // that.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("name");

    // A base name ends at the first dot, so both rar files count as "movie", which beats "song" by
    // two to one. The links keep the order of the text, whatever line or blank parts them.
    QTest::newRow("most frequent base name")
        << "see http://files.example/a/movie.part1.rar and\nhttp://mirror.example/movie.part2.rar or "
           "http://files.example/song.mp3"
        << QStringList{"http://files.example/a/movie.part1.rar", "http://mirror.example/movie.part2.rar",
                       "http://files.example/song.mp3"}
        << "movie";
    // Both names occur once. The comparison goes by character code, where 'G' (71) comes before
    // 'b' (98), so "Gamma" wins although "beta" stands first in the text.
    QTest::newRow("tie: the first in sort order, capitals first")
        << "http://h.example/beta.bin http://h.example/Gamma.bin"
        << QStringList{"http://h.example/beta.bin", "http://h.example/Gamma.bin"} << "Gamma";
    QTest::newRow("port and path kept")
        << "http://localhost:8080/a/b.bin" << QStringList{"http://localhost:8080/a/b.bin"} << "b";
    // The query stays in the link but takes no part in the name, and the name is cut at the first
    // dot of the file name, not at the last: "report.final.pdf" gives "report".
    QTest::newRow("query after the file name")
        << "https://h.example/get/report.final.pdf?id=7&x=y"
        << QStringList{"https://h.example/get/report.final.pdf?id=7&x=y"} << "report";
    QTest::newRow("no file names") << "http://h.example/folder/ ftp://h.example"
                                   << QStringList{"http://h.example/folder/", "ftp://h.example"}
                                   << DefaultName;
    // The question mark here doesn't end the file name as a query would: the expected name still
    // has the "me1" that follows it. Only the characters : * ? < > | are lost, and only from the
    // name; the link is kept as written.
    QTest::newRow("unusable characters removed")
        << "http://h.example/x/we:ird*na?me<1>|.zip" << QStringList{"http://h.example/x/we:ird*na?me<1>|.zip"}
        << "weirdname1";
    QTest::newRow("name of unusable characters only")
        << "http://h.example/:*?.zip" << QStringList{"http://h.example/:*?.zip"} << DefaultName;
    QTest::newRow("no scheme: each line's link its own")
        << "files.example/a.zip\nfiles.example/b.zip  \n\tfiles.example/c.zip d"
        << QStringList{"http://files.example/a.zip", "http://files.example/b.zip",
                       "http://files.example/c.zip"}
        << DefaultName;
    // The no-break space ends a link just as a tab or a blank does, so the "x" behind it is not
    // taken along.
    QTest::newRow("no white space inside a link")
        << "http://h.example/a.zip\thttp://h.example/b.zip\u00a0x"
        << QStringList{"http://h.example/a.zip", "http://h.example/b.zip"} << "a";
    // As soon as one link with a scheme is found, the lines without one are left out altogether.
    QTest::newRow("mixed: only links with a scheme")
        << "files.example/a.zip\nhttp://h.example/b.zip" << QStringList{"http://h.example/b.zip"} << "b";
    QTest::newRow("IPv4 host, folder") << "http://192.168.1.10/downloads/file.zip"
                                       << QStringList{"http://192.168.1.10/downloads/file.zip"} << "file";
    QTest::newRow("IPv4 host, file") << "http://192.168.1.10/file.zip"
                                     << QStringList{"http://192.168.1.10/file.zip"} << "file";
    QTest::newRow("IPv4 host, short")
        << "get http://10.0.0.5/a.zip now" << QStringList{"http://10.0.0.5/a.zip"} << "a";
    QTest::newRow("IPv4 host with port")
        << "http://10.0.0.5:8080/x/a.zip" << QStringList{"http://10.0.0.5:8080/x/a.zip"} << "a";
    // The full stop that ends the sentence must not be taken as part of the port.
    QTest::newRow("IPv4 host with port, no path")
        << "see http://10.0.0.5:8080." << QStringList{"http://10.0.0.5:8080"} << DefaultName;
    QTest::newRow("IPv4 host without scheme")
        << "10.0.0.5:8080/a.zip\n10.0.0.6/b.zip"
        << QStringList{"http://10.0.0.5:8080/a.zip", "http://10.0.0.6/b.zip"} << DefaultName;
    QTest::newRow("host name with port, no path")
        << "http://h.example:8080 is up" << QStringList{"http://h.example:8080"} << DefaultName;
    // Scheme and host are matched in either case but not rewritten. The three names tie with one
    // each, and "B" sorts before "File" and "c".
    QTest::newRow("capitals kept as written")
        << "HTTP://Example.COM/File.zip Https://FILES.example/B.bin ftp://H.Example/c.iso"
        << QStringList{"HTTP://Example.COM/File.zip", "Https://FILES.example/B.bin", "ftp://H.Example/c.iso"}
        << "B";
    QTest::newRow("host name without path ends before a comma")
        << "at http://h.example, or" << QStringList{"http://h.example"} << DefaultName;
    QTest::newRow("balanced parentheses kept")
        << "https://en.example.org/wiki/Foo_(bar)" << QStringList{"https://en.example.org/wiki/Foo_(bar)"}
        << "Foo_(bar)";
    // The first closing parenthesis has its partner inside the link and stays. The second was
    // opened before the link, so it and the full stop are cut off.
    QTest::newRow("link in parentheses")
        << "(see https://en.example.org/wiki/Foo_(bar))."
        << QStringList{"https://en.example.org/wiki/Foo_(bar)"} << "Foo_(bar)";
    QTest::newRow("balanced brackets kept")
        << "http://h.example/a[1].zip" << QStringList{"http://h.example/a[1].zip"} << "a[1]";
    QTest::newRow("balanced brackets at the end kept")
        << "see http://h.example/list[1] now" << QStringList{"http://h.example/list[1]"} << "list[1]";
    QTest::newRow("balanced brackets at the end, in brackets")
        << "[http://h.example/list[1]]" << QStringList{"http://h.example/list[1]"} << "list[1]";
    QTest::newRow("link in brackets")
        << "[http://h.example/a.zip]" << QStringList{"http://h.example/a.zip"} << "a";
    // The first question mark opens the query and belongs to the link; the last one has nothing
    // behind it and belongs to the sentence.
    QTest::newRow("query ends before a question mark")
        << "is it http://h.example/a.zip?id=1?" << QStringList{"http://h.example/a.zip?id=1"} << "a";
    QTest::newRow("typographic quotes") << QString::fromUtf8("\u201chttp://h.example/a.zip\u201d")
                                        << QStringList{"http://h.example/a.zip"} << "a";
    QTest::newRow("no scheme, in parentheses")
        << "(files.example/a.zip)" << QStringList{"http://files.example/a.zip"} << DefaultName;
    // One row for each mark that may follow a link in prose. The last two are pairs, which shows
    // that the trimming goes on until no such mark is left and doesn't stop after one character.
    for (const char* mark : {".", ",", ";", ":", "!", "?", "\"", "'", ")", "]", "),", "\")."}) {
        QTest::addRow("trailing %s", mark) << "get http://h.example/f.zip" + QString(mark) + " then"
                                           << QStringList{"http://h.example/f.zip"} << "f";
    }
    // Decoding applies to the name alone. The link has to keep its "%20", as that is the address
    // to be fetched.
    QTest::newRow("percent-encoded name decoded")
        << "http://h.example/my%20song.mp3" << QStringList{"http://h.example/my%20song.mp3"} << "my song";
    // Decoded, %E2%80%AE is U+202E, which reverses the direction of the text after it, %0A is a
    // line feed and %01 a control character. All three vanish from the name, and the cut at the
    // dot leaves "xgpj".
    QTest::newRow("format and control characters left out of the name")
        << "http://h.example/x%E2%80%AEgpj%0A%01.exe"
        << QStringList{"http://h.example/x%E2%80%AEgpj%0A%01.exe"} << "xgpj";
    QTest::newRow("text without links") << "nothing to see here" << QStringList() << QString();
    // The text is read as markup here, so the address inside the tag is no visible text and must
    // not be collected.
    QTest::newRow("markup: only the rendered text")
        << "<a href=\"http://h.example/hidden.zip\">here</a> http://h.example/shown.zip"
        << QStringList{"http://h.example/shown.zip"} << "shown";
    // The silent prefix is matched with its exact case. Here it is ordinary text: the dialog
    // opens, and the link is found although an underscore stands right before it.
    QTest::newRow("prefix in other case is text")
        << "_SILENTLINK_http://h.example/a.zip" << QStringList{"http://h.example/a.zip"} << "a";
}

void DownloadDialogTest::handedOverTextFillsTheDialog()
{
    QFETCH(QString, text);
    QFETCH(QStringList, links);
    QFETCH(QString, name);

    m_dialog->addDownload(text);
    // The dialog opens exactly when something was found. For a row without links the hidden window
    // is the whole result, so the test ends there.
    QCOMPARE(m_dialog->isVisible(), !links.isEmpty());
    if (links.isEmpty())
        return;
    QCOMPARE(m_dialog->windowTitle(), QString("Add Captured Links"));
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), listed(links));
    verifyName(nameField(*m_dialog)->text(), name);
}

void DownloadDialogTest::longLinksAreDropped_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("found");

    const QString withScheme = "http://h.example/";
    const QString withoutScheme = "h.example/";
    QTest::newRow("256 characters") << withScheme + repeated(256 - withScheme.size())
                                    << withScheme + repeated(256 - withScheme.size());
    QTest::newRow("257 characters") << withScheme + repeated(257 - withScheme.size()) << QString();
    QTest::newRow("256 without scheme, prefix counted")
        << withoutScheme + repeated(256 - 7 - withoutScheme.size())
        << "http://" + withoutScheme + repeated(256 - 7 - withoutScheme.size());
    QTest::newRow("257 without scheme, prefix counted")
        << withoutScheme + repeated(257 - 7 - withoutScheme.size()) << QString();
}

void DownloadDialogTest::longLinksAreDropped()
{
    QFETCH(QString, link);
    QFETCH(QString, found);

    // Made before the text is handed over, so that the warning written during the call is
    // captured.
    LogCapture log;
    m_dialog->addDownload(link);
    const QString dropped = found.isEmpty() ? (link.contains("://") ? link : "http://" + link) : QString();
    // A link that is dropped is shown with the reason, for the user to see what
    // was not taken.
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), listed({found.isEmpty() ? dropped : found}));
    QCOMPARE(messageLine(*m_dialog)->text(),
             found.isEmpty() ? "Nothing added: links longer than 256 characters are not accepted."
                             : QString());
    // The number can be fixed because each row that is refused measures 257 characters. The double
    // blanks and the one at the end come from the log stream, which puts a blank after each item,
    // and the text must match them.
    const QString warning = QStringLiteral("Invalid link size:  257 for:  \"%1\" ").arg(dropped);
    QCOMPARE(log.count(QtWarningMsg, warning), found.isEmpty() ? 1 : 0);
}

void DownloadDialogTest::longLinksAreNeverLeftOutWithoutAWord_data()
{
    // `shown` is the box after the first step, `sent` the links of the package that exists after
    // OK was pressed once more. They differ where the good link has already gone to the engine and
    // only the refused one is left in the box.
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QStringList>("sent");

    // A signed download link, as file hosts hand them out.
    const QString good = engineLink("report.pdf");
    // The 300 x's alone exceed the limit of 256, so the link is too long whatever host and port
    // the engine has.
    const QString signedLink = engineLink("signed.bin") + "&signature=" + repeated(300);
    const QString otherSigned = engineLink("other.bin") + "&signature=" + repeated(300);
    const QString nothingAdded = "Nothing added: links longer than 256 characters are not accepted.";
    const QString oneLeftOut = "1 link left out: links longer than 256 characters are not accepted.";

    QTest::newRow("handed over: one good, one too long")
        << "handed over" << good + "\n" + signedLink << QStringList{good} << oneLeftOut << QStringList{good};
    QTest::newRow("copied: two too long, one good")
        << "copied" << signedLink + " " + good + " " + otherSigned << QStringList{good}
        << "2 links left out: links longer than 256 characters are not accepted." << QStringList{good};
    QTest::newRow("handed over: only a too-long link")
        << "handed over" << signedLink << QStringList{signedLink} << nothingAdded << QStringList();
    // The silent text sends its good link without asking, and the dialog opens only to show the
    // one left out. The later OK finds nothing usable in the box and adds no second package.
    QTest::newRow("silent: one good, one too long")
        << "handed over"
        << "_silentlink_" + good + " " + signedLink << QStringList{signedLink} << oneLeftOut
        << QStringList{good};
    QTest::newRow("silent: only a too-long link")
        << "handed over"
        << "_silentlink_" + signedLink << QStringList{signedLink} << nothingAdded << QStringList();
    QTest::newRow("typed: OK sends the good one and shows the other")
        << "typed" << good + "\n" + signedLink << QStringList{signedLink} << oneLeftOut << QStringList{good};
}

// However the links came, the dialog shows why some or all of them were not
// taken; OK then sends what the box shows.
void DownloadDialogTest::longLinksAreNeverLeftOutWithoutAWord()
{
    QFETCH(QString, entry);
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    QFETCH(QString, reason);
    QFETCH(QStringList, sent);

    // Taken before the text is entered, because in the silent and the typed rows the package is
    // already made in the first step.
    const int before = newestPackage().id;
    if (entry == "typed") {
        m_dialog->addDownload();
        linksBox(*m_dialog)->setPlainText(text);
        QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton);
    } else if (entry == "copied") {
        m_dialog->addCapturedText(text);
    } else {
        m_dialog->addDownload(text);
    }
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), listed(shown));
    QCOMPARE(messageLine(*m_dialog)->text(), reason);

    // A second press for the typed row and the first for the others. A refused link still in the
    // box must not be sent by it.
    QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton);
    const StoredPackage newest = newestPackage();
    // If the newest id hasn't grown, the package read belongs to an earlier test, so an empty list
    // stands in for it. The next check allows both steps together one package at most.
    QCOMPARE(newest.id > before ? newest.links : QStringList(), sent);
    QVERIFY(newest.id <= before + 1);
}

void DownloadDialogTest::linksAccumulateAcrossTexts()
{
    // The box gathers links from both texts, but the name comes from the latest one: "first"
    // occurs twice in the box and would win a count over all links, yet "second" is expected.
    m_dialog->addDownload("http://h.example/first.zip http://h.example/first.z01");
    m_dialog->addDownload("http://h.example/second.zip");
    QCOMPARE(
        linksBox(*m_dialog)->toPlainText(),
        listed({"http://h.example/first.zip", "http://h.example/first.z01", "http://h.example/second.zip"}));
    QCOMPARE(nameField(*m_dialog)->text(), QString("second"));

    // A text without links now shows the collected ones again, under the default name.
    LogCapture log;
    // Hiding is not closing: the collected links survive it, whereas the close button and Escape
    // discard them, as closingForgetsTheLinks() checks.
    m_dialog->hide();
    m_dialog->addDownload("no links here");
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(
        linksBox(*m_dialog)->toPlainText(),
        listed({"http://h.example/first.zip", "http://h.example/first.z01", "http://h.example/second.zip"}));
    verifyName(nameField(*m_dialog)->text(), DefaultName);
    QCOMPARE(log.count(QtWarningMsg, "No filenames found."), 1);
}

void DownloadDialogTest::closingForgetsTheLinks_data()
{
    QTest::addColumn<bool>("escape");
    QTest::newRow("close button") << false;
    QTest::newRow("Escape") << true;
}

void DownloadDialogTest::closingForgetsTheLinks()
{
    QFETCH(bool, escape);

    m_dialog->addDownload("http://h.example/old.zip");
    // Waits until the window is on the screen before sending keys or clicks to it.
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    if (escape)
        QTest::keyClick(m_dialog.get(), Qt::Key_Escape);
    else
        QTest::mouseClick(button(*m_dialog, "CloseButton"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());

    m_dialog->addDownload("http://h.example/new.zip");
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), listed({"http://h.example/new.zip"}));
    QCOMPARE(nameField(*m_dialog)->text(), QString("new"));
}

void DownloadDialogTest::emptyDialogShowsNothing()
{
    // Fills the dialog first, so the empty box afterwards proves that a call without a text clears
    // links and name and doesn't just find them empty.
    m_dialog->addDownload("http://h.example/old.zip");
    m_dialog->addDownload();
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(m_dialog->windowTitle(), QString("Add Package"));
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), QString());
    QCOMPARE(nameField(*m_dialog)->text(), QString());
}

void DownloadDialogTest::dragMovesDialog()
{
    m_dialog->addDownload();
    m_dialog->move(200, 200);
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    // The header strip passes its presses on to the dialog.
    QLabel* header = m_dialog->findChild<QLabel*>(QStringLiteral("label"));
    // The press goes to the header label, yet the dialog has to move, and by the same 40 right and
    // 10 up as the pointer.
    QCOMPARE(dragWindow(header, Qt::LeftButton, QPoint(100, 15), QPoint(40, -10)), QPoint(40, -10));
}

void DownloadDialogTest::silentTextAddsOnePackage()
{
    // "two.bin" and "two.bin.md5" both give "two" when cut at the first dot, which outvotes "one".
    // The semicolons between the links belong to none of them.
    const QStringList links{engineLink("one.bin"), engineLink("two.bin"), engineLink("two.bin.md5")};
    // Watches for the notification that a package sent by OK brings; a silent one must not raise
    // it.
    QSignalSpy notifications(&m_engine->api(), &Api::packageAddNotification);
    LogCapture log;

    const StoredPackage package = packageAddedBy(
        [&] { m_dialog->addDownload("_silentlink_" + links.join(" ; ")); });
    QCOMPARE(package.links, links);
    QCOMPARE(package.name, QString("two"));
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(notifications.count(), 0);
    QCOMPARE(log.count(QtCriticalMsg, QStringLiteral("Package id:  %1 ").arg(package.id)), 1);
}

void DownloadDialogTest::silentTextWithoutLinksAddsNothing()
{
    // Looks at the names of the called methods and not at the database, which would not show a
    // call that was made but stored nothing.
    EngineTestControl::calls(true);
    m_dialog->addDownload("_silentlink_ nothing here");
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(!EngineTestControl::methods().contains("addPackage"));
}

// To QString, "%20" in the link is also a place marker, number 20. A single arg() replaces only
// the lowest number present, here %1, so the port goes in and "%20" stays. A second arg() would
// overwrite it.
void DownloadDialogTest::silentLinkNameIsDecoded()
{
    // Written out: a QUrl would decode the name.
    const QString link =
        QStringLiteral("http://localhost:%1/_test/file/my%20song.mp3?size=10").arg(PyLoad::port());
    const StoredPackage package = packageAddedBy([&] { m_dialog->addDownload("_silentlink_" + link); });
    QCOMPARE(package.name, QString("my song"));
    QCOMPARE(package.links, QStringList({link}));
}

void DownloadDialogTest::okSendsTheCollectedLinks()
{
    const QStringList links{engineLink("album.part1.rar"), engineLink("album.part2.rar")};
    QSignalSpy notifications(&m_engine->api(), &Api::packageAddNotification);

    m_dialog->addDownload("Here:\n" + links.join("\n"));
    QVERIFY(m_dialog->isVisible());
    const StoredPackage package = packageAddedBy(
        [&] { QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton); });
    QCOMPARE(package.links, links);
    QCOMPARE(package.name, QString("album"));
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(notifications.count(), 1);
    // The signal carries the package name and whether the engine took it;
    // refusedPackageIsNotKept() expects false in the second place.
    QCOMPARE(notifications.at(0), QVariantList({"album", true}));

    // Sent links are forgotten: the next text starts a list of its own.
    m_dialog->addDownload(engineLink("next.bin"));
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), listed({engineLink("next.bin")}));
}

void DownloadDialogTest::refusedPackageIsNotKept()
{
    // Set up before OK is pressed, so that this addPackage call is answered with status 500. The
    // dialog then logs the id -1, closes as after a success and reports the failure through the
    // notification alone.
    EngineTestControl::get("fault?method=addPackage&status=500");
    QSignalSpy notifications(&m_engine->api(), &Api::packageAddNotification);
    LogCapture log;

    m_dialog->addDownload(engineLink("refused.bin"));
    QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(log.count(QtCriticalMsg, "Package id:  -1 "), 1);
    QCOMPARE(notifications.count(), 1);
    QCOMPARE(notifications.at(0), QVariantList({"refused", false}));

    // Nothing is kept for another try: the next text starts a list of its own.
    m_dialog->addDownload(engineLink("next.bin"));
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), listed({engineLink("next.bin")}));
}

void DownloadDialogTest::okSendsWhatTheBoxShows()
{
    const QStringList links{engineLink("kept.bin"), engineLink("deleted.bin")};
    m_dialog->addDownload(links.join(' '));
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    LinksTextEdit* box = linksBox(*m_dialog);
    box->setPlainText(links.first() + '\n');
    // setPlainText() leaves the cursor at the start, so without this step the typed link would run
    // into the front of the kept one.
    box->moveCursor(QTextCursor::End);
    QTest::keyClicks(box, engineLink("typed.bin"));
    // Read just before OK, so the check holds whatever the edits in the box have done to the name:
    // the package must get the name the user saw.
    const QString shownName = nameField(*m_dialog)->text();
    const StoredPackage package = packageAddedBy(
        [&] { QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton); });
    QCOMPARE(package.links, QStringList({engineLink("kept.bin"), engineLink("typed.bin")}));
    QCOMPARE(package.name, shownName);
}

// Edits made in the open dialog stay when another text adds its links.
void DownloadDialogTest::handedOverTextAddsToTheEditedBox()
{
    // "dropped.zip" is deleted from the box by the edit below. It must not come back with the next
    // text, which means the box counts and not an older list of links.
    m_dialog->addDownload("http://h.example/first.zip http://h.example/dropped.zip");
    linksBox(*m_dialog)->setPlainText("http://h.example/first.zip\nhttp://h.example/typed.zip\n");
    m_dialog->addCapturedText("http://h.example/second.zip");
    QCOMPARE(
        linksBox(*m_dialog)->toPlainText(),
        listed({"http://h.example/first.zip", "http://h.example/typed.zip", "http://h.example/second.zip"}));

    // A text without links leaves the open dialog as it is.
    nameField(*m_dialog)->setText("mine");
    // The name set by hand would be overwritten if this text were handled like one with links. The
    // three line breaks stand for the three links still listed.
    m_dialog->addCapturedText("just some words");
    QCOMPARE(nameField(*m_dialog)->text(), QString("mine"));
    QCOMPARE(linksBox(*m_dialog)->toPlainText().count('\n'), 3);
}

void DownloadDialogTest::typedLinksAreSentByReturn()
{
    m_dialog->addDownload();
    LinksTextEdit* box = linksBox(*m_dialog);
    QTest::keyClicks(box, engineLink("zulu.bin"));
    // Shift+Return starts a new line in the box, while Return alone sends, so the order and the
    // modifier matter here.
    QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(box, engineLink("Yankee.bin"));
    QVERIFY(m_dialog->isVisible());
    const StoredPackage package = packageAddedBy([&] { QTest::keyClick(box, Qt::Key_Return); });
    QCOMPARE(package.links, QStringList({engineLink("zulu.bin"), engineLink("Yankee.bin")}));
    // Both names occur once and 'Y' (89) sorts before 'z' (122), so the second link typed gives
    // the name.
    QCOMPARE(package.name, QString("Yankee"));
    QVERIFY(!m_dialog->isVisible());
}

void DownloadDialogTest::typedNameLosesUnusableCharacters()
{
    m_dialog->addDownload();
    // Taking out : < > | ? * leaves "  my bestpack ", and the blanks at both ends are then
    // trimmed. The blank inside the name stays.
    nameField(*m_dialog)->setText("  my: <best>|pack?* ");
    linksBox(*m_dialog)->setPlainText(engineLink("a.bin"));
    const StoredPackage package = packageAddedBy(
        [&] { QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton); });
    QCOMPARE(package.name, QString("my bestpack"));
    QCOMPARE(package.links, QStringList({engineLink("a.bin")}));
}

void DownloadDialogTest::blankNameIsGuessedFromTheBox()
{
    m_dialog->addDownload(engineLink("named.bin"));
    // Blanks alone count as no name, so the guess from the link is used again.
    nameField(*m_dialog)->setText("   ");
    const StoredPackage package = packageAddedBy(
        [&] { QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton); });
    QCOMPARE(package.name, QString("named"));
    QCOMPARE(package.links, QStringList({engineLink("named.bin")}));
}

void DownloadDialogTest::okWithNothingUsableSaysWhy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("tooLongWarnings");

    // 17 characters and 300 x's make 317. The second link of the last row has one more, so the two
    // differ and the expected two warnings don't depend on how equal links are treated.
    const QString tooLong = "http://h.example/" + repeated(300);
    QTest::newRow("empty box") << QString() << "Nothing added: no link found in the box." << 0;
    QTest::newRow("words only") << "just some words"
                                << "Nothing added: no link found in the box." << 0;
    QTest::newRow("only links over 256 characters")
        << tooLong + "\n" + tooLong + "x"
        << "Nothing added: links longer than 256 characters are not accepted." << 2;
}

void DownloadDialogTest::okWithNothingUsableSaysWhy()
{
    QFETCH(QString, text);
    QFETCH(QString, reason);
    QFETCH(int, tooLongWarnings);

    EngineTestControl::calls(true);
    LogCapture log;
    m_dialog->addDownload();
    linksBox(*m_dialog)->setPlainText(text);
    QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton);
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(messageLine(*m_dialog)->text(), reason);
    QVERIFY(messageLine(*m_dialog)->isVisible());
    // The box must hold the very text that was entered, without the closing line break of
    // listed(): a refusal doesn't rewrite what the user typed.
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), text);
    QCOMPARE(log.count(QtCriticalMsg, "No links in input."), 1);
    QCOMPARE(log.texts().filter("Invalid link size:").size(), tooLongWarnings);
    QVERIFY(!EngineTestControl::methods().contains("addPackage"));

    // The reason goes once the dialog is filled anew.
    m_dialog->addCapturedText(engineLink("fine.bin"));
    QCOMPARE(messageLine(*m_dialog)->text(), QString());
}

// A silent text from another start is sent on its own; what the dialog shows
// waits for the user.
void DownloadDialogTest::silentTextLeavesTheShownLinksAlone()
{
    m_dialog->addDownload(engineLink("shown.bin"));
    // Sent while the dialog is open with another link. Both lists must stay apart: this package
    // holds only the silent link, and the OK below sends only the shown one.
    const StoredPackage silent = packageAddedBy(
        [&] { m_dialog->addDownload("_silentlink_" + engineLink("silent.bin")); });
    QCOMPARE(silent.links, QStringList({engineLink("silent.bin")}));
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), listed({engineLink("shown.bin")}));
    const StoredPackage shown = packageAddedBy(
        [&] { QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton); });
    QCOMPARE(shown.links, QStringList({engineLink("shown.bin")}));
}

// Anything copied or dropped may come from a web page: the prefix is text there.
void DownloadDialogTest::capturedSilentPrefixIsPlainText()
{
    EngineTestControl::calls(true);
    // The same prefix makes addDownload() send at once; through addCapturedText() it must only
    // open the dialog, and the engine must get no call until the user presses OK.
    m_dialog->addCapturedText("_silentlink_" + engineLink("captured.bin"));
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), listed({engineLink("captured.bin")}));
    QVERIFY(!EngineTestControl::methods().contains("addPackage"));
}

// The dialog leaves the mouse alone: a click on the main window reaches it, and
// the dialog stays open on top with its links.
void DownloadDialogTest::clickOnTheMainWindowReachesIt()
{
    QWidget mainWindow;
    mainWindow.setGeometry(100, 100, 400, 400);
    auto* mainButton = new QPushButton(QStringLiteral("main"), &mainWindow);
    mainButton->setGeometry(10, 10, 100, 30);
    mainWindow.show();
    QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
    // Made after its parent and on the stack, so it is destroyed first. In the other order the
    // parent would delete its child, which was never allocated with new.
    DownloadDialog dialog(&m_engine->api(), &mainWindow);
    dialog.addCapturedText("http://h.example/kept.zip");
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    QSignalSpy clicked(mainButton, &QPushButton::clicked);
    // Through the main window, as the pointer's clicks come.
    QTest::mouseClick(mainWindow.windowHandle(), Qt::LeftButton, {}, mainButton->geometry().center());
    QCOMPARE(clicked.count(), 1);
    QVERIFY(dialog.isVisible());
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(linksBox(dialog)->toPlainText(), listed({"http://h.example/kept.zip"}));

    // It still closes by Escape.
    dialog.activateWindow();
    // Waits for the dialog to be the active window again, since the click before went to the main
    // window.
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QTest::keyClick(&dialog, Qt::Key_Escape);
    QVERIFY(!dialog.isVisible());
}

void DownloadDialogTest::dialogOpensWhereTheUserSeesIt_data()
{
    // `centredOn` picks the comparison at the end of the test. Only a visible main window serves
    // as the reference; a place chosen by the user goes before both, even with the main window
    // hidden.
    QTest::addColumn<QString>("mainWindow");
    QTest::addColumn<bool>("movedByTheUser");
    QTest::addColumn<QString>("centredOn");

    QTest::newRow("main window never shown") << "never shown" << false << "screen";
    QTest::newRow("main window closed") << "hidden" << false << "screen";
    QTest::newRow("main window minimised") << "minimised" << false << "screen";
    QTest::newRow("main window shown") << "shown" << false << "main window";
    QTest::newRow("moved by the user") << "hidden" << true << "where the user left it";
}

// As the program starts it, the main window stands in the screen's top-left
// corner while it is hidden.
void DownloadDialogTest::dialogOpensWhereTheUserSeesIt()
{
    QFETCH(QString, mainWindow);
    QFETCH(bool, movedByTheUser);
    QFETCH(QString, centredOn);

    QWidget window;
    window.setGeometry(0, 0, 600, 630);
    // A window that was never shown passes both branches untouched. The hidden one is really shown
    // first and then hidden, so it has had a place on the screen and a native window.
    if (mainWindow == "minimised") {
        window.showMinimized();
    } else if (mainWindow != "never shown") {
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        if (mainWindow == "hidden")
            window.hide();
    }
    DownloadDialog dialog(&m_engine->api(), &window);
    QPoint userPlace;
    // Opens the dialog empty, drags it by its header and closes it. The same dialog object is
    // opened again below, and it must come back to the place noted here.
    if (movedByTheUser) {
        dialog.addDownload();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QLabel* header = dialog.findChild<QLabel*>(QStringLiteral("label"));
        QCOMPARE(dragWindow(header, Qt::LeftButton, QPoint(100, 15), QPoint(-60, 45)), QPoint(-60, 45));
        userPlace = dialog.pos();
        QTest::mouseClick(button(dialog, "CloseButton"), Qt::LeftButton);
    }

    dialog.addCapturedText("http://h.example/placed.zip");
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The centre of the window without its frame. For the screen the free area counts, without
    // task bars and the like, and the match must be exact; for the main window the horizontal and
    // vertical offsets together may reach 4 pixels.
    const QPoint centre = dialog.geometry().center();
    if (centredOn == "screen")
        QCOMPARE(centre, dialog.screen()->availableGeometry().center());
    else if (centredOn == "main window") // Qt's placement, which allows for the window's frame
        QVERIFY((centre - window.geometry().center()).manhattanLength() <= 4);
    else
        QCOMPARE(dialog.pos(), userPlace);
}

// With U+202E kept, "xgpj.exe" would be displayed as "xexe.jpg". The link is sent unchanged, and
// only the names lose the character. In the text below, "%80" is a place marker to arg() too, but
// %1 is lower and so the only one replaced.
void DownloadDialogTest::formatCharactersLeaveTheNames()
{
    // Written out: a QUrl would decode the name.
    const QString link =
        QStringLiteral("http://localhost:%1/_test/file/x%E2%80%AEgpj.exe?size=10").arg(PyLoad::port());
    m_dialog->addCapturedText(link);
    QCOMPARE(nameField(*m_dialog)->text(), QString("xgpj"));
    const StoredPackage package = packageAddedBy(
        [&] { QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton); });
    QCOMPARE(package.links, QStringList({link}));
    QCOMPARE(package.name, QString("xgpj"));
    // The engine names the file without the override as well.
    QCOMPARE(storedLinkNames(package.id), QStringList({"xgpj.exe"}));
}

void DownloadDialogTest::extractionTakesLinearTime_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("links");

    // 2 to the power of 20, or 1,048,576 characters. The rows expecting 0 repeat pieces that
    // resemble the start of a link over and over, so a scan that began again at each of them would
    // show up as a long run.
    constexpr int size = 1 << 20;
    QTest::newRow("letters only") << QString(size, 'a') << 0;
    QTest::newRow("digits and dots") << QString("1.").repeated(size / 2) << 0;
    QTest::newRow("letters, digits, dots and dashes") << QString("ab1.c-2d.").repeated(size / 9) << 0;
    QTest::newRow("host after a scheme") << "http://" + QString("a.").repeated(size / 2) << 0;
    QTest::newRow("slashes after host names") << QString("ab.c1/").repeated(size / 6) << 0;
    const QString linkLine = "see http://h%1.example/file%1.zip, ";
    QString manyLinks;
    // Numbers the links from 0, so after the loop it equals how many were made. Both %1 in the
    // line are replaced by one arg() call, which makes each host and file name different.
    int count = 0;
    while (manyLinks.size() < size)
        manyLinks += linkLine.arg(count++);
    QTest::newRow("many links") << manyLinks << count;
    // The fixed seed gives the same text in each run, so a failure can be repeated. How many links
    // it holds isn't known beforehand, hence the -1 in its row.
    QRandomGenerator random(26);
    const QString alphabet = "aZ9.-_/:?#()[]\"' \n";
    QString mixed(size, ' ');
    for (QChar& character : mixed)
        character = alphabet.at(random.bounded(alphabet.size()));
    QTest::newRow("mixed") << mixed << -1;
}

void DownloadDialogTest::extractionTakesLinearTime()
{
    QFETCH(QString, text);
    QFETCH(int, links);

    // A scan that took quadratic time would hold the test for hours.
    const Watchdog watchdog("the links of a 1 MiB text", 20);
    m_dialog->addCapturedText(text);
    // Each listed link ends with a line break, so their number is the number of links. A negative
    // value skips the count, and the row then tests the time alone. The watchdog lives to the end
    // of the function and covers this step too.
    if (links >= 0)
        QCOMPARE(linksBox(*m_dialog)->toPlainText().count('\n'), links);
}

void DownloadDialogTest::screenshot()
{
    m_dialog->addDownload("http://files.example/holiday/beach.part1.rar\n"
                          "http://files.example/holiday/beach.part2.rar\n"
                          "https://mirror.example/holiday/sunset.jpg");
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    const QImage image = m_dialog->grab().toImage();
    QDir folder(TestEnvironment::buildDir() + QStringLiteral("/screenshots"));
    // Creates the folder itself with any parents it lacks, and succeeds as well if it exists
    // already. save() would not create it.
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(image.save(folder.filePath(QStringLiteral("add_links_dialog.png"))));

    // Holds at a scale factor of 1, since grab() gives more pixels on a scaled screen. The two
    // colours are likewise read at fixed places.
    QCOMPARE(image.size(), QSize(300, 320));
    QCOMPARE(QColor(image.pixel(150, 3)), QColor(107, 107, 107)); // header strip
    QCOMPARE(QColor(image.pixel(150, 300)), QColor(Qt::white));   // background
    // "beach" comes from two links and "sunset" from one.
    QCOMPARE(nameField(*m_dialog)->text(), QString("beach"));

    // Enough links for the scroll bar, which is drawn beside the box's right edge.
    QStringList many;
    // Twenty lines are more than the box can show, which brings up the scroll bar checked below.
    for (int part = 1; part <= 20; ++part)
        many << QStringLiteral("http://files.example/holiday/beach.part%1.rar").arg(part);
    m_dialog->addDownload(many.join('\n'));
    const QImage scrolled = m_dialog->grab().toImage();
    QVERIFY(scrolled.save(folder.filePath(QStringLiteral("add_links_dialog_scroll_bar.png"))));
    QVERIFY(linksBox(*m_dialog)->verticalScrollBar()->isVisible());

    // OK with nothing usable: the dialog stays and says why beside its OK button.
    m_dialog->addDownload();
    linksBox(*m_dialog)->setPlainText("https://files.example/signed/report.pdf?signature=" + repeated(260));
    QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton);
    const QImage refused = m_dialog->grab().toImage();
    QVERIFY(refused.save(folder.filePath(QStringLiteral("add_links_dialog_nothing_added.png"))));
    // The message has to end within the window's height of 320 and to the left of the OK button.
    // The rectangle is kept for the last check.
    const QRect reason = messageLine(*m_dialog)->geometry();
    QVERIFY(reason.bottom() < 320 && reason.right() < button(*m_dialog, "OkButton")->geometry().left());

    // A handed-over text whose signed link is too long: the dialog takes the
    // others and says that one was left out.
    QTest::mouseClick(button(*m_dialog, "CloseButton"), Qt::LeftButton);
    // The dialog was closed just before, so the long list is forgotten and the box starts with the
    // links of this text.
    m_dialog->addDownload("http://files.example/holiday/beach.part1.rar\n"
                          "https://files.example/signed/report.pdf?signature="
                          + repeated(260) + "\nhttp://files.example/holiday/beach.part2.rar");
    QVERIFY(m_dialog->isVisible());
    const QImage leftOut = m_dialog->grab().toImage();
    QVERIFY(leftOut.save(folder.filePath(QStringLiteral("add_links_dialog_links_left_out.png"))));
    // The message now has another wording, but its label must not have moved or grown, so the
    // check against the OK button holds for this text too.
    QCOMPARE(messageLine(*m_dialog)->geometry(), reason);
}

// The class is declared in a source file with Q_OBJECT, so the code that moc makes for it is
// included at the end, after the full class.
VF_TEST_MAIN(DownloadDialogTest)
#include "DownloadDialogTest.moc"
