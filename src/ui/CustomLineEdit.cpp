/*
 * Keeps the prompt as the field's real text, swapped in and out as the focus changes. text()
 * therefore returns the prompt while it shows, and callers must compare with promptText().
 */
#include "CustomLineEdit.h"

CustomLineEdit::CustomLineEdit(QWidget* parent)
    : QLineEdit(parent)
{
}

QString CustomLineEdit::promptText()
{
    return tr("Enter captcha phrase here");
}

void CustomLineEdit::showPrompt()
{
    setTextColour("grey");
    setText(promptText());
}

void CustomLineEdit::setTextColour(const char* colour)
{
    setStyleSheet(QStringLiteral("border-radius: 10px; border-width: 2px; border-style: inset; "
                                 "border-color: rgb(127, 127, 127); background-color: white; color: %1;")
                      .arg(QLatin1String(colour)));
}

void CustomLineEdit::focusInEvent(QFocusEvent* event)
{
    // Only the text is compared, so a typed answer equal to the prompt is cleared too.
    if (text() == promptText()) {
        clear();
        setTextColour("black");
    }
    QLineEdit::focusInEvent(event);
}

void CustomLineEdit::focusOutEvent(QFocusEvent* event)
{
    if (text().isEmpty())
        showPrompt();
    QLineEdit::focusOutEvent(event);
}
