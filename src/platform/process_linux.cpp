#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// The name of the program file a process runs; a program file that was replaced
// while running reads "<path> (deleted)". A process whose link cannot be read
// (one that is ending) falls back to the first word of its command line.
QString executableName(const QString& processDir)
{
    QString target = QFileInfo(processDir + QLatin1String("/exe")).symLinkTarget();
    target.remove(QRegularExpression(QStringLiteral(" \\(deleted\\)$")));
    if (!target.isEmpty())
        return QFileInfo(target).fileName();
    QFile cmdline(processDir + QLatin1String("/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray argv0 = cmdline.readAll().split('\0').value(0);
    return QFileInfo(QString::fromLocal8Bit(argv0)).fileName();
}

bool ownedByCurrentUser(const QString& processDir)
{
    struct stat info;
    return ::stat(QFile::encodeName(processDir).constData(), &info) == 0 && info.st_uid == ::getuid();
}

} // namespace

std::optional<QList<ProcessEntry>> userProcesses()
{
    QDir proc(QStringLiteral("/proc"));
    if (!proc.exists() || !proc.isReadable())
        return std::nullopt;
    QList<ProcessEntry> processes;
    const QStringList entries = proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        const QString dir = proc.filePath(entry);
        if (!ownedByCurrentUser(dir))
            continue;
        const QString name = executableName(dir);
        if (!name.isEmpty())
            processes.append({pid, name});
    }
    return processes;
}

qint64 currentProcessId()
{
    return ::getpid();
}

} // namespace platform
