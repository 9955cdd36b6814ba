#include "IconImageProvider.h"

#include "app/LogStream.h"
#include "platform/platform.h"

#include <QFileInfo>
#include <QIcon>
#include <QUrl>

namespace {

constexpr int iconSize = 80;

} // namespace

IconImageProvider::IconImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Pixmap)
{
}

// The rows percent-encode the path, so that a name with "#", "?" or "%" is not
// taken apart as an address.
QPixmap IconImageProvider::requestPixmap(const QString& id, QSize* size, const QSize&)
{
    const QString path = QUrl::fromPercentEncoding(id.toUtf8());
    if (path.isEmpty())
        return genericFilePixmap();
    if (!size) {
        qWarning("Invalid size");
        return genericFilePixmap();
    }
    *size = QSize(iconSize, iconSize);
    const QFileInfo file(path);
    if (file.exists())
        return existingFilePixmap(file);
    const QPixmap pixmap = fileTypePixmap(path);
    return pixmap.isNull() ? genericFilePixmap() : pixmap;
}

// The call names the base on purpose: QFileIconProvider's override gives every
// existing file the style's generic icon unless the desktop's platform theme
// knows better, while the base asks the icon theme for the file's type, judged
// by its contents, which is what a download row wants.
QPixmap IconImageProvider::existingFilePixmap(const QFileInfo& file) const
{
    const QIcon icon = iconProvider.QAbstractFileIconProvider::icon(file);
    return icon.isNull() ? genericFilePixmap() : icon.pixmap(iconSize, iconSize);
}

// The icon that files of this name would have; only the extension counts, the
// file need not exist. A null pixmap, with its warning, when there is none.
QPixmap IconImageProvider::fileTypePixmap(const QString& path) const
{
    const QIcon icon = platform::fileTypeIcon(QFileInfo(path).fileName());
    if (icon.isNull()) {
        LogStream(QtWarningMsg) << "Getting icon for: " << path << " returned: " << 0;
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
