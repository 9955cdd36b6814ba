/*
 * Drives the captcha dialog with simulated keys, clicks and drags and checks its result code, its
 * answer text, its geometry and its prompt. The images are drawn here as PNG bytes of a chosen
 * size, because the dialog's size and the places of its children follow from the image. Child
 * widgets are found by object name, so renaming one in the dialog breaks these tests. result()
 * runs the dialog modally with its action started from a timer; the tests that follow it show the
 * dialog without a nested event loop or just construct it.
 */
#include "ui/CaptchaDialog.h"
#include "TestEnvironment.h"
#include "WindowDrag.h"
#include "WindowKeys.h"
#include "ui/CustomLineEdit.h"

#include <QBuffer>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <functional>

namespace {

// A captcha image as the engine sends it: PNG bytes, a word on a plain ground.
QByteArray pngOfSize(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(QColor(QStringLiteral("#d8e4ea")));
    QPainter painter(&image);
    QFont font(QStringLiteral("Arial"));
    // The word is about five characters wide, so a sixth of the width and half the height both
    // limit it: 200 x 70 gives min(35, 33) = 33 pixels. The lower bound of 1 is there because a
    // font's pixel size must be greater than zero.
    font.setPixelSize(qMax(1, qMin(size.height() / 2, size.width() / 6)));
    painter.setFont(font);
    painter.setPen(QColor(QStringLiteral("#2c3e50")));
    painter.drawText(image.rect(), Qt::AlignCenter, QStringLiteral("xk4Tz"));
    // The painter has to let go of the image before it is saved.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray captchaImage()
{
    return pngOfSize(QSize(200, 70));
}

using Action = std::function<void(CaptchaDialog&)>;

// The result of a dialog that its test had to close itself.
constexpr int LeftOpen = 99;

CustomLineEdit* field(CaptchaDialog& dialog)
{
    return dialog.findChild<CustomLineEdit*>(QStringLiteral("captchaTextLineEdit"));
}

QPushButton* button(CaptchaDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

// Gives the field the keyboard focus the way a click into it does.
void focusField(CaptchaDialog& dialog)
{
    field(dialog)->setFocus(Qt::MouseFocusReason);
    // Waits while events are processed, since the focus may arrive only after the call above has
    // returned.
    QTRY_VERIFY(field(dialog)->hasFocus());
}

void type(CaptchaDialog& dialog, const QString& text)
{
    // Focus comes first so that the prompt has left the field before the first key arrives;
    // otherwise the answer would mix with it.
    focusField(dialog);
    QTest::keyClicks(field(dialog), text);
}

} // namespace

// Lets QTest carry the action as a column of test data. The macro has to stand outside any
// namespace and before the first use of the type in addColumn() or QFETCH.
Q_DECLARE_METATYPE(Action)

class CaptchaDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void result_data();
    void result();
    void promptComesAndGoesWithFocus();
    void typedPromptReadsAsEmpty();
    void layout_data();
    void layout();
    void largeImageFitsTheScreen_data();
    void largeImageFitsTheScreen();
    void dragMovesDialog_data();
    void dragMovesDialog();
};

// Each row holds what the user does, the code that exec() must return and the text that must be
// readable afterwards. Expected text is also given for rejected dialogs, because closing one does
// not clear the field.
void CaptchaDialogTest::result_data()
{
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");

    const Action clickOk = [](CaptchaDialog& dialog) {
        QTest::mouseClick(button(dialog, "okButton"), Qt::LeftButton);
    };
    const Action pressReturn = [](CaptchaDialog& dialog) { QTest::keyClick(field(dialog), Qt::Key_Return); };

    // The lambda is wrapped in Action because the type put into a row must match the type of its
    // column. Helpers are captured by copy, as the row runs after this function has returned.
    QTest::newRow("OK with the prompt showing") << Action([clickOk](CaptchaDialog& dialog) {
        // Taking the focus from the empty field brings the prompt back. The expected text is still
        // empty: the prompt must not be handed on as an answer.
        button(dialog, "okButton")->setFocus();
        QTRY_COMPARE(field(dialog)->text(), CustomLineEdit::promptText());
        clickOk(dialog);
    }) << int(QDialog::Accepted) << "";
    // The field has the keyboard focus from the start: no click into it first.
    QTest::newRow("typed at once, Return") << Action([](CaptchaDialog& dialog) {
        typeIntoWindow(&dialog, QStringLiteral("xk4Tz"), Qt::Key_Return);
    }) << int(QDialog::Accepted) << "xk4Tz";
    QTest::newRow("OK with text") << Action([clickOk](CaptchaDialog& dialog) {
        type(dialog, QStringLiteral("xk4Tz"));
        clickOk(dialog);
    }) << int(QDialog::Accepted) << "xk4Tz";
    QTest::newRow("Return with text") << Action([pressReturn](CaptchaDialog& dialog) {
        // Characters that have a meaning in form data or in quoted text must come back unchanged.
        type(dialog, QStringLiteral("a&b=c+%\"d"));
        pressReturn(dialog);
    }) << int(QDialog::Accepted) << "a&b=c+%\"d";
    // Return in an empty field rejects the dialog, whereas a click on OK with no answer accepts
    // it, as in the first row.
    QTest::newRow("Return in the empty field") << Action([pressReturn](CaptchaDialog& dialog) {
        focusField(dialog);
        pressReturn(dialog);
    }) << int(QDialog::Rejected) << "";
    QTest::newRow("Escape with text") << Action([](CaptchaDialog& dialog) {
        type(dialog, QStringLiteral("xk4Tz"));
        // Sent to the dialog itself, not to the field. The typed text stays readable after the
        // rejection.
        QTest::keyClick(&dialog, Qt::Key_Escape);
    }) << int(QDialog::Rejected) << "xk4Tz";
    QTest::newRow("close button") << Action([](CaptchaDialog& dialog) {
        QTest::mouseClick(button(dialog, "CloseButton"), Qt::LeftButton);
    }) << int(QDialog::Rejected) << "";
}

// exec() blocks until the dialog closes, so the action is queued beforehand and runs once the
// dialog's loop turns. The checks wait until exec() has returned, where a failing one can end the
// test.
void CaptchaDialogTest::result()
{
    QFETCH(Action, action);
    QFETCH(int, result);
    QFETCH(QString, text);

    CaptchaDialog dialog(17, captchaImage());
    bool exposed = false;
    // Runs inside the dialog's own event loop, where a failed check could not end
    // the test: whatever happens, the dialog is closed before this returns.
    QTimer::singleShot(0, &dialog, [&dialog, &exposed, action] {
        exposed = QTest::qWaitForWindowExposed(&dialog);
        if (exposed)
            action(dialog);
        // An action that does not close the dialog within five seconds is cut off here. The code
        // 99 matches no row, so the test fails on the result instead of hanging in exec().
        if (!QTest::qWaitFor([&dialog] { return !dialog.isVisible(); }, 5000))
            dialog.done(LeftOpen);
    });
    const int code = dialog.exec();
    // Comes first because without an exposed window the action has not run, and the checks below
    // would report a misleading cause.
    QVERIFY(exposed);
    QCOMPARE(code, result);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.getCaptchaText(), text);
    QCOMPARE(dialog.getTaskId(), 17);
}

// Follows the field through focus in, out and in again while empty, then out with text in it. The
// colour in the style sheet tells the two states apart: grey for the prompt, black for an answer.
void CaptchaDialogTest::promptComesAndGoesWithFocus()
{
    CaptchaDialog dialog(1, captchaImage());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The field takes the keyboard focus as the dialog opens, and the prompt
    // makes way for the answer.
    CustomLineEdit* edit = field(dialog);
    QTRY_VERIFY(edit->hasFocus());
    QCOMPARE(edit->text(), QString());
    QVERIFY(edit->styleSheet().contains(QLatin1String("color: black")));

    button(dialog, "okButton")->setFocus();
    QTRY_COMPARE(edit->text(), QStringLiteral("Enter captcha phrase here"));
    QVERIFY(edit->styleSheet().contains(QLatin1String("color: grey")));
    // The field's own text is the prompt at this point, yet the dialog reports no answer.
    QCOMPARE(dialog.getCaptchaText(), QString());

    focusField(dialog);
    QCOMPARE(edit->text(), QString());
    QVERIFY(edit->styleSheet().contains(QLatin1String("color: black")));

    // Typed text stays when the focus leaves.
    type(dialog, QStringLiteral("w0rd"));
    button(dialog, "okButton")->setFocus();
    QTRY_VERIFY(!edit->hasFocus());
    QCOMPARE(edit->text(), QStringLiteral("w0rd"));
    QCOMPARE(dialog.getCaptchaText(), QStringLiteral("w0rd"));
}

// The prompt is recognised by its text, so the same words typed by hand read as no answer and are
// cleared when the field gets the focus again.
void CaptchaDialogTest::typedPromptReadsAsEmpty()
{
    CaptchaDialog dialog(1, captchaImage());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    type(dialog, CustomLineEdit::promptText());
    QCOMPARE(dialog.getCaptchaText(), QString());

    button(dialog, "okButton")->setFocus();
    QTRY_VERIFY(!field(dialog)->hasFocus());
    focusField(dialog);
    QCOMPARE(field(dialog)->text(), QString());
}

// The expected numbers follow from the image. The width is the image's plus 30, but at least 330;
// the height is the image's plus 110. The image is centred at y 45, the footer sits 39 above the
// bottom and the close button 30 from the right edge. For 200 x 70 that gives 330 x 180, image x
// (330 - 200) / 2 = 65, footer y 180 - 39 = 141 and close x 300.
void CaptchaDialogTest::layout_data()
{
    QTest::addColumn<QByteArray>("image");
    QTest::addColumn<QSize>("dialogSize");
    QTest::addColumn<QPoint>("imagePosition");
    QTest::addColumn<QPoint>("footerPosition");
    QTest::addColumn<QPoint>("closePosition");

    QTest::newRow("200 x 70") << pngOfSize(QSize(200, 70)) << QSize(330, 180) << QPoint(65, 45)
                              << QPoint(15, 141) << QPoint(300, 7);
    QTest::newRow("narrow, 120 x 40") << pngOfSize(QSize(120, 40)) << QSize(330, 150) << QPoint(105, 45)
                                      << QPoint(15, 111) << QPoint(300, 7);
    // One pixel past the minimum width: 301 + 30 = 331, so the dialog and its close button both
    // move by one.
    QTest::newRow("301 x 50") << pngOfSize(QSize(301, 50)) << QSize(331, 160) << QPoint(15, 45)
                              << QPoint(15, 121) << QPoint(301, 7);
    QTest::newRow("wide, 420 x 90") << pngOfSize(QSize(420, 90)) << QSize(450, 200) << QPoint(15, 45)
                                    << QPoint(15, 161) << QPoint(420, 7);
}

void CaptchaDialogTest::layout()
{
    QFETCH(QByteArray, image);
    QFETCH(QSize, dialogSize);
    QFETCH(QPoint, imagePosition);
    QFETCH(QPoint, footerPosition);
    QFETCH(QPoint, closePosition);

    // The dialog is not shown: its geometry must be final once it has been constructed.
    CaptchaDialog dialog(1, image);
    QCOMPARE(dialog.size(), dialogSize);
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label"))->pos(), imagePosition);
    QCOMPARE(dialog.findChild<QGroupBox*>(QStringLiteral("footerGroupBox"))->pos(), footerPosition);
    QCOMPARE(button(dialog, "CloseButton")->pos(), closePosition);
    const auto* header = dialog.findChild<QLabel*>(QStringLiteral("HeaderLabel"));
    QCOMPARE(header->geometry(), QRect(0, 0, dialogSize.width(), 30));
    QCOMPARE(header->text(), QStringLiteral("Vesperfly Captcha Dialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Captcha"));
    // The flags also carry hints, so the mask leaves just the window type to compare.
    QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Popup);
}

void CaptchaDialogTest::largeImageFitsTheScreen_data()
{
    QTest::addColumn<QSize>("imageSize");
    QTest::addColumn<QString>("screenshot"); // empty: none
    QTest::newRow("7000 x 4000") << QSize(7000, 4000) << "captcha_dialog_huge_image.png";
    QTest::newRow("tall, 300 x 5000") << QSize(300, 5000) << "";
    QTest::newRow("wide, 9000 x 100") << QSize(9000, 100) << "";
}

// On a screen of 1600 by 1000 (this test's), the dialog fits the screen's
// available area with its answer field and OK button on it; the image keeps its
// proportions.
void CaptchaDialogTest::largeImageFitsTheScreen()
{
    QFETCH(QSize, imageSize);
    QFETCH(QString, screenshot);

    CaptchaDialog dialog(1, pngOfSize(imageSize));
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QRect available = dialog.screen()->availableGeometry();
    // Guards the set-up: the checks below mean what they say only on a screen of this size.
    QCOMPARE(available.size(), QSize(1600, 1000));
    QVERIFY2(available.contains(dialog.frameGeometry()), qPrintable(QStringLiteral("dialog at %1,%2 %3 x %4")
                                                                        .arg(dialog.x())
                                                                        .arg(dialog.y())
                                                                        .arg(dialog.width())
                                                                        .arg(dialog.height())));
    // Child positions are relative to their parent, so they are mapped to screen coordinates
    // before the comparison.
    for (QWidget* answer :
         {static_cast<QWidget*>(field(dialog)), static_cast<QWidget*>(button(dialog, "okButton"))})
        QVERIFY(available.contains(QRect(answer->mapToGlobal(QPoint(0, 0)), answer->size())));
    const QSize shown = dialog.findChild<QLabel*>(QStringLiteral("label"))->size();
    // Within the pixel that rounding takes off one side.
    const double ratio = double(imageSize.width()) / imageSize.height();
    // A width below the original proves that the image was scaled down. Either side may have been
    // rounded, so one match is enough: 300 x 5000 shown 890 high should be 53.4 wide. At 53 wide,
    // the height worked out from the width is 883, which is 7 off, but the width worked out from
    // the height is within half a pixel.
    QVERIFY2(shown.width() < imageSize.width()
                 && (qAbs(shown.height() - shown.width() / ratio) <= 1
                     || qAbs(shown.width() - shown.height() * ratio) <= 1),
             qPrintable(QStringLiteral("shown %1 x %2").arg(shown.width()).arg(shown.height())));

    if (screenshot.isEmpty())
        return;
    // The screen as the user sees it: the dialog where it opened.
    QImage screen(available.size(), QImage::Format_RGB32);
    screen.fill(QColor(QStringLiteral("#3b4252")));
    // The dialog's position is taken relative to the available area, whose top left is the
    // picture's origin. The temporary painter ends with this statement, which frees the image for
    // saving.
    QPainter(&screen).drawPixmap(dialog.frameGeometry().topLeft() - available.topLeft(), dialog.grab());
    const QDir folder(TestEnvironment::buildDir() + QStringLiteral("/screenshots"));
    // Creates the folder itself with any missing parents, and succeeds if it already exists.
    QVERIFY(folder.mkpath(QStringLiteral(".")));
    QVERIFY(screen.save(folder.filePath(screenshot)));
}

void CaptchaDialogTest::dragMovesDialog_data()
{
    // The same offset as the drag in dragMovesDialog(); change both together.
    addDragRows(QPoint(30, -12));
}

void CaptchaDialogTest::dragMovesDialog()
{
    QFETCH(int, button);
    QFETCH(QPoint, moved);

    // This image makes the dialog 330 x 180, with the image ending at y 45 + 70 = 115 and the
    // footer starting at x 15. The press at (5, 130) depends on those numbers, so another image
    // size may need another point.
    CaptchaDialog dialog(1, captchaImage());
    dialog.move(200, 200);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Below the image, left of the footer: no child widget takes the press.
    QCOMPARE(dragWindow(&dialog, Qt::MouseButton(button), QPoint(5, 130), QPoint(30, -12)), moved);
}

// largeImageFitsTheScreen() compares the available area with these numbers.
VF_TEST_MAIN_ON_SCREEN(CaptchaDialogTest, 1600, 1000)
#include "CaptchaDialogTest.moc"
