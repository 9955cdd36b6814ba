#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <optional>

// The captcha tasks of links that wait for a person. A task waits until it is
// answered or its time runs out; answered and expired tasks are kept for a while
// for the test inspection.
class CaptchaTasks : public QObject
{
    Q_OBJECT

public:
    enum class State { Waiting, Solved, Wrong, Expired, Dropped };

    struct Task
    {
        int id = -1;
        int linkId = -1;
        QString word;
        QByteArray png;
        QDateTime deadline;
        QStringList answers;
        State state = State::Waiting;
    };

    // `nextCount` counts the tasks, 1 for the first; it must keep counting across
    // runs, since the program remembers the task ids it has shown.
    CaptchaTasks(std::function<int()> nextCount, int timeoutSeconds, QObject* parent = nullptr);

    // A new waiting task for that link; its id, or -1 when no id could be had.
    int create(int linkId);
    bool isWaiting() const;
    std::optional<Task> oldestWaiting() const;
    std::optional<Task> task(int id) const;
    // The link that waits on this task, when the task still waits.
    std::optional<int> waitingLink(int id) const;
    // Records the answer; the task is then solved or wrong. False for a task that
    // does not exist or no longer waits.
    bool answer(int id, const QString& result);
    // The link no longer waits (stopped, deleted): the task goes without an outcome.
    void drop(int id);
    QList<Task> all() const;

signals:
    void solved(int id);
    void failed(int id, const QString& reason);

private:
    void expire();
    Task* waitingTask(int id);

    std::function<int()> m_nextCount;
    int m_timeoutSeconds;
    QList<Task> m_tasks;
    QTimer m_clock;
};
