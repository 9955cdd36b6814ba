/*
 * These tests load the root QML document and drive it with mouse and key events or by calling its
 * functions, then compare item geometry, properties and the signals it sent. A new LoadedInterface
 * is made for each test function, and load has to succeed before items are looked up. The pages
 * lie side by side on one strip that slides, so tests that click on another page first wait for
 * stripSettled. Checks written with QTRY wait for animations or for rows to be created, while
 * plain checks state what must hold at once. Taking the recorded signals also empties the record,
 * so each check sees what came since the last one.
 */
#include "LoadedInterface.h"
#include "LogCapture.h"
#include "TestEnvironment.h"
#include "ui/QmlMainWindow.h"

#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QRegularExpression>

namespace {

// Makes one search result in the shape of the model's roles. The "tok-" prefix keeps fileRelated
// different from the name, so a signal that mixed up the two would be noticed.
QVariantHash result(const QString& name, int parts = 1, const QString& link = QString())
{
    return {{"fileFullName", name},         {"fileSize", "12 MB"}, {"fileHosting", "example-files.net"},
            {"fileRelated", "tok-" + name}, {"fileParts", parts},  {"fileLink", link}};
}

} // namespace

// The root document: the page strip and its tabs, the download list's header
// and scroll bar, the search field, the search list with its footer, drop strip
// and tip banner, and the tooltips.
class MainQmlTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void connectableByName();
    void pageStrip_data();
    void pageStrip();
    void wrongPageRefused();
    void listHeader();
    void addButton();
    void searchField_data();
    void searchField();
    void searchFooter();
    void searchRow();
    void searchResultDroppedOnStrip_data();
    void searchResultDroppedOnStrip();
    void tipShownOncePerRun();
    void tipClosedByItsButton();
    void scrollBarShowsWhileHovered_data();
    void scrollBarShowsWhileHovered();
    void scrollBarDragMovesList();
    void toolTipWaitsHalfASecond();

private:
    bool load(const QVariantHash& context = {});
    qreal strip() const;
    bool stripSettled(qreal position) const;
    QString footerText() const;
    void search(const QString& text) const;
    void goToMenu(int menu) const;

    // Holds the document under test. It is replaced for each test function, so the current page,
    // the shown tips and the recorded signals start afresh.
    std::unique_ptr<LoadedInterface> interface;
};

void MainQmlTest::init()
{
    interface = std::make_unique<LoadedInterface>();
}

void MainQmlTest::cleanup()
{
    interface.reset();
}

// Loads the document with the given context values and marks the start-up as complete once it is
// there. Failure is returned, because a QVERIFY in a helper would leave just the helper and let
// the test run on; callers wrap the call in QVERIFY.
bool MainQmlTest::load(const QVariantHash& context)
{
    if (!interface->load(context))
        return false;
    interface->setContext(QStringLiteral("initComplete"), true);
    return true;
}

// The strip of pages hangs on the Preferences tab's x.
qreal MainQmlTest::strip() const
{
    // It is 0 on the download list, 572 on the settings page and -600 on the search page.
    return interface->item(QStringLiteral("preferencesLabel"))->x();
}

// Whether the strip stands at a position with every page in its place.
bool MainQmlTest::stripSettled(qreal position) const
{
    // The fixed offsets bring one page into view at each resting place. At 572 the settings stand
    // at x 0; at -600 the Main Window tab stands at 0 and the search results at 28. Exact
    // comparison works because the resting places are whole numbers, and it fails while the pages
    // are still sliding.
    return strip() == position && interface->item(QStringLiteral("settingsMenu"))->x() == position - 572
           && interface->item(QStringLiteral("listView"))->x() == position + 28
           && interface->item(QStringLiteral("hideLabel"))->x() == position + 600
           && interface->item(QStringLiteral("searchResultList"))->x() == position + 628;
}

QString MainQmlTest::footerText() const
{
    return interface->item(QStringLiteral("footerText"))->property("text").toString();
}

void MainQmlTest::search(const QString& text) const
{
    // The click gives the field the keyboard focus, without which the keys would not reach it.
    // With an empty text just Return is sent.
    interface->click(interface->item(QStringLiteral("searchField")));
    QTest::keyClicks(interface->window().view(), text);
    QTest::keyClick(interface->window().view(), Qt::Key_Return);
}

void MainQmlTest::goToMenu(int menu) const
{
    // Untyped parameters of a QML function are QVariants, so the number has to be passed as one
    // for the call to be matched.
    QMetaObject::invokeMethod(interface->root(), "goToMenu", Q_ARG(QVariant, menu));
}

// main joins the document to the program's objects by these signatures.
void MainQmlTest::connectableByName()
{
    QVERIFY(load());
    const QMetaObject* root = interface->root()->metaObject();
    const char* const rootSignals[] = {"startTaskSignal(int)",
                                       "restartTaskSignal(int)",
                                       "stopTaskSignal(int)",
                                       "removeTaskSignal(int,int)",
                                       "startPackageSignal(int)",
                                       "restartPackageSignal(int)",
                                       "stopPackageSignal(int)",
                                       "removePackageSignal(int,int)",
                                       "addDownload()",
                                       "textDropped(QString)",
                                       "configDestDir(QString)",
                                       "configBandwidthLimit(int)",
                                       "configClipboardMonitoring(bool)",
                                       "configHandleCaptchaTask(bool)",
                                       "configAutoUpdate(bool)",
                                       "configMaxThreadsPerFile(int)",
                                       "configMaxSimDownloads(int)",
                                       "configWebinterfaceGlobal(bool)",
                                       "configBrowserIntegration(bool)",
                                       "configAutostart(bool)",
                                       "browseButtonClicked(QString)",
                                       "itemRightClicked(int,int,int)",
                                       "itemDoubleClicked(int)",
                                       "headerDoubleClicked()",
                                       "searchResultDoubleClicked(QString,QString)",
                                       "searchFor(QString,int,bool)",
                                       "searchMore()",
                                       "linkActivated(QString)",
                                       "searchLinkHovered(bool)",
                                       "checkForUpdate()"};
    // The lookup gives -1 unless name and parameter types match exactly, so a renamed signal or a
    // changed parameter type fails here, naming the signature.
    for (const char* signal : rootSignals)
        QVERIFY2(root->indexOfSignal(signal) >= 0, signal);
    const char* const rootFunctions[] = {"updateDestinationDirectory(QVariant)",
                                         "changeHeaderVisibility(QVariant)", "moreSearchResults(QVariant)",
                                         "setWebinterfaceLink(QVariant)", "setWebinterfaceFinished()"};
    // Functions written in QML appear in the meta-object as slots, with QVariant for their untyped
    // parameters.
    for (const char* function : rootFunctions)
        QVERIFY2(root->indexOfSlot(function) >= 0, function);
}

void MainQmlTest::pageStrip_data()
{
    // A step takes one of three forms: a number calls goToMenu, "clicked " and a name emits that
    // item's signal directly, and a bare name is a real mouse click. The menu is -1 for the
    // settings, 0 for the download list and 1 for the search results.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("menu");
    QTest::addColumn<qreal>("position");

    QTest::newRow("start") << QStringList() << 0 << 0.0;
    QTest::newRow("Preferences tab opens the settings") << QStringList{"preferencesLabel"} << -1 << 572.0;
    QTest::newRow("second click goes back")
        << QStringList{"preferencesLabel", "preferencesLabel"} << 0 << 0.0;
    QTest::newRow("search results") << QStringList{"1"} << 1 << -600.0;
    QTest::newRow("Main Window tab goes back") << QStringList{"1", "hideLabel"} << 0 << 0.0;
    // Tabs out of sight, clicked all the same.
    QTest::newRow("Preferences tab on the search page")
        << QStringList{"1", "clicked preferencesLabel"} << 1 << -600.0;
    QTest::newRow("Main Window tab on the download list") << QStringList{"clicked hideLabel"} << 0 << 0.0;
    QTest::newRow("Main Window tab on the settings page")
        << QStringList{"preferencesLabel", "clicked hideLabel"} << -1 << 572.0;
}

void MainQmlTest::pageStrip()
{
    QFETCH(QStringList, steps);
    QFETCH(int, menu);
    QFETCH(qreal, position);

    QVERIFY(load());
    QVERIFY(stripSettled(0));
    // Gives the resting place for the current page: menu 1 gives -600, menu 0 gives 0, and menu -1
    // gives 600 - 28 = 572, since the settings page leaves 28 pixels for the tab.
    const auto place = [this] {
        const int current = interface->root()->property("currentMenu").toInt();
        return -current * 600.0 - (current == -1 ? 28 : 0);
    };
    for (const QString& step : steps) {
        // Taken before the step, so that a step which leaves the page as it is does not have to
        // show any movement.
        const qreal before = place();
        bool isMenu = false;
        // The conversion fails for item names, which is how the steps with a page number are told
        // apart.
        const int target = step.toInt(&isMenu);
        if (isMenu) {
            goToMenu(target);
        } else if (step.startsWith(QLatin1String("clicked "))) {
            // Emitting the signal runs the tab's handler even though the tab lies outside the
            // window, where a mouse click could not reach it. The 8 is the length of "clicked "
            // with its space.
            QMetaObject::invokeMethod(interface->item(step.mid(8)), "clicked");
        } else {
            // The tab stands where the strip puts it once it has come to rest.
            QVERIFY(QTest::qWaitFor(
                [&] { return interface->item(step)->x() >= 0 && interface->item(step)->x() < 600; }));
            interface->click(interface->item(step));
        }
        // A new page slides in; it does not jump into place.
        if (place() != before)
            QVERIFY(!stripSettled(place()));
        // Each step has to come to rest before the next, as a click on a moving tab could miss it.
        QTRY_VERIFY(stripSettled(place()));
    }
    QCOMPARE(interface->root()->property("currentMenu").toInt(), menu);
    QVERIFY(stripSettled(position));
}

void MainQmlTest::wrongPageRefused()
{
    QVERIFY(load());
    // Starts after loading, so messages from the loading itself do not enter the comparison.
    LogCapture log;
    goToMenu(2);
    // A refused number leaves the current page alone and is reported by a single message.
    QCOMPARE(interface->root()->property("currentMenu").toInt(), 0);
    QCOMPARE(log.texts(), QStringList{QStringLiteral("wrong id 2")});
}

void MainQmlTest::listHeader()
{
    QVERIFY(load());
    interface->appendTask({{"taskName", "a.zip"}, {"fileId", 1}, {"filesCount", 0}});
    QQuickItem* list = interface->item(QStringLiteral("listView"));

    QMetaObject::invokeMethod(interface->root(), "changeHeaderVisibility", Q_ARG(QVariant, true));
    // The header item exists only while the header is shown, so the lookup finds nothing until
    // then.
    QTRY_VERIFY(interface->item(QStringLiteral("backHeader")));
    QQuickItem* header = interface->item(QStringLiteral("backHeader"));
    QCOMPARE(header->height(), 50.0);
    QCOMPARE(header->width(), list->width());
    // The position is mapped into the list because a row's own y is relative to the scrolled
    // content. The first row moves down by the header's height of 50.
    QTRY_COMPARE(interface->taskRow(0)->mapToItem(list, QPointF()).y(), 50.0);

    // One click is enough to send headerDoubleClicked, in spite of the signal's name.
    interface->click(header, Qt::LeftButton, QPointF(100, 25));
    QCOMPARE(interface->takeSignals(), QStringList{"headerDoubleClicked()"});

    QMetaObject::invokeMethod(interface->root(), "changeHeaderVisibility", Q_ARG(QVariant, false));
    // Looked up again instead of using the earlier pointer, since the item may be gone once the
    // header is hidden.
    QTRY_VERIFY(!interface->item(QStringLiteral("backHeader")));
    QTRY_COMPARE(interface->taskRow(0)->mapToItem(list, QPointF()).y(), 0.0);
}

void MainQmlTest::addButton()
{
    QVERIFY(load());
    interface->click(interface->item(QStringLiteral("addButton")));
    QCOMPARE(interface->takeSignals(), QStringList{"addDownload()"});
}

void MainQmlTest::searchField_data()
{
    // Both kinds of search send the same signal. They differ in the page: a search in the window
    // moves to menu 1, a web search stays on the list. An empty field does neither.
    QTest::addColumn<bool>("internalSearch");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("sent");
    QTest::addColumn<int>("menu");

    QTest::newRow("web search") << false << "lecture notes"
                                << QStringList{"searchFor(\"lecture notes\", 1, false)"} << 0;
    QTest::newRow("web search, empty field") << false << "" << QStringList() << 0;
    QTest::newRow("search in the window")
        << true << "lecture notes" << QStringList{"searchFor(\"lecture notes\", 1, false)"} << 1;
    QTest::newRow("search in the window, empty field") << true << "" << QStringList() << 0;
}

void MainQmlTest::searchField()
{
    QFETCH(bool, internalSearch);
    QFETCH(QString, text);
    QFETCH(QStringList, sent);
    QFETCH(int, menu);

    QVERIFY(load({{QStringLiteral("internalSearch"), internalSearch}}));
    // Earlier results, scrolled to their end; no tip banner moves them meanwhile.
    interface->root()->setProperty("shownTipsMask", 1);
    for (int i = 0; i < 20; ++i)
        interface->appendResult(result(QStringLiteral("r%1").arg(i)));
    QQuickItem* results = interface->item(QStringLiteral("searchResultList"));
    QMetaObject::invokeMethod(results, "positionViewAtEnd");
    // Twenty results are more than the page can hold. If they all fitted, the list would be at its
    // start and end at the same time and the next check could not tell whether it moved.
    QTRY_VERIFY(results->property("atYEnd").toBool());
    search(text);
    // A search in the window shows its results from the top.
    QTRY_COMPARE(results->property("atYBeginning").toBool(), menu == 1);
    QCOMPARE(interface->takeSignals(), sent);
    QCOMPARE(interface->root()->property("currentMenu").toInt(), menu);
    // Just a search in the window waits for an answer; a web search leaves the flag unset.
    QCOMPARE(interface->root()->property("waitingForSearchResults").toBool(), menu == 1);
    QCOMPARE(interface->item(QStringLiteral("searchField"))->property("text").toString(), text);
}

void MainQmlTest::searchFooter()
{
    QVERIFY(load({{QStringLiteral("internalSearch"), true}}));
    search(QStringLiteral("notes"));
    QTRY_VERIFY(stripSettled(-600));
    QCOMPARE(footerText(), QStringLiteral("Waiting for response..."));
    // Drops the searchFor signal sent by the search, so that the next checks see the footer's
    // signals alone.
    interface->takeSignals();

    // The argument says whether more results can be fetched. With false the text depends on the
    // list: "No results found" while it is empty and "No more results available" once it has a
    // row. In that state a click on the footer sends nothing.
    QMetaObject::invokeMethod(interface->root(), "moreSearchResults", Q_ARG(QVariant, false));
    QCOMPARE(footerText(), QStringLiteral("No results found"));
    interface->appendResult(result(QStringLiteral("a")));
    QTRY_COMPARE(footerText(), QStringLiteral("No more results available"));
    QQuickItem* footer = interface->item(QStringLiteral("searchFooter"));
    interface->click(footer);
    QCOMPARE(interface->takeSignals(), QStringList());

    QMetaObject::invokeMethod(interface->root(), "moreSearchResults", Q_ARG(QVariant, true));
    QCOMPARE(footerText(), QStringLiteral("Get more results"));
    // The click sends the request and puts the footer back into its waiting state, and that state
    // is what makes the second click below do nothing.
    interface->click(footer);
    QCOMPARE(interface->takeSignals(), QStringList{"searchMore()"});
    QCOMPARE(footerText(), QStringLiteral("Waiting for response..."));
    // One request at a time.
    interface->click(footer);
    QCOMPARE(interface->takeSignals(), QStringList());
}

void MainQmlTest::searchRow()
{
    QVERIFY(load({{QStringLiteral("internalSearch"), true}}));
    goToMenu(1);
    QTRY_VERIFY(stripSettled(-600));
    // Name and link both carry markup. The name must keep its text as given, while the link is put
    // inside an anchor and so must have its angle brackets escaped, or they would be read as tags.
    interface->appendResult(
        result(QStringLiteral("<b>notes</b>.pdf"), 1, QStringLiteral("https://example.org/<i>")));
    interface->appendResult(result(QStringLiteral("set"), 2));
    QTRY_VERIFY(interface->resultRow(1));
    QQuickItem* first = interface->resultRow(0);
    QQuickItem* second = interface->resultRow(1);

    QCOMPARE(LoadedInterface::child(first, QStringLiteral("nameLine"))->property("text").toString(),
             QStringLiteral("<b>notes</b>.pdf"));
    QVERIFY(LoadedInterface::child(first, QStringLiteral("sizeLine"))
                ->property("text")
                .toString()
                .endsWith("(1 part)"));
    QVERIFY(LoadedInterface::child(second, QStringLiteral("sizeLine"))
                ->property("text")
                .toString()
                .endsWith("(2 parts)"));
    // The anchor's target is just "#"; the real link, unescaped, travels in the linkActivated
    // signal checked below.
    QVERIFY(LoadedInterface::child(first, QStringLiteral("sourceLine"))
                ->property("text")
                .toString()
                .endsWith(QStringLiteral("<a href=\"#\">https://example.org/&lt;i&gt;</a>")));
    QVERIFY(LoadedInterface::child(second, QStringLiteral("sourceLine"))
                ->property("text")
                .toString()
                .endsWith("N/A"));

    interface->doubleClick(second, QPointF(200, 20));
    QCOMPARE(interface->takeSignals(), QStringList{"searchResultDoubleClicked(\"set\", \"tok-set\")"});

    QQuickItem* source = LoadedInterface::child(first, QStringLiteral("sourceArea"));
    interface->moveTo(source, QPointF(40, 10));
    interface->click(source, Qt::LeftButton, QPointF(40, 10));
    interface->moveTo(first, QPointF(200, 20));
    // The expected list has linkActivated ahead of the hover signals although the pointer enters
    // before the click, so keep this order when editing it.
    QCOMPARE(interface->takeSignals(), (QStringList{"linkActivated(\"https://example.org/<i>\")",
                                                    "searchLinkHovered(true)", "searchLinkHovered(false)"}));
    // A result without a link sends an empty one.
    interface->click(LoadedInterface::child(second, QStringLiteral("sourceArea")));
    // Checks for the one entry instead of the whole list, because moving to the source line may
    // also send hover signals.
    QVERIFY(interface->takeSignals().contains("linkActivated(\"\")"));
}

void MainQmlTest::searchResultDroppedOnStrip_data()
{
    QTest::addColumn<int>("releaseX");
    QTest::addColumn<QStringList>("sent");

    // The open strip is 150 wide, so x 75 is its middle, while 400 lies well inside the result
    // list.
    QTest::newRow("on the strip") << 75 << QStringList{"searchResultDoubleClicked(\"b\", \"tok-b\")"};
    QTest::newRow("back on the list") << 400 << QStringList();
}

void MainQmlTest::searchResultDroppedOnStrip()
{
    QFETCH(int, releaseX);
    QFETCH(QStringList, sent);

    QVERIFY(load({{QStringLiteral("internalSearch"), true}}));
    goToMenu(1);
    QTRY_VERIFY(stripSettled(-600));
    interface->appendResult(result(QStringLiteral("a")));
    interface->appendResult(result(QStringLiteral("b")));
    QTRY_VERIFY(interface->resultRow(1));
    QQuickItem* row = interface->resultRow(1);
    QQuickItem* dropStrip = interface->item(QStringLiteral("searchDropRect"));
    // Kept to prove that the dragged row returns to its place, whether or not it was dropped on
    // the strip.
    const QPointF rowPlace(row->x(), row->y());

    // The row follows the pointer; the strip opens and the pages make room.
    QWindow* handle = interface->handle();
    QPoint pointer = interface->windowPoint(row, QPointF(300, 50));
    QTest::mousePress(handle, Qt::LeftButton, {}, pointer);
    // The pointer moves in small steps, 100 pixels in all, because a drag begins only after the
    // pointer has travelled some distance with the button held.
    for (int step = 0; step < 10; ++step) {
        pointer -= QPoint(10, 0);
        QTest::mouseMove(handle, pointer);
    }
    QVERIFY(interface->root()->property("searchDrop").toBool());
    // The pages shift right by the strip's width: -600 + 150 = -450.
    QTRY_VERIFY(stripSettled(-450));
    QTRY_COMPARE(dropStrip->width(), 150.0);
    // No page changes while a result is dragged.
    goToMenu(0);
    QCOMPARE(interface->root()->property("currentMenu").toInt(), 1);

    // Mouse events go to the window's handle, so the point in the QML view has to be mapped to the
    // window.
    const QPoint target = interface->window().view()->mapTo(&interface->window(), QPoint(releaseX, 300));
    // Step 10 gives pointer + (target - pointer), which is the target itself, so the release
    // happens where the last move ended.
    for (int step = 1; step <= 10; ++step)
        QTest::mouseMove(handle, pointer + (target - pointer) * step / 10);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, target);

    // The pointer may cross source lines on its way, which only changes its shape.
    const QStringList taken = interface->takeSignals().filter(
        QRegularExpression(QStringLiteral("^(?!searchLinkHovered)")));
    QCOMPARE(taken, sent);
    QVERIFY(!interface->root()->property("searchDrop").toBool());
    // The row must be back as soon as the button is released; the strip and the pages may take
    // their time to close.
    QCOMPARE(QPointF(row->x(), row->y()), rowPlace);
    QTRY_COMPARE(dropStrip->width(), 0.0);
    QTRY_VERIFY(stripSettled(-600));
    // Moving over the closed strip's place later takes nothing.
    QTest::mouseMove(handle, interface->window().view()->mapTo(&interface->window(), QPoint(75, 300)));
    QCOMPARE(interface->takeSignals(), QStringList());
}

void MainQmlTest::tipShownOncePerRun()
{
    QVERIFY(load({{QStringLiteral("internalSearch"), true}}));
    QQuickItem* tip = interface->item(QStringLiteral("searchListTip"));
    QObject* countdown = tip->findChild<QObject*>(QStringLiteral("countdown"));
    const auto countdownText = [tip] {
        return LoadedInterface::child(tip, QStringLiteral("countdownText"))->property("text").toString();
    };
    // Without results the banner takes no room, even when searching in the window is on.
    QCOMPARE(tip->height(), 0.0);

    interface->appendResult(result(QStringLiteral("a")));
    QTRY_COMPARE(tip->height(), 100.0);
    // The mask records that this tip has been shown. It is what keeps the banner closed for the
    // second result list further down.
    QCOMPARE(interface->root()->property("shownTipsMask").toInt(), 1);
    QVERIFY(countdown->property("running").toBool());
    QCOMPARE(countdown->property("interval").toInt(), 1000);
    QCOMPARE(countdownText(), QStringLiteral("This message will automatically hide in 15 seconds..."));
    // The list starts at y 50 and is pushed down by the banner's height of 100.
    QTRY_COMPARE(interface->item(QStringLiteral("searchResultList"))->y(), 150.0);

    // The seconds count down to 0; the sixteenth second closes the banner.
    for (int tick = 1; tick <= 15; ++tick)
        QMetaObject::invokeMethod(countdown, "triggered");
    QCOMPARE(countdownText(), QStringLiteral("This message will automatically hide in 0 seconds..."));
    QVERIFY(countdown->property("running").toBool());
    QMetaObject::invokeMethod(countdown, "triggered");
    QVERIFY(!countdown->property("running").toBool());
    QTRY_COMPARE(tip->height(), 0.0);

    // Emptying the list makes the next result a first one again, the same event that opened the
    // banner before.
    interface->results().clear();
    interface->appendResult(result(QStringLiteral("b")));
    QTRY_VERIFY(interface->resultRow(0));
    QCOMPARE(tip->height(), 0.0);
    QVERIFY(!countdown->property("running").toBool());
}

void MainQmlTest::tipClosedByItsButton()
{
    QVERIFY(load({{QStringLiteral("internalSearch"), true}}));
    // The search page has to be in view here, since the close button is clicked with the mouse.
    goToMenu(1);
    QTRY_VERIFY(stripSettled(-600));
    QQuickItem* tip = interface->item(QStringLiteral("searchListTip"));
    interface->appendResult(result(QStringLiteral("a")));
    QTRY_COMPARE(tip->height(), 100.0);

    interface->click(LoadedInterface::child(tip, QStringLiteral("closeButton")));
    // Countdown and animation must stop at once, before the banner has finished closing; otherwise
    // they would go on unseen.
    QVERIFY(!tip->findChild<QObject*>(QStringLiteral("countdown"))->property("running").toBool());
    QVERIFY(!tip->findChild<QObject*>(QStringLiteral("animation"))->property("playing").toBool());
    QTRY_COMPARE(tip->height(), 0.0);
    QCOMPARE(interface->item(QStringLiteral("searchResultList"))->y(), 50.0);
}

void MainQmlTest::scrollBarShowsWhileHovered_data()
{
    QTest::addColumn<bool>("search"); // the search list, else the download list
    QTest::addColumn<int>("rows");
    QTest::addColumn<qreal>("opacity");

    // Twenty rows overflow either list and bring the bar to half opacity. Three rows fit, so the
    // bar stays hidden even under the pointer.
    QTest::newRow("downloads that do not fit") << false << 20 << 0.5;
    QTest::newRow("downloads that fit") << false << 3 << 0.0;
    QTest::newRow("results that do not fit") << true << 20 << 0.5;
    QTest::newRow("results that fit") << true << 3 << 0.0;
}

void MainQmlTest::scrollBarShowsWhileHovered()
{
    QFETCH(bool, search);
    QFETCH(int, rows);
    QFETCH(qreal, opacity);

    QVERIFY(load());
    if (search) {
        // The search list must be in view before the pointer can be moved over it.
        goToMenu(1);
        QTRY_VERIFY(stripSettled(-600));
    }
    for (int i = 0; i < rows; ++i) {
        if (search)
            interface->appendResult(result(QStringLiteral("f%1").arg(i)));
        else
            interface->appendTask({{"taskName", QStringLiteral("f%1").arg(i)}, {"fileId", i}, {"filesCount", 0}});
    }
    QQuickItem* list = interface->item(search ? QStringLiteral("searchResultList") : QStringLiteral("listView"));
    QQuickItem* bar = LoadedInterface::child(list, QStringLiteral("scrollBar"));
    // Each list has its own hover flag on the root, so the matching one is checked.
    const char* hovered = search ? "searchListScrollhovered" : "taskListScrollhovered";
    QCOMPARE(bar->opacity(), 0.0);

    // Five pixels from the right edge lies over the bar's place. The flag is set there even when
    // the rows fit; just the opacity tells the two cases apart.
    interface->moveTo(list, QPointF(list->width() - 5, 300));
    QVERIFY(interface->root()->property(hovered).toBool());
    QTRY_COMPARE(bar->opacity(), opacity);
    interface->moveTo(list, QPointF(200, 300));
    QVERIFY(!interface->root()->property(hovered).toBool());
    QTRY_COMPARE(bar->opacity(), 0.0);
}

void MainQmlTest::scrollBarDragMovesList()
{
    QVERIFY(load());
    for (int i = 0; i < 50; ++i)
        interface->appendTask({{"taskName", QStringLiteral("f%1").arg(i)}, {"fileId", i}, {"filesCount", 0}});
    QQuickItem* list = interface->item(QStringLiteral("listView"));
    QQuickItem* bar = LoadedInterface::child(list, QStringLiteral("scrollBar"));
    // Waits until the list has laid out its rows. A bar shorter than the list shows that there is
    // something to scroll.
    QTRY_VERIFY(bar->height() > 0 && bar->height() < list->height());

    // Drags the bar to a height given in the list's coordinates. The moves go in twenty steps and
    // end on the target; the target's x stays near the right edge, where the bar is.
    const auto drag = [&](int toY) {
        QWindow* handle = interface->handle();
        QPoint pointer = interface->windowPoint(bar);
        const QPoint target = interface->windowPoint(list, QPointF(list->width() - 5, toY));
        QTest::mousePress(handle, Qt::LeftButton, {}, pointer);
        for (int step = 1; step <= 20; ++step)
            QTest::mouseMove(handle, pointer + (target - pointer) * step / 20);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, target);
    };
    // Going 40 pixels past the end shows that the bar stops at the list's edge and does not follow
    // the pointer out.
    drag(int(list->height()) + 40);
    QCOMPARE(bar->y() + bar->height(), list->height());
    QTRY_VERIFY(list->property("atYEnd").toBool());
    // Rows are created as they come near the view, so the last of the 50 exists only when the list
    // really has scrolled down.
    QTRY_VERIFY(interface->taskRow(49));

    drag(-40);
    QCOMPARE(bar->y(), 0.0);
    QTRY_VERIFY(list->property("atYBeginning").toBool());
    // Moved by the list, the bar follows it.
    QMetaObject::invokeMethod(list, "positionViewAtEnd");
    QTRY_COMPARE(bar->y() + bar->height(), list->height());
}

void MainQmlTest::toolTipWaitsHalfASecond()
{
    QVERIFY(load());
    QQuickItem* tip = interface->item(QStringLiteral("startButtonToolTip"));
    QQuickItem* box = LoadedInterface::child(tip, QStringLiteral("toolTipBox"));
    QObject* delay = tip->findChild<QObject*>(QStringLiteral("toolTipDelay"));
    QCOMPARE(delay->property("interval").toInt(), 500);

    // Left before the delay ran out, it never shows.
    tip->setProperty("showToolTip", true);
    QVERIFY(delay->property("running").toBool());
    // Leaving early must stop the timer, or it would still fire and open a box for a button no
    // longer under the pointer.
    tip->setProperty("showToolTip", false);
    QVERIFY(!delay->property("running").toBool());
    QVERIFY(!box->isVisible());

    tip->setProperty("xPos", 120);
    tip->setProperty("yPos", 80);
    tip->setProperty("showToolTip", true);
    QVERIFY(!box->isVisible());
    // The box appears once the delay has run out, at the xPos and yPos set beforehand.
    QTRY_VERIFY(box->isVisible());
    QCOMPARE(QPointF(box->x(), box->y()), QPointF(120, 80));
    QCOMPARE(box->property("color").value<QColor>(), QColor(QStringLiteral("#ffc11e")));
    tip->setProperty("showToolTip", false);
    // Hiding has no delay, unlike showing, so this is checked without waiting.
    QVERIFY(!box->isVisible());
}

VF_TEST_MAIN(MainQmlTest)
#include "MainQmlTest.moc"
