/*
 * A signal travels from reportSignal through the pipe and the notifier to takeRequest, which runs
 * the callback in the event loop; if no pipe can be made, no handler is installed.
 */
#include "StopSignals.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

int pipeWriteEnd = -1;

void reportSignal(int)
{
    // The interrupted code may be about to read errno, which write can change.
    const int savedErrno = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(pipeWriteEnd, &byte, 1);
    errno = savedErrno;
}

} // namespace

StopSignals::StopSignals(std::function<void()> stop)
    : m_stop(std::move(stop))
{
    int ends[2];
    // Non-blocking at both ends: the handler cannot hang on a full pipe, and the read loop in
    // takeRequest ends once the pipe is empty.
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        qWarning("pyLoadCore: signals end the engine on the spot: %s", std::strerror(errno));
        return;
    }
    pipeWriteEnd = ends[1];
    m_notifier = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &StopSignals::takeRequest);
    struct sigaction action = {};
    action.sa_handler = reportSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signalNumber, &action, nullptr);
}

void StopSignals::takeRequest()
{
    char bytes[64];
    while (::read(int(m_notifier->socket()), bytes, sizeof bytes) > 0) {}
    // Once is enough: later signals find the engine ending already.
    m_notifier->setEnabled(false);
    m_stop();
}
