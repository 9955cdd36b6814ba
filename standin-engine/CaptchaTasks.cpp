/*
 * Keeps the captcha tasks in one list, in order of creation, and moves each from Waiting to one
 * final state. create adds a task and starts the clock; answer, drop or the clock's expire settles
 * it. Solved and failed are emitted once the state is set, so a slot that looks the task up finds
 * its outcome; drop emits nothing.
 */
#include "CaptchaTasks.h"

#include "CaptchaImage.h"

namespace {

// Finished tasks kept for inspection.
const int KeptTasks = 100;

// Task ids lie far above link ids: the program may hand a task id to stopDownloads
// in place of the link id, and the two must not be confused.
const int FirstTaskId = 1000000;

} // namespace

CaptchaTasks::CaptchaTasks(std::function<int()> nextCount, int timeoutSeconds, QObject* parent)
    : QObject(parent)
    , m_nextCount(std::move(nextCount))
    , m_timeoutSeconds(timeoutSeconds)
{
    m_clock.setInterval(250);
    connect(&m_clock, &QTimer::timeout, this, &CaptchaTasks::expire);
}

int CaptchaTasks::create(int linkId)
{
    const int count = m_nextCount();
    if (count < 1)
        return -1;
    // A count of 1 gives the id 1000000, a count of 3 gives 1000002.
    const int id = FirstTaskId + count - 1;
    Task task;
    task.id = id;
    task.linkId = linkId;
    task.word = CaptchaImage::randomWord();
    task.png = CaptchaImage::png(task.word);
    task.deadline = QDateTime::currentDateTimeUtc().addSecs(m_timeoutSeconds);
    m_tasks.append(task);
    // Only settled tasks at the front are removed. A waiting one there stops the trimming, so the
    // list may pass 100 entries rather than lose a task that a link waits for.
    while (m_tasks.size() > KeptTasks && m_tasks.first().state != State::Waiting)
        m_tasks.removeFirst();
    m_clock.start();
    return id;
}

bool CaptchaTasks::isWaiting() const
{
    return oldestWaiting().has_value();
}

std::optional<CaptchaTasks::Task> CaptchaTasks::oldestWaiting() const
{
    for (const Task& task : m_tasks) {
        if (task.state == State::Waiting)
            return task;
    }
    return std::nullopt;
}

std::optional<CaptchaTasks::Task> CaptchaTasks::task(int id) const
{
    for (const Task& task : m_tasks) {
        if (task.id == id)
            return task;
    }
    return std::nullopt;
}

std::optional<int> CaptchaTasks::waitingLink(int id) const
{
    const std::optional<Task> found = task(id);
    if (!found || found->state != State::Waiting)
        return std::nullopt;
    return found->linkId;
}

bool CaptchaTasks::answer(int id, const QString& result)
{
    Task* task = waitingTask(id);
    if (!task)
        return false;
    task->answers << result;
    // " Abcde " solves "abcde". A wrong answer settles the task too, so there is no second try.
    const bool right = result.trimmed().compare(task->word, Qt::CaseInsensitive) == 0;
    task->state = right ? State::Solved : State::Wrong;
    // The pointer leads into m_tasks and is not used from here on: a slot that creates a task may
    // move the entries.
    if (right)
        emit solved(id);
    else
        emit failed(id, QStringLiteral("wrong captcha"));
    return true;
}

void CaptchaTasks::drop(int id)
{
    if (Task* task = waitingTask(id))
        task->state = State::Dropped;
}

QList<CaptchaTasks::Task> CaptchaTasks::all() const
{
    return m_tasks;
}

void CaptchaTasks::expire()
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<int> expired;
    for (Task& task : m_tasks) {
        if (task.state == State::Waiting && task.deadline <= now) {
            task.state = State::Expired;
            expired << task.id;
        }
    }
    // The clock stops before the signals go out, so that a slot that creates a task can start it
    // again. The ids were collected first because such a slot also changes the list, which must
    // not happen during the loop above.
    if (!isWaiting())
        m_clock.stop();
    for (int id : expired)
        emit failed(id, QStringLiteral("captcha timeout"));
}

CaptchaTasks::Task* CaptchaTasks::waitingTask(int id)
{
    for (Task& task : m_tasks) {
        if (task.id == id && task.state == State::Waiting)
            return &task;
    }
    return nullptr;
}
