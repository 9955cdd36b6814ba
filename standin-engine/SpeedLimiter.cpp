#include "SpeedLimiter.h"

namespace {

const int RefillIntervalMs = 50;

} // namespace

SpeedLimiter::SpeedLimiter(QObject* parent)
    : QObject(parent)
    , m_timer(this)
{
    m_timer.setInterval(RefillIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &SpeedLimiter::refill);
}

void SpeedLimiter::setLimit(qint64 bytesPerSecond)
{
    const qint64 rate = qMax<qint64>(bytesPerSecond, 0);
    if (rate == m_rate)
        return;
    m_rate = rate;
    m_tokens = 0;
    if (isLimited()) {
        m_clock.start();
        m_timer.start();
    } else {
        m_timer.stop();
        emit refilled();
    }
}

qint64 SpeedLimiter::take(qint64 wanted)
{
    if (!isLimited())
        return wanted;
    const qint64 granted = qMin<qint64>(wanted, qint64(m_tokens));
    m_tokens -= double(granted);
    return granted;
}

void SpeedLimiter::refill()
{
    // A fifth of a second's worth at most, so that a pause is not made up by a burst.
    const double capacity = qMax(double(m_rate) / 5, 1024.0);
    m_tokens = qMin(capacity, m_tokens + double(m_rate) * double(m_clock.restart()) / 1000.0);
    emit refilled();
}
