#pragma once

#include "TestChildProcess.h"

#include <QString>
#include <QTemporaryDir>

// A D-Bus session bus of the test's own, made the session bus of the process
// before anything connects to one: the program's requests to the desktop never
// reach the real desktop, and nothing on the bus can be started on demand.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Starts the bus and checks that the process's session bus is this one; an
    // empty text when it is, else what went wrong.
    QString start();
    QString address() const { return m_address; }

private:
    QTemporaryDir m_dir;
    TestChildProcess m_daemon;
    QString m_address;
};
