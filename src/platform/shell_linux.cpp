#include "platform.h"

#include <QDBusConnection>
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

// Calls one method of the desktop's file manager interface for one file; true
// when the file manager answered without error.
bool callFileManager(const QString& method, const QString& path)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return false;
    QDBusMessage call = QDBusMessage::createMethodCall(fileManagerService, fileManagerObject,
                                                       fileManagerService, method);
    const QString uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toString(QUrl::FullyEncoded);
    call << QStringList{uri} << QString(); // no start-up notification id
    return bus.call(call, QDBus::Block, fileManagerTimeout).type() == QDBusMessage::ReplyMessage;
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
    if (callFileManager(QStringLiteral("ShowItems"), path))
        return 0;
    return openDocument(QFileInfo(path).absolutePath());
}

int showFileProperties(const QString& path)
{
    if (!QFileInfo::exists(path))
        return ENOENT;
    return callFileManager(QStringLiteral("ShowItemProperties"), path) ? 0 : ENOTSUP;
}

int setOwnerReadWrite(const QString& path)
{
    // What QFile::setPermissions(ReadOwner | WriteOwner) does, keeping the reason
    // of a failure.
    return ::chmod(QFile::encodeName(path).constData(), S_IRUSR | S_IWUSR) == 0 ? 0 : errno;
}

} // namespace platform
