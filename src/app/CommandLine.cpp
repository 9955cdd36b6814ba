/*
 * Reads the argument list once, in the constructor, into flags and a link text; the link itself
 * can still override the window flag.
 */
#include "CommandLine.h"

namespace {

const QLatin1String SilentLinkPrefix("_silentlink_");

} // namespace

CommandLine::CommandLine(const QStringList& arguments)
    : m_showWindow(!arguments.contains(QLatin1String("/minimized")))
    , m_refreshSettings(arguments.contains(QLatin1String("/refreshsettings")))
    , m_removeEngineConfig(arguments.contains(QLatin1String("/removepyloadconf")))
{
    const qsizetype link = arguments.indexOf(QLatin1String("-link"));
    if (link >= 0)
        m_linkText = arguments.value(link + 1, QLatin1String(""));
    // Without -link the text is null and never matches.
    if (m_linkText.startsWith(SilentLinkPrefix))
        m_showWindow = false;
}
