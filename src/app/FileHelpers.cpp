#include "FileHelpers.h"

#include "LogStream.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>

namespace {

constexpr int maxNumberedName = 100;

bool succeeded(int error, const char* warning)
{
    if (error == 0)
        return true;
    LogStream(QtWarningMsg) << warning << error;
    return false;
}

// The first numbered name free in `destDir`; 0 when all are taken.
int firstFreeNumber(const QString& name, const QString& destDir)
{
    for (int n = 1; n <= maxNumberedName; ++n) {
        if (!QFileInfo::exists(destDir + QLatin1Char('/') + numberedFileName(name, n)))
            return n;
    }
    return 0;
}

// Copies `source` to `target`, which must not exist, then removes `source`. A
// source that cannot be removed leaves the copy in place.
bool copyAndRemove(const QString& source, const QString& target)
{
    if (!QFile::copy(source, target)) {
        LogStream(QtWarningMsg) << "Couldn't copy: " << source << " to: " << target;
        return false;
    }
    if (!QFile::remove(source)) {
        LogStream(QtWarningMsg) << "Couldn't remove: " << source;
        return false;
    }
    return true;
}

} // namespace

bool openFile(const QString& file, const QString& parameters)
{
    const int error = parameters.isEmpty() ? platform::openDocument(file)
                                           : platform::startProgram(file, QProcess::splitCommand(parameters));
    return succeeded(error, "error open file:");
}

bool openDir(const QString& path)
{
    return succeeded(platform::showInFileManager(path), "error open dir:");
}

bool openProperties(const QString& path)
{
    QString noFileManager;
    const int error = platform::showFileProperties(path, &noFileManager);
    if (!noFileManager.isEmpty())
        LogStream(QtWarningMsg) << "no file manager shows file properties, opening the folder of:" << path
                                << "instead; the file manager call gave:" << noFileManager;
    return succeeded(error, "error open properties:");
}

bool setNormalFileAttributes(const QString& path)
{
    const int error = platform::setOwnerReadWrite(QDir::toNativeSeparators(path));
    if (error == 0)
        return true;
    LogStream(QtCriticalMsg) << "SetFileAttributes error: " << error;
    return false;
}

bool isPlainEntryName(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/'));
}

QString numberedFileName(const QString& name, int n)
{
    const qsizetype dot = name.indexOf(QLatin1Char('.'));
    const QString numbered = name.left(dot < 0 ? name.size() : dot) + QLatin1Char('(') + QString::number(n)
                             + QLatin1Char(')');
    // Without a suffix there is no dot to add: a name never ends in a lone dot.
    const QString suffix = dot < 0 ? QString() : name.mid(dot + 1);
    return suffix.isEmpty() ? numbered : numbered + QLatin1Char('.') + suffix;
}

int moveDownloadedFile(PyloadTask task, const QString& destDir)
{
    if (!isPlainEntryName(task.name) || !isPlainEntryName(task.folder)) {
        LogStream(QtWarningMsg)
            << "Refused to move a file whose name or folder leaves the download folder, link:" << task.id
            << task.folder << task.name;
        return -1;
    }
    const QString packageDir = destDir + QLatin1Char('/') + task.folder;
    const QString source = packageDir + QLatin1Char('/') + task.name;
    QString target = destDir + QLatin1Char('/') + task.name;
    int number = 0;
    if (QFileInfo::exists(target)) {
        number = firstFreeNumber(task.name, destDir);
        if (number == 0) {
            LogStream(QtWarningMsg) << "No free name left for: " << target;
            return -1;
        }
        target = destDir + QLatin1Char('/') + numberedFileName(task.name, number);
    }
    // Within one file system the file only changes its name, which takes no time
    // whatever its size; only across file systems are its bytes copied.
    if (platform::renameWithoutReplacing(source, target) != 0 && !copyAndRemove(source, target))
        return -1;
    // Only an empty folder goes; one that still holds files stays.
    QDir().rmdir(packageDir);
    return number;
}
