#include "DownloadFolder.h"

#include "FileNames.h"

#include <QDir>

const QString DownloadFolder::Fallback = QStringLiteral("Downloads");

DownloadFolder::DownloadFolder(const QString& configFolder)
    : m_configFolder(configFolder)
{
}

bool DownloadFolder::isUsable(const QString& value) const
{
    // A folder that does not exist yet is not the config folder, which does.
    return FileNames::canonicalFolder(absolute(value)) != FileNames::canonicalFolder(m_configFolder);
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
