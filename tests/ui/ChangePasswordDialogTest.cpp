/*
 * Drives the password dialog with simulated input and checks how each way of closing it maps to a
 * result code and to the text it returns. The dialog is seeded with a password first, so the rows
 * can tell text that was kept from text that was replaced. result() queues an action and then
 * blocks in exec() until that action closes the dialog. The remaining tests check the masking, the
 * fixed frame and the dragging without running it modally.
 */
#include "ui/ChangePasswordDialog.h"
#include "PasswordDialogAnswerer.h"
#include "TestEnvironment.h"
#include "WindowDrag.h"
#include "WindowKeys.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <functional>

namespace {

using Action = std::function<void(ChangePasswordDialog&)>;

QLineEdit* field(ChangePasswordDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("passwordLineEdit"));
}

QPushButton* button(ChangePasswordDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QLatin1String(name));
}

} // namespace

// Needed for the action to travel as a column of test data; it has to stand outside any namespace.
Q_DECLARE_METATYPE(Action)

class ChangePasswordDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void result_data();
    void result();
    void seededTextIsMasked();
    void frame();
    void dragMovesDialog_data();
    void dragMovesDialog();
};

// Each row gives an action, the code exec() must return and the text left in the dialog. Plain
// functions are wrapped in Action so that their type matches the column.
void ChangePasswordDialogTest::result_data()
{
    using Answerer = PasswordDialogAnswerer;
    QTest::addColumn<Action>("action");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("text");

    QTest::newRow("OK with the seeded text")
        << Action(Answerer::clickOk) << int(QDialog::Accepted) << "seeded";
    QTest::newRow("OK with new text") << Answerer::typed("n&w=+%\"password", Answerer::clickOk)
                                      << int(QDialog::Accepted) << "n&w=+%\"password";
    QTest::newRow("OK with an empty field")
        << Answerer::typed("", Answerer::clickOk) << int(QDialog::Accepted) << "";
    QTest::newRow("Return with text")
        << Answerer::typed("another one", Answerer::pressReturn) << int(QDialog::Accepted) << "another one";
    // Return rejects the dialog when the field is empty, while the OK button accepts the same
    // empty field two rows above.
    QTest::newRow("Return in an empty field")
        << Answerer::typed("", Answerer::pressReturn) << int(QDialog::Rejected) << "";
    QTest::newRow("Escape") << Answerer::typed("typed", Answerer::pressEscape) << int(QDialog::Rejected)
                            << "typed";
    // Rejecting does not clear or restore anything: the seeded text is still there, as the typed
    // text is in the Escape row.
    QTest::newRow("close button") << Action(Answerer::clickClose) << int(QDialog::Rejected) << "seeded";
    // The field has the keyboard focus from the start, its text selected.
    QTest::newRow("typed at once, Return") << Action([](ChangePasswordDialog& dialog) {
        // The keys go to the window without a click into the field. The expected text has no
        // "seeded" in it, which shows that typing replaced the selected text.
        typeIntoWindow(&dialog, QStringLiteral("typed&pw"), Qt::Key_Return);
    }) << int(QDialog::Accepted) << "typed&pw";
}

void ChangePasswordDialogTest::result()
{
    QFETCH(Action, action);
    QFETCH(int, result);
    QFETCH(QString, text);

    QWidget parent;
    ChangePasswordDialog dialog(&parent);
    dialog.setPasswordText(QStringLiteral("seeded"));
    dialog.setModal(true);
    // Fires once exec() below runs the event loop. Naming the dialog as context drops the call if
    // the dialog is gone by then.
    QTimer::singleShot(0, &dialog, [&dialog, action] {
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        action(dialog);
    });
    QCOMPARE(dialog.exec(), result);
    QVERIFY(!dialog.isVisible());
    // Read after the dialog has closed, as a caller of exec() would do.
    QCOMPARE(dialog.getPasswordText(), text);
}

void ChangePasswordDialogTest::seededTextIsMasked()
{
    QWidget parent;
    ChangePasswordDialog dialog(&parent);
    dialog.setPasswordText(QStringLiteral("vf-secret"));
    QLineEdit* edit = field(dialog);
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    // Masking changes what is displayed; text() still gives the real characters.
    QCOMPARE(edit->text(), QStringLiteral("vf-secret"));
    // One mask character for each character of the password.
    QCOMPARE(edit->displayText().size(), 9);
    // All nine displayed characters must be the same, and the next check makes sure that this one
    // is not the password's first letter.
    QCOMPARE(edit->displayText(), QString(9, edit->displayText().at(0)));
    QVERIFY(edit->displayText().at(0) != QLatin1Char('v'));
    QCOMPARE(dialog.getPasswordText(), QStringLiteral("vf-secret"));
}

void ChangePasswordDialogTest::frame()
{
    QWidget parent;
    ChangePasswordDialog dialog(&parent);
    QCOMPARE(dialog.parentWidget(), &parent);
    QCOMPARE(dialog.objectName(), QStringLiteral("ChangePasswordDialog"));
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Change password"));
    QCOMPARE(dialog.windowFlags() & Qt::WindowType_Mask, Qt::Popup);
    QCOMPARE(dialog.size(), QSize(263, 121));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("label"))->text(),
             QStringLiteral("Enter new password for webinterface:"));
    QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("headerLabel"))->text(),
             QStringLiteral("Webinterface password dialog"));
    QVERIFY(button(dialog, "okButton")->text().isEmpty());
    QVERIFY(button(dialog, "closeButton")->text().isEmpty());
}

void ChangePasswordDialogTest::dragMovesDialog_data()
{
    // Has to equal the offset that dragMovesDialog() drags by.
    addDragRows(QPoint(30, -12));
}

void ChangePasswordDialogTest::dragMovesDialog()
{
    QFETCH(int, button);
    QFETCH(QPoint, moved);

    QWidget parent;
    ChangePasswordDialog dialog(&parent);
    // Starts away from the screen's edges, so that moving up by 12 keeps the dialog on the screen.
    dialog.move(200, 200);
    dialog.show();
    // The press at (8, 100) lies inside the dialog's 263 x 121 area that frame() checks; a smaller
    // dialog would need another point.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Left of the field, below the text: no child widget takes the press.
    QCOMPARE(dragWindow(&dialog, Qt::MouseButton(button), QPoint(8, 100), QPoint(30, -12)), moved);
}

VF_TEST_MAIN(ChangePasswordDialogTest)
#include "ChangePasswordDialogTest.moc"
