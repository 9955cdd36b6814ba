/*
 * A timer looks through the top-level windows every 10 ms for a visible password dialog, notes its
 * text and whether it is masked, and hands it to the answer callback. The pointer answering marks
 * the dialog already dealt with, so later ticks leave it alone while it is still visible. The
 * static functions serve as such callbacks and find the dialog's widgets by object name.
 */
#include "PasswordDialogAnswerer.h"

#include "ui/ChangePasswordDialog.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace {

QLineEdit* field(ChangePasswordDialog& dialog)
{
    return dialog.findChild<QLineEdit*>(QStringLiteral("passwordLineEdit"));
}

} // namespace

PasswordDialogAnswerer::PasswordDialogAnswerer(Answer answer)
    : answer(std::move(answer))
{
    connect(&poll, &QTimer::timeout, this, &PasswordDialogAnswerer::look);
    poll.start(10);
}

void PasswordDialogAnswerer::look()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<ChangePasswordDialog*>(widget);
        if (!dialog || !dialog->isVisible()) {
            // Forgotten once seen hidden, so the same dialog object counts as a new one when it is
            // shown again.
            if (dialog == answering)
                answering = nullptr;
            continue;
        }
        if (dialog == answering)
            return;
        answering = dialog;
        // Read before the answer runs, which may change the text or close the dialog.
        seeded << dialog->getPasswordText();
        masked = masked && field(*dialog)->echoMode() == QLineEdit::Password;
        answer(*dialog);
        return;
    }
}

void PasswordDialogAnswerer::clickOk(ChangePasswordDialog& dialog)
{
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("okButton")), Qt::LeftButton);
}

void PasswordDialogAnswerer::clickClose(ChangePasswordDialog& dialog)
{
    QTest::mouseClick(dialog.findChild<QPushButton*>(QStringLiteral("closeButton")), Qt::LeftButton);
}

void PasswordDialogAnswerer::pressReturn(ChangePasswordDialog& dialog)
{
    QTest::keyClick(field(dialog), Qt::Key_Return);
}

void PasswordDialogAnswerer::pressEscape(ChangePasswordDialog& dialog)
{
    QTest::keyClick(field(dialog), Qt::Key_Escape);
}

void PasswordDialogAnswerer::replaceText(ChangePasswordDialog& dialog, const QString& text)
{
    QLineEdit* edit = field(dialog);
    edit->setFocus(Qt::MouseFocusReason);
    // On failure this macro returns from the function and the text stays as it was; typed() still
    // calls its second step.
    QTRY_VERIFY(edit->hasFocus());
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Delete);
    QTest::keyClicks(edit, text);
}

PasswordDialogAnswerer::Answer PasswordDialogAnswerer::typed(const QString& text,
                                                             void (*then)(ChangePasswordDialog&))
{
    return [text, then](ChangePasswordDialog& dialog) {
        replaceText(dialog, text);
        then(dialog);
    };
}
