// The login to the engine at start-up, and what follows it.

#include "TaskListModelHandler.h"

#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "engine/PyLoad.h"
#include "manager/ConfigManager.h"

#include <QMessageBox>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>

#include <functional>

namespace {

// A shown window waits longer for the engine than a hidden start, which the user
// does not watch.
constexpr int shownLoginAttempts = 50;

constexpr int hiddenLoginAttempts = 6;
constexpr unsigned long loginPause = 100;
enum class Login { Done, Refused, NoAnswer };

// Logins as the engine user until one succeeds, an engine refuses the password
// (one that does will not take it at the next attempt), or `attempts` have
// failed. An attempt that fails while the engine is still starting does not
// count: a busy machine, at logon above all, may take longer to start it than
// the attempts last. An engine that never comes up still counts its attempts
// after as many as a shown window makes in all.
Login logIn(Api& api, const QString& password, int attempts, const std::function<bool()>& engineStarting)
{
    int uncounted = 0;
    for (int attempt = 0; attempt < attempts;) {
        const QString session = api.login(QStringLiteral("Vesperfly"), password);
        if (session == QLatin1String("false"))
            return Login::Refused;
        if (!session.isEmpty())
            return Login::Done;
        qCritical("Could not log in. Retrying...");
        if (engineStarting() && uncounted < shownLoginAttempts)
            ++uncounted;
        else
            ++attempt;
        QThread::msleep(loginPause);
    }
    return Login::NoAnswer;
}

} // namespace

// The login blocks the GUI thread: every attempt waits for the engine, and the
// pause between attempts is a plain sleep.
// An engine that answers but refuses the password is not the program's own:
// another account's engine on the port, say. Trying again changes nothing, and
// the program leaves that engine alone.
void TaskListModelHandler::reportRefusedLogin()
{
    qCritical("The engine refused the login: it is not this user's engine, or its password was lost.");
    QMessageBox::critical(nullptr, tr("Connection error"),
                          tr("Download Manager reached a download engine that refuses its password. "
                             "It may be another user's.\nDownloads are not available until Vesperfly "
                             "is started again."));
}

void TaskListModelHandler::connectToPyLoad()
{
    // Without a port of its own no engine was started, and the user was told: a
    // login would reach whatever listens where the engine would be.
    if (engineProcess && !engineProcess->hasPort())
        return;
    while (true) {
        QSplashScreen splash(QPixmap(QStringLiteral(":/splash")));
        if (showWindow) {
            splash.setWindowModality(Qt::ApplicationModal);
            // The message goes on first: show() runs the event loop, which would
            // paint the splash screen blank for a moment.
            splash.showMessage(QStringLiteral("\n\n\n\n\nWaiting for Vesperfly special forces platoon... "),
                               Qt::AlignHCenter | Qt::AlignVCenter, Qt::black);
            splash.show();
        }
        QString password = config->getPassword();
        if (password.isEmpty())
            password = ProgramSettings::defaultEnginePassword();
        const auto engineStarting = [this] { return engineProcess && engineProcess->isStarting(); };
        const Login login = logIn(*api, password, showWindow ? shownLoginAttempts : hiddenLoginAttempts,
                                  engineStarting);
        if (login == Login::Done) {
            config->replaceDefaultPassword();
            // The captcha scan and poll run the next time the event loop handles
            // posted events, which may be inside one of the engine calls below.
            QTimer::singleShot(0, this, &TaskListModelHandler::fillCaptchaPlugins);
            QTimer::singleShot(0, this, &TaskListModelHandler::checkForCaptcha);
            storage.open();
            getTasks();
            config->initPyloadConfig();
            if (showWindow)
                splash.finish(mainWindow);
            if (config->getWebinterfaceGlobal())
                api->checkWebinterfaceGlobalAccess(true);
            return;
        }
        if (showWindow)
            splash.finish(mainWindow);
        if (login == Login::Refused) {
            reportRefusedLogin();
            return;
        }
        const QMessageBox::StandardButton answer = QMessageBox::critical(
            nullptr, tr("Connection error"),
            tr("Download Manager failed to connect to PyLoad. \nWould you like to retry?"),
            QMessageBox::Yes | QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
        QThread::msleep(1);
    }
}
