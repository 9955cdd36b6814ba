#pragma once

#include <QProcess>

#include <functional>

// A process that a test starts, which ends with the test however the test ends:
// also at a crash, at the abort of Qt Test's watchdog or at a kill, after which no
// destructor runs. The kernel kills it (SIGKILL) as soon as the thread that
// started it ends, so it is started from the test's main thread. What it starts
// in turn ends with it only where it sees to that itself, as the program does for
// its engine; a set-user-ID program (sudo) drops the kill at its start.
class TestChildProcess : public QProcess
{
public:
    explicit TestChildProcess(QObject* parent = nullptr);

    // Runs `setUp` in the new process before its program starts, so async-signal-safe
    // calls only. In place of setChildProcessModifier(), which would take the
    // process's end with the test away.
    void setChildSetUp(std::function<void()> setUp);
};
