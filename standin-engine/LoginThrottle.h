#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>

// Failed logins in a row, by client address. From the fifth on, every further
// login from that address waits for its turn, one a second, also when several
// come at once, so that a password cannot be guessed at thousands a second. A
// login that succeeds clears the address's count.
class LoginThrottle
{
public:
    static const int FreeFailures = 5;
    static const qint64 TurnMs = 1000;

    LoginThrottle();

    // How long the next login from this address waits before it is looked at;
    // takes that turn.
    qint64 waitFor(const QHostAddress& address);
    void record(const QHostAddress& address, bool accepted);

private:
    struct Failures
    {
        int count = 0;
        qint64 nextTurn = 0; // on m_clock
    };

    // Addresses followed at most: a flood from ever new addresses cannot use up
    // the memory.
    static const int MostAddresses = 4096;

    QElapsedTimer m_clock;
    QHash<QHostAddress, Failures> m_failures;
};
