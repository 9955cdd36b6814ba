/*
 * Registers the object's slot, by its name, for each scheme and unregisters it before the object
 * is gone.
 */
#include "DesktopOpener.h"

#include <QDesktopServices>

DesktopOpener::DesktopOpener(const QStringList& schemes)
    : m_schemes(schemes)
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

DesktopOpener::~DesktopOpener()
{
    for (const QString& scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}
