#include "DownloadFolder.h"

#include <QDir>
#include <QFileInfo>

const QString DownloadFolder::Fallback = QStringLiteral("Downloads");

DownloadFolder::DownloadFolder(const QString& configFolder)
    : m_configFolder(configFolder)
{
}

bool DownloadFolder::isUsable(const QString& value) const
{
    return canonical(absolute(value)) != canonical(m_configFolder);
}

QString DownloadFolder::resolve(const QString& value) const
{
    return absolute(isUsable(value) ? value : Fallback);
}

QString DownloadFolder::absolute(const QString& value) const
{
    return QDir::cleanPath(
        QDir(m_configFolder).absoluteFilePath(value.isEmpty() ? QStringLiteral(".") : value));
}

QString DownloadFolder::canonical(const QString& path)
{
    // A folder that does not exist yet is not the config folder, which does.
    const QString resolved = QFileInfo(path).canonicalFilePath();
    return resolved.isEmpty() ? QDir::cleanPath(QDir(path).absolutePath()) : resolved;
}
