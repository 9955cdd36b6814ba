#include "IconImageProvider.h"

#include "app/LogStream.h"
#include "platform/platform.h"

#include <QFileInfo>
#include <QIcon>

namespace {

constexpr int iconSize = 80;

} // namespace

IconImageProvider::IconImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
{
}

QPixmap IconImageProvider::requestPixmap(const QString& id, QSize* size, const QSize&)
{
    if (id.isEmpty())
        return genericFilePixmap();
    if (!size) {
        qWarning("Invalid size");
        return genericFilePixmap();
    }
    *size = QSize(iconSize, iconSize);
    const QFileInfo file(id);
    if (file.exists())
        return existingFilePixmap(file);
    const QPixmap pixmap = fileTypePixmap(id);
    return pixmap.isNull() ? genericFilePixmap() : pixmap;
}

// Qt's widget provider gives every existing file the generic icon unless the
// desktop's platform theme knows better; its base asks the icon theme for the
// file's type, judged by its contents, which is what a download row wants.
QPixmap IconImageProvider::existingFilePixmap(const QFileInfo& file) const
{
    const QIcon icon = iconProvider.QAbstractFileIconProvider::icon(file);
    return icon.isNull() ? genericFilePixmap() : icon.pixmap(iconSize, iconSize);
}

// The icon that files of this name would have; only the extension counts, the
// file need not exist. A null pixmap, with its warning, when there is none.
QPixmap IconImageProvider::fileTypePixmap(const QString& id) const
{
    const QIcon icon = platform::fileTypeIcon(QFileInfo(id).fileName());
    if (icon.isNull()) {
        LogStream(QtWarningMsg) << "Getting icon for: " << id << " returned: " << 0;
        return QPixmap();
    }
    const QPixmap pixmap = icon.pixmap(iconSize, iconSize);
    if (pixmap.isNull())
        qWarning("Invalid QPixmap from Windows HICON");
    return pixmap;
}

QPixmap IconImageProvider::genericFilePixmap() const
{
    return iconProvider.icon(QFileIconProvider::File).pixmap(iconSize, iconSize);
}
