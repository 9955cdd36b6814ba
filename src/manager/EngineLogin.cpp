// The login to the engine at start-up and after every later start of the
// engine, and what follows it.

#include "TaskListModelHandler.h"

#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "engine/PyLoad.h"
#include "manager/ConfigManager.h"

#include <QEventLoop>
#include <QMessageBox>
#include <QSplashScreen>
#include <QThread>
#include <QTimer>

#include <algorithm>

namespace {

// A shown window waits longer for the engine than a hidden start, which the user
// does not watch.
constexpr int shownLoginAttempts = 50;

constexpr int hiddenLoginAttempts = 6;
constexpr unsigned long loginPause = 100;

} // namespace

// Waits, taking no user input, until the engine the program started says that
// it listens: a login sent before would sit in the queue of the port the program
// holds for the whole time of its answer, and the engine would take it up later
// and open a session that nobody uses. When the program did not hold the port,
// such a login was refused at once, and the start-up waited for a starting
// engine through as many attempts 100 ms apart as a shown window makes, then
// through its own: that long is allowed, from the engine's start or from the
// user's last Yes to trying again. A busy machine, at logon above all, may take
// a while to start it. False when the engine has not said it by then.
bool TaskListModelHandler::waitForEngine(int attempts)
{
    const qint64 allowed = qint64(shownLoginAttempts + attempts) * loginPause;
    while (engineProcess && engineProcess->isStarting()) {
        qint64 waited = engineProcess->sinceStart();
        if (lastRetry.isValid())
            waited = std::min(waited, lastRetry.elapsed());
        if (waited >= allowed)
            return false;
        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        connect(engineProcess, &PyLoad::coreListening, &loop, &QEventLoop::quit);
        // Started again from the question that follows its end, it is waited for anew.
        connect(engineProcess, &PyLoad::coreEnded, &loop, &QEventLoop::quit);
        deadline.start(int(allowed - waited));
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    return true;
}

// Logins as the engine user, once the engine listens, until one succeeds, an
// engine refuses the password (one that does will not take it at the next
// attempt), or `attempts` have failed.
TaskListModelHandler::Login TaskListModelHandler::logIn(int attempts)
{
    if (!waitForEngine(attempts)) {
        qCritical("The engine has not said that it listens: no login is sent to it.");
        return Login::NoAnswer;
    }
    QString password = config->getPassword();
    if (password.isEmpty())
        password = ProgramSettings::defaultEnginePassword();
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const QString session = api->login(QStringLiteral("Vesperfly"), password);
        if (session == QLatin1String("false"))
            return Login::Refused;
        if (!session.isEmpty())
            return Login::Done;
        qCritical("Could not log in. Retrying...");
        QThread::msleep(loginPause);
    }
    return Login::NoAnswer;
}

// The engine the program started refuses the password the program holds: the
// key that sealed it is gone, or the database never took it. The engine's
// database is the program's own, so it is given a new password, and nothing of
// the download list is lost.
TaskListModelHandler::Login TaskListModelHandler::logInToEngine()
{
    const int attempts = showWindow ? shownLoginAttempts : hiddenLoginAttempts;
    const Login login = logIn(attempts);
    if (login != Login::Refused || !engineProcess || !engineProcess->isServing())
        return login;
    qWarning("The engine refused the program's password: it is given a new one and started again.");
    return engineProcess->restartWithNewPassword() ? logIn(attempts) : login;
}

// An engine that answers but refuses the password is not the program's own:
// another account's engine on the port, say. Trying again changes nothing, and
// the program leaves that engine alone.
void TaskListModelHandler::reportRefusedLogin()
{
    qCritical("The engine refused the login: it is not this user's engine, or its password was lost.");
    emit loginAsksUser();
    QMessageBox::critical(nullptr, tr("Connection error"),
                          tr("Download Manager reached a download engine that refuses its password. "
                             "It may be another user's.\nDownloads are not available until Vesperfly "
                             "is started again."));
}

bool TaskListModelHandler::askToRetry()
{
    emit loginAsksUser();
    const QMessageBox::StandardButton answer = QMessageBox::critical(
        nullptr, tr("Connection error"),
        tr("Download Manager failed to connect to PyLoad. \nWould you like to retry?"),
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return false;
    lastRetry.start();
    QThread::msleep(1);
    return true;
}

void TaskListModelHandler::setListGoing()
{
    // The captcha scan and poll run the next time the event loop handles posted
    // events, which may be inside one of the engine calls below.
    QTimer::singleShot(0, this, &TaskListModelHandler::fillCaptchaPlugins);
    QTimer::singleShot(0, this, &TaskListModelHandler::checkForCaptcha);
    storage.open();
    getTasks();
    config->initPyloadConfig();
}

void TaskListModelHandler::setEngine(PyLoad* engine)
{
    engineProcess = engine;
    connect(engine, &PyLoad::coreEnded, api, &Api::endSession);
    // Queued: a start begins inside the engine object's own functions.
    connect(engine, &PyLoad::coreStarted, this, &TaskListModelHandler::logInAgain, Qt::QueuedConnection);
}

// The login blocks the GUI thread: the wait for the engine and every attempt take
// no user input, and the pause between attempts is a plain sleep.
void TaskListModelHandler::connectToPyLoad()
{
    loginState = LoginState::Running;
    // Without a port of its own no engine was started, and the user was told: a
    // login would reach whatever listens where the engine would be.
    const bool engineListens = !engineProcess || engineProcess->hasPort();
    while (engineListens) {
        QSplashScreen splash(QPixmap(QStringLiteral(":/splash")));
        if (showWindow) {
            splash.setWindowModality(Qt::ApplicationModal);
            // The message goes on first: show() runs the event loop, which would
            // paint the splash screen blank for a moment.
            splash.showMessage(QStringLiteral("\n\n\n\n\nWaiting for Vesperfly special forces platoon... "),
                               Qt::AlignHCenter | Qt::AlignVCenter, Qt::black);
            splash.show();
        }
        const Login login = logInToEngine();
        if (login == Login::Done) {
            // From here on, a new start of the engine has a login of its own.
            loginState = LoginState::Over;
            config->replaceDefaultPassword();
            setListGoing();
            if (showWindow)
                splash.finish(mainWindow);
            if (config->getWebinterfaceGlobal())
                api->checkWebinterfaceGlobalAccess(true);
            break;
        }
        if (showWindow)
            splash.finish(mainWindow);
        if (login == Login::Refused)
            reportRefusedLogin();
        if (login == Login::Refused || !askToRetry())
            break;
    }
    loginState = LoginState::Over;
    emit engineLoginFinished();
}

// Every engine that comes up has no session of the program's: the session of
// the one before ended with it. A start during a login is that login's to
// reach, and one whose engine a login has reached already needs no other.
void TaskListModelHandler::logInAgain()
{
    if (loginState != LoginState::Over || api->hasSession())
        return;
    loginState = LoginState::Running;
    Login login = logInToEngine();
    while (login == Login::NoAnswer && askToRetry())
        login = logInToEngine();
    loginState = LoginState::Over;
    if (login == Login::Refused)
        reportRefusedLogin();
    // A list that the start-up left without an engine runs from now on.
    if (login == Login::Done && !refreshTimer.isActive())
        setListGoing();
    emit engineLoginFinished();
}
