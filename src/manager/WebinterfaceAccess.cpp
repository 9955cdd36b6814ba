// The engine's web interface: its access from the network and the engine user's password.

#include "ConfigManager.h"

#include "app/LogStream.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "engine/EnginePassword.h"
#include "ui/ChangePasswordDialog.h"
#include "ui/QmlMainWindow.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace {

const QString Webinterface = QStringLiteral("webinterface");
const QString Host = QStringLiteral("host");
const QString GlobalHost = QStringLiteral("0.0.0.0");
const QString LocalHost = QStringLiteral("localhost");

// How long an opening waits for the restarted engine, in milliseconds.
constexpr int EngineRestartWait = 10000;

} // namespace

bool ConfigManager::getWebinterfaceGlobal()
{
    return api->getConfigValue(Webinterface, Host) == GlobalHost;
}

bool ConfigManager::setWebinterfaceGlobal(bool status, bool askPassword)
{
    const bool isOpen = getWebinterfaceGlobal();
    if (status && !isOpen && askPassword)
        askForPassword();
    // The built-in password can be read in the program, and nobody knows the
    // random one: the engine is reachable from the network only under a password
    // that its user typed.
    if (status && !hasOwnPassword()) {
        qWarning("web interface not opened: it needs a password of the user's own");
        applyWebinterfaceGlobal(false, isOpen);
        mainWindow->webinterfacePasswordNeeded();
        return false;
    }
    return applyWebinterfaceGlobal(status, isOpen);
}

bool ConfigManager::applyWebinterfaceGlobal(bool status, bool isOpen)
{
    const auto finish = [this](bool result) {
        emit setWebinterfaceGlobalFinished();
        return result;
    };
    storage.storeWebinterfaceGlobal(status);
    if (isOpen == status)
        return finish(true);
    const QString host = status ? GlobalHost : LocalHost;
    if (!api->setConfigValue(Webinterface, Host, host)) {
        LogStream(QtWarningMsg) << "could not set web interface global value to:" << host;
        return finish(false);
    }
    if (!api->restartCore()) {
        qWarning("could not restart pyload");
        return finish(false);
    }
    if (!status)
        return finish(true);
    waitForEngine();
    // Its answer ends the page's progress mark.
    api->checkWebinterfaceGlobalAccess(false);
    return true;
}

void ConfigManager::setPassword(const QString& newPass)
{
    const QString oldPass = currentPassword();
    const bool oldChosen = hasOwnPassword();
    if (!api->changePassword(EnginePassword::User, oldPass, newPass)) {
        qWarning("could not change the web interface password");
        return;
    }
    // A password the program does not keep would lock it out of the engine at
    // its next start.
    if (!keepPassword(newPass, true)) {
        qWarning("the new web interface password could not be stored, the engine keeps the old one");
        if (api->changePassword(EnginePassword::User, newPass, oldPass))
            keepPassword(oldPass, oldChosen);
    }
}

QString ConfigManager::getPassword()
{
    return keptPassword.isEmpty() ? storage.getPassword() : keptPassword;
}

QString ConfigManager::currentPassword()
{
    const QString password = getPassword();
    return password.isEmpty() ? ProgramSettings::defaultEnginePassword() : password;
}

bool ConfigManager::hasOwnPassword()
{
    const bool chosen = keptPassword.isEmpty() ? storage.getPasswordChosenByUser() : keptPasswordChosenByUser;
    return chosen && currentPassword() != ProgramSettings::defaultEnginePassword();
}

// The mark goes first: a password without one is taken for an earlier
// version's, which only the user could have chosen.
bool ConfigManager::keepPassword(const QString& password, bool chosenByUser)
{
    keptPassword = password;
    keptPasswordChosenByUser = chosenByUser;
    return storage.storePasswordChosenByUser(chosenByUser) && storage.storePassword(password);
}

void ConfigManager::giveEnginePassword(const QString& databaseFile, PyLoad::PasswordNeed need)
{
    const bool programHasOne = currentPassword() != ProgramSettings::defaultEnginePassword();
    if (need == PyLoad::PasswordNeed::Kept && programHasOne)
        return;
    const bool madeHere = need == PyLoad::PasswordNeed::Refused || !programHasOne;
    const QString password = madeHere ? EnginePassword::random() : currentPassword();
    // A password the engine does not have would lock the program out of it.
    if (password.isEmpty() || !EnginePassword::writeInto(databaseFile, password))
        return;
    if (madeHere)
        keepPassword(password, false);
}

// The built-in password is in the program for anyone to read: with it, any
// account on the machine could drive the engine and, say, point its download
// folder at the user's autostart folder.
void ConfigManager::replaceDefaultPassword()
{
    const QString defaultPassword = ProgramSettings::defaultEnginePassword();
    if (currentPassword() != defaultPassword)
        return;
    const QString password = EnginePassword::random();
    if (password.isEmpty() || !api->changePassword(EnginePassword::User, defaultPassword, password)) {
        qWarning("the engine keeps the built-in password: it could not be changed");
        return;
    }
    keepPassword(password, false);
    qWarning("the engine was given a random password in place of the built-in one");
}

// The program's own password was never shown to the user, so the field starts
// empty for it; one the user typed is offered again. Whatever the user types
// is their own, also when it is the password stored.
void ConfigManager::askForPassword()
{
    const QString current = currentPassword();
    ChangePasswordDialog dialog(mainWindow);
    dialog.setPasswordText(hasOwnPassword() ? current : QString());
    dialog.setModal(true);
    if (dialog.exec() != QDialog::Accepted)
        return;
    qWarning("accepted");
    const QString typed = dialog.getPasswordText();
    if (typed.isEmpty())
        qWarning("empty new password");
    else if (typed != current)
        setPassword(typed);
    else if (!hasOwnPassword())
        keepPassword(typed, true);
}

// The engine is gone for a moment after its restart. The remote-access check
// means something only once it listens again on its new address, and a negative
// answer that came before would find no engine to close the interface of.
void ConfigManager::waitForEngine()
{
    const QDeadlineTimer deadline(EngineRestartWait);
    while (api->getConfigValue(Webinterface, Host).isNull()) {
        if (deadline.hasExpired()) {
            qWarning("pyload did not answer after its restart");
            return;
        }
        QEventLoop pause;
        QTimer::singleShot(100, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
    }
}
