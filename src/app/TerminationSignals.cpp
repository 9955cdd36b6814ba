#include "TerminationSignals.h"

#include "platform/platform.h"

#include <QApplication>
#include <QTimer>

TerminationSignals::TerminationSignals()
{
    const int descriptor = platform::catchTerminationRequests();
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
    // Starting the loop forgets an earlier end of the loops, so it is asked for
    // again from inside.
    if (requested)
        QTimer::singleShot(0, this, [] { QCoreApplication::exit(0); });
    const int exitCode = QApplication::exec();
    if (notifier)
        notifier->setEnabled(false);
    return exitCode;
}

void TerminationSignals::takeRequests()
{
    if (!platform::takeTerminationRequests(int(notifier->socket())))
        return;
    requested = true;
    // Before the loop runs, this ends the waits of the start-up (the engine login,
    // a question box), so that the start-up finishes quickly.
    QCoreApplication::exit(0);
}
