/*
 * Looks an executable name up in the platform's process list and scans again after a pause while
 * it is found, so one scan without a match settles the answer as false.
 */
#include "ProcessCheck.h"

#include "LogStream.h"
#include "platform/platform.h"

#include <QThread>

namespace {

// One look at the process list; a list that cannot be read finds nothing.
bool scanOnce(const QString& lowerName, qint64 skipPid, const QString& name)
{
    const std::optional<QList<platform::ProcessEntry>> processes = platform::userProcesses();
    if (!processes) {
        qCritical("could not CreateToolhelp32Snapshot (of processes)");
        return false;
    }
    if (processes->isEmpty()) {
        qCritical("could not Process32First");
        return false;
    }
    for (const platform::ProcessEntry& process : *processes) {
        if (process.pid == skipPid)
            continue;
        if (process.executableName.toLower() == lowerName) {
            LogStream(QtWarningMsg) << name << " is still running...";
            return true;
        }
    }
    return false;
}

} // namespace

bool checkProcess(const QString& name, unsigned int repeats, bool skipSelf)
{
    const qint64 skipPid = skipSelf ? platform::currentProcessId() : -1;
    const QString lowerName = name.toLower();
    // The first scan comes on top of the repeats: with `repeats` 1, two scans must both match, and
    // true comes back after two seconds of sleep.
    for (unsigned int scan = 0; scan <= repeats; ++scan) {
        if (!scanOnce(lowerName, skipPid, name))
            return false;
        // A single scan answers at once, without the sleep.
        if (repeats == 0)
            return true;
        QThread::sleep(1);
    }
    return true;
}
