#pragma once

#include <QPoint>

class QWidget;

// Presses `button` on `pressed` at `from`, moves the mouse by `by` and lets go
// where the mouse then is over the window; returns how far the window moved.
QPoint dragWindow(QWidget* pressed, Qt::MouseButton button, const QPoint& from, const QPoint& by);

// The rows of a drag test (columns "button" and "moved"): the left button moves
// a window by `by`, the other buttons leave it where it is.
void addDragRows(const QPoint& by);
