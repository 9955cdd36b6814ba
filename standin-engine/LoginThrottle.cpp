#include "LoginThrottle.h"

LoginThrottle::LoginThrottle()
{
    m_clock.start();
}

qint64 LoginThrottle::waitFor(const QHostAddress& address)
{
    const auto found = m_failures.find(address);
    if (found == m_failures.end() || found->count < FreeFailures)
        return 0;
    const qint64 now = m_clock.elapsed();
    const qint64 turn = qMax(now, found->nextTurn);
    found->nextTurn = turn + TurnMs;
    return turn - now;
}

void LoginThrottle::record(const QHostAddress& address, bool accepted)
{
    if (accepted) {
        m_failures.remove(address);
        return;
    }
    if (m_failures.size() >= MostAddresses && !m_failures.contains(address))
        m_failures.clear();
    Failures& failures = m_failures[address];
    if (++failures.count >= FreeFailures)
        failures.nextTurn = qMax(failures.nextTurn, m_clock.elapsed() + TurnMs);
}
