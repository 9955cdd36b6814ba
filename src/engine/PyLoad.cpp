#include "PyLoad.h"

#include "EngineConfigFile.h"
#include "EnginePassword.h"
#include "EnginePort.h"
#include "app/DataFolder.h"
#include "app/FileHelpers.h"
#include "app/LogStream.h"
#include "app/ProgramExit.h"
#include "app/ProgramSettings.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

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

// The program's one engine object (main's), while it exists.
const PyLoad* programsEngine = nullptr;

QString folderOfEngine()
{
    return QDir::fromNativeSeparators(dataFolder());
}

// The template's port is every account's: a configuration that names it names
// no port of its own.
std::optional<quint16> ownPort(const QString& configFile)
{
    const std::optional<quint16> port = EngineConfigFile(configFile).port();
    return port == EnginePort ? std::nullopt : port;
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
    // Nothing answers on the held port while no engine runs: a call would wait
    // out its whole time there.
    connect(&process, &QProcess::stateChanged, this, &PyLoad::announcePort);
    programsEngine = this;
}

PyLoad::~PyLoad()
{
    if (programsEngine == this)
        programsEngine = nullptr;
    // The process object ends a running engine when it goes; that end is no
    // crash and must not ask the user anything.
    process.disconnect(this);
}

void PyLoad::setPasswordSource(PasswordSource source)
{
    passwordSource = std::move(source);
}

// pyload.conf may name another port by now, which takes effect at the next
// start: the engine serves on the sockets the program holds.
quint16 PyLoad::port()
{
    if (programsEngine)
        return programsEngine->sockets.port();
    if (const std::optional<quint16> override = ProgramSettings::enginePortOverride())
        return *override;
    return ownPort(folderOfEngine() + QLatin1Char('/') + ConfigFile).value_or(0);
}

void PyLoad::startCore()
{
    const QString folder = folderOfEngine();
    makePrivateFolder(folder);
    const QString config = folder + QLatin1Char('/') + ConfigFile;
    const bool newConfig = copyFromResources(folder, ConfigFile);
    // A configuration that names no port of its own is given one like a new copy.
    const bool portLost = newConfig || !ownPort(config);
    if (!newConfig)
        repairConfig(config);
    // Before the engine ever listens: it must never take the built-in password.
    const bool newDatabase = copyFromResources(folder, DatabaseFile);
    setDatabasePassword(folder + QLatin1Char('/') + DatabaseFile, newDatabase);

    if (listenForEngine(config, portLost)) {
        // Its first line of output says that it listens; its standard error
        // carries the reason for an end.
        process.setProcessChannelMode(QProcess::SeparateChannels);
        engineSays.clear();
        listening = false;
        const QDir programFolder = QDir::current();
        process.setWorkingDirectory(programFolder.absoluteFilePath(EngineFolder));
        coreRunning = true;
        started.start();
        // The engine ends with the program: one left behind by a program that
        // crashed would keep the database, and the next start from working.
        platform::startWithSockets(process, programFolder.absoluteFilePath(EngineProgram),
                                   {QLatin1String("--configdir=") + QDir::toNativeSeparators(dataFolder())},
                                   sockets.descriptors());
    }
    announcePort();
}

// A configuration that could not be copied was reported already.
void PyLoad::repairConfig(const QString& configFile)
{
    if (!QFileInfo::exists(configFile))
        return;
    EngineConfigFile config(configFile);
    const QString templateFile = QLatin1String(":/") + ConfigFile;
    const QStringList missing = config.missingOptions(templateFile);
    if (missing.isEmpty())
        return;
    if (config.repairFrom(templateFile))
        qWarning("%s lacked %s: the template's were put back, its other values kept", qPrintable(configFile),
                 qPrintable(missing.join(QLatin1String(", "))));
    else
        qCritical("%s lacks %s and cannot be repaired", qPrintable(configFile),
                  qPrintable(missing.join(QLatin1String(", "))));
}

// A test's port is the only one its engine may have; any other run moves to a
// free port when its own is held by another program.
bool PyLoad::listenForEngine(const QString& configFile, bool portLost)
{
    EngineConfigFile config(configFile);
    const QString host = config.host();
    const std::optional<quint16> testPort = ProgramSettings::enginePortOverride();
    // A configuration copied again while the program runs, or put on the
    // template's port, keeps the port it holds.
    const quint16 recorded = testPort.value_or(portLost ? sockets.port() : config.port().value_or(0));
    int error = 0;
    if (recorded != 0 && (sockets.holds(host, recorded) || sockets.listen(host, recorded, &error))) {
        if (!testPort)
            recordPort(configFile);
        return true;
    }
    if (testPort) {
        reportNoPort(qt_error_string(error));
        return false;
    }
    const int heldError = error;
    if (!listenOnFreePort(host, &error)) {
        reportNoPort(qt_error_string(error));
        return false;
    }
    if (recorded != 0)
        qWarning("the engine's port %u could not be had (%s): it serves on port %u from now on", recorded,
                 qPrintable(qt_error_string(heldError)), sockets.port());
    recordPort(configFile);
    return true;
}

// The kernel may hand out the template's port as a free one; bound while that
// one is still held, the next free one is another.
bool PyLoad::listenOnFreePort(const QString& host, int* error)
{
    return sockets.listen(host, 0, error) && (sockets.port() != EnginePort || sockets.listen(host, 0, error));
}

// The next run listens on the same port again. A configuration that could not
// be copied was reported already.
void PyLoad::recordPort(const QString& configFile)
{
    EngineConfigFile config(configFile);
    if (QFileInfo::exists(configFile) && config.port() != sockets.port() && !config.setPort(sockets.port()))
        qCritical("the engine's port %u could not be written into %s", sockets.port(),
                  qPrintable(configFile));
}

void PyLoad::reportNoPort(const QString& reason)
{
    qCritical("The engine has no port to listen on: %s", qPrintable(reason));
    QMessageBox::critical(dialogParent, tr("Connection error"),
                          tr("Download Manager found no free port for PyLoad.\nDownloads are not "
                             "available until Vesperfly is started again."));
    emit coreNotStarted();
}

void PyLoad::announcePort()
{
    const quint16 served = process.state() == QProcess::NotRunning ? 0 : sockets.port();
    // A benchmark's counter passes the calls on to the engine.
    const std::optional<quint16> counter = ProgramSettings::engineCallPortOverride();
    emit portChanged(served != 0 && counter ? *counter : served);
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
// its new password. A loaded machine may take longer to end the engine than it
// is given: it is then ended by force, or the user would be locked out of an
// engine that is the program's own.
bool PyLoad::restartWithNewPassword()
{
    passwordRefused = true;
    restartIncoming = true;
    terminateCore();
    if (process.waitForFinished(EngineEndWait))
        return true;
    LogStream(QtWarningMsg)
        << "the engine did not end in time to be given a new password: it is ended by force";
    process.kill();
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
    if (process.readAllStandardOutput().contains('\n') && !std::exchange(listening, true))
        emit coreListening();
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
        ProgramExit::request(0); // as the tray menu's Exit; a window cannot refuse it
}

void PyLoad::restartIncomingHandler(bool status)
{
    restartIncoming = status;
}

void PyLoad::setAppShutdown()
{
    appShutdown = true;
}
