/*
 * Drops debug and info messages and writes the rest to one log file for the process, which takes
 * the time-zone suffix when it is built, so computeTimeZoneSuffix() has to run before the first
 * warning.
 */
#include "Log.h"

#include "DataFolder.h"
#include "LogFile.h"

#include <cstdlib>

namespace {

QByteArray& suffix()
{
    static QByteArray value;
    return value;
}

LogFile& processLog()
{
    // Made by the first message, after the suffix has been computed.
    static LogFile log(dataFolder(), suffix());
    return log;
}

} // namespace

QByteArray timeZoneSuffixFor(const QDateTime& local, const QDateTime& utc)
{
    // Local 01:00 on the 2nd against UTC 23:00 on the 1st gives 1 - 23 = -22; the later local date
    // adds 24, so the suffix is "+02".
    int difference = local.time().hour() - utc.time().hour();
    const qint64 days = utc.date().daysTo(local.date());
    if (days > 0)
        difference += 24;
    else if (days < 0)
        difference -= 24;
    QByteArray text = difference < 0 ? "-" : "+";
    return text + QByteArray::number(qAbs(difference)).rightJustified(2, '0');
}

void computeTimeZoneSuffix()
{
    const QDateTime now = QDateTime::currentDateTime();
    suffix() = timeZoneSuffixFor(now, now.toUTC());
}

void logMessageHandler(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    processLog().write(type, message);
    if (type == QtFatalMsg)
        std::abort();
}
