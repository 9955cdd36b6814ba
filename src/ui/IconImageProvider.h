#pragma once

#include <QFileIconProvider>
#include <QFileInfo>
#include <QQuickImageProvider>

// Gives the download rows the icon of each download's file type through
// addresses "image://iconprovider/<percent-encoded file path>": the file's own
// icon when it exists, else the desktop's icon for files of its name, else the
// generic file icon.
class IconImageProvider : public QQuickImageProvider
{
public:
    IconImageProvider();

    QPixmap requestPixmap(const QString& id, QSize* size, const QSize& requestedSize) override;

private:
    QPixmap existingFilePixmap(const QFileInfo& file) const;
    QPixmap fileTypePixmap(const QString& path) const;
    QPixmap genericFilePixmap() const;

    QFileIconProvider iconProvider;
};
