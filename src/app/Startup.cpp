#include "Startup.h"

#include "DataFolder.h"
#include "InstanceLock.h"
#include "LocalSocketClient.h"
#include "LogStream.h"
#include "ProgramSettings.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QThread>

namespace {

// Milliseconds between tries to reach the running instance: quick at first, for
// an instance that is about to listen, then at a slower pace.
constexpr int FirstPause = 50;
constexpr int LongestPause = 1000;
// A link text may be long; the log keeps its beginning.
constexpr int LoggedMessageLength = 1024;

} // namespace

QApplication* makeApplication(int& argc, char** argv)
{
    return new QApplication(argc, argv);
}

HandOver sendToRunningInstance(const QString& message, InstanceLock& lock)
{
    LocalSocketClient client(QStringLiteral("VesperflyLocalServer"));
    const QDeadlineTimer deadline(ProgramSettings::handOverLimit());
    int pause = FirstPause;
    while (!client.sendMessage(message)) {
        if (deadline.hasExpired()) {
            LogStream(QtCriticalMsg) << "The running instance took no message; lost:"
                                     << message.left(LoggedMessageLength);
            return HandOver::Failed;
        }
        QThread::msleep(ulong(qMin(qint64(pause), deadline.remainingTime())));
        pause = qMin(pause * 2, LongestPause);
        if (lock.tryClaim() == InstanceLock::Claim::Taken)
            return HandOver::InstanceEnded;
    }
    return HandOver::Delivered;
}

void removeEngineConfig()
{
    const QString path = QDir::fromNativeSeparators(dataFolder()) + QLatin1String("/pyload.conf");
    QFile::remove(path);
    if (QFile::exists(path))
        LogStream(QtWarningMsg) << "could not remove pyload config" << path;
}
