// The stored settings given to the engine at its login and again on request.

#include "ConfigManager.h"

#include "EngineOptions.h"
#include "app/LogStream.h"
#include "engine/Api.h"
#include "ui/QmlMainWindow.h"

namespace {

const QString MinFreeSpace = QStringLiteral("min_free_space");
const QString Remote = QStringLiteral("remote");
const QString Activated = QStringLiteral("activated");

} // namespace

void ConfigManager::initPyloadConfig()
{
    disableRemote();
    disableMinFreeSpace();
    applyStoredDestDir();
    // The setters store the value they were just given from storage and then pass it to the
    // engine, so the clamping and the order of writes stay in one place.
    setBandwidthLimit(getBandwidthLimit());
    setMaxSimDownloads(storage.getMaxSimDownloads());
    setMaxThreadsPerFile(storage.getMaxThreadsPerFile());
    // Comes last because it can restart the engine, which by then has been given the other
    // options.
    setWebinterfaceGlobal(storage.getWebinterfaceGlobal(), false);
}

// Only the exact text "True" is on.
void ConfigManager::disableRemote()
{
    if (api->getConfigValue(Remote, Activated) == QLatin1String("True")
        && !api->setConfigValue(Remote, Activated, QStringLiteral("False")))
        qCritical("Could not disable remote.");
}

void ConfigManager::disableMinFreeSpace()
{
    // Any text other than exactly "0" leads to a write, an empty one too.
    if (api->getConfigValue(EngineOptions::General, MinFreeSpace) != QLatin1String("0")
        && !api->setConfigValue(EngineOptions::General, MinFreeSpace, QStringLiteral("0")))
        qCritical("Could not disable free space limit.");
}

QString ConfigManager::applyStoredDestDir()
{
    const QString stored = storage.getDestinationDirectory();
    // Compared as plain text, so another spelling of the same folder counts as a different one.
    if (stored.isEmpty()
        || api->getConfigValue(EngineOptions::General, EngineOptions::DownloadFolder) == stored)
        return QString();
    applyDestDir(stored);
    return stored;
}

void ConfigManager::refreshConfigDiglo()
{
    const QString applied = applyStoredDestDir();
    // The page is told of the folder only when the engine had another one.
    if (!applied.isEmpty()) {
        LogStream(QtWarningMsg) << applied;
        emit newChosenDirectory(applied);
    }
    const int bandwidthLimit = getBandwidthLimit();
    const int simDownloads = storage.getMaxSimDownloads();
    const int threadsPerFile = storage.getMaxThreadsPerFile();
    setBandwidthLimit(bandwidthLimit);
    setMaxSimDownloads(simDownloads);
    setMaxThreadsPerFile(threadsPerFile);
    // The thread count goes before the number of downloads here, unlike the calls above; all are
    // ints, so a swap would go unnoticed.
    mainWindow->updateDigloConfig(bandwidthLimit, threadsPerFile, simDownloads);
}
