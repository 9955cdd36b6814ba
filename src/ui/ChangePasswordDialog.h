#pragma once

#include "WindowDrag.h"

#include <QDialog>
#include <memory>

namespace Ui {
class ChangePasswordDialogForm;
}

// A small frameless popup that asks for a new password of the engine's web
// interface. The field is masked. OK accepts, also with an empty field; Return
// accepts a filled field and rejects an empty one; the close button and Escape
// reject. It is moved by dragging it with the left button.
class ChangePasswordDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ChangePasswordDialog(QWidget* parent);
    ~ChangePasswordDialog() override;

    void setPasswordText(const QString& text);
    QString getPasswordText() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

protected slots:
    void on_okButton_clicked();
    void on_passwordLineEdit_returnPressed();

private slots:
    void on_closeButton_clicked();

private:
    std::unique_ptr<Ui::ChangePasswordDialogForm> form;
    WindowDrag drag{this};
};
