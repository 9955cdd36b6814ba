#include "CaptchaDialog.h"

#include "ImageButtonStyle.h"
#include "ui_CaptchaDialog.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPixmap>
#include <QScreen>

namespace {

// Between the dialog's edges and its content, left and right.
constexpr int SideMargin = 15;

} // namespace

CaptchaDialog::CaptchaDialog(int taskId, const QByteArray& imageData)
    : form(std::make_unique<Ui::CaptchaDialogForm>())
    , taskId(taskId)
{
    form->setupUi(this);
    form->okButton->setStyleSheet(imageButtonStyle(QStringLiteral("button_ok"), true));
    form->CloseButton->setStyleSheet(imageButtonStyle(QStringLiteral("close"), true));
    setWindowTitle(tr("Captcha"));
    form->captchaTextLineEdit->showPrompt();
    setWindowFlags(Qt::Popup);
    showImage(imageData);
    layOut();
    // The answer is typed at once. The prompt makes way as the field takes the
    // focus, and stays as the empty field's placeholder.
    form->captchaTextLineEdit->setPlaceholderText(CustomLineEdit::promptText());
    form->captchaTextLineEdit->setFocus();
    activateWindow();
}

CaptchaDialog::~CaptchaDialog() = default;

// An image larger than the screen would push the answer field off it: it is
// scaled down, keeping its proportions, until the whole dialog fits the screen
// it opens on.
void CaptchaDialog::showImage(const QByteArray& imageData)
{
    QPixmap image;
    image.loadFromData(imageData);
    const QSize room = availableArea().size() - QSize(2 * SideMargin, verticalFrame());
    if (image.width() > room.width() || image.height() > room.height())
        image = image.scaled(room.expandedTo(QSize(1, 1)), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    form->label->setPixmap(image);
    form->label->adjustSize();
}

// Where a dialog without a parent opens: the screen under the pointer, as
// QDialog places it.
QRect CaptchaDialog::availableArea() const
{
    const QScreen* shownOn = QGuiApplication::screenAt(QCursor::pos());
    return (shownOn ? shownOn : screen())->availableGeometry();
}

int CaptchaDialog::verticalFrame() const
{
    return form->okButton->height() + form->captchaTextLineEdit->height() + 60;
}

// The image in the middle under the 30-pixel header, a gap as high as the
// footer, then the footer; at least 300 pixels of content, 15 pixels of margin
// on either side.
void CaptchaDialog::layOut()
{
    QLabel* image = form->label;
    QWidget* footer = form->footerGroupBox;
    const int height = image->height() + verticalFrame();
    const int width = qMax(image->width(), footer->width()) + 2 * SideMargin;
    image->move((width - image->width()) / 2, 45);
    footer->move(SideMargin, image->height() + footer->height() + 45);
    form->HeaderLabel->move(0, 0);
    form->HeaderLabel->resize(width, form->HeaderLabel->height());
    form->CloseButton->move(width - 30, 7);
    resize(width, height);
}

QString CaptchaDialog::getCaptchaText() const
{
    const QString text = form->captchaTextLineEdit->text();
    return text == CustomLineEdit::promptText() ? QString() : text;
}

int CaptchaDialog::getTaskId() const
{
    return taskId;
}

void CaptchaDialog::on_okButton_clicked()
{
    hide();
    done(QDialog::Accepted);
}

void CaptchaDialog::on_captchaTextLineEdit_returnPressed()
{
    if (form->captchaTextLineEdit->text().isEmpty()) {
        done(QDialog::Rejected);
        return;
    }
    hide();
    done(QDialog::Accepted);
}

void CaptchaDialog::on_CloseButton_clicked()
{
    done(QDialog::Rejected);
}

void CaptchaDialog::keyPressEvent(QKeyEvent* event)
{
    // Hiding ends a running modal loop with the result it started with, which
    // is Rejected. The dialog's own key handling (Escape, Return, Enter) is
    // passed over on purpose.
    if (event->key() == Qt::Key_Escape)
        hide();
    QWidget::keyPressEvent(event);
}

void CaptchaDialog::mousePressEvent(QMouseEvent* event)
{
    drag.press(event);
}

void CaptchaDialog::mouseMoveEvent(QMouseEvent* event)
{
    drag.move(event);
}

void CaptchaDialog::mouseReleaseEvent(QMouseEvent* event)
{
    drag.release(event);
}
