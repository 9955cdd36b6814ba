#include "ImageButtonStyle.h"

namespace {

QString rule(const QString& selector, const QString& imageBase, const char* state)
{
    return QStringLiteral("%1{background-image: url(:/%2_%3.png);}\n")
        .arg(selector, imageBase, QLatin1String(state));
}

} // namespace

QString imageButtonStyle(const QString& imageBase, bool hasInactiveImage)
{
    QString style = QStringLiteral(
        "QPushButton{border: none; background-color: transparent; background-repeat: no-repeat; "
        "background-position: center;}\n");
    style += rule(QStringLiteral("QPushButton"), imageBase, "normal");
    // Later rules win over earlier ones of the same weight, and the pressed rule
    // weighs more than the hover rule, so a pressed button shows its click image.
    style += rule(QStringLiteral("QPushButton:hover"), imageBase, "hover");
    style += rule(QStringLiteral("QPushButton:pressed:focus"), imageBase, "click");
    if (hasInactiveImage)
        style += rule(QStringLiteral("QPushButton:disabled"), imageBase, "inactive");
    return style;
}
