#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// Failed logins, whoever makes them: wrong passwords are answered on one schedule
// for every address and connection, one a turn at most, so that no rotation of
// source addresses or connections guesses faster; there is no table of clients
// that a flood could fill or flush. A right password is answered at once.
// A right password shows as soon as it is looked at, so the answers to a burst of
// guesses would tell them all apart at once if every one were looked at when it
// came. A password is therefore looked at only when its login's turn comes: no
// more than MostUnanswered wrong logins of a lane are looked at ahead of their
// answers, and later logins of the lane wait, unlooked at, in the order they
// came. The lanes keep the program's logins, which come over the loopback from
// the user's own account (the engine closes every other account's connection
// unread), clear of guesses from other machines.
class LoginThrottle : public QObject
{
    Q_OBJECT

public:
    static const qint64 TurnMs = 1000;
    static const int MostUnanswered = 3;

    enum class Lane { Loopback, Network };

    explicit LoginThrottle(QObject* parent = nullptr);

    // Runs `check` when the login may be looked at: at once, or after the
    // logins of its lane that wait before it. A login whose connection has gone
    // by then is dropped.
    void whenTurnComes(Lane lane, QObject* connection, std::function<void()> check);
    // The password that `check` looked at was wrong: how long its answer waits
    // for its turn. Until then, it counts against its lane.
    qint64 failed(Lane lane);

private:
    struct Waiting
    {
        QPointer<QObject> connection;
        std::function<void()> check;
    };
    struct LaneState
    {
        int unanswered = 0;
        QList<Waiting> waiting; // oldest first
    };

    void answered(Lane lane);
    void checkWaiting(Lane lane);
    LaneState& state(Lane lane) { return m_lanes[lane == Lane::Loopback ? 0 : 1]; }

    QElapsedTimer m_clock;
    qint64 m_nextTurn = 0; // on m_clock
    LaneState m_lanes[2];
};
