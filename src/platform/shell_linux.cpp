#include "platform.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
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

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsObject = QStringLiteral("/org/freedesktop/Notifications");

// A file manager or a notification service that has to be started first may
// take a few seconds to answer.
constexpr int fileManagerTimeout = 10000;
constexpr int notificationsTimeout = 10000;

// The urgency hint of the desktop notification protocol.
constexpr uchar normalUrgency = 1;
constexpr uchar criticalUrgency = 2;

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

void showNotification(const QString& title, const QString& message, bool critical, int milliseconds,
                      QObject* receiver, const std::function<void(bool shown)>& answered)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        answered(false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsObject,
                                                       notificationsService, QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("urgency"), QVariant::fromValue(critical ? criticalUrgency : normalUrgency)}};
    // Application, no notification to replace, no icon, title, text, no actions.
    call << QCoreApplication::applicationName() << 0u << QString() << title << message << QStringList()
         << hints << milliseconds;
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, notificationsTimeout), receiver);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, receiver, [watcher, answered] {
        answered(!watcher->isError());
        watcher->deleteLater();
    });
}

} // namespace platform
