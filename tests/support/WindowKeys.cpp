/*
 * Sends key clicks to a native window, which must already have been created.
 */
#include "WindowKeys.h"

#include <QTest>
#include <QWidget>
#include <QWindow>

void typeIntoWindow(QWidget* widget, const QString& text, int finalKey)
{
    QWindow* window = widget->window()->windowHandle();
    // Characters outside Latin-1 would arrive as 0.
    for (const QChar character : text)
        QTest::keyClick(window, character.toLatin1());
    if (finalKey != 0)
        QTest::keyClick(window, Qt::Key(finalKey));
}
