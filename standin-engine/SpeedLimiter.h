#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

// A token bucket shared by all downloads: together they read at most the set
// number of bytes per second. Without a limit every request is granted whole.
class SpeedLimiter : public QObject
{
    Q_OBJECT

public:
    explicit SpeedLimiter(QObject* parent = nullptr);

    // Bytes per second; 0 or less lifts the limit.
    void setLimit(qint64 bytesPerSecond);
    bool isLimited() const { return m_rate > 0; }
    // Takes up to `wanted` bytes out of the bucket and says how many were granted.
    qint64 take(qint64 wanted);

signals:
    // New tokens are in the bucket: downloads that were held back may read again.
    void refilled();

private:
    void refill();

    qint64 m_rate = 0;
    double m_tokens = 0;
    QTimer m_timer; // a child, so that it moves to the limiter's thread with it
    QElapsedTimer m_clock;
};
