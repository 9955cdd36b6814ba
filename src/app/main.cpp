#include "CommandLine.h"
#include "InstanceLock.h"
#include "Log.h"
#include "LogStream.h"
#include "LongLivedObjects.h"
#include "ProcessCheck.h"
#include "ProgramSettings.h"
#include "Startup.h"
#include "TerminationSignals.h"

#include <QApplication>
#include <QDir>
#include <memory>

namespace {

// Relative paths of the program (the engine, its hoster files, the hostings list,
// the browser plug-in) are taken against the program's own folder.
void enterProgramFolder()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    if (QDir::currentPath() != programFolder)
        QDir::setCurrent(programFolder);
}

// A later start sends exactly one message: a settings refresh, else its link,
// else a request to show the running instance's window.
QString messageForRunningInstance(const CommandLine& commandLine)
{
    if (commandLine.refreshSettings())
        return QStringLiteral("/refreshsettings");
    if (!commandLine.linkText().isEmpty())
        return commandLine.linkText();
    LogStream(QtWarningMsg) << "Another "
                            << "Vesperfly"
                            << " process detected.";
    return QStringLiteral("/raisevf");
}

// Whether this start is the only instance. The lock decides, whatever the
// process list says at this moment (two starts close together see each other
// there); only where no lock file can be made does the process list answer.
bool claimInstance(InstanceLock& lock)
{
    switch (lock.tryClaim()) {
    case InstanceLock::Claim::Taken:
        return true;
    case InstanceLock::Claim::HeldByAnother:
        return false;
    case InstanceLock::Claim::Unavailable:
        break;
    }
    qCritical("could not make the instance lock file");
    return !checkProcess(ProgramSettings::programName(), 1, true);
}

} // namespace

int main(int argc, char** argv)
{
    std::unique_ptr<QApplication> application(makeApplication(argc, argv));
    QApplication::setQuitOnLastWindowClosed(false);
    QCoreApplication::setApplicationName(QStringLiteral("Vesperfly"));
    computeTimeZoneSuffix();
    const CommandLine commandLine(QCoreApplication::arguments());
    qInstallMessageHandler(logMessageHandler);
    enterProgramFolder();

    if (commandLine.removeEngineConfig()) {
        removeEngineConfig();
        return 0;
    }
    InstanceLock instance;
    if (!claimInstance(instance)) {
        switch (sendToRunningInstance(messageForRunningInstance(commandLine), instance)) {
        case HandOver::Delivered:
            return 0;
        case HandOver::Failed:
            return 1;
        case HandOver::InstanceEnded:
            break;
        }
    }
    TerminationSignals terminationSignals;
    const LongLivedObjects objects(commandLine.showWindow(), commandLine.linkText());
    return terminationSignals.runEventLoop();
}
