/*
 * Drives the main window with made-up mouse, key and drag events and direct calls, then checks its
 * state, messages, log lines, clipboard and the signals of its QML root. Before each test a new
 * interface is loaded around a window that records its messages, and a filter on the scene notes
 * the input that gets through; both are dropped afterwards. Tests of a desktop without a tray
 * build a plain window of their own beside that one. The address catcher and the private session
 * bus are shared by all tests, so the addresses are cleared each time.
 */
#include "ui/QmlMainWindow.h"
#include "DesktopOpener.h"
#include "FakeTrayHost.h"
#include "LoadedInterface.h"
#include "LogCapture.h"
#include "MessageBoxAnswerer.h"
#include "PrivateSessionBus.h"
#include "RecordingMainWindow.h"
#include "TestEnvironment.h"
#include "engine/Api.h"
#include "engine/PyLoad.h"
#include "manager/ConfigManager.h"

#include <QClipboard>
#include <QDBusPendingCallWatcher>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QQmlContext>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTimer>

namespace {

// A message under the program's name, as most of them are.
QList<TrayMessage> oneMessage(const QString& message, QSystemTrayIcon::MessageIcon icon)
{
    return {{QStringLiteral("Vesperfly"), message, icon}};
}

// Every scheme a link in the tests uses: none of them may reach the desktop.
QStringList urlSchemes()
{
    return {QStringLiteral("http"), QStringLiteral("https"),      QStringLiteral("file"),
            QStringLiteral("ftp"),  QStringLiteral("javascript"), QStringLiteral("mailto")};
}

// Records the presses and keys that reach the scene.
class SceneInput : public QObject
{
public:
    // The scene does not own the filter; Qt drops it from the scene's list when this object is
    // destroyed.
    explicit SceneInput(QObject* scene) { scene->installEventFilter(this); }

    int presses = 0;
    QList<int> keys;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MouseButtonPress)
            ++presses;
        else if (event->type() == QEvent::KeyPress)
            keys << static_cast<QKeyEvent*>(event)->key();
        // Returning false passes the event on, so the scene behaves as it would without the
        // recorder.
        return false;
    }
};

// The title's style while the pointer is away. Over the strip a gradient is put in front of it, so
// the highlighted style still ends with this text.
const char* const plainTitle = "border: none; font-size: 12px; font-weight: bold; font-family: Arial;";

} // namespace

class QmlMainWindowTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void layout();
    void pressInTitleStripDragsAndMissesScene_data();
    void pressInTitleStripDragsAndMissesScene();
    void titleStyleFollowsPointer();
    void escapeHidesAndReachesScene();
    void escapeHidesWhileTitleButtonHasFocus();
    void textDroppedOnWindow_data();
    void textDroppedOnWindow();
    void titleButtons();
    void trayClick_data();
    void trayClick();
    void secondStartBringsWindowBack_data();
    void secondStartBringsWindowBack();
    void packageMessages_data();
    void packageMessages();
    void browserIntegrationMessages_data();
    void browserIntegrationMessages();
    void ownTrayMessages();
    void remoteAccessResult_data();
    void remoteAccessResult();
    void updateDigloConfigWritesWithoutSendingBack();
    void openLink_data();
    void openLink();
    void linkHoverCursor();
    void trayMenu();
    void messagesWithoutATrayReachTheUser_data();
    void messagesWithoutATrayReachTheUser();
    // These end the event loop, so they run last.
    void closingWithoutATrayEndsEventLoop();
    void escapeWithoutATrayMinimises();
    void exitEndsEventLoop();

private:
    // Returns null when there is no menu, so callers check the result before using it.
    QMenu* trayIconMenu() const;

    // Owns the window that the next member points to; that pointer is valid only between init()
    // and cleanup().
    std::unique_ptr<LoadedInterface> interface;
    RecordingMainWindow* window = nullptr; // the interface's
    std::unique_ptr<SceneInput> sceneInput;
    // Takes the addresses the desktop would open.
    DesktopOpener opener{urlSchemes()};
    // The desktop's notifications, where a test plays them.
    PrivateSessionBus bus;
};

void QmlMainWindowTest::initTestCase()
{
    const QString busProblem = bus.start();
    QVERIFY2(busProblem.isEmpty(), qPrintable(busProblem));
    // Rendered in software, so that the scene works without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void QmlMainWindowTest::init()
{
    auto recordingWindow = std::make_unique<RecordingMainWindow>();
    // The plain pointer is taken before the move, since the unique_ptr is empty once the interface
    // owns the window.
    window = recordingWindow.get();
    interface = std::make_unique<LoadedInterface>(std::move(recordingWindow));
    QVERIFY(interface->load());
    interface->setContext(QStringLiteral("initComplete"), true);
    // Attached after loading, so input counts start from zero for each test.
    sceneInput = std::make_unique<SceneInput>(window->view()->quickWindow());
    window->activateWindow();
    // Key tests send their keys to the window and rely on its focus, so none starts before the
    // window is active.
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The opener outlives the single tests; without this, openLink() would also see addresses from
    // an earlier row.
    opener.urls.clear();
}

void QmlMainWindowTest::cleanup()
{
    // Taken down in the reverse order of init(): the filter goes before the window whose scene it
    // watches, and the plain pointer is cleared once its window is gone.
    sceneInput.reset();
    interface.reset();
    window = nullptr;
}

void QmlMainWindowTest::layout()
{
    // The scene begins at row 30, right below the title strip. The tests of dragging and of the
    // title style rely on this border.
    QCOMPARE(window->view()->geometry(), QRect(0, 30, 600, 600));
    // Placed from the 640-pixel width of a new window, before its size was fixed.
    QCOMPARE(window->findChild<QPushButton*>(QStringLiteral("closeButton"))->pos(), QPoint(570, 6));
    QCOMPARE(window->findChild<QPushButton*>(QStringLiteral("minimizeButton"))->pos(), QPoint(550, 6));
    const auto* title = window->findChild<QLabel*>(QStringLiteral("titleLabel"));
    // The label covers rows 1 to 30, one row more than the strip that drags the window: row 30
    // already counts as scene.
    QCOMPARE(title->geometry(), QRect(1, 1, 598, 30));
    QCOMPARE(title->text(), QStringLiteral("Vesperfly"));
    QVERIFY(window->windowFlags().testFlag(Qt::FramelessWindowHint));
}

void QmlMainWindowTest::pressInTitleStripDragsAndMissesScene_data()
{
    QTest::addColumn<int>("y");
    QTest::addColumn<QPoint>("windowMove");
    QTest::addColumn<int>("scenePresses");

    // Rows 29 and 30 sit on either side of the border, so an error of one pixel in either
    // direction fails a row.
    QTest::newRow("lowest row of the strip") << 29 << QPoint(20, 10) << 0;
    QTest::newRow("top of the strip") << 2 << QPoint(20, 10) << 0;
    QTest::newRow("first row of the scene") << 30 << QPoint(0, 0) << 1;
    QTest::newRow("inside the scene") << 300 << QPoint(0, 0) << 1;
}

void QmlMainWindowTest::pressInTitleStripDragsAndMissesScene()
{
    QFETCH(int, y);
    QFETCH(QPoint, windowMove);
    QFETCH(int, scenePresses);

    // Events go to the native window rather than to a widget, so Qt itself picks the widget under
    // the pointer, as it does for real input.
    QWindow* handle = window->windowHandle();
    const QPoint start = window->pos();
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(200, y));
    // Kept in global coordinates because the window moves with the pointer. For y = 29 the pointer
    // goes from (200, 29) to (220, 39) and the window follows by (20, 10), so the same global
    // point is then (200, 29) in the window again.
    const QPoint pointer = handle->mapToGlobal(QPoint(220, y + 10));
    QTest::mouseMove(handle, QPoint(220, y + 10));
    // Released where the pointer stands, wherever the window went meanwhile.
    QTest::mouseRelease(handle, Qt::LeftButton, {}, handle->mapFromGlobal(pointer));

    // The expected move equals the pointer's: 220 - 200 and (y + 10) - y give (20, 10) in the
    // strip, while a press in the scene must leave the window in place.
    QCOMPARE(window->pos() - start, windowMove);
    QCOMPARE(sceneInput->presses, scenePresses);
}

void QmlMainWindowTest::titleStyleFollowsPointer()
{
    QWindow* handle = window->windowHandle();
    const auto* title = window->findChild<QLabel*>(QStringLiteral("titleLabel"));
    QCOMPARE(title->styleSheet(), QLatin1String(plainTitle));

    // The lowest row of the strip still highlights the title; one row further down, in the scene,
    // the highlight must be gone.
    QTest::mouseMove(handle, QPoint(200, 29));
    QVERIFY(title->styleSheet().startsWith(QLatin1String("background: qlineargradient(")));
    QVERIFY(title->styleSheet().endsWith(QLatin1String(plainTitle)));

    QTest::mouseMove(handle, QPoint(200, 30));
    QCOMPARE(title->styleSheet(), QLatin1String(plainTitle));

    // Highlights the title again, since the leave event below would otherwise have nothing to
    // undo.
    QTest::mouseMove(handle, QPoint(300, 10));
    QVERIFY(title->styleSheet() != QLatin1String(plainTitle));
    // Sent by hand, as moving the pointer within the window produces no leave event for it.
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(window, &leave);
    QCOMPARE(title->styleSheet(), QLatin1String(plainTitle));
}

void QmlMainWindowTest::escapeHidesAndReachesScene()
{
    QWindow* handle = window->windowHandle();
    QTest::keyClick(handle, Qt::Key_A);
    // Shows that an ordinary key does not hide the window, so the hiding below is due to Escape.
    QVERIFY(window->isVisible());

    QTest::keyClick(handle, Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    // Escape must be in the list too: the window acts on it without keeping it from the scene.
    QCOMPARE(sceneInput->keys, (QList<int>{Qt::Key_A, Qt::Key_Escape}));
}

// A title button keeps the focus after a click; keys then reach the window
// through the button.
void QmlMainWindowTest::escapeHidesWhileTitleButtonHasFocus()
{
    auto* closeButton = window->findChild<QPushButton*>(QStringLiteral("closeButton"));
    // The click both hides the window and gives the button the focus that the rest of the test
    // needs.
    QTest::mouseClick(closeButton, Qt::LeftButton);
    QVERIFY(!window->isVisible());
    // Calls the tray icon's handler directly, which brings the hidden window back.
    window->trayIconClicked(QSystemTrayIcon::Trigger);
    QVERIFY(QTest::qWaitForWindowActive(window));
    // The precondition of this test: if the focus had moved elsewhere, the keys below would take
    // another path and prove nothing about the button.
    QCOMPARE(QApplication::focusWidget(), closeButton);

    QTest::keyClick(window->windowHandle(), Qt::Key_B);
    QTest::keyClick(window->windowHandle(), Qt::Key_Escape);
    QVERIFY(!window->isVisible());
    // Each key is listed once, so passing through the button neither loses nor doubles it.
    QCOMPARE(sceneInput->keys, (QList<int>{Qt::Key_B, Qt::Key_Escape}));
}

void QmlMainWindowTest::textDroppedOnWindow_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<QUrl>>("urls");
    QTest::addColumn<QStringList>("dropped");

    const QString link = QStringLiteral("https://example.org/files/archive.zip");
    QTest::newRow("link from a browser") << link << QList<QUrl>{QUrl(link)} << QStringList{link};
    // No text is set here, yet the address is expected as text, because QMimeData offers its
    // addresses as text when it has none.
    QTest::newRow("addresses only") << QString() << QList<QUrl>{QUrl(link)} << QStringList{link};
    // Only the unrelated format added in the test remains, so the move has to be refused.
    QTest::newRow("no text") << QString() << QList<QUrl>() << QStringList();
}

// Qt's own sequence: an enter and a move over the window, and the drop only
// when the move was accepted (the source sends a leave otherwise).
void QmlMainWindowTest::textDroppedOnWindow()
{
    QFETCH(QString, text);
    QFETCH(QList<QUrl>, urls);
    QFETCH(QStringList, dropped);

    QMimeData data;
    // Skipped for an empty string, because setText() would still add a text format and the row
    // would no longer be a drag without text.
    if (!text.isEmpty())
        data.setText(text);
    if (!urls.isEmpty())
        data.setUrls(urls);
    // Present in every row, so that a drag without text or addresses still carries some data.
    data.setData(QStringLiteral("application/x-other"), QByteArray("other"));
    // The root's signals are declared in QML and have no C++ member to point to, hence the string
    // form.
    QSignalSpy textDropped(interface->root(), SIGNAL(textDropped(QString)));

    QWindow* handle = window->windowHandle();
    // With the scene starting at row 30, this is the point (300, 300) of the scene, its centre.
    const QPoint at(300, 330);
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
    QDragEnterEvent enter(at, actions, &data, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(handle, &enter);
    QDragMoveEvent move(at, actions, &data, Qt::NoButton, Qt::NoModifier);
    // Cleared first, so that an accepted move can only be the answer of the window.
    move.setAccepted(false);
    QCoreApplication::sendEvent(handle, &move);
    QCOMPARE(move.isAccepted(), !dropped.isEmpty());
    if (move.isAccepted()) {
        QDropEvent drop(at, actions, &data, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(handle, &drop);
    } else {
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(handle, &leave);
    }

    QStringList texts;
    for (const QList<QVariant>& arguments : textDropped)
        texts << arguments.first().toString();
    // Comparing the whole list also catches a drop that is reported twice, or one reported after a
    // refused move.
    QCOMPARE(texts, dropped);
}

void QmlMainWindowTest::titleButtons()
{
    window->findChild<QPushButton*>(QStringLiteral("minimizeButton"))->click();
    QVERIFY(window->isMinimized());
    // Restores the window, so that the close button is tried on a normal window rather than a
    // minimised one.
    window->showNormal();
    window->findChild<QPushButton*>(QStringLiteral("closeButton"))->click();
    QVERIFY(!window->isVisible());
}

void QmlMainWindowTest::trayClick_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("visibleAfter");

    QTest::newRow("hidden, click") << "hidden" << int(QSystemTrayIcon::Trigger) << true;
    QTest::newRow("shown, click") << "shown" << int(QSystemTrayIcon::Trigger) << false;
    // Qt counts a minimised window as visible, so this click hides it; the second click in the
    // test brings it back.
    QTest::newRow("minimised, click") << "minimised" << int(QSystemTrayIcon::Trigger) << false;
    // Only a plain click switches the window; with the other reasons it stays as it was, hidden or
    // shown.
    QTest::newRow("hidden, double click") << "hidden" << int(QSystemTrayIcon::DoubleClick) << false;
    QTest::newRow("hidden, middle click") << "hidden" << int(QSystemTrayIcon::MiddleClick) << false;
    QTest::newRow("shown, context menu") << "shown" << int(QSystemTrayIcon::Context) << true;
}

void QmlMainWindowTest::trayClick()
{
    QFETCH(QString, state);
    QFETCH(int, reason);
    QFETCH(bool, visibleAfter);

    if (state == QLatin1String("hidden"))
        window->hide();
    else if (state == QLatin1String("minimised"))
        window->showMinimized();

    window->trayIconClicked(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(window->isVisible(), visibleAfter);

    // Two rows go on from here. The one that started hidden is now shown, and the second click
    // hides it; the one that started minimised is now hidden, and the second click shows it.
    if (state != QLatin1String("shown") && reason == QSystemTrayIcon::Trigger) {
        // The next click brings the window back in its normal state.
        window->trayIconClicked(QSystemTrayIcon::Trigger);
        QCOMPARE(window->isVisible(), !visibleAfter);
        if (window->isVisible()) {
            // The mask leaves out the active flag, which may be set as well and does not matter
            // here.
            QCOMPARE(window->windowState()
                         & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen),
                     Qt::WindowNoState);
            QVERIFY(QTest::qWaitForWindowActive(window));
        }
    }
}

void QmlMainWindowTest::secondStartBringsWindowBack_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("minimised");
    QTest::addColumn<bool>("minimisedAfter");

    QTest::newRow("no tray, minimised") << false << true << false;
    QTest::newRow("no tray, shown") << false << false << false;
    // The window must stay visible in Qt's sense and still be minimised, so the raise request
    // changes nothing.
    QTest::newRow("tray, minimised") << true << true << true;
}

// A second start asks the running one to come up. Without a tray its window
// waits minimised, and comes back in its normal state, active; with a tray only
// a hidden window comes back, and a minimised one is left to the taskbar.
void QmlMainWindowTest::secondStartBringsWindowBack()
{
    QFETCH(bool, tray);
    QFETCH(bool, minimised);
    QFETCH(bool, minimisedAfter);

    // Declared before the manager, which receives a pointer to the window, so that the manager is
    // destroyed first. It stays empty in the rows with a tray, where the window from init() is
    // used.
    std::unique_ptr<QmlMainWindow> trayless;
    QmlMainWindow* running = window;
    if (!tray) {
        trayless = std::make_unique<QmlMainWindow>();
        trayless->show();
        // The window is exposed before it is minimised, so the minimising acts on a window that is
        // really up.
        QVERIFY(QTest::qWaitForWindowExposed(trayless.get()));
        running = trayless.get();
    }
    if (minimised)
        running->showMinimized();
    // Must outlive the manager, which is given its address; locals are destroyed in reverse order.
    Api api;
    ConfigManager manager(&api, running);

    // Hands the manager the request directly, as if a second start had sent it, without starting
    // another process.
    manager.messageArrived(QStringLiteral("/raisevf"));
    // True for a minimised window too, so the next check is needed to tell whether it came up.
    QVERIFY(running->isVisible());
    QCOMPARE(running->isMinimized(), minimisedAfter);
    if (minimised && !minimisedAfter) {
        QCOMPARE(running->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen),
                 Qt::WindowNoState);
        QVERIFY(QTest::qWaitForWindowActive(running));
    }
}

void QmlMainWindowTest::packageMessages_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("icon");

    QTest::newRow("added, named") << "Holiday" << true << "Package \"Holiday\" added successfully."
                                  << int(QSystemTrayIcon::Information);
    // An empty name drops the quoted part together with its space, instead of leaving a pair of
    // empty quotes.
    QTest::newRow("added, unnamed") << "" << true << "Package added successfully."
                                    << int(QSystemTrayIcon::Information);
    QTest::newRow("failed, named") << "Holiday" << false << "Add package \"Holiday\" failed!"
                                   << int(QSystemTrayIcon::Warning);
    QTest::newRow("failed, unnamed") << "" << false << "Add package failed!" << int(QSystemTrayIcon::Warning);
}

void QmlMainWindowTest::packageMessages()
{
    QFETCH(QString, name);
    QFETCH(bool, status);
    QFETCH(QString, message);
    QFETCH(int, icon);

    window->onPackageAdd(name, status);
    // Compares the whole list, so a second message for the same package would fail as well.
    QCOMPARE(window->messages, oneMessage(message, QSystemTrayIcon::MessageIcon(icon)));
}

void QmlMainWindowTest::browserIntegrationMessages_data()
{
    QTest::addColumn<BrowserId>("browser");
    QTest::addColumn<bool>("running");
    QTest::addColumn<QString>("message");

    // Both endings start with a space because they are appended straight after the full stop of
    // the common sentence.
    const QString running = QStringLiteral(" Your browser is running turn it off and try again.");
    const QString stopped = QStringLiteral(" Please try again or check our FAQ");
    const struct
    {
        BrowserId id;
        const char* name;
    } browsers[] = {
        {BrowserId::Firefox, "Mozilla Firefox"},
        {BrowserId::Chrome, "Google Chrome"},
        {BrowserId::InternetExplorer, "Internet Explorer"},
    };
    for (const auto& browser : browsers) {
        const QString problem =
            QStringLiteral("There was a problem with %1 browser plugin.").arg(QLatin1String(browser.name));
        // Three browsers in two states give six rows, with names such as "Google Chrome, running".
        QTest::addRow("%s, running", browser.name) << browser.id << true << problem + running;
        QTest::addRow("%s, not running", browser.name) << browser.id << false << problem + stopped;
    }
}

void QmlMainWindowTest::browserIntegrationMessages()
{
    QFETCH(BrowserId, browser);
    QFETCH(bool, running);
    QFETCH(QString, message);

    window->browserIntegrationError(browser, running);
    QCOMPARE(window->messages, oneMessage(message, QSystemTrayIcon::Critical));
}

void QmlMainWindowTest::ownTrayMessages()
{
    window->showSysTrayMessage(QStringLiteral("Update"), QStringLiteral("A new version is ready."));
    // Written out in full, since oneMessage() would put the program's name in place of the title
    // given here.
    const QList<TrayMessage> expected{
        {QStringLiteral("Update"), QStringLiteral("A new version is ready."), QSystemTrayIcon::Information}};
    QCOMPARE(window->messages, expected);
}

void QmlMainWindowTest::remoteAccessResult_data()
{
    QTest::addColumn<bool>("access");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("silent"); // -1: the variant without the silent flag
    QTest::addColumn<QString>("emitted");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<QString>("logLine");

    const QString noAccess = QStringLiteral(
        "There is no global access to your webinterface.\nCheck our FAQ for solution.");
    const QString inClipboard = QStringLiteral("Link to web interface is in your clipboard.");
    // The port is asked from the engine, so the expected address follows it instead of repeating a
    // number.
    const QString address = QStringLiteral("http://203.0.113.7:%1").arg(PyLoad::port());
    // The test puts this text on the clipboard before the call; finding it afterwards means that
    // nothing was copied.
    const QString untouched = QStringLiteral("untouched");
    // QDebug puts a QString in quotes and adds a space after it, and the log line is compared with
    // both.
    const QString logged = QLatin1Char('"') + address + QStringLiteral("\" ");

    QTest::newRow("no access") << false << "203.0.113.7" << 0 << "" << noAccess << untouched << "";
    // The silent flag does not hold back the message about missing access; it is expected here
    // just as in the row above.
    QTest::newRow("no access, silent") << false << "" << 1 << "" << noAccess << untouched << "";
    // Access without a host counts as no address: an empty value is emitted, the log gets a line
    // and the user sees nothing.
    QTest::newRow("access, no host") << true << "" << 0 << ""
                                     << "" << untouched << "webinterface url is empty";
    // Silent success still emits and logs the address, but leaves out the message and does not
    // touch the clipboard.
    QTest::newRow("access, silent") << true << "203.0.113.7" << 1 << address << "" << untouched << logged;
    QTest::newRow("access") << true << "203.0.113.7" << 0 << address << inClipboard << address << logged;
    QTest::newRow("access, without flag")
        << true << "203.0.113.7" << -1 << address << inClipboard << address << logged;
}

void QmlMainWindowTest::remoteAccessResult()
{
    QFETCH(bool, access);
    QFETCH(QString, host);
    QFETCH(int, silent);
    QFETCH(QString, emitted);
    QFETCH(QString, message);
    QFETCH(QString, clipboard);
    QFETCH(QString, logLine);

    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    // The name is shared by the signal and the two functions called below, so the overload has to
    // be chosen by its QVariant parameter.
    QSignalSpy result(window, qOverload<QVariant>(&QmlMainWindow::webinterfaceGlobalAccess));
    LogCapture log;
    // -1 calls the variant with two arguments; 0 and 1 go through the other one as false and true.
    if (silent < 0)
        window->webinterfaceGlobalAccess(access, host);
    else
        window->webinterfaceGlobalAccess(access, host, silent == 1);

    // The signal comes exactly once in every row, failures included, where it carries an empty
    // value.
    QCOMPARE(result.size(), 1);
    QCOMPARE(result.first().first().toString(), emitted);
    QCOMPARE(QGuiApplication::clipboard()->text(), clipboard);
    QCOMPARE(window->messages,
             message.isEmpty() ? QList<TrayMessage>() : oneMessage(message, QSystemTrayIcon::Warning));
    QCOMPARE(log.texts(), logLine.isEmpty() ? QStringList() : QStringList{logLine});
}

void QmlMainWindowTest::updateDigloConfigWritesWithoutSendingBack()
{
    QQuickItem* root = interface->root();
    // These signals report a changed setting. Filling in values that came from the configuration
    // must not set them off, or they would be sent straight back.
    QSignalSpy bandwidthLimit(root, SIGNAL(configBandwidthLimit(int)));
    QSignalSpy maxThreads(root, SIGNAL(configMaxThreadsPerFile(int)));
    QSignalSpy maxDownloads(root, SIGNAL(configMaxSimDownloads(int)));
    window->updateDigloConfig(100, 5, 3);

    // Finds the input by its name and reads the text of the "field" item inside it, so the number
    // 100 is compared as "100".
    const auto fieldText = [this](const char* input) {
        return LoadedInterface::child(interface->item(QLatin1String(input)), QStringLiteral("field"))
            ->property("text")
            .toString();
    };
    QCOMPARE(fieldText("bandwidthLimitInput"), QStringLiteral("100"));
    QCOMPARE(fieldText("maxThreadsInput"), QStringLiteral("5"));
    QCOMPARE(fieldText("maxSimDownloadsInput"), QStringLiteral("3"));
    // Sizes cannot be negative, so a sum of 0 means that none of the three signals was emitted.
    QCOMPARE(bandwidthLimit.size() + maxThreads.size() + maxDownloads.size(), 0);
    // init() set this to true, and it must be true again after the update.
    QCOMPARE(window->view()->rootContext()->contextProperty(QStringLiteral("initComplete")), QVariant(true));
}

void QmlMainWindowTest::openLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened");
    QTest::addColumn<QString>("warning");

    QTest::newRow("web address") << "http://203.0.113.7:52513"
                                 << "http://203.0.113.7:52513"
                                 << "";
    QTest::newRow("secure web address") << "https://example.org/file?id=3"
                                        << "https://example.org/file?id=3"
                                        << "";
    // An empty link has a warning of its own; every other refused row expects the general one.
    QTest::newRow("empty") << ""
                           << ""
                           << "empty link to open";
    // From here on the links have a scheme other than http or https, or none at all, and must be
    // refused.
    QTest::newRow("local file") << "file:///etc/passwd"
                                << ""
                                << "could not open link";
    QTest::newRow("script") << "javascript:alert(1)"
                            << ""
                            << "could not open link";
    QTest::newRow("other scheme") << "ftp://example.org/file"
                                  << ""
                                  << "could not open link";
    QTest::newRow("mail") << "mailto:someone@example.org"
                          << ""
                          << "could not open link";
    QTest::newRow("no scheme") << "example.org/file"
                               << ""
                               << "could not open link";
}

void QmlMainWindowTest::openLink()
{
    QFETCH(QString, link);
    QFETCH(QString, opened);
    QFETCH(QString, warning);

    LogCapture log;
    window->openLink(link);
    // The opener takes all the schemes used in the rows, so a link that wrongly passes shows up in
    // this list instead of opening something on the desktop.
    QCOMPARE(opener.urls, opened.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(opened)});
    QCOMPARE(log.texts(), warning.isEmpty() ? QStringList() : QStringList{warning});
}

// What the pointer shows over a result's source line, where a click opens the
// link, and beside it.
void QmlMainWindowTest::linkHoverCursor()
{
    // Joined as the program joins them, so that the window's own answer to the
    // hover is part of what the pointer shows.
    QVERIFY(QObject::connect(interface->root(), SIGNAL(searchLinkHovered(bool)), window,
                             SLOT(onLinkHovered(bool))));
    // goToMenu is a QML function, so it is called by name and its argument is wrapped in a
    // QVariant.
    QMetaObject::invokeMethod(interface->root(), "goToMenu", Q_ARG(QVariant, 1));
    interface->appendResult({{QStringLiteral("fileFullName"), QStringLiteral("notes.pdf")},
                             {QStringLiteral("fileLink"), QStringLiteral("https://example.org/notes.pdf")}});
    // The row's item is created some time after the result is appended, so the test waits for it
    // before using it.
    QTRY_VERIFY(interface->resultRow(0));
    // The search page has slid into view.
    QTRY_COMPARE(interface->item(QStringLiteral("searchResultList"))->x(), 28.0);
    // Fetched only after the page has stopped moving, so the points below aim at its final place.
    QQuickItem* row = interface->resultRow(0);
    const QWindow* shown = window->windowHandle();

    // The link comes first: the arrow is then checked after a real change back, not as the shape
    // the pointer had from the start.
    interface->moveTo(LoadedInterface::child(row, QStringLiteral("sourceArea")), QPointF(40, 10));
    QTRY_COMPARE(shown->cursor().shape(), Qt::PointingHandCursor);
    interface->moveTo(row, QPointF(200, 20));
    QTRY_COMPARE(shown->cursor().shape(), Qt::ArrowCursor);
}

// The tray icon's menu is a window of its own.
QMenu* QmlMainWindowTest::trayIconMenu() const
{
    // Takes the first menu among the top-level widgets, which is right as long as no other menu
    // exists at that moment.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* menu = qobject_cast<QMenu*>(widget))
            return menu;
    }
    return nullptr;
}

void QmlMainWindowTest::trayMenu()
{
    QMenu* menu = trayIconMenu();
    QVERIFY(menu);
    const QList<QAction*> actions = menu->actions();
    // The order matters beyond this test: exitEndsEventLoop() triggers the action at index 1.
    QCOMPARE(actions.size(), 2);
    QCOMPARE(actions.at(0)->text(), QStringLiteral("Add links"));
    QCOMPARE(actions.at(1)->text(), QStringLiteral("Exit"));
    QVERIFY(actions.at(0)->shortcut().isEmpty());
    QVERIFY(actions.at(1)->shortcut().isEmpty());

    // Connected before the trigger, because a spy records only what is emitted after it is set up.
    QSignalSpy addLinks(window, &QmlMainWindow::addLinks);
    actions.at(0)->trigger();
    QCOMPARE(addLinks.size(), 1);
}

void QmlMainWindowTest::messagesWithoutATrayReachTheUser_data()
{
    QTest::addColumn<bool>("notificationService");

    QTest::newRow("a desktop that shows notifications") << true;
    QTest::newRow("no notification service") << false;
}

// The offscreen platform has no tray, as many desktops have none: an ordinary
// message and a critical one go to the desktop's notifications and the log, and
// only a critical one that no notification service takes comes up in a box.
void QmlMainWindowTest::messagesWithoutATrayReachTheUser()
{
    QFETCH(bool, notificationService);

    // Declared before the window, so that the desktop is still there while the window is being
    // destroyed. It stays null in the row without a service, and the checks below use it only in
    // the other row.
    std::unique_ptr<FakeTrayHost> desktop;
    if (notificationService) {
        // Records notifications but offers no tray, so the window cannot fall back on an icon.
        desktop = std::make_unique<FakeTrayHost>(bus.address(), FakeTrayHost::Messages::Recorded,
                                                 FakeTrayHost::Tray::None);
        QVERIFY(desktop->isRegistered());
    }
    QmlMainWindow trayless;
    // Set up before any message is sent, since an unanswered box would wait for a user.
    const MessageBoxAnswerer boxes(QMessageBox::Ok);
    LogCapture log;
    // A successful package gives an ordinary message, and the browser problem below gives a
    // critical one, so both kinds take the same path in one run.
    trayless.onPackageAdd(QStringLiteral("Holiday"), true);
    trayless.browserIntegrationError(BrowserId::Chrome, false);
    // Every answer of the desktop has come.
    QTRY_VERIFY(trayless.findChildren<QDBusPendingCallWatcher*>().isEmpty());

    const QString added = QStringLiteral("Package \"Holiday\" added successfully.");
    const QString problem = QStringLiteral(
        "There was a problem with Google Chrome browser plugin. Please try again or check our FAQ");
    // The ordinary message is logged as a warning and the other as critical, each exactly once,
    // whether or not a service takes them.
    QCOMPARE(log.count(QtWarningMsg, "message to the user: \"Vesperfly\" \"" + added + "\" "), 1);
    QCOMPARE(log.count(QtCriticalMsg, "message to the user: \"Vesperfly\" \"" + problem + "\" "), 1);
    if (notificationService) {
        // Both messages arrive in the order they were sent, and only the second is marked
        // critical.
        QCOMPARE(desktop->messages(), (QStringList{"Vesperfly: " + added, "Vesperfly: " + problem}));
        QCOMPARE(desktop->criticalMessages(), QStringList{"Vesperfly: " + problem});
        QCOMPARE(boxes.texts(), QStringList());
    } else {
        // The box may come up after the call has returned, so the check waits. The ordinary
        // message must not appear in the list.
        QTRY_COMPARE(boxes.texts(), QStringList{problem});
        QCOMPARE(boxes.titles(), QStringList{"Vesperfly"});
    }
}

// The desktop has no tray, so there is no Exit: the window's close button ends
// the program.
void QmlMainWindowTest::closingWithoutATrayEndsEventLoop()
{
    QmlMainWindow trayless;
    trayless.show();
    QVERIFY(QTest::qWaitForWindowExposed(&trayless));
    auto* closeButton = trayless.findChild<QPushButton*>(QStringLiteral("closeButton"));
    // A delay of zero runs the click once exec() is under way; a click made before that would have
    // no running loop to end.
    QTimer::singleShot(0, closeButton, &QPushButton::click);
    // Only keeps a broken close from hanging the test.
    QTimer brokenClose;
    brokenClose.setSingleShot(true);
    // The exit code 1 tells this way out from a normal end, which the next check expects to be 0.
    connect(&brokenClose, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    brokenClose.start(30000);
    QCOMPARE(QCoreApplication::exec(), 0);
    QVERIFY(!trayless.isVisible());
}

// Hidden, the window would have no tray icon to come back by, nor a place on
// the taskbar.
void QmlMainWindowTest::escapeWithoutATrayMinimises()
{
    QmlMainWindow trayless;
    trayless.show();
    QVERIFY(QTest::qWaitForWindowExposed(&trayless));
    // Sent through the window's native handle, the same way as in the tests with a tray, where
    // Escape hides the window.
    QTest::keyClick(trayless.windowHandle(), Qt::Key_Escape);
    // A hidden window would fail here, while a minimised one still counts as visible; the next
    // check tells it from a window that did not react.
    QVERIFY(trayless.isVisible());
    QVERIFY(trayless.isMinimized());
}

void QmlMainWindowTest::exitEndsEventLoop()
{
    QMenu* menu = trayIconMenu();
    QVERIFY(menu);
    // Index 1 is Exit, as trayMenu() checks. The trigger waits for exec(), since an exit requested
    // earlier would not end the loop started below.
    QTimer::singleShot(0, menu->actions().at(1), &QAction::trigger);
    // Only keeps a broken exit from hanging the test, and goes with it: left
    // pending, it would end every event loop of the tests after it.
    QObject giveUp;
    QTimer::singleShot(30000, &giveUp, [] { QCoreApplication::exit(1); });
    QCOMPARE(QCoreApplication::exec(), 0);
    // Exit ends the loop by itself; the window is not hidden first.
    QVERIFY(window->isVisible());
}

VF_TEST_MAIN(QmlMainWindowTest)
#include "QmlMainWindowTest.moc"
