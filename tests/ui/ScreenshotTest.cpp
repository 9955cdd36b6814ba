/*
 * Renders the main window and two dialogs with made-up content, saves the pictures as PNG files
 * and compares chosen pixels or small areas of them with expected colours. The main window tests
 * feed rows, settings or search results into a LoadedInterface, wait until the scene has followed,
 * and then call shoot(), whose image is both the saved picture and the one that is checked. The
 * dialog tests build their own dialog and use save() directly. Between tests only the target
 * folder is shared. Positions are fixed pixel coordinates, so a change of layout, window size or
 * sample row order has to be matched in the checks.
 */
#include "LoadedInterface.h"
#include "TestEnvironment.h"
#include "ui/CaptchaDialog.h"
#include "ui/ChangePasswordDialog.h"
#include "ui/QmlMainWindow.h"

#include <QBuffer>
#include <QDir>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSignalSpy>

// Writes pictures of the windows to <build>/screenshots, so that their look can
// be reviewed, and checks that the parts they are made of were drawn.
class ScreenshotTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls initTestCase() once before the tests, and init() and cleanup() around each
    // test, the dialog tests included.
    void initTestCase();
    void init();
    void cleanup();
    void downloadList();
    void longDownloadList();
    void packageView();
    void longRowTexts();
    void settingsPage();
    void searchPage();
    void captchaDialog();
    void changePasswordDialog();

private:
    // Returns the path written to, or an empty string if writing failed.
    QString save(const QImage& image, const QString& name) const;
    QImage shoot(const QString& name) const;

    // Set once in initTestCase(). The picture names are fixed, so a new run replaces the pictures
    // of the last one.
    QDir folder;
    // Exists only from init() to cleanup(), so each test starts from an interface without rows of
    // an earlier test.
    std::unique_ptr<LoadedInterface> interface;
};

namespace {

// The position must lie inside the image, as QImage::pixel() has no defined result outside it. The
// QColor made from the pixel is opaque, so it can be compared directly with the opaque colours of
// the checks.
QColor colourAt(const QImage& image, int x, int y)
{
    return QColor(image.pixel(x, y));
}

// Whether a part of the picture shows the colour (text is drawn smoothed, so
// only some of its pixels have the colour itself).
bool shows(const QImage& image, const QRect& area, const QColor& colour)
{
    // Both ends are included because QRect::bottom() and right() name the last row and column
    // inside: QRect(118, 440, 200, 15) covers x 118 to 317 and y 440 to 454.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor pixel = colourAt(image, x, y);
            // The differences of the three channels are added up. Against pure red, (240, 5, 3)
            // differs by 15 + 5 + 3 = 23 and matches, while (240, 5, 4) differs by 24 and does
            // not.
            if (qAbs(pixel.red() - colour.red()) + qAbs(pixel.green() - colour.green())
                    + qAbs(pixel.blue() - colour.blue())
                < 24)
                return true;
        }
    }
    // An empty area also ends here, so a check that a colour is absent needs an area of real size
    // to mean something.
    return false;
}

// Whether a part of the picture shows text of the rows, black or red.
bool showsText(const QImage& image, const QRect& area)
{
    // The tolerance of shows() applies to both colours, so a grey such as #545454, which is 252
    // away from black, does not count as text.
    return shows(image, area, Qt::black) || shows(image, area, Qt::red);
}

// A captcha like the engine's: a word on a noisy background, 200 by 70 pixels.
QByteArray captchaPng()
{
    QImage image(200, 70, QImage::Format_RGB32);
    // A new QImage holds undefined pixels until it is filled. captchaDialog() later looks for this
    // background colour.
    image.fill(QColor(QStringLiteral("#e9eef1")));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(QStringLiteral("#9fb3bf")), 2));
    // Slanted lines, each ending 40 pixels to the right of its start. The first runs from (0, 0)
    // to (40, 70) and is near x 3 at y 5, so with its width of 2 it leaves the pixel (5, 5), which
    // captchaDialog() reads, in the background colour.
    for (int i = 0; i < 9; ++i)
        painter.drawLine(i * 25, 0, i * 25 + 40, 70);
    QFont font(QStringLiteral("Arial"));
    // A size in pixels keeps the word the same height whatever the screen's resolution in dots per
    // inch.
    font.setPixelSize(38);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(QStringLiteral("#2c3e50")));
    painter.drawText(QRect(0, 0, 200, 70), Qt::AlignCenter, QStringLiteral("xk4Tz"));
    // Ends the painting before the image is read for saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    // QBuffer writes straight into the array, so it is complete here although the buffer was not
    // closed.
    return bytes;
}

// Only puts the path together; it neither creates the file nor checks that it exists.
QString downloads(const QString& name)
{
    return TestEnvironment::buildDir() + QStringLiteral("/screenshots/Downloads/") + name;
}

// Rows in the states a user meets most, as the download list handler makes
// them: one of each kind of row.
QList<QVariantHash> sampleRows()
{
    // The order counts: downloadList() expects the parts badge on the second row, the finished
    // strip on the third and the red strip and error text on the fourth. Rows with a filesCount
    // above 0 stand for packages and carry no fileId or icon. Keys are left out on purpose in
    // places, and one name contains markup characters, so the picture shows how the list presents
    // such rows.
    return {
        {{"taskName", "holiday-photos.zip"},
         {"icon", downloads("Holiday/holiday-photos.zip")},
         {"taskPercentage", "42"},
         {"size", "734 MB"},
         {"timeLeft", "00:03:12"},
         {"host", "example-files.net"},
         {"speed", "2 MB/s"},
         {"fileId", 11},
         {"taskStatus", 12},
         {"taskStatusMessage", "downloading"},
         {"packageId", 7},
         {"fileCaptcha", true},
         {"filesCount", 0}},
        {{"taskName", "Lecture recordings"},
         {"size", "2 GB"},
         {"host", "example-files.net"},
         {"packageId", 6},
         {"taskStatus", 15},
         {"taskStatusMessage", "incomplete"},
         {"filesCount", 3}},
        {{"taskName", "debian-12.iso"},
         {"icon", downloads("debian-12.iso")},
         {"taskPercentage", "100"},
         {"size", "628 MB"},
         {"host", "cdimage.example.org"},
         {"fileId", 9},
         {"taskStatus", 0},
         {"taskStatusMessage", "finished"},
         {"taskDate", "12/03/24 14:05"},
         {"packageId", 5},
         {"filesCount", 0}},
        {{"taskName", "talk-<b>final</b>.ogg"},
         {"icon", downloads("talk.ogg")},
         {"size", "48 MB"},
         {"timeLeft", "N/A"},
         {"host", "media.example.com"},
         {"fileId", 8},
         {"taskStatus", 8},
         {"taskStatusMessage", "failed"},
         {"errorMsg", "File not found on the server"},
         {"packageId", 4},
         {"filesCount", 0}},
        {{"taskName", "installer.exe"},
         {"icon", downloads("installer.exe")},
         {"taskPercentage", ""},
         {"size", "12 MB"},
         {"timeLeft", "N/A"},
         {"host", "example-files.net"},
         {"fileId", 7},
         {"taskStatus", 3},
         {"taskStatusMessage", "queued"},
         {"packageId", 3},
         {"filesCount", 0}},
        {{"taskName", "dataset-part2.tar.gz"},
         {"icon", downloads("dataset-part2.tar.gz")},
         {"taskPercentage", "17"},
         {"size", "1 GB"},
         {"timeWait", "00:00:45"},
         {"host", "share.example.net"},
         {"fileId", 6},
         {"taskStatus", 5},
         {"taskStatusMessage", "waiting"},
         {"packageId", 2},
         {"filesCount", 0}},
        {{"taskName", "Season 2"},
         {"size", "3 GB"},
         {"host", "example-files.net"},
         {"packageId", 1},
         {"taskStatusMessage", "downloading"},
         {"filesCount", 6},
         {"timeLeft", "01:12:40"}},
        {{"taskName", "old-link.rar"},
         {"icon", downloads("old-link.rar")},
         {"size", "0 B"},
         {"timeLeft", "N/A"},
         {"host", "gone.example"},
         {"fileId", 5},
         {"taskStatus", 1},
         {"taskStatusMessage", "offline"},
         {"packageId", 0},
         {"filesCount", 0}},
    };
}

// Rows whose texts are far wider than their room: a failed file with a name of
// 300 characters and an error text past the window's edge, a downloading file
// from a host of a long name, and a package of such a name.
QList<QVariantHash> longRows()
{
    // The phrase has 32 characters, so ten of them make 320; cut to 296 and with the 4 of ".zip"
    // added, the name has 300.
    const QString name = QStringLiteral("Summer-holiday-in-the-mountains-").repeated(10).left(296) + ".zip";
    // longRowTexts() relies on the order: the failed file comes first, where its error text is
    // looked for, and the package last, at index 2, where it is removed.
    return {
        {{"taskName", name},
         {"icon", downloads("long.zip")},
         {"size", "734 MB"},
         {"timeLeft", "N/A"},
         {"host", "example-files.net"},
         {"fileId", 11},
         {"taskStatus", 8},
         {"taskStatusMessage", "failed"},
         {"errorMsg",
          QStringLiteral("The server closed the connection before the file was complete. ").repeated(3)},
         {"packageId", 7},
         {"filesCount", 0}},
        {{"taskName", name},
         {"icon", downloads("long.zip")},
         {"taskPercentage", "42"},
         {"size", QStringLiteral("734 MB ").repeated(10)},
         {"timeLeft", QStringLiteral("00:03:12 ").repeated(10)},
         {"host", QStringLiteral("download-mirror.").repeated(2) + QStringLiteral("example.net")},
         {"speed", QStringLiteral("2 MB/s ").repeated(10)},
         {"fileId", 12},
         {"taskStatus", 12},
         {"taskStatusMessage", "downloading"},
         {"packageId", 7},
         {"fileCaptcha", true},
         {"filesCount", 0}},
        {{"taskName", name},
         {"size", "2 GB"},
         {"host", "example-files.net"},
         {"packageId", 6},
         {"taskStatus", 15},
         {"taskStatusMessage", QStringLiteral("incomplete ").repeated(10)},
         {"filesCount", 3}},
    };
}

} // namespace

void ScreenshotTest::initTestCase()
{
    folder = QDir(TestEnvironment::buildDir() + QStringLiteral("/screenshots"));
    // Creates the folder itself with any missing parents, and also succeeds if it is already
    // there. QImage::save() creates no folders, so without this no picture could be written.
    QVERIFY(folder.mkpath(QStringLiteral(".")));
}

void ScreenshotTest::init()
{
    interface = std::make_unique<LoadedInterface>();
}

void ScreenshotTest::cleanup()
{
    // Destroys the interface before the next init(). Otherwise the new one would be built while
    // the old one still existed, since the assignment there releases the old object last.
    interface.reset();
}

QString ScreenshotTest::save(const QImage& image, const QString& name) const
{
    const QString path = folder.filePath(name);
    // The image format follows from the suffix of the name, here .png.
    return image.save(path) ? path : QString();
}

// Failures end the whole run through qFatal(), since QVERIFY() leaves with a plain return and so
// does not fit a function that returns an image. It waits for one new frame only, not for
// movements to finish, so callers first wait for the state they want to see.
QImage ScreenshotTest::shoot(const QString& name) const
{
    // The scene renders on a timer of its own: a new frame brings its picture
    // up to date.
    QSignalSpy rendered(interface->window().view()->quickWindow(), &QQuickWindow::afterRendering);
    // Asks for a frame even if nothing in the scene has changed; a still scene might otherwise
    // give no signal to wait for. The spy has to exist before this call, or it could miss the
    // frame.
    interface->window().view()->quickWindow()->update();
    if (!rendered.wait())
        qFatal("the scene did not render %s", qPrintable(name));
    // Takes the whole window and not just the scene, so coordinates count from the window's top
    // left corner. They are device pixels and fit the checks at a display scale of 1.
    const QImage image = interface->window().grab().toImage();
    if (save(image, name).isEmpty())
        qFatal("could not save %s", qPrintable(name));
    return image;
}

void ScreenshotTest::downloadList()
{
    for (const QVariantHash& row : sampleRows())
        interface->appendTask(row);
    QVERIFY(interface->load({{QStringLiteral("initComplete"), true}}));
    // The view creates the items of its rows some time after the data arrives, so the first row is
    // waited for.
    QTRY_VERIFY(interface->taskRow(0));

    const QImage top = shoot(QStringLiteral("download_list.png"));
    // Comes first because the positions below assume this size; on a mismatch the test ends before
    // it reads them.
    QCOMPARE(top.size(), QSize(600, 630));
    QCOMPARE(colourAt(top, 300, 10), QColor(QStringLiteral("#f6f6f6")));            // title strip
    QCOMPARE(colourAt(top, 0, 10), QColor(107, 107, 107));                          // window border
    QCOMPARE(colourAt(top, 5, 600), QColor(QStringLiteral("#ececec")));             // Preferences tab
    // Plain filled areas are compared exactly at one pixel, while smoothed text and the badge are
    // searched for with shows().
    QCOMPARE(colourAt(top, 30, 280), QColor(QStringLiteral("lightgreen")));         // finished row's strip
    QCOMPARE(colourAt(top, 30, 380), QColor(QStringLiteral("red")));                // failed row's strip
    QVERIFY(shows(top, QRect(118, 440, 200, 15), QColor(QStringLiteral("red"))));   // its error text
    QVERIFY(shows(top, QRect(60, 250, 60, 20), QColor(QStringLiteral("#D10506")))); // parts badge

    QQuickItem* list = interface->item(QStringLiteral("listView"));
    QVERIFY(QMetaObject::invokeMethod(list, "positionViewAtEnd"));
    // Saved for viewing only; nothing in it is checked.
    shoot(QStringLiteral("download_list_end.png"));

    QTest::mouseMove(interface->window().windowHandle(), QPoint(300, 15));
    const QImage hovered = shoot(QStringLiteral("main_window_title_hovered.png"));
    // Compares the same pixel with and without the pointer on the title strip. It only demands a
    // difference, not a certain hover colour.
    QVERIFY(colourAt(hovered, 300, 10) != colourAt(top, 300, 10));
}

void ScreenshotTest::longDownloadList()
{
    // Loaded before the rows are added, the other way round from downloadList(), so the 10000 rows
    // go into a list that is already set up.
    QVERIFY(interface->load({{QStringLiteral("initComplete"), true}}));
    const QList<QVariantHash> samples = sampleRows();
    for (int i = 0; i < 10000; ++i) {
        // Goes through the eight samples again and again, so task, file and package data repeat;
        // only the name inserted below is unique.
        QVariantHash row = samples.at(i % samples.size());
        // Pads the number to five digits: the first row is file-00001.bin and the last
        // file-10000.bin.
        row.insert(QStringLiteral("taskName"),
                   QStringLiteral("file-%1.bin").arg(i + 1, 5, 10, QLatin1Char('0')));
        interface->appendTask(row);
    }
    QQuickItem* list = interface->item(QStringLiteral("listView"));
    // Mode 0 is ListView.Beginning, which puts row 5000 at the top of the view.
    QMetaObject::invokeMethod(list, "positionViewAtIndex", Q_ARG(int, 5000), Q_ARG(int, 0));
    // The scroll bar shows while the pointer is on the list's right edge.
    interface->moveTo(list, QPointF(list->width() - 5, 200));
    QQuickItem* bar = interface->child(list, QStringLiteral("scrollBar"));
    // Waits for the bar to reach its final opacity, so that the picture does not catch it while it
    // is still appearing.
    QTRY_COMPARE(bar->opacity(), 0.5);
    const QImage middle = shoot(QStringLiteral("download_list_middle.png"));
    // Half way down, and large enough to see and to grab.
    const QPoint barCentre = interface->windowPoint(bar);
    // The list starts 50 + 30 = 80 pixels down and fills the remaining 550 of the window's 630, so
    // its middle is at 80 + 275 = 355. Centres from 346 to 364 pass.
    QVERIFY(qAbs(barCentre.y() - (50 + 30 + 275)) < 10);
    // In strict proportion, with about six of 10000 rows in view, the bar would be 550 * 6 / 10000
    // = 0.33 pixels high, so this needs a minimum height.
    QVERIFY(bar->height() >= 20);
    // At opacity 0.5 even black over white gives a grey of about 127, so the limit of 140 leaves
    // little room for a paler bar.
    QVERIFY(qGray(middle.pixel(barCentre)) < 140);
}

void ScreenshotTest::packageView()
{
    const QStringList files{QStringLiteral("lecture-01.mp4"), QStringLiteral("lecture-02.mp4"),
                            QStringLiteral("lecture-03.mp4")};
    // The first file is finished and the others are queued, which gives the first row the green
    // strip checked below.
    for (int i = 0; i < files.size(); ++i) {
        interface->appendTask({{"taskName", files.at(i)},
                               {"icon", downloads("Lecture recordings/" + files.at(i))},
                               {"taskPercentage", i == 0 ? "100" : ""},
                               {"size", "700 MB"},
                               {"host", "example-files.net"},
                               {"fileId", 21 + i},
                               {"taskStatus", i == 0 ? 0 : 3},
                               {"taskStatusMessage", i == 0 ? "finished" : "queued"},
                               {"taskDate", "12/03/24 15:40"},
                               {"timeLeft", "N/A"},
                               {"packageId", 6},
                               {"filesCount", 0}});
    }
    QVERIFY(interface->load({{QStringLiteral("initComplete"), true}}));
    // Calls the scene's function directly instead of opening a package by clicks. Functions
    // written in QML take their arguments as QVariant, hence the Q_ARG type. The wait for
    // backHeader then shows whether the call had its effect.
    QMetaObject::invokeMethod(interface->root(), "changeHeaderVisibility", Q_ARG(QVariant, true));
    QTRY_VERIFY(interface->item(QStringLiteral("backHeader")));
    const QImage image = shoot(QStringLiteral("package_view.png"));
    QVERIFY(shows(image, QRect(150, 90, 300, 30), QColor(QStringLiteral("#545454")))); // the header's text
    QCOMPARE(colourAt(image, 30, 180), QColor(QStringLiteral("lightgreen")));          // first row, below it
}

// The strip between the row buttons and the window's right edge stays free of
// text, also on a package's view, which holds the package's files.
void ScreenshotTest::longRowTexts()
{
    for (const QVariantHash& row : longRows())
        interface->appendTask(row);
    QVERIFY(interface->load({{QStringLiteral("initComplete"), true}}));
    // Index 2 is the last row, so all three are there before the picture is taken.
    QTRY_VERIFY(interface->taskRow(2));
    const QImage list = shoot(QStringLiteral("long_rows.png"));
    // Shows that the row texts were drawn at all; without it, an empty picture would pass the next
    // check.
    QVERIFY(shows(list, QRect(118, 142, 200, 15), QColor(QStringLiteral("red")))); // the error text
    // Covers x 592 to 597 and y 80 to 379, leaving out the last two columns at the window's edge.
    QVERIFY(!showsText(list, QRect(592, 80, 6, 300)));

    // The package's row folds away before it goes.
    const QPointer<QQuickItem> package = interface->taskRow(2);
    // Leaves the two files, because a package's view lists files and no packages.
    interface->tasks().removeRow(2);
    // The pointer turns null when the row's item is destroyed, which marks the end of the folding.
    // An earlier picture could still show part of the row.
    QTRY_VERIFY(!package);
    QMetaObject::invokeMethod(interface->root(), "changeHeaderVisibility", Q_ARG(QVariant, true));
    QTRY_VERIFY(interface->item(QStringLiteral("backHeader")));
    const QImage files = shoot(QStringLiteral("long_rows_package_view.png"));
    // The header moves the rows down by 50 pixels: the error text was looked for from y 142 before
    // and now from 192, and the free strip starts at 130 instead of 80.
    QVERIFY(shows(files, QRect(118, 192, 200, 15), QColor(QStringLiteral("red"))));
    QVERIFY(!showsText(files, QRect(592, 130, 6, 200)));
}

void ScreenshotTest::settingsPage()
{
    QVERIFY(interface->load({{QStringLiteral("initConfigDestDir"), QStringLiteral("/home/user/Downloads")},
                             {QStringLiteral("initConfigBandwidthLimit"), 512},
                             {QStringLiteral("initConfigClipBoardMonitoring"), true},
                             {QStringLiteral("initConfigWebinterfaceGlobal"), true},
                             {QStringLiteral("initComplete"), true}}));
    QMetaObject::invokeMethod(interface->root(), "setWebinterfaceLink",
                              Q_ARG(QVariant, QStringLiteral("http://203.0.113.7:52513")));
    interface->click(interface->item(QStringLiteral("preferencesLabel")));
    // The label's position tells when the settings page is in place; the colours below are only at
    // their positions from then on.
    QTRY_COMPARE(interface->item(QStringLiteral("preferencesLabel"))->x(), 572.0);
    const QImage image = shoot(QStringLiteral("settings_page.png"));
    QCOMPARE(colourAt(image, 300, 230), QColor(QStringLiteral("#b4b4b4"))); // line below the first band
    QCOMPARE(colourAt(image, 300, 355), QColor(QStringLiteral("#b4b4b4"))); // and below the second
    QVERIFY(shows(image, QRect(80, 100, 200, 60), QColor(QStringLiteral("#454545"))));  // page header
    QVERIFY(shows(image, QRect(270, 470, 158, 26), QColor(QStringLiteral("#3a9ccc")))); // remote button
}

void ScreenshotTest::searchPage()
{
    // The search field is used right after this, so internalSearch is switched on as part of
    // loading.
    QVERIFY(
        interface->load({{QStringLiteral("internalSearch"), true}, {QStringLiteral("initComplete"), true}}));
    QQuickItem* field = interface->item(QStringLiteral("searchField"));
    // Gives the field the focus. The keys below are sent to the view, which passes them to
    // whichever item has it.
    interface->click(field);
    QTest::keyClicks(interface->window().view(), QStringLiteral("lecture notes"));
    QTest::keyClick(interface->window().view(), Qt::Key_Return);
    // Minus 600 is one full window width to the left, so the page has changed completely.
    QTRY_COMPARE(interface->item(QStringLiteral("preferencesLabel"))->x(), -600.0);
    // Varies what a result can hold: one or several parts, and in the last entry no link.
    const struct
    {
        const char* name;
        const char* size;
        int parts;
        const char* link;
    } results[] = {
        {"Lecture notes - Linear algebra.pdf", "12 MB", 1, "https://notes.example.org/linear-algebra"},
        {"Lecture notes collection 2023", "340 MB", 4, "https://archive.example.net/collection"},
        {"lecture_notes_physics.zip", "85 MB", 2, ""},
    };
    for (const auto& result : results) {
        interface->appendResult({{"fileFullName", result.name},
                                 {"fileSize", result.size},
                                 {"fileHosting", "example-files.net"},
                                 {"fileRelated", "token"},
                                 {"fileParts", result.parts},
                                 {"fileLink", result.link}});
    }
    QMetaObject::invokeMethod(interface->root(), "moreSearchResults", Q_ARG(QVariant, true));
    QQuickItem* tip = interface->item(QStringLiteral("searchListTip"));
    // Waits until the tip has its full height, as the banner and its title are looked for inside
    // it.
    QTRY_COMPARE(tip->height(), 100.0);
    const QImage image = shoot(QStringLiteral("search_page.png"));
    // An area of one pixel, used instead of colourAt() so that the tolerance of shows() applies.
    QVERIFY(shows(image, QRect(50, 170, 1, 1), QColor(QStringLiteral("#acd7e6"))));     // tip banner
    QVERIFY(shows(image, QRect(88, 90, 120, 16), QColor(QStringLiteral("#2c80a0"))));   // its title
    QVERIFY(shows(image, QRect(230, 490, 170, 30), QColor(QStringLiteral("#545454")))); // footer text
}

void ScreenshotTest::captchaDialog()
{
    CaptchaDialog dialog(1, captchaPng());
    dialog.show();
    // show() only asks the window system for the window, so the test waits until it is really on
    // the screen.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QImage image = dialog.grab().toImage();
    // shoot() handles the main window only, so the dialog is grabbed and saved here.
    QVERIFY(!save(image, QStringLiteral("captcha_dialog.png")).isEmpty());
    QCOMPARE(image.size(), QSize(330, 180));
    QCOMPARE(colourAt(image, 250, 4), QColor(107, 107, 107));                     // header strip
    // The captcha is 200 wide in a dialog of 330, so centred it starts at (330 - 200) / 2 = 65;
    // its top is at 45. Five pixels further in lies plain background, clear of the first noise
    // line.
    QCOMPARE(colourAt(image, 65 + 5, 45 + 5), QColor(QStringLiteral("#e9eef1"))); // the captcha
}

void ScreenshotTest::changePasswordDialog()
{
    // As it opens over the program's own password, which the user never saw:
    // empty, and ready for typing.
    QWidget parent;
    // Declared after its parent so that it is destroyed first; in the other order the parent would
    // try to delete a dialog that lives on the stack.
    ChangePasswordDialog dialog(&parent);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The focus can arrive later than the exposure, hence the repeated check. The name has to be
    // the field's object name, as findChild() returns null if nothing matches.
    QTRY_VERIFY(dialog.findChild<QLineEdit*>(QStringLiteral("passwordLineEdit"))->hasFocus());
    const QImage image = dialog.grab().toImage();
    QVERIFY(!save(image, QStringLiteral("change_password_dialog.png")).isEmpty());
    QCOMPARE(image.size(), QSize(263, 121));
    QCOMPARE(colourAt(image, 130, 4), QColor(107, 107, 107)); // header strip
    QCOMPARE(colourAt(image, 0, 60), QColor(107, 107, 107));  // window border
    QCOMPARE(colourAt(image, 130, 65), QColor(Qt::white));    // background
}

// A class with Q_OBJECT in a .cpp file needs its moc code included after the class, as done below;
// without it the program does not link.
VF_TEST_MAIN(ScreenshotTest)
#include "ScreenshotTest.moc"
