#include "PeakMemory.h"

#include <QFile>

namespace {

// Kilobytes of a "Name:   1234 kB" line of /proc/<pid>/status.
qint64 kilobytes(const QByteArray& line)
{
    return line.simplified().split(' ').value(1).toLongLong();
}

} // namespace

PeakMemory::PeakMemory(qint64 pid)
    : m_folder(pid == 0 ? QStringLiteral("/proc/self") : QStringLiteral("/proc/%1").arg(pid))
{
    // "5" sets the high-water mark back to the current resident size.
    QFile clear(m_folder + QStringLiteral("/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
    m_start = statusValue("VmRSS:");
}

qint64 PeakMemory::growth() const
{
    return qMax<qint64>(statusValue("VmHWM:") - m_start, 0);
}

qint64 PeakMemory::statusValue(const char* field) const
{
    // A file of /proc has no size: it is read whole, not up to its end.
    QFile status(m_folder + QStringLiteral("/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(field))
            return kilobytes(line) * 1024;
    }
    return 0;
}
