/*
 * Drags a window with simulated mouse events and supplies the matching test rows.
 */
#include "WindowDrag.h"

#include <QWidget>
#include <QtTest>

QPoint dragWindow(QWidget* pressed, Qt::MouseButton button, const QPoint& from, const QPoint& by)
{
    const QWidget* window = pressed->window();
    const QPoint start = window->pos();
    QTest::mousePress(pressed, button, {}, from);
    // Positions are relative to the widget. From (10,10) by (30,20) moves to (40,30); if the
    // window followed, the release is at (10,10) again, otherwise at (40,30).
    QTest::mouseMove(pressed, from + by);
    // The widget moved with the window: the mouse now lies that much nearer its corner.
    const QPoint moved = window->pos() - start;
    QTest::mouseRelease(pressed, button, {}, from + by - moved);
    return window->pos() - start;
}

void addDragRows(const QPoint& by)
{
    QTest::addColumn<int>("button");
    QTest::addColumn<QPoint>("moved");
    QTest::newRow("left button") << int(Qt::LeftButton) << by;
    QTest::newRow("right button") << int(Qt::RightButton) << QPoint(0, 0);
    QTest::newRow("middle button") << int(Qt::MiddleButton) << QPoint(0, 0);
}
