#pragma once

#include <QString>

// The style sheet of a push button drawn by its images alone, centred, without
// border: ":/<base>_normal.png", ":/<base>_click.png" while pressed with the
// focus, ":/<base>_hover.png" under the mouse and, for buttons that have one,
// ":/<base>_inactive.png" while disabled.
QString imageButtonStyle(const QString& imageBase, bool hasInactiveImage);
