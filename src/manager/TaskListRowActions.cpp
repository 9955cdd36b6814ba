// What the user does to a row: its buttons, its menu, and a double click.

#include "TaskListModelHandler.h"

#include "RoleItemModel.h"
#include "TaskListRole.h"
#include "TaskListSupport.h"
#include "app/FileHelpers.h"
#include "app/LogStream.h"
#include "engine/Api.h"
#include "manager/ConfigManager.h"

#include <QDir>
#include <QFileInfo>

#include <functional>

namespace {

// Hands one row action to the engine. An id of 0 or less names no file or
// package and never reaches the engine.
bool sendRowAction(int id, const char* badIdWarning, const char* failureWarning,
                   const std::function<bool()>& engineCall)
{
    if (id <= 0) {
        LogStream(QtWarningMsg) << badIdWarning << id;
        return false;
    }
    // The result matters to the remove actions: they take their row out of the model only on true.
    if (engineCall())
        return true;
    LogStream(QtWarningMsg) << failureWarning << id;
    return false;
}

} // namespace

// Start and restart are the same engine call, restartFile; only the warnings differ.
void TaskListModelHandler::startTask(int fid)
{
    sendRowAction(
        fid, "start - wrong file ID:", "could not start task. ID: ", [&] { return api->restartFile(fid); });
}

void TaskListModelHandler::restartTask(int fid)
{
    sendRowAction(fid, "restart - wrong file ID:", "could not restart task. ID: ", [&] {
        return api->restartFile(fid);
    });
}

void TaskListModelHandler::stopTask(int fid)
{
    sendRowAction(
        fid, "stop - wrong file ID:", "could not stop task. ID: ", [&] { return api->stopDownloads({fid}); });
}

// The row goes at once, without waiting for the next refresh, but only after the engine has
// reported success; a refused deletion leaves it in the list.
void TaskListModelHandler::removeTask(int fid, int index)
{
    if (sendRowAction(fid, "remove - wrong file ID:", "could not remove task. ID: ", [&] {
            return api->deleteFiles({fid});
        }))
        model->removeRow(index);
}

void TaskListModelHandler::startPackage(int pid)
{
    restartPackage(pid);
}

void TaskListModelHandler::restartPackage(int pid)
{
    sendRowAction(
        pid, "wrong pid to restart:", "could not restart package:", [&] { return api->restartPackage(pid); });
}

void TaskListModelHandler::removePackage(int pid, int index)
{
    if (sendRowAction(pid, "wrong pid to remove:", "could not remove package. ID: ", [&] {
            return api->deletePackages({pid});
        }))
        model->removeRow(index);
}

// The engine's stop call takes link ids, so the package's links are asked for first and then
// stopped in one call.
void TaskListModelHandler::stopPackage(int pid)
{
    if (pid <= 0) {
        LogStream(QtWarningMsg) << "wrong pid to stop:" << pid;
        return;
    }
    const QVariant info = api->getPackageInfo(pid);
    const QVariantList fids = TaskListSupport::fidsOf(info.toMap());
    if (fids.isEmpty()) {
        LogStream(QtWarningMsg) << "wrong package info response:" << pid << info;
        return;
    }
    QList<int> fileIds;
    // An id that is no number or not above 0 is logged and left out, so it does not keep the
    // others from being stopped: of 12, "x" and 0, only 12 is sent.
    for (const QVariant& fid : fids) {
        bool isNumber = false;
        const int fileId = fid.toInt(&isNumber);
        if (isNumber && fileId > 0)
            fileIds.append(fileId);
        else
            LogStream(QtWarningMsg) << "stop package could not convert fid:" << fid;
    }
    // Reached when every id was rejected; the engine is not called with an empty list.
    if (fileIds.isEmpty()) {
        LogStream(QtWarningMsg) << "no fids found in response:" << info;
        return;
    }
    if (!api->stopDownloads(fileIds))
        LogStream(QtWarningMsg) << "could not stop downloads for package:" << pid << fileIds;
}

QVariant TaskListModelHandler::rowValue(int row, int role) const
{
    return model->data(model->index(row, 0), role);
}

// The menu opens for every row, but its actions are enabled only when the row's file exists.
// Otherwise selectedFile keeps its earlier path, which the disabled actions cannot reach.
void TaskListModelHandler::listItemRightClicked(int itemIndex, int mouseX, int mouseY)
{
    if (contextMenu.isVisible())
        contextMenu.hide();
    const QString path = rowValue(itemIndex, TaskListRole::filePath).toString();
    bool fileExists = false;
    if (path.isEmpty()) {
        qWarning("right clicked item path is empty");
    } else if (!QFileInfo::exists(path)) {
        qWarning("right clicked item path does not exist");
    } else {
        fileExists = true;
        selectedFile = path;
    }
    // The list view sits this far inside the window.
    const QPoint position = mainWindow->pos() + QPoint(mouseX + 25, mouseY + 80);
    for (QAction* action : contextMenu.actions())
        action->setEnabled(fileExists);
    // popup returns at once, so refreshes go on while the menu is open. With the window at (200,
    // 300) and the mouse at (100, 50), the menu opens at (325, 430).
    contextMenu.popup(position);
}

void TaskListModelHandler::openTaskFile()
{
    // openFile takes a second argument, so a lambda without captures adapts it to the function
    // pointer that actOnSelectedFile expects.
    actOnSelectedFile([](const QString& path) { return openFile(path, QString()); }, "could not open file: ");
}

void TaskListModelHandler::openTaskContainingDir()
{
    actOnSelectedFile(openDir, "could not open dir containing: ");
}

void TaskListModelHandler::openTaskProperties()
{
    actOnSelectedFile(openProperties, "could not open file properties for: ");
}

void TaskListModelHandler::actOnSelectedFile(bool (*operation)(const QString&), const char* failureWarning)
{
    // Only an invalid value ends here; a valid but empty path goes on and opens the download
    // folder.
    if (!selectedFile.isValid())
        return;
    const QString path = QDir::toNativeSeparators(selectedFile.toString());
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        // A file not there (yet, or any more) is looked for where downloads end up.
        openFile(config->getDestDir(), QString());
        return;
    }
    if (!operation(path))
        LogStream(QtWarningMsg) << failureWarning << path;
}

// Opens a file row's file, or lists the files of a package row. The path is taken unchecked,
// unlike on a right click, since actOnSelectedFile tests it.
void TaskListModelHandler::listItemDoubleClicked(int itemIndex)
{
    selectedFile = rowValue(itemIndex, TaskListRole::filePath);
    const QVariant filesCount = rowValue(itemIndex, TaskListRole::filesCount);
    if (!filesCount.isValid()) {
        qCritical("Invalid item data while double clicking item.");
        return;
    }
    bool isNumber = false;
    const int count = filesCount.toInt(&isNumber);
    if (!isNumber) {
        qCritical("Files count conversion error: QVariant -> int");
        return;
    }
    // File rows carry 0, and package rows are built only for more than one link, so 2 is the
    // smallest count that opens a package.
    if (count < 2) {
        openTaskFile();
        return;
    }
    currentPackageId = rowValue(itemIndex, TaskListRole::packageId).toInt(&isNumber);
    if (!isNumber) {
        qCritical("Current package id conversion error: QVariant -> int");
        return;
    }
    emit changeHeaderVisibility(QVariant(currentPackageId != TaskListSupport::topLevel));
    // Runs after currentPackageId is set, because the refresh counts, filters and sorts its rows
    // by it; calling it here saves waiting for the timer.
    getTasks();
}
