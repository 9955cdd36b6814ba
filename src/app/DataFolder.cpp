#include "DataFolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString dataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

namespace {

const QFileDevice::Permissions OwnerBits = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                           | QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;

// Takes every right of others away and leaves the owner's as they are: a folder
// or file the user made read-only stays so.
void keepToOwner(const QString& path)
{
    QFile::setPermissions(path, QFile::permissions(path) & OwnerBits);
}

} // namespace

bool makePrivateFolder(const QString& folder)
{
    // Made with its final mode, so that it is never open to others for a moment.
    if (!QFileInfo::exists(folder) && QDir().mkpath(QFileInfo(folder).absolutePath()))
        QDir().mkdir(folder, OwnerBits);
    if (!QFileInfo(folder).isDir())
        return false;
    keepToOwner(folder);
    return true;
}

void prepareDataFolder()
{
    const QString folder = dataFolder();
    if (!makePrivateFolder(folder))
        return;
    // Files of earlier versions, and of a user's umask, may be readable by all.
    const QFileInfoList files = QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& file : files) {
        if (!file.isSymLink())
            keepToOwner(file.absoluteFilePath());
    }
}
