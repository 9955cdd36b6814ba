/*
 * Runs a popup around one text field: a caller may preset the text, and reads it back from the
 * field once the dialog has ended. Buttons and Return end it with a result, while mouse events go
 * to the drag helper.
 */
#include "ChangePasswordDialog.h"

#include "ImageButtonStyle.h"
#include "ui_ChangePasswordDialog.h"

ChangePasswordDialog::ChangePasswordDialog(QWidget* parent)
    : QDialog(parent)
    , form(std::make_unique<Ui::ChangePasswordDialogForm>())
{
    // Also connects the on_<object>_<signal> slots by name, so renaming a widget or slot breaks
    // the link without a compile error.
    form->setupUi(this);
    form->okButton->setStyleSheet(imageButtonStyle(QStringLiteral("button_ok"), true));
    form->closeButton->setStyleSheet(imageButtonStyle(QStringLiteral("close"), true));
    setWindowTitle(tr("Change password"));
    setWindowFlags(Qt::Popup);
    // What the user types goes into the field, and Return answers for it, not
    // for a button that happens to hold the focus.
    form->passwordLineEdit->setFocus();
}

// Defined here because unique_ptr needs the complete form type to delete it.
ChangePasswordDialog::~ChangePasswordDialog() = default;

// Selected, so that typing replaces it.
void ChangePasswordDialog::setPasswordText(const QString& text)
{
    form->passwordLineEdit->setText(text);
    form->passwordLineEdit->selectAll();
}

QString ChangePasswordDialog::getPasswordText() const
{
    return form->passwordLineEdit->text();
}

void ChangePasswordDialog::on_okButton_clicked()
{
    // A running exec() returns only after this slot, so accept() still sets its result.
    hide();
    accept();
}

void ChangePasswordDialog::on_passwordLineEdit_returnPressed()
{
    if (form->passwordLineEdit->text().isEmpty()) {
        reject();
        return;
    }
    hide();
    accept();
}

void ChangePasswordDialog::on_closeButton_clicked()
{
    reject();
}

void ChangePasswordDialog::mousePressEvent(QMouseEvent* event)
{
    drag.press(event);
}

void ChangePasswordDialog::mouseMoveEvent(QMouseEvent* event)
{
    drag.move(event);
}

void ChangePasswordDialog::mouseReleaseEvent(QMouseEvent* event)
{
    drag.release(event);
}
