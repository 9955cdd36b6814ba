/*
 * Installs itself as the animation driver; a timer runs between started() and stopped(), and each
 * tick calls advance(), which moves the animations to the scaled time of elapsed().
 */
#include "FastAnimations.h"

#include <QTimerEvent>

namespace {

// About one frame of a 60 Hz screen, like the driver it replaces.
constexpr int TickMs = 16;

} // namespace

FastAnimations::FastAnimations(int factor)
    : m_factor(factor)
{
    connect(this, &QAnimationDriver::started, this, [this] {
        m_clock.start();
        m_ticks.start(TickMs, this);
    });
    connect(this, &QAnimationDriver::stopped, this, [this] { m_ticks.stop(); });
    install();
}

FastAnimations::~FastAnimations()
{
    uninstall();
}

qint64 FastAnimations::elapsed() const
{
    // With a factor of 10, a 250 ms animation ends at the first tick after 25 ms. Before the first
    // start the time is 0.
    return m_clock.isValid() ? m_clock.elapsed() * m_factor : 0;
}

void FastAnimations::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_ticks.timerId())
        advance();
}
