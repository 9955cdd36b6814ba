#include "ProgramSettings.h"

#include <QtGlobal>

namespace {

QString setting(const char* variable, const char* builtIn)
{
    const QString value = qEnvironmentVariable(variable);
    return value.isEmpty() ? QString::fromUtf8(builtIn) : value;
}

} // namespace

namespace ProgramSettings {

QString makerSiteUrl()
{
    return setting("VESPERFLY_MAKER_SITE", "https://www.vesperfly.example");
}

QString downloadSiteUrl()
{
    return setting("VESPERFLY_DOWNLOAD_SITE", "https://download.vesperfly.example");
}

QString fileSearchUrl()
{
    return setting("VESPERFLY_FILESTUBE_URL", "https://api.filestube.example");
}

QString fileSearchKey()
{
    return setting("VESPERFLY_FILESTUBE_KEY", "");
}

QString webSearchUrl()
{
    return setting("VESPERFLY_WEB_SEARCH", "https://search.example");
}

QString defaultEnginePassword()
{
    return setting("VESPERFLY_DEFAULT_ENGINE_PASSWORD", VESPERFLY_DEFAULT_ENGINE_PASSWORD);
}

} // namespace ProgramSettings
