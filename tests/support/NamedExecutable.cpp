/*
 * Places an executable in a folder under a chosen name and removes that entry on destruction.
 */
#include "NamedExecutable.h"

#include <QDir>
#include <QFile>

#include <unistd.h>

NamedExecutable::NamedExecutable(const QString& original, const QString& folder, const QString& name)
    : m_path(QDir(folder).filePath(name))
{
    QFile::remove(m_path);
    if (::link(QFile::encodeName(original).constData(), QFile::encodeName(m_path).constData()) == 0)
        return;
    if (!QFile::copy(original, m_path))
        qWarning("could not place %s as %s", qPrintable(original), qPrintable(m_path));
    // Reached for a copy alone: through a hard link this would change the original's permissions
    // too.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
}

NamedExecutable::~NamedExecutable()
{
    QFile::remove(m_path);
}
