#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>

// A process that runs an executable of a chosen name (a copy of sleep) until the
// object goes away: what a scan of the process list sees of another program.
class NamedProcess
{
public:
    explicit NamedProcess(const QString& name);
    ~NamedProcess();

    qint64 pid() const { return m_process.processId(); }

private:
    QTemporaryDir m_folder;
    QProcess m_process;
};
