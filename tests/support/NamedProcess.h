#pragma once

#include "NamedExecutable.h"
#include "TestChildProcess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A process that runs an executable under a chosen name until it ends or the
// object goes away: what a scan of the process list sees of another program. By
// default a copy of sleep that waits two minutes.
class NamedProcess
{
public:
    explicit NamedProcess(const QString& name, const QString& executable = QStringLiteral("/bin/sleep"),
                          const QStringList& arguments = {QStringLiteral("120")});
    ~NamedProcess();

    qint64 pid() const { return m_process.processId(); }
    // The exit code once the process has ended by itself; -1 when it crashed or
    // did not end within a minute.
    int exitCode();

private:
    QTemporaryDir m_folder;
    NamedExecutable m_executable;
    TestChildProcess m_process;
};
