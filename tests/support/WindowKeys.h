#pragma once

#include <QString>

class QWidget;

// Types `text`, then presses `finalKey` unless it is 0, the way the keyboard
// does: to the window of `widget`, which hands each key to whichever of its
// widgets has the keyboard focus.
void typeIntoWindow(QWidget* widget, const QString& text, int finalKey = 0);
