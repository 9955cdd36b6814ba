// Where each finished link's file is: moved once out of its package folder, kept, found again, forgotten.

#include "TaskListModelHandler.h"

#include "EngineFileStatus.h"
#include "TaskListSupport.h"
#include "app/FileHelpers.h"
#include "manager/ConfigManager.h"

#include <QFileInfo>
#include <QSet>

#include <utility>

void TaskListModelHandler::moveOnce(const PyloadTask& record)
{
    if (record.status != EngineFileStatus::finished || movedFileIndex.contains(record.id)
        || isFileKept(record))
        return;
    const QString current = destDir();
    // A refresh that ran while the folder was asked for may have moved it already.
    if (movedFileIndex.contains(record.id) || isFileKept(record))
        return;
    // A download that began before the folder changed finished in the old one,
    // and is taken out of its package folder there.
    const QString holding = folderHolding(record);
    if (holding.isEmpty()) {
        // Its package folder no longer holds it: an earlier run took it out before
        // where it went was kept, or it was deleted. Where the row looks for it is
        // kept now, so that no later start tries to move it again.
        keepFinishedFile(record, TaskListSupport::pathInDownloadFolder(current, {record.name}));
        return;
    }
    const int number = moveDownloadedFile(record, holding);
    movedFileIndex.insert(record.id, number);
    if (number >= 0)
        keepFinishedFile(record, holding + QLatin1Char('/')
                                     + (number > 0 ? numberedFileName(record.name, number) : record.name));
}

bool TaskListModelHandler::isFileKept(const PyloadTask& record) const
{
    const auto kept = finishedFiles.constFind(record.id);
    return kept != finishedFiles.constEnd() && kept->name == record.name;
}

void TaskListModelHandler::keepFinishedFile(const PyloadTask& record, const QString& path)
{
    const SqliteLocalStorage::FinishedFile file{record.name, path};
    // Kept for this run even when config.db cannot take it.
    finishedFiles.insert(record.id, file);
    unsavedFinishedFiles.insert(record.id, file);
}

void TaskListModelHandler::forgetMove(const PyloadTask& record)
{
    if (record.status != EngineFileStatus::finished)
        forgetFinishedFile(record.id);
}

void TaskListModelHandler::forgetFinishedFile(int linkId)
{
    movedFileIndex.remove(linkId);
    if (finishedFiles.remove(linkId) > 0)
        unsavedFinishedFiles.insert(linkId, std::nullopt);
}

// A write that fails is not tried again: the files of this run stay where they
// are, and the next start settles them anew.
void TaskListModelHandler::saveFinishedFiles()
{
    config->changeFinishedFiles(std::exchange(unsavedFinishedFiles, {}));
}

QString TaskListModelHandler::folderHolding(const PyloadTask& record) const
{
    for (const QString& folder : downloadFolders) {
        const QString downloaded = TaskListSupport::pathInDownloadFolder(folder,
                                                                         {record.folder, record.name});
        if (!downloaded.isEmpty() && QFileInfo::exists(downloaded))
            return folder;
    }
    return QString();
}

QString TaskListModelHandler::finishedFilePath(const PyloadTask& record)
{
    if (isFileKept(record))
        return finishedFiles.value(record.id).path;
    const QString holding = folderHolding(record);
    if (!holding.isEmpty())
        return TaskListSupport::pathInDownloadFolder(holding, {record.folder, record.name});
    return TaskListSupport::pathInDownloadFolder(destDir(), {record.name});
}

void TaskListModelHandler::forgetDeletedLinks(const Refresh& refresh)
{
    // Only a read of every package with all its links tells which links are gone.
    if (!refresh.packages)
        return;
    QList<int> unlisted;
    for (auto kept = finishedFiles.keyBegin(); kept != finishedFiles.keyEnd(); ++kept) {
        if (!refresh.records.contains(*kept))
            unlisted << *kept;
    }
    if (unlisted.isEmpty())
        return;
    QSet<int> linkIds;
    for (const PyloadPackage& package : *refresh.packages)
        linkIds.unite(QSet<int>(package.fileIds.cbegin(), package.fileIds.cend()));
    for (int linkId : std::as_const(unlisted)) {
        if (!linkIds.contains(linkId))
            forgetFinishedFile(linkId);
    }
}
