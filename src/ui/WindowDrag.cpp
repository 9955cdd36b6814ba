/*
 * Moves a window by the pointer's steps between left press and release; true means the drag used
 * the event.
 */
#include "WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>

WindowDrag::WindowDrag(QWidget* window)
    : window(window)
{
}

void WindowDrag::press(const QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    dragging = true;
    dragPosition = event->globalPosition().toPoint();
}

bool WindowDrag::move(const QMouseEvent* event)
{
    if (!dragging || !(event->buttons() & Qt::LeftButton))
        return false;
    const QPoint globalPosition = event->globalPosition().toPoint();
    // A window at (100, 50) goes to (110, 55) when the pointer goes from (300, 60) to (310, 65).
    window->move(window->pos() + globalPosition - dragPosition);
    dragPosition = globalPosition;
    return true;
}

bool WindowDrag::release(const QMouseEvent* event)
{
    if (!dragging || event->button() != Qt::LeftButton)
        return false;
    dragging = false;
    return true;
}
