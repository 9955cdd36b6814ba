#pragma once

#include "TestChildProcess.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The built program itself (or `executable`, a name for it) started with
// `arguments` as a desktop would start it: on the X display `display` (without
// one, on the test's own headless platform), on the process's session bus, in the
// test's environment (its home, engine port and program name), with its engine in
// test mode unless `engineTestMode` is false (the engine then serves on the port
// of its configuration). A program still running when this goes away is asked to
// end (SIGTERM), and killed after a minute.
class RunningProgram
{
public:
    RunningProgram(const QString& executable, const QStringList& arguments,
                   const QString& display = QString(), bool engineTestMode = true);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    qint64 pid() const { return m_pid; }
    // Waits until the start-up is complete, which is when the program listens for
    // later starts; false when it did not within `milliseconds` (a minute).
    bool waitUntilStarted(int milliseconds = 60000) const;
    // The engine process that the program started, 0 when it has none.
    qint64 enginePid() const { return engineOf(m_pid); }
    // The engine process that the process `parentPid` started, 0 when it has none.
    static qint64 engineOf(qint64 parentPid);
    bool signal(int signalNumber) const;
    // The exit code once the program has ended by itself within `milliseconds`;
    // none when it crashed or still runs.
    std::optional<int> waitForExit(int milliseconds = 60000);

    // Whether a process with this id runs (a zombie does not).
    static bool runs(qint64 pid);
    // The fields of /proc/<pid>/stat that follow the command name: the state
    // first, then the parent's id, ..., the start time at index 19; empty when
    // there is no such process.
    static QList<QByteArray> statusFields(qint64 pid);

private:
    TestChildProcess m_process;
    qint64 m_pid = 0;
};
