#include "ProgramSettings.h"

#include <QUrl>
#include <QtGlobal>

namespace {

// The service is not reachable under this name: a build or a setup that has an
// account with it names its address and key.
const char* const FilesTubeUrl = "https://api.filestube.example";
const char* const FilesTubeKey = "";
const char* const WebSearchUrl = "https://www.google.com";

std::optional<quint16> portSetting(const char* variable)
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue(variable, &ok);
    if (!ok || port <= 0 || port > 65535)
        return std::nullopt;
    return quint16(port);
}

QString setting(const char* variable, const char* builtIn)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(builtIn) : value;
}

// Only a web address may stand in for a built-in one: the search box opens its
// address in the user's browser, and the file search sends the access key there.
QString webAddressSetting(const char* variable, const char* builtIn)
{
    const QString value = qEnvironmentVariable(variable);
    const QUrl url(value, QUrl::StrictMode);
    const bool isWebAddress = url.isValid() && !url.host().isEmpty()
                              && (url.scheme() == QLatin1String("http")
                                  || url.scheme() == QLatin1String("https"));
    return isWebAddress ? value : QString::fromUtf8(builtIn);
}

} // namespace

namespace ProgramSettings {

QString defaultEnginePassword()
{
    return setting("VESPERFLY_DEFAULT_ENGINE_PASSWORD", VESPERFLY_DEFAULT_ENGINE_PASSWORD);
}

// The maker's services are reached over HTTPS; the built-in hosts lie in the
// reserved .example domain until real ones are configured.
QString makerSiteUrl()
{
    return setting("VESPERFLY_MAKER_SITE_URL", "https://www.vesperfly.example");
}

QString downloadSiteUrl()
{
    return setting("VESPERFLY_DOWNLOAD_SITE_URL", "https://download.vesperfly.example");
}

// A day.
int updateCheckInterval()
{
    bool ok = false;
    const int interval = qEnvironmentVariableIntValue("VESPERFLY_UPDATE_CHECK_INTERVAL", &ok);
    return ok && interval > 0 ? interval : 86400000;
}

// Two minutes: long enough for an instance that is still logging in to its engine.
int handOverLimit()
{
    bool ok = false;
    const int limit = qEnvironmentVariableIntValue("VESPERFLY_HANDOVER_LIMIT", &ok);
    return ok && limit > 0 ? limit : 120000;
}

std::optional<quint16> enginePortOverride()
{
    return engineCallPortOverride() ? std::nullopt : portSetting("VESPERFLY_ENGINE_PORT");
}

std::optional<quint16> engineCallPortOverride()
{
    return portSetting("VESPERFLY_ENGINE_CALL_PORT");
}

QString filesTubeUrl()
{
    return webAddressSetting("VESPERFLY_FILESTUBE_URL", FilesTubeUrl);
}

QString filesTubeKey()
{
    return setting("VESPERFLY_FILESTUBE_KEY", FilesTubeKey);
}

QString webSearchUrl()
{
    return webAddressSetting("VESPERFLY_WEB_SEARCH_URL", WebSearchUrl);
}

QString programName()
{
    return setting("VESPERFLY_PROGRAM_NAME", "Vesperfly");
}

} // namespace ProgramSettings
