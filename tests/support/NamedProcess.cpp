#include "NamedProcess.h"

#include <QFile>

NamedProcess::NamedProcess(const QString& name)
{
    const QString path = m_folder.filePath(name);
    QFile::copy(QStringLiteral("/bin/sleep"), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::ExeOwner);
    m_process.start(path, {QStringLiteral("120")});
    if (!m_process.waitForStarted())
        qWarning("could not start a process named %s", qPrintable(name));
}

NamedProcess::~NamedProcess()
{
    m_process.kill();
    m_process.waitForFinished();
}
