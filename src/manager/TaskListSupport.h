#pragma once

#include "app/FileHelpers.h"

#include <QString>
#include <QStringList>
#include <QVariant>

// What the download list's files share: the list's top level, a package's link
// ids, and the path of a file below the download folder.
namespace TaskListSupport {

// The package number of the list of packages.
constexpr int topLevel = -1;

inline QVariantList fidsOf(const QVariantMap& info)
{
    return info.value(QStringLiteral("fids")).toList();
}

// The path of a file below the download folder. A name that could lead out of
// that folder gives no path at all, so that no row action reaches such a file.
inline QString pathInDownloadFolder(const QString& destDir, const QStringList& names)
{
    QString path = destDir;
    for (const QString& name : names) {
        if (!isPlainEntryName(name))
            return QString();
        path += QLatin1Char('/') + name;
    }
    return path;
}

} // namespace TaskListSupport
