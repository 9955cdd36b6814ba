#include "PeakMemory.h"

#include <QFile>

namespace {

// Kilobytes of a "Name:   1234 kB" line of /proc/self/status.
qint64 kilobytes(const QByteArray& line)
{
    return line.simplified().split(' ').value(1).toLongLong();
}

} // namespace

PeakMemory::PeakMemory()
{
    // "5" sets the high-water mark back to the current resident size.
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    m_start = statusValue("VmRSS:");
}

qint64 PeakMemory::growth() const
{
    return qMax<qint64>(statusValue("VmHWM:") - m_start, 0);
}

qint64 PeakMemory::statusValue(const char* field)
{
    // A file of /proc has no size: it is read whole, not up to its end.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return kilobytes(line) * 1024;
    }
    return 0;
}
