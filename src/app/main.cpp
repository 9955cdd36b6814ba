#include "CommandLine.h"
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

// A second start sends exactly one message: a settings refresh, else its link,
// else a request to show the running instance's window.
void handOverToRunningInstance(const CommandLine& commandLine)
{
    if (commandLine.refreshSettings()) {
        sendToRunningInstance(QStringLiteral("/refreshsettings"));
    } else if (!commandLine.linkText().isEmpty()) {
        sendToRunningInstance(commandLine.linkText());
    } else {
        LogStream(QtWarningMsg) << "Another "
                                << "Vesperfly"
                                << " process detected.";
        sendToRunningInstance(QStringLiteral("/raisevf"));
    }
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
    if (checkProcess(ProgramSettings::programName(), 1, true)) {
        handOverToRunningInstance(commandLine);
        return 0;
    }
    TerminationSignals terminationSignals;
    const LongLivedObjects objects(commandLine.showWindow(), commandLine.linkText());
    return terminationSignals.runEventLoop();
}
