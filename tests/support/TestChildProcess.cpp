#include "TestChildProcess.h"

#include <csignal>
#include <cstdlib>
#include <sys/prctl.h>
#include <unistd.h>

TestChildProcess::TestChildProcess(QObject* parent)
    : QProcess(parent)
{
    setChildSetUp({});
}

void TestChildProcess::setChildSetUp(std::function<void()> setUp)
{
    const pid_t test = ::getpid();
    setChildProcessModifier([test, setUp = std::move(setUp)] {
        if (setUp)
            setUp();
        // Set last, so that nothing in the set-up can clear it again.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // A test that ended before the line above sends nothing any more.
        if (::getppid() != test)
            ::_exit(EXIT_FAILURE);
    });
}
