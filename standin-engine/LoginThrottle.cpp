#include "LoginThrottle.h"

#include <QTimer>

LoginThrottle::LoginThrottle(QObject* parent)
    : QObject(parent)
{
    m_clock.start();
}

void LoginThrottle::whenTurnComes(Lane lane, QObject* connection, std::function<void()> check)
{
    state(lane).waiting.append({connection, std::move(check)});
    checkWaiting(lane);
}

qint64 LoginThrottle::failed(Lane lane)
{
    const qint64 now = m_clock.elapsed();
    const qint64 turn = qMax(now, m_nextTurn);
    m_nextTurn = turn + TurnMs;
    ++state(lane).unanswered;
    // Counted until its turn, also when its client has given up: closing the
    // connection makes no room for another guess.
    QTimer::singleShot(turn - now, this, [this, lane] { answered(lane); });
    return turn - now;
}

void LoginThrottle::answered(Lane lane)
{
    --state(lane).unanswered;
    checkWaiting(lane);
}

void LoginThrottle::checkWaiting(Lane lane)
{
    LaneState& current = state(lane);
    while (current.unanswered < MostUnanswered && !current.waiting.isEmpty()) {
        const Waiting next = current.waiting.takeFirst();
        if (next.connection)
            next.check();
    }
}
