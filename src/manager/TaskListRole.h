#pragma once

#include <Qt>

// The roles of a download list row. The numbers are fixed and the QML delegates
// read each role by the name of its enumerator (RoleItemModel), so neither may
// change.
namespace TaskListRole {
enum : int {
    icon = Qt::UserRole + 1, // path of the file, for its file-type icon
    taskName,
    taskPercentage,
    size,
    timeLeft,
    host,
    speed,
    fileId,
    taskStatus, // an EngineFileStatus
    taskStatusMessage,
    taskDate,
    timeWait,
    filePath, // read by the row actions, not shown
    packageId,
    fileCaptcha,
    filesCount, // 0 for a file row
    errorMsg,
};
} // namespace TaskListRole
