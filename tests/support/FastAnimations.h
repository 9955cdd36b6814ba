#pragma once

#include <QAnimationDriver>
#include <QBasicTimer>
#include <QElapsedTimer>

// While it lives, animations play `factor` times as fast: a test that only waits
// for an animation to end need not sit through it. Tests of an animation itself
// run without it.
class FastAnimations : public QAnimationDriver
{
public:
    explicit FastAnimations(int factor);
    ~FastAnimations() override;

    qint64 elapsed() const override;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    const int m_factor;
    QElapsedTimer m_clock;
    QBasicTimer m_ticks;
};
