#pragma once

#include "WindowDrag.h"

#include <QByteArray>
#include <QDialog>
#include <memory>

namespace Ui {
class CaptchaDialogForm;
}

// A small frameless popup that shows one captcha image of the engine and takes
// the text the user reads from it. Accepted by OK or by Return in a filled
// field; rejected by the close button, Escape or Return in an empty field.
class CaptchaDialog : public QDialog
{
    Q_OBJECT

public:
    CaptchaDialog(int taskId, const QByteArray& imageData);
    ~CaptchaDialog() override;

    // The typed text; empty while the field shows its prompt.
    QString getCaptchaText() const;
    int getTaskId() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

protected slots:
    void on_okButton_clicked();
    void on_captchaTextLineEdit_returnPressed();

private slots:
    void on_CloseButton_clicked();

private:
    void showImage(const QByteArray& imageData);
    QRect availableArea() const;
    // What the dialog adds to its image's height.
    int verticalFrame() const;
    void layOut();

    std::unique_ptr<Ui::CaptchaDialogForm> form;
    int taskId;
    WindowDrag drag{this};
};
