#pragma once

// The few things the program needs from the operating system beyond Qt: small
// functions over what the desktop offers. No other file includes system headers.

#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace platform {

// --- Processes -------------------------------------------------------------

struct ProcessEntry
{
    qint64 pid;
    QString executableName; // the program file's name, without folder
};

// The current user's processes, the calling one included. No value when the
// process list cannot be read at all.
std::optional<QList<ProcessEntry>> userProcesses();

// The id of the calling process.
qint64 currentProcessId();

} // namespace platform
