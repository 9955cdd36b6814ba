#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <memory>

// Ends the event loop, as the tray menu's Exit does, when the process is asked to
// end from outside: kill, a desktop logout, Ctrl+C or a closed terminal. The
// program's shutdown then stops the engine as after Exit, instead of the process
// ending on the spot and leaving its engine behind.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    TerminationSignals();
    ~TerminationSignals() override;

    // Runs the application's event loop and returns its exit code. A request made
    // before, during the start-up, cut that start-up's waits short and ends the
    // loop as soon as it runs; one made after the loop has ended is left alone, so
    // that the shutdown can wait for the engine.
    int runEventLoop();

private:
    void takeRequests();

    std::unique_ptr<QSocketNotifier> notifier;
};
