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

QString defaultEnginePassword()
{
    return setting("VESPERFLY_DEFAULT_ENGINE_PASSWORD", VESPERFLY_DEFAULT_ENGINE_PASSWORD);
}

} // namespace ProgramSettings
