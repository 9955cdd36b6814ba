/*
 * A timer polls the application's top-level windows for a visible captcha dialog not yet dealt
 * with, records it on first sight and passes it to the answer function. An answer of false leaves
 * the dialog to be offered again at a later tick; true ends the matter. The ready-made answers
 * drive the dialog through QTest's mouse and key events, and the two typing ones wrap such an
 * answer in a closure. Polling needs a running event loop, which may be the nested one of a modal
 * dialog.
 */
#include "CaptchaDialogAnswerer.h"

#include "EngineTestControl.h"

#include "ui/CaptchaDialog.h"
#include "ui/CustomLineEdit.h"

#include <QApplication>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {

CustomLineEdit* field(CaptchaDialog& dialog)
{
    return dialog.findChild<CustomLineEdit*>(QStringLiteral("captchaTextLineEdit"));
}

bool clickButton(CaptchaDialog& dialog, const char* name)
{
    QTest::mouseClick(dialog.findChild<QPushButton*>(QLatin1String(name)), Qt::LeftButton);
    return true;
}

} // namespace

CaptchaDialogAnswerer::CaptchaDialogAnswerer(Answer answer)
    : answer(std::move(answer))
{
    connect(&poll, &QTimer::timeout, this, &CaptchaDialogAnswerer::look);
    poll.start(20);
}

void CaptchaDialogAnswerer::look()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<CaptchaDialog*>(widget);
        if (!dialog || !dialog->isVisible() || answered.contains(dialog))
            continue;
        // A held dialog comes past here at several ticks but is recorded once, so the three lists
        // stay in step. The QPointers turn null when a dialog is deleted, so a later dialog at the
        // same address still counts as new.
        if (!shown.contains(dialog)) {
            shown << dialog;
            ids << dialog->getTaskId();
            sizes << dialog->findChild<QLabel*>(QStringLiteral("label"))->pixmap().size();
        }
        if (answer(*dialog))
            answered << dialog;
        return;
    }
}

bool CaptchaDialogAnswerer::clickOk(CaptchaDialog& dialog)
{
    return clickButton(dialog, "okButton");
}

bool CaptchaDialogAnswerer::clickClose(CaptchaDialog& dialog)
{
    return clickButton(dialog, "CloseButton");
}

bool CaptchaDialogAnswerer::pressReturn(CaptchaDialog& dialog)
{
    QTest::keyClick(field(dialog), Qt::Key_Return);
    return true;
}

bool CaptchaDialogAnswerer::pressEscape(CaptchaDialog& dialog)
{
    QTest::keyClick(field(dialog), Qt::Key_Escape);
    return true;
}

CaptchaDialogAnswerer::Answer CaptchaDialogAnswerer::typed(const QString& text, bool (*then)(CaptchaDialog&))
{
    return [text, then](CaptchaDialog& dialog) {
        CustomLineEdit* edit = field(dialog);
        edit->setFocus(Qt::MouseFocusReason);
        if (!edit->hasFocus())
            return false; // not yet: the next look tries again
        QTest::keyClicks(edit, text);
        // If `then` returned false, the next look would type the text a second time; the four
        // click and key answers return true.
        return then(dialog);
    };
}

CaptchaDialogAnswerer::Answer CaptchaDialogAnswerer::typedEngineWord(bool (*then)(CaptchaDialog&))
{
    // The word can only be asked for once a dialog is there to give its task id, so this builds
    // the typing answer anew at each look.
    return [then](CaptchaDialog& dialog) {
        return typed(
            EngineTestControl::captchaTask(dialog.getTaskId()).value(QLatin1String("word")).toString(),
            then)(dialog);
    };
}
