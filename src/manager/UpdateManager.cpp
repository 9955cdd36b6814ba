#include "UpdateManager.h"

#include "ConfigManager.h"
#include "app/FileHelpers.h"
#include "app/LogStream.h"
#include "app/ProgramSettings.h"
#include "engine/Api.h"
#include "platform/platform.h"
#include "ui/QmlMainWindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>

namespace {

const QString ProgramName = QStringLiteral("Vesperfly");

// The installer was verified when it was saved, but its file could have been
// changed since. One that no longer passes goes, with the private folder it was
// saved in once that is empty.
bool isStillSigned(const QString& installer)
{
    if (platform::isSignedByPublisher(installer))
        return true;
    LogStream(QtCriticalMsg) << "the signature of the installer failed verification:" << installer;
    QFile::remove(installer);
    QDir().rmdir(QFileInfo(installer).absolutePath());
    return false;
}

} // namespace

UpdateManager::UpdateManager(Api* api, ConfigManager* config, QmlMainWindow* window)
    : api(api)
    , config(config)
    , window(window)
{
    connect(api, &Api::appUpdateAvailable, this, &UpdateManager::appUpdateCheckResponse);
    connect(api, &Api::appUpdateFile, this, &UpdateManager::appUpdateDownloadResponse);
    connect(&updateCheckTimer, &QTimer::timeout, this, &UpdateManager::updateCheckTimerTimeout);
    updateCheckTimer.setInterval(ProgramSettings::updateCheckInterval());
}

UpdateManager::~UpdateManager() = default;

void UpdateManager::check(bool autoCheck)
{
    // The next automatic check follows a full interval after this one.
    if (config->getAutoUpdateCheck())
        updateCheckTimer.start();
    silent = autoCheck;
    api->checkAppUpdate();
}

void UpdateManager::check()
{
    check(false);
}

void UpdateManager::download()
{
    api->downloadAppUpdateFile();
}

void UpdateManager::appUpdateCheckResponse(bool status)
{
    if (!status)
        return;
    window->showSysTrayMessage(ProgramName, QStringLiteral("Update available"), QSystemTrayIcon::Information);
    // Reported once: no automatic check follows until one is started again.
    updateCheckTimer.stop();
    if (!silent
        && QMessageBox::question(nullptr, ProgramName,
                                 QStringLiteral("Do You want to download and install update?"),
                                 QMessageBox::Yes | QMessageBox::No)
               != QMessageBox::Yes)
        return;
    api->downloadAppUpdateFile();
}

void UpdateManager::appUpdateDownloadResponse(const QString& updatePath)
{
    if (updatePath.isEmpty()) {
        qWarning("could not donwload update file");
        return;
    }
    // The installer runs beside the program, which neither waits for it nor quits.
    if (isStillSigned(updatePath))
        openFile(updatePath, QStringLiteral("/S"));
}

void UpdateManager::updateCheckTimerTimeout()
{
    check(true);
}

void UpdateManager::configAutoUpdateCheck(bool status)
{
    // Ticked: the setting is already stored, so this check starts the timer.
    if (status)
        check(false);
    else
        updateCheckTimer.stop();
}
