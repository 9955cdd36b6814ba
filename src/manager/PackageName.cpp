/*
 * Removes the unusable characters with one shared regular expression and builds a translated,
 * dated name only when nothing is left.
 */
#include "PackageName.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>

QString packageNameRule(const QString& name)
{
    static const QRegularExpression unusable(QStringLiteral("[/:*?<>|]"));
    QString result = name;
    result.remove(unusable);
    // Blanks count as something left.
    if (!result.isEmpty())
        return result;
    return QCoreApplication::translate("PackageName", "Package %1")
        .arg(QDateTime::currentDateTime().toString(QStringLiteral("dd-MM-yyyy hh-mm-ss")));
}
