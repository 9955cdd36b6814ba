/*
 * Turns a termination request, signalled by the platform on a descriptor, into an end of the event
 * loop through ProgramExit.
 */
#include "TerminationSignals.h"

#include "ProgramExit.h"
#include "platform/platform.h"

TerminationSignals::TerminationSignals()
{
    const int descriptor = platform::catchTerminationRequests();
    // `notifier` stays null here, so runEventLoop has to check it.
    if (descriptor < 0) {
        qWarning("Couldn't catch termination signals");
        return;
    }
    notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &TerminationSignals::takeRequests);
}

TerminationSignals::~TerminationSignals() = default;

int TerminationSignals::runEventLoop()
{
    const int exitCode = ProgramExit::runEventLoop();
    // An event loop nested in the shutdown would otherwise still run takeRequests and be ended by
    // it.
    if (notifier)
        notifier->setEnabled(false);
    return exitCode;
}

void TerminationSignals::takeRequests()
{
    if (platform::takeTerminationRequests(int(notifier->socket())))
        ProgramExit::request(0);
}
