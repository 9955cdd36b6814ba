#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <functional>
#include <memory>

// Turns a request to end the engine by a signal (SIGTERM: the program that started
// it ended, or kill; SIGINT: Ctrl+C; SIGHUP: a closed terminal) into a call of
// `stop` from the event loop, so that the engine ends as after its API's kill
// instead of on the spot. The signal handler only writes a byte to a pipe.
class StopSignals : public QObject
{
    Q_OBJECT

public:
    explicit StopSignals(std::function<void()> stop);

private:
    void takeRequest();

    std::function<void()> m_stop;
    std::unique_ptr<QSocketNotifier> m_notifier;
};
