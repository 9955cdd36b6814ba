#pragma once

// The few things the program needs from the operating system beyond Qt: small
// functions over what the desktop offers. No other file includes system headers.

#include <QStringList>
#include <QtGlobal>
#include <optional>

class QIcon;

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

// --- File-type icons ---------------------------------------------------------

// The desktop's icon for files of this name, judged by its extension alone (the
// file need not exist). A null icon when the desktop has none for it.
QIcon fileTypeIcon(const QString& fileName);

} // namespace platform
