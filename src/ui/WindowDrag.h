#pragma once

#include <QPoint>

class QMouseEvent;
class QWidget;

// Moves a frameless window while the user drags it with the left button; the
// window hands it its mouse events.
class WindowDrag
{
public:
    explicit WindowDrag(QWidget* window);

    // A left press starts a drag.
    void press(const QMouseEvent* event);
    // Moves the window with the pointer; false when no drag goes on.
    bool move(const QMouseEvent* event);
    // A left release ends the drag; false when none went on.
    bool release(const QMouseEvent* event);

private:
    QWidget* window;
    bool dragging = false;
    QPoint dragPosition;
};
