/*
 * Turns a name into a MIME type, then into that type's theme icon or, failing that, its generic
 * one.
 */
#include "platform.h"

#include <QIcon>
#include <QMimeDatabase>

namespace platform {

QIcon fileTypeIcon(const QString& fileName)
{
    const QMimeType type = QMimeDatabase().mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
    return QIcon::fromTheme(type.iconName(), QIcon::fromTheme(type.genericIconName()));
}

} // namespace platform
