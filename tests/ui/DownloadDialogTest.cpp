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
#include "ui/LinksTextEdit.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>

#include <memory>
#include <sqlite3.h>

namespace {

// Stands for "Package <date and time>" in the expected names.
const QString DefaultName = QStringLiteral("<default name>");

bool isDefaultName(const QString& name)
{
    static const QRegularExpression form(
        QStringLiteral("^Package (\\d\\d-\\d\\d-\\d{4} \\d\\d-\\d\\d-\\d\\d)$"));
    const QRegularExpressionMatch match = form.match(name);
    if (!match.hasMatch())
        return false;
    const QDateTime when = QDateTime::fromString(match.captured(1), QStringLiteral("dd-MM-yyyy hh-mm-ss"));
    return qAbs(when.secsTo(QDateTime::currentDateTime())) < 3600;
}

void verifyName(const QString& name, const QString& expected)
{
    if (expected == DefaultName)
        QVERIFY2(isDefaultName(name), qPrintable(name));
    else
        QCOMPARE(name, expected);
}

LinksTextEdit* linksBox(DownloadDialog& dialog)
{
    return dialog.findChild<LinksTextEdit*>(QStringLiteral("linkTextEdit"));
}

QLineEdit* nameField(DownloadDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("packageNameLineEdit"));
}

QPushButton* button(DownloadDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

// The links box as the dialog fills it: every link on a line of its own.
QString listed(const QStringList& links)
{
    return links.isEmpty() ? QString() : links.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

// A link to the engine's own test host, under a host name that the dialog finds.
QString engineLink(const QString& fileName)
{
    return EngineTestControl::fileLink(fileName, 64);
}

struct StoredPackage
{
    int id = 0;
    QString name;
    QStringList links;
};

// The newest package of the engine's database with its links in their order.
StoredPackage newestPackage()
{
    StoredPackage package;
    sqlite3* db = nullptr;
    const QByteArray path = (dataFolder() + QStringLiteral("/files.db")).toUtf8();
    if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        // The engine writes while its downloads run.
        sqlite3_busy_timeout(db, 10000);
        const QStringList row =
            SqliteRows::of(db, "SELECT id, name FROM packages ORDER BY id DESC LIMIT 1").value(0).split('|');
        package.id = row.value(0).toInt();
        package.name = row.value(1);
        const QByteArray links = QStringLiteral("SELECT url FROM links WHERE package = %1 ORDER BY linkorder")
                                     .arg(package.id)
                                     .toUtf8();
        package.links = SqliteRows::of(db, links.constData());
    }
    sqlite3_close(db);
    return package;
}

QString repeated(int length)
{
    return QString(length, QLatin1Char('x'));
}

} // namespace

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
    void linksAccumulateAcrossTexts();
    void closingForgetsTheLinks_data();
    void closingForgetsTheLinks();
    void emptyDialogShowsNothing();
    void dragMovesDialog();

    void silentTextAddsOnePackage();
    void silentTextWithoutLinksAddsNothing();
    void okSendsTheCollectedLinks();
    void refusedPackageIsNotKept();
    void okSendsLinksDeletedFromTheBox();
    void typedLinksAreSentByReturn();
    void typedNameLosesUnusableCharacters();
    void blankNameWithCollectedLinksGetsTheDefault();
    void okWithoutLinksSendsNothing();
    void silentTextTakesTheCollectedLinksAlong();

    void screenshot();

private:
    // The newest package after `action`, which must add exactly one.
    StoredPackage packageAddedBy(const std::function<void()>& action);

    std::unique_ptr<RunningEngine> m_engine;
    std::unique_ptr<DownloadDialog> m_dialog;
};

void DownloadDialogTest::initTestCase()
{
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
    m_engine = std::make_unique<RunningEngine>();
    QVERIFY(m_engine->isUp());
}

void DownloadDialogTest::cleanupTestCase()
{
    m_engine.reset();
}

void DownloadDialogTest::init()
{
    m_dialog = std::make_unique<DownloadDialog>(&m_engine->api(), nullptr);
}

void DownloadDialogTest::cleanup()
{
    m_dialog.reset();
}

StoredPackage DownloadDialogTest::packageAddedBy(const std::function<void()>& action)
{
    const int before = newestPackage().id;
    action();
    // The engine has committed the package before it answers.
    const StoredPackage added = newestPackage();
    return added.id == before + 1 ? added : StoredPackage();
}

void DownloadDialogTest::handedOverTextFillsTheDialog_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("links");
    QTest::addColumn<QString>("name");

    QTest::newRow("most frequent base name")
        << "see http://files.example/a/movie.part1.rar and\nhttp://mirror.example/movie.part2.rar or "
           "http://files.example/song.mp3"
        << QStringList{"http://files.example/a/movie.part1.rar", "http://mirror.example/movie.part2.rar",
                       "http://files.example/song.mp3"}
        << "movie";
    QTest::newRow("tie: the first in sort order, capitals first")
        << "http://h.example/beta.bin http://h.example/Gamma.bin"
        << QStringList{"http://h.example/beta.bin", "http://h.example/Gamma.bin"} << "Gamma";
    QTest::newRow("port and path kept")
        << "http://localhost:8080/a/b.bin" << QStringList{"http://localhost:8080/a/b.bin"} << "b";
    QTest::newRow("query after the file name")
        << "https://h.example/get/report.final.pdf?id=7&x=y"
        << QStringList{"https://h.example/get/report.final.pdf?id=7&x=y"} << "report";
    QTest::newRow("no file names") << "http://h.example/folder/ ftp://h.example"
                                   << QStringList{"http://h.example/folder/", "ftp://h.example"}
                                   << DefaultName;
    QTest::newRow("unusable characters removed")
        << "http://h.example/x/we:ird*na?me<1>|.zip" << QStringList{"http://h.example/x/we:ird*na?me<1>|.zip"}
        << "weirdname1";
    QTest::newRow("name of unusable characters only")
        << "http://h.example/:*?.zip" << QStringList{"http://h.example/:*?.zip"} << DefaultName;
    QTest::newRow("no scheme: one link to the end of the text")
        << "files.example/a.zip\nfiles.example/b.zip"
        << QStringList{"http://files.example/a.zip\nfiles.example/b.zip"} << DefaultName;
    QTest::newRow("mixed: only links with a scheme")
        << "files.example/a.zip\nhttp://h.example/b.zip" << QStringList{"http://h.example/b.zip"} << "b";
    QTest::newRow("scheme in capitals") << "HTTP://h.example/a.zip" << QStringList() << QString();
    QTest::newRow("host with a capital") << "http://Files.example/a.zip" << QStringList() << QString();
    QTest::newRow("text without links") << "nothing to see here" << QStringList() << QString();
    QTest::newRow("markup: only the rendered text")
        << "<a href=\"http://h.example/hidden.zip\">here</a> http://h.example/shown.zip"
        << QStringList{"http://h.example/shown.zip"} << "shown";
    QTest::newRow("prefix in other case is text")
        << "_SILENTLINK_http://h.example/a.zip" << QStringList{"http://h.example/a.zip"} << "a";
}

void DownloadDialogTest::handedOverTextFillsTheDialog()
{
    QFETCH(QString, text);
    QFETCH(QStringList, links);
    QFETCH(QString, name);

    m_dialog->addDownload(text);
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

    LogCapture log;
    m_dialog->addDownload(link);
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), found.isEmpty() ? link : listed({found}));
    QCOMPARE(m_dialog->isVisible(), !found.isEmpty());
    const QString dropped = found.isEmpty() ? (link.contains("://") ? link : "http://" + link) : QString();
    const QString warning = QStringLiteral("Invalid link size:  257 for:  \"%1\" ").arg(dropped);
    QCOMPARE(log.count(QtWarningMsg, warning), found.isEmpty() ? 1 : 0);
}

void DownloadDialogTest::linksAccumulateAcrossTexts()
{
    m_dialog->addDownload("http://h.example/first.zip http://h.example/first.z01");
    m_dialog->addDownload("http://h.example/second.zip");
    QCOMPARE(
        linksBox(*m_dialog)->toPlainText(),
        listed({"http://h.example/first.zip", "http://h.example/first.z01", "http://h.example/second.zip"}));
    QCOMPARE(nameField(*m_dialog)->text(), QString("second"));

    // A text without links now shows the collected ones again, under the default name.
    LogCapture log;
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
    QCOMPARE(dragWindow(header, Qt::LeftButton, QPoint(100, 15), QPoint(40, -10)), QPoint(40, -10));
}

void DownloadDialogTest::silentTextAddsOnePackage()
{
    const QStringList links{engineLink("one.bin"), engineLink("two.bin"), engineLink("two.bin.md5")};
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
    EngineTestControl::calls(true);
    m_dialog->addDownload("_silentlink_ nothing here");
    QVERIFY(!m_dialog->isVisible());
    QVERIFY(!EngineTestControl::methods().contains("addPackage"));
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
    QCOMPARE(notifications.at(0), QVariantList({"album", true}));

    // Sent links are forgotten: the next text starts a list of its own.
    m_dialog->addDownload(engineLink("next.bin"));
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), listed({engineLink("next.bin")}));
}

void DownloadDialogTest::refusedPackageIsNotKept()
{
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

void DownloadDialogTest::okSendsLinksDeletedFromTheBox()
{
    const QStringList links{engineLink("kept.bin"), engineLink("deleted.bin")};
    m_dialog->addDownload(links.join(' '));
    linksBox(*m_dialog)->setPlainText(links.first());
    const StoredPackage package = packageAddedBy(
        [&] { QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton); });
    QCOMPARE(package.links, links);
}

void DownloadDialogTest::typedLinksAreSentByReturn()
{
    m_dialog->addDownload();
    LinksTextEdit* box = linksBox(*m_dialog);
    QTest::keyClicks(box, engineLink("zulu.bin"));
    QTest::keyClick(box, Qt::Key_Return, Qt::ShiftModifier);
    QTest::keyClicks(box, engineLink("Yankee.bin"));
    QVERIFY(m_dialog->isVisible());
    const StoredPackage package = packageAddedBy([&] { QTest::keyClick(box, Qt::Key_Return); });
    QCOMPARE(package.links, QStringList({engineLink("zulu.bin"), engineLink("Yankee.bin")}));
    QCOMPARE(package.name, QString("Yankee"));
    QVERIFY(!m_dialog->isVisible());
}

void DownloadDialogTest::typedNameLosesUnusableCharacters()
{
    m_dialog->addDownload();
    nameField(*m_dialog)->setText("  my: <best>|pack?* ");
    linksBox(*m_dialog)->setPlainText(engineLink("a.bin"));
    const StoredPackage package = packageAddedBy(
        [&] { QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton); });
    QCOMPARE(package.name, QString("my bestpack"));
    QCOMPARE(package.links, QStringList({engineLink("a.bin")}));
}

void DownloadDialogTest::blankNameWithCollectedLinksGetsTheDefault()
{
    m_dialog->addDownload(engineLink("named.bin"));
    nameField(*m_dialog)->setText("   ");
    const StoredPackage package = packageAddedBy(
        [&] { QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton); });
    verifyName(package.name, DefaultName);
    QCOMPARE(package.links, QStringList({engineLink("named.bin")}));
}

void DownloadDialogTest::okWithoutLinksSendsNothing()
{
    EngineTestControl::calls(true);
    LogCapture log;
    m_dialog->addDownload();
    QTest::mouseClick(button(*m_dialog, "OkButton"), Qt::LeftButton);
    QVERIFY(!m_dialog->isVisible());
    QCOMPARE(log.count(QtCriticalMsg, "No links in input."), 1);
    QVERIFY(!EngineTestControl::methods().contains("addPackage"));
}

void DownloadDialogTest::silentTextTakesTheCollectedLinksAlong()
{
    m_dialog->addDownload(engineLink("collected.bin"));
    const StoredPackage package = packageAddedBy(
        [&] { m_dialog->addDownload("_silentlink_" + engineLink("silent.bin")); });
    QCOMPARE(package.links, QStringList({engineLink("collected.bin"), engineLink("silent.bin")}));
    // The open dialog shows the silent text, and nothing is collected any more.
    QVERIFY(m_dialog->isVisible());
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), engineLink("silent.bin"));
    m_dialog->addDownload(engineLink("later.bin"));
    QCOMPARE(linksBox(*m_dialog)->toPlainText(), listed({engineLink("later.bin")}));
}

void DownloadDialogTest::screenshot()
{
    m_dialog->addDownload("http://files.example/holiday/beach.part1.rar\n"
                          "http://files.example/holiday/beach.part2.rar\n"
                          "https://mirror.example/holiday/sunset.jpg");
    QVERIFY(QTest::qWaitForWindowExposed(m_dialog.get()));
    const QImage image = m_dialog->grab().toImage();
    QDir folder(TestEnvironment::buildDir() + QStringLiteral("/screenshots"));
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(image.save(folder.filePath(QStringLiteral("add_links_dialog.png"))));

    QCOMPARE(image.size(), QSize(300, 320));
    QCOMPARE(QColor(image.pixel(150, 3)), QColor(107, 107, 107)); // header strip
    QCOMPARE(QColor(image.pixel(150, 300)), QColor(Qt::white));   // background
    QCOMPARE(nameField(*m_dialog)->text(), QString("beach"));

    // Enough links for the scroll bar, which is drawn beside the box's right edge.
    QStringList many;
    for (int part = 1; part <= 20; ++part)
        many << QStringLiteral("http://files.example/holiday/beach.part%1.rar").arg(part);
    m_dialog->addDownload(many.join('\n'));
    const QImage scrolled = m_dialog->grab().toImage();
    QVERIFY(scrolled.save(folder.filePath(QStringLiteral("add_links_dialog_scroll_bar.png"))));
    QVERIFY(linksBox(*m_dialog)->verticalScrollBar()->isVisible());
}

VF_TEST_MAIN(DownloadDialogTest)
#include "DownloadDialogTest.moc"
