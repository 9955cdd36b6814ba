#include "PyLoad.h"

#include "EngineConfigFile.h"
#include "EnginePassword.h"
#include "EnginePort.h"
#include "app/DataFolder.h"
#include "app/FileHelpers.h"
#include "app/LogStream.h"
#include "app/ProgramSettings.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTcpServer>

#include <utility>

namespace {

// Relative to the program's folder, which is the current folder while it runs.
const QLatin1String EngineFolder("pyload-dist");
const QLatin1String EngineProgram("pyload-dist/pyLoadCore");
const QLatin1String ConfigFile("pyload.conf");
const QLatin1String DatabaseFile("files.db");
// How much of what the engine last said is kept to show when it ends.
constexpr int KeptEngineText = 4096;
// How long an engine told to end by a signal is given, in milliseconds: it
// ends as after its API's kill, within about a second.
constexpr int EngineEndWait = 5000;

QString folderOfEngine()
{
    return QDir::fromNativeSeparators(dataFolder());
}

// A port that nothing listens on now, on any interface; 0 when there is none.
quint16 freePort()
{
    QTcpServer probe;
    return probe.listen(QHostAddress::Any, 0) ? probe.serverPort() : 0;
}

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
    connect(&process, &QProcess::stateChanged, this, [this](QProcess::ProcessState state) {
        if (state == QProcess::Starting)
            emit coreStarted();
    });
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

void PyLoad::setPasswordSource(PasswordSource source)
{
    passwordSource = std::move(source);
}

quint16 PyLoad::port()
{
    if (const std::optional<quint16> override = ProgramSettings::enginePortOverride())
        return *override;
    return EngineConfigFile(folderOfEngine() + QLatin1Char('/') + ConfigFile).port().value_or(EnginePort);
}

void PyLoad::startCore()
{
    const QString folder = folderOfEngine();
    makePrivateFolder(folder);
    const QString config = folder + QLatin1Char('/') + ConfigFile;
    if (copyFromResources(folder, ConfigFile))
        choosePort(config);
    runPort = EngineConfigFile(config).port().value_or(0);
    // Before the engine ever listens: it must never take the built-in password.
    const bool newDatabase = copyFromResources(folder, DatabaseFile);
    setDatabasePassword(folder + QLatin1Char('/') + DatabaseFile, newDatabase);

    // Its first line of output says that it listens; its standard error carries
    // the reason for an end.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    engineSays.clear();
    listening = false;
    const QDir programFolder = QDir::current();
    process.setWorkingDirectory(programFolder.absoluteFilePath(EngineFolder));
    coreRunning = true;
    process.start(programFolder.absoluteFilePath(EngineProgram),
                  {QLatin1String("--configdir=") + QDir::toNativeSeparators(dataFolder())},
                  QIODevice::ReadWrite);
}

// An empty copy, as a full disk or a crash in the middle of a copy leaves it,
// is no configuration and no database: it is replaced like a missing one.
bool PyLoad::copyFromResources(const QString& dir, const QString& fileName)
{
    const QString target = dir + QLatin1Char('/') + fileName;
    const QFileInfo existing(target);
    if (existing.exists() && (existing.size() > 0 || !existing.isFile()))
        return false;
    if (existing.exists())
        QFile::remove(target);
    const QString resource = QLatin1String(":/") + fileName;
    if (!QFile::copy(resource, target)) {
        LogStream(QtCriticalMsg) << "Couldn't copy: " << resource << " to " << target;
        return false;
    }
    // Copies out of the resources are read-only, and the engine rewrites both.
    if (!setNormalFileAttributes(target))
        LogStream(QtCriticalMsg) << "Couldn't set perrmisions for copied file: " << target;
    return true;
}

void PyLoad::choosePort(const QString& configFile)
{
    // A configuration copied again while the program runs keeps the port in use.
    const quint16 chosen = runPort != 0 ? runPort : freePort();
    if (chosen == 0 || !EngineConfigFile(configFile).setPort(chosen))
        LogStream(QtCriticalMsg) << "could not give the engine a port of its own in" << configFile;
}

void PyLoad::setDatabasePassword(const QString& databaseFile, bool databaseIsNew)
{
    const PasswordNeed need = std::exchange(passwordRefused, false) ? PasswordNeed::Refused
                              : databaseIsNew                       ? PasswordNeed::New
                                                                    : PasswordNeed::Kept;
    if (!QFileInfo(databaseFile).isFile())
        return;
    if (passwordSource)
        passwordSource(databaseFile, need);
    else if (need != PasswordNeed::Kept)
        EnginePassword::writeInto(databaseFile, EnginePassword::random());
}

void PyLoad::terminateCore()
{
    process.terminate();
}

// The restart goes the way of an announced one, whose start gives the database
// its new password.
bool PyLoad::restartWithNewPassword()
{
    passwordRefused = true;
    restartIncoming = true;
    terminateCore();
    if (process.waitForFinished(EngineEndWait))
        return true;
    passwordRefused = false;
    restartIncoming = false;
    LogStream(QtCriticalMsg) << "the engine did not end to be given a new password";
    return false;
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

// The engine says that it listens before it can answer anything; what it said
// may still wait in the pipe when its answer has been read.
bool PyLoad::isServing()
{
    if (process.state() == QProcess::Running && !listening)
        process.waitForReadyRead(0);
    return process.state() == QProcess::Running && listening;
}

// What the engine says goes to the log line by line, and the latest of it is
// kept for the question after an end.
void PyLoad::readData()
{
    if (process.readAllStandardOutput().contains('\n'))
        listening = true;
    const QByteArray said = process.readAllStandardError();
    if (said.isEmpty())
        return;
    for (const QByteArray& line : said.split('\n')) {
        if (!line.trimmed().isEmpty())
            qCritical("%s", LogStream::excerpt(line.trimmed()).constData());
    }
    engineSays = (engineSays + QString::fromUtf8(said)).right(KeptEngineText);
}

void PyLoad::handleProcessFinish(int, QProcess::ExitStatus)
{
    coreRunning = false;
    emit coreEnded();
    readData();
    if (appShutdown)
        return;
    if (restartIncoming) {
        restartIncoming = false;
        startCore();
        return;
    }
    QMessageBox question(QMessageBox::Warning, QStringLiteral("Vesperfly"),
                         tr("The core functionality exited unexpectedly. Do You want to restart it?"),
                         QMessageBox::Yes | QMessageBox::No, dialogParent);
    // The engine's own words, such as which of its files it cannot use.
    question.setInformativeText(engineSays.trimmed());
    const int answer = question.exec();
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
