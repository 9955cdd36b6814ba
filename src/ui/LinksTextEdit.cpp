/*
 * Turns Return or Enter into a signal and leaves the other keys to the text editor.
 */
#include "LinksTextEdit.h"

#include <QKeyEvent>

LinksTextEdit::LinksTextEdit(QWidget* parent)
    : QTextEdit(parent)
{
}

LinksTextEdit::~LinksTextEdit() = default;

void LinksTextEdit::keyPressEvent(QKeyEvent* event)
{
    const bool isEnter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Only Shift is tested, so Ctrl+Return sends too.
    if (isEnter && !(event->modifiers() & Qt::ShiftModifier)) {
        event->accept();
        emit enterPressed();
        return;
    }
    QTextEdit::keyPressEvent(event);
}
