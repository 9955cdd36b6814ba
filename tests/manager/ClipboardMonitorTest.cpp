// The clipboard monitor with the application's real clipboard.
#include "manager/ClipboardMonitor.h"
#include "EngineTestControl.h"
#include "LogCapture.h"
#include "RunningEngine.h"
#include "TestEnvironment.h"
#include "engine/Api.h"
#include "ui/LinksTextEdit.h"

#include <QClipboard>
#include <QImage>
#include <QMimeData>
#include <QSignalSpy>

#include <functional>

namespace {

using Toggling = std::function<void(ClipboardMonitor&)>;

const QString Link = QStringLiteral("http://files.example/holiday/beach.rar");

// The dialog of the test's one monitor, a window of its own.
DownloadDialog* monitorDialog()
{
    // topLevelWidgets() also lists hidden windows, so the dialog is found before it has ever been
    // shown. Without a monitor alive the result may be null, and the callers use it unchecked.
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<DownloadDialog*>(widget))
            return dialog;
    }
    return nullptr;
}

QString linksShown()
{
    return monitorDialog()->findChild<LinksTextEdit*>(QStringLiteral("linkTextEdit"))->toPlainText();
}

// Puts text into the clipboard and waits until the monitor has seen the change.
void copy(QMimeData* data)
{
    // The spy has to exist before the clipboard is set, or a change signalled during setMimeData()
    // would be missed and the wait would time out.
    QSignalSpy changed(QGuiApplication::clipboard(), &QClipboard::dataChanged);
    // The clipboard takes ownership of `data`, so callers allocate it with new and must not delete
    // it or use it for a second copy.
    QGuiApplication::clipboard()->setMimeData(data);
    QTRY_VERIFY(changed.count() > 0);
}

void copyText(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    copy(data);
}

} // namespace

// QTest carries column values as QVariant, so the function type needs a metatype before addColumn
// and QFETCH can use it.
Q_DECLARE_METATYPE(Toggling)

class ClipboardMonitorTest : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void copiedLinkOpensTheDialogOnce_data();
    void copiedLinkOpensTheDialogOnce();
    void copiesWithoutLinksOpenNothing();
    void nothingIsOfferedWhileOff();
    void copiedSilentPrefixOpensTheDialog();
    void disablingWhileOffFails();

private:
    Api api;
};

void ClipboardMonitorTest::cleanup()
{
    // The clipboard outlives a single test; emptying it keeps one test's text from being there
    // when the next one enables its monitor.
    QGuiApplication::clipboard()->clear();
}

void ClipboardMonitorTest::copiedLinkOpensTheDialogOnce_data()
{
    QTest::addColumn<Toggling>("toggling");
    QTest::addColumn<int>("alreadyEnabledWarnings");

    // A QVERIFY in such a lambda returns from the lambda alone; the test body goes on after it,
    // with the failure already recorded.
    QTest::newRow("enabled once") << Toggling([](ClipboardMonitor& monitor) {
        QVERIFY(monitor.enableMonitoring());
    }) << 0;
    QTest::newRow("enabled twice") << Toggling([](ClipboardMonitor& monitor) {
        QVERIFY(monitor.enableMonitoring());
        QVERIFY(monitor.enableMonitoring());
    }) << 1;
    // Three rounds of off and on end in the enabled state with no warning, since each enabling
    // follows a disabling. A connection left behind by any round would show up as a second
    // packageDetected for one copy.
    QTest::newRow("off and on three times") << Toggling([](ClipboardMonitor& monitor) {
        QVERIFY(monitor.enableMonitoring());
        for (int round = 0; round < 3; ++round) {
            QVERIFY(monitor.disableMonitoring());
            QVERIFY(monitor.enableMonitoring());
        }
    }) << 0;
}

void ClipboardMonitorTest::copiedLinkOpensTheDialogOnce()
{
    QFETCH(Toggling, toggling);
    QFETCH(int, alreadyEnabledWarnings);

    ClipboardMonitor monitor(&api);
    // Capturing starts before the toggling, because the warnings counted below are logged during
    // it.
    LogCapture log;
    toggling(monitor);
    QVERIFY(monitor.isMonitoringEnabled());
    QCOMPARE(log.count(QtWarningMsg, "Clipboard monitoring is already enabled."), alreadyEnabledWarnings);

    QSignalSpy detected(&monitor, &ClipboardMonitor::packageDetected);
    copyText("Look: " + Link);
    QCOMPARE(detected.count(), 1);
    // The signal carries the whole copied text, "Look: " included, while the dialog shows just the
    // link picked out of it, followed by a line break.
    QCOMPARE(detected.at(0).at(0).toString(), "Look: " + Link);
    QVERIFY(monitorDialog()->isVisible());
    QCOMPARE(monitorDialog()->windowTitle(), QString("Add Captured Links"));
    QCOMPARE(linksShown(), Link + '\n');
}

void ClipboardMonitorTest::copiesWithoutLinksOpenNothing()
{
    ClipboardMonitor monitor(&api);
    QVERIFY(monitor.enableMonitoring());
    QSignalSpy detected(&monitor, &ClipboardMonitor::packageDetected);

    copyText("just some words");
    // packageDetected is emitted for text without a link too, so the signal alone does not mean
    // that something is offered; the dialog's visibility does.
    QCOMPARE(detected.count(), 1);
    QVERIFY(!monitorDialog()->isVisible());

    auto* image = new QMimeData;
    QImage picture(16, 16, QImage::Format_RGB32);
    picture.fill(Qt::red);
    image->setImageData(picture);
    copy(image);
    // Still 1, from the words copied above: an image without text does not even raise the signal.
    QCOMPARE(detected.count(), 1);
    QVERIFY(!monitorDialog()->isVisible());
}

void ClipboardMonitorTest::nothingIsOfferedWhileOff()
{
    ClipboardMonitor monitor(&api);
    QSignalSpy detected(&monitor, &ClipboardMonitor::packageDetected);
    copyText(Link);
    // The link is already on the clipboard here, and enabling must not offer it: just changes made
    // while the monitor is on count. The second copy then checks that disabling really ends the
    // watching.
    QVERIFY(monitor.enableMonitoring());
    QVERIFY(monitor.disableMonitoring());
    copyText(Link);
    QCOMPARE(detected.count(), 0);
    QVERIFY(!monitorDialog()->isVisible());
}

// A web page can put anything on the clipboard: a copied "_silentlink_" text
// asks the user like any other.
void ClipboardMonitorTest::copiedSilentPrefixOpensTheDialog()
{
    QVERIFY(QDir::setCurrent(TestEnvironment::buildDir()));
    // Declared before the monitor and so destroyed after it, because the monitor is given a
    // pointer to this engine's Api.
    const RunningEngine engine;
    QVERIFY(engine.isUp());
    ClipboardMonitor monitor(&engine.api());
    QVERIFY(monitor.enableMonitoring());
    EngineTestControl::calls(true);

    const QString link = EngineTestControl::fileLink("copied.bin", 10);
    copyText("_silentlink_" + link);
    QVERIFY(monitorDialog()->isVisible());
    // The prefix is dropped and the bare link shown. That addPackage is missing from the recorded
    // calls proves that nothing was added without the user's consent.
    QCOMPARE(linksShown(), link + '\n');
    QVERIFY(!EngineTestControl::methods().contains("addPackage"));
}

void ClipboardMonitorTest::disablingWhileOffFails()
{
    ClipboardMonitor monitor(&api);
    LogCapture log;
    // Disabling a monitor that was never enabled returns false and logs one warning, unlike a
    // second enabling, which warns but returns true.
    QVERIFY(!monitor.disableMonitoring());
    QCOMPARE(log.count(QtWarningMsg, "Clipboard monitoring is already disabled."), 1);
    QVERIFY(!monitor.isMonitoringEnabled());
}

VF_TEST_MAIN(ClipboardMonitorTest)
#include "ClipboardMonitorTest.moc"
