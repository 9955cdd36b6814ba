#include "ProgramSettings.h"

#include "engine/EnginePort.h"

#include <QtGlobal>

namespace {

QString setting(const char* variable, const char* builtIn)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(builtIn) : value;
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

quint16 enginePort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("VESPERFLY_ENGINE_PORT", &ok);
    return ok && port > 0 && port <= 65535 ? quint16(port) : EnginePort;
}

} // namespace ProgramSettings
