/*
 * Starts an executable under a chosen name from a temporary folder and kills it on destruction.
 */
#include "NamedProcess.h"

NamedProcess::NamedProcess(const QString& name, const QString& executable, const QStringList& arguments)
    : m_executable(executable, m_folder.path(), name)
{
    m_process.start(m_executable.path(), arguments);
    if (!m_process.waitForStarted())
        qWarning("could not start a process named %s", qPrintable(name));
}

NamedProcess::~NamedProcess()
{
    m_process.kill();
    // The process has to be gone before the members remove its executable and folder.
    m_process.waitForFinished();
}

int NamedProcess::exitCode()
{
    const bool ended = m_process.waitForFinished(60000) && m_process.exitStatus() == QProcess::NormalExit;
    return ended ? m_process.exitCode() : -1;
}
