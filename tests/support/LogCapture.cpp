/*
 * Replaces Qt's message handler with one that stores messages and does not pass them on. The list
 * is at file scope because a handler has no object, so instances share it; the mutex guards it, as
 * messages can come from several threads.
 */
#include "LogCapture.h"

#include <QMutex>
#include <QMutexLocker>

namespace {

QMutex mutex;
QList<LogCapture::Message> captured;

void capture(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    QMutexLocker lock(&mutex);
    captured.append({type, text});
}

} // namespace

LogCapture::LogCapture()
    : m_previous(qInstallMessageHandler(capture))
{
    // Drops what an earlier instance left in the shared list.
    clear();
}

LogCapture::~LogCapture()
{
    qInstallMessageHandler(m_previous);
}

QList<LogCapture::Message> LogCapture::messages() const
{
    QMutexLocker lock(&mutex);
    // Copies under the lock, so callers can walk the result while messages arrive.
    return captured;
}

QStringList LogCapture::texts() const
{
    QStringList result;
    for (const Message& message : messages())
        result << message.text;
    return result;
}

QStringList LogCapture::programTexts() const
{
    QStringList lines = texts();
    lines.removeIf(
        [](const QString& line) { return line.startsWith(QLatin1String("This plugin does not support")); });
    return lines;
}

int LogCapture::count(QtMsgType type, const QString& text) const
{
    int result = 0;
    for (const Message& message : messages())
        result += message.type == type && message.text == text ? 1 : 0;
    return result;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    captured.clear();
}
