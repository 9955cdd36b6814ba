#include "PyLoad.h"

#include "app/DataFolder.h"
#include "app/FileHelpers.h"
#include "app/LogStream.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QMessageBox>

namespace {

// Relative to the program's folder, which is the current folder while it runs.
const QLatin1String EngineFolder("pyload-dist");
const QLatin1String EngineProgram("pyload-dist/pyLoadCore");

const char* errorText(QProcess::ProcessError error)
{
    switch (error) {
    case QProcess::FailedToStart:
        return "The process failed to start. Either the invoked program is missing, or you may have "
               "insufficient permissions to invoke the program.";
    case QProcess::Crashed:
        return "The process crashed some time after starting successfully.";
    case QProcess::Timedout:
        return "The last waitFor...() function timed out. The state of QProcess is unchanged, and you "
               "can try calling waitFor...() again.";
    case QProcess::ReadError:
        return "An error occurred when attempting to read from the process. For example, the process "
               "may not be running.";
    case QProcess::WriteError:
        return "An error occurred when attempting to write to the process. For example, the process may "
               "not be running, or it may have closed its input channel.";
    case QProcess::UnknownError:
        return "An unknown error occurred. This is the default return value of error().";
    }
    return "No valid error code!";
}

} // namespace

PyLoad::PyLoad(QWidget* dialogParent)
    : dialogParent(dialogParent)
{
    if (!connect(&process, &QProcess::errorOccurred, this, &PyLoad::handleProcessError)) {
        qCritical("Couldn't connect process error handler");
        return;
    }
    if (!connect(&process, &QProcess::readyReadStandardOutput, this, &PyLoad::readData)
        || !connect(&process, &QProcess::readyReadStandardError, this, &PyLoad::readData)) {
        qCritical("Couldn't connect read process data handler");
        return;
    }
    if (!connect(&process, &QProcess::finished, this, &PyLoad::handleProcessFinish))
        qCritical("Couldn't connect finish handler");
    // An engine left behind by a program that crashed would hold the port and
    // the database, and keep the next start from working.
    const qint64 programId = QCoreApplication::applicationPid();
    process.setChildProcessModifier([programId] { platform::endWithParent(programId); });
}

PyLoad::~PyLoad()
{
    // The process object ends a running engine when it goes; that end is no
    // crash and must not ask the user anything.
    process.disconnect(this);
}

void PyLoad::startCore()
{
    const QString folder = QDir::fromNativeSeparators(dataFolder());
    QDir().mkpath(folder);
    copyFromResources(folder, QStringLiteral("pyload.conf"));
    copyFromResources(folder, QStringLiteral("files.db"));

    // Its output tells when it listens; its messages go where the program's go.
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    listening = false;
    const QDir programFolder = QDir::current();
    process.setWorkingDirectory(programFolder.absoluteFilePath(EngineFolder));
    coreRunning = true;
    process.start(programFolder.absoluteFilePath(EngineProgram),
                  {QLatin1String("--configdir=") + QDir::toNativeSeparators(dataFolder())},
                  QIODevice::ReadWrite);
}

void PyLoad::copyFromResources(const QString& dir, const QString& fileName)
{
    const QString target = dir + QLatin1Char('/') + fileName;
    if (QFile::exists(target))
        return;
    const QString resource = QLatin1String(":/") + fileName;
    if (!QFile::copy(resource, target)) {
        LogStream(QtCriticalMsg) << "Couldn't copy: " << resource << " to " << target;
        return;
    }
    // Copies out of the resources are read-only, and the engine rewrites both.
    if (!setNormalFileAttributes(target))
        LogStream(QtCriticalMsg) << "Couldn't set perrmisions for copied file: " << target;
}

void PyLoad::waitForFinished(int ms)
{
    if (coreRunning)
        process.waitForFinished(ms);
}

void PyLoad::handleProcessError(QProcess::ProcessError error)
{
    qCritical("%s", errorText(error));
}

bool PyLoad::isStarting() const
{
    return process.state() != QProcess::NotRunning && !listening;
}

void PyLoad::readData()
{
    if (!process.readAllStandardError().isEmpty())
        return;
    if (process.readAllStandardOutput().contains('\n'))
        listening = true;
}

void PyLoad::handleProcessFinish(int, QProcess::ExitStatus)
{
    coreRunning = false;
    if (appShutdown)
        return;
    if (restartIncoming) {
        restartIncoming = false;
        startCore();
        return;
    }
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        dialogParent, QStringLiteral("Vesperfly"),
        tr("The core functionality exited unexpectedly. Do You want to restart it?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        startCore();
    else
        QCoreApplication::exit(0); // as the tray menu's Exit; a window cannot refuse it
}

void PyLoad::restartIncomingHandler(bool status)
{
    restartIncoming = status;
}

void PyLoad::setAppShutdown()
{
    appShutdown = true;
}
