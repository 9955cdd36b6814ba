#include "platform.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include <cerrno>
#include <sys/stat.h>

namespace platform {

namespace {

const QString fileManagerService = QStringLiteral("org.freedesktop.FileManager1");
const QString fileManagerObject = QStringLiteral("/org/freedesktop/FileManager1");

// A file manager that has to be started first may take a few seconds to answer.
constexpr int fileManagerTimeout = 10000;

// Calls one method of the desktop's file manager interface for one file; an
// empty text when the file manager answered without error, else what went wrong.
QString callFileManager(const QString& method, const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return QStringLiteral("no session bus: ") + bus.lastError().message();
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerObject,
                                                       fileManagerService, method);
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    call << QStringList{uri} << QString(); // no start-up notification id
    const QDBusMessage reply = bus.call(call, QDBus::Block, fileManagerTimeout);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return QString();
    return reply.errorName() + QLatin1String(": ") + reply.errorMessage();
}

int openContainingFolder(const QString& path)
{
    return openDocument(QFileInfo(path).absolutePath());
}

} // namespace

int openDocument(const QString& path)
{
    // The desktop's opener starts in the background and would accept a missing
    // file, so a missing file is refused here.
    if (!QFileInfo::exists(path))
        return ENOENT;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath())) ? 0 : ENOTSUP;
}

int startProgram(const QString& program, const QStringList& arguments)
{
    const QFileInfo file(program);
    if (!file.exists())
        return ENOENT;
    if (!file.isFile() || !file.isExecutable())
        return EACCES;
    // The absolute path keeps a bare file name from being looked up in PATH.
    return QProcess::startDetached(file.absoluteFilePath(), arguments) ? 0 : ENOEXEC;
}

int showInFileManager(const QString& path)
{
    if (callFileManager(QStringLiteral("ShowItems"), path).isEmpty())
        return 0;
    return openContainingFolder(path);
}

int showFileProperties(const QString& path, QString* noFileManager)
{
    if (!QFileInfo::exists(path))
        return ENOENT;
    const QString problem = callFileManager(QStringLiteral("ShowItemProperties"), path);
    if (problem.isEmpty())
        return 0;
    if (noFileManager)
        *noFileManager = problem;
    return openContainingFolder(path);
}

int setOwnerReadWrite(const QString& path)
{
    // What QFile::setPermissions(ReadOwner | WriteOwner) does, keeping the reason
    // of a failure.
    return ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
}

} // namespace platform
