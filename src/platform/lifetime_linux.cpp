#include "platform.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace platform {

namespace {

// The write end of the pipe that the signal handler reports through. A signal
// handler may do next to nothing: it writes one byte, which the event loop reads.
int requestPipeWriteEnd = -1;

void reportTerminationRequest(int)
{
    const int savedErrno = errno;
    const char byte = 1;
    // A full pipe holds enough unread requests already.
    [[maybe_unused]] const ssize_t written = ::write(requestPipeWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

int catchTerminationRequests()
{
    static int readEnd = -1;
    if (readEnd >= 0)
        return readEnd;
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return -1;
    requestPipeWriteEnd = ends[1];
    struct sigaction action = {};
    action.sa_handler = reportTerminationRequest;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
    readEnd = ends[0];
    return readEnd;
}

bool takeTerminationRequests(int descriptor)
{
    bool taken = false;
    char bytes[64];
    ssize_t count;
    while ((count = ::read(descriptor, bytes, sizeof bytes)) > 0 || (count < 0 && errno == EINTR))
        taken = taken || count > 0;
    return taken;
}

void endWithParent(qint64 parentPid)
{
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    // A parent that ended before the line above sends nothing any more. The
    // child still has the parent's signal handlers here, so it ends directly.
    if (::getppid() != parentPid)
        ::_exit(EXIT_FAILURE);
}

} // namespace platform
