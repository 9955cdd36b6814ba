// The clipboard monitor on a real X display, where the clipboard knows which
// program put its text there: the program's own copies and other programs'.
#include "TestChildProcess.h"
#include "TestEnvironment.h"
#include "XvfbDisplay.h"
#include "engine/Api.h"
#include "manager/ClipboardMonitor.h"
#include "ui/LinksTextEdit.h"
#include "ui/QmlMainWindow.h"

#include <QClipboard>
#include <QQuickWindow>
#include <QSignalSpy>

#include <functional>

namespace {

using Copy = std::function<void(QmlMainWindow&, DownloadDialog&)>;

// The monitor's dialog, the one add-links dialog without a parent.
DownloadDialog* monitorDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<DownloadDialog*>(widget);
        if (dialog && !dialog->parentWidget())
            return dialog;
    }
    return nullptr;
}

// Waits until the clipboard has changed after `copy`.
bool copied(const std::function<void()>& copy)
{
    QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    copy();
    return QTest::qWaitFor([&] { return changed.count() > 0; });
}

// Another program copies `text`: xclip, which holds it on the display until
// someone else copies, or until it is ended when `xclip` goes away.
bool copyInAnotherProgram(TestChildProcess& xclip, const QString& text)
{
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-quiet")});
    if (!xclip.waitForStarted())
        return false;
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    return true;
}

} // namespace

Q_DECLARE_METATYPE(Copy)

class ClipboardMonitorDisplayTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ownCopiesAreNotOffered_data();
    void ownCopiesAreNotOffered();

private:
    Api api;
};

void ClipboardMonitorDisplayTest::initTestCase()
{
    QVERIFY2(QGuiApplication::platformName() == "xcb", "no X display for the test");
    // The main window's scene, without a GPU.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
}

void ClipboardMonitorDisplayTest::ownCopiesAreNotOffered_data()
{
    QTest::addColumn<Copy>("copy");

    QTest::newRow("the web interface's address after a positive check")
        << Copy([](QmlMainWindow& window, DownloadDialog&) {
               window.webinterfaceGlobalAccess(true, "203.0.113.7", false);
           });
    QTest::newRow("a link copied out of the add-links dialog")
        << Copy([](QmlMainWindow&, DownloadDialog& dialog) {
               dialog.addDownload("http://files.example/own/copy.zip");
               auto* box = dialog.findChild<LinksTextEdit*>(QStringLiteral("linkTextEdit"));
               box->selectAll();
               box->copy();
           });
}

void ClipboardMonitorDisplayTest::ownCopiesAreNotOffered()
{
    QFETCH(Copy, copy);

    QmlMainWindow window;
    DownloadDialog windowsDialog(&api, &window);
    ClipboardMonitor monitor(&api);
    QVERIFY(monitor.enableMonitoring());
    QSignalSpy detected(&monitor, &ClipboardMonitor::packageDetected);

    QVERIFY(copied([&] { copy(window, windowsDialog); }));
    QVERIFY(QGuiApplication::clipboard()->text().startsWith("http://"));
    QCOMPARE(detected.count(), 0);
    QVERIFY(!monitorDialog()->isVisible());

    // Another program's copy is offered as ever.
    const QString link = QStringLiteral("http://files.example/other/program.zip");
    TestChildProcess xclip;
    QVERIFY(copied([&] { QVERIFY(copyInAnotherProgram(xclip, link)); }));
    QTRY_VERIFY(monitorDialog()->isVisible());
    QCOMPARE(detected.count(), 1);
    QCOMPARE(monitorDialog()->findChild<LinksTextEdit*>(QStringLiteral("linkTextEdit"))->toPlainText(),
             link + '\n');
    xclip.kill();
    xclip.waitForFinished();
}

VF_TEST_MAIN_ON_X_DISPLAY(ClipboardMonitorDisplayTest)
#include "ClipboardMonitorDisplayTest.moc"
