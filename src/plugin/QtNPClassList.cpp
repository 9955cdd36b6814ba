/*
 * Gathers the plug-in's widget classes behind one factory. Registration files each class under its
 * MIME types, and a request for a widget goes to the class filed under the exact type asked for.
 */
#include "QtNPClassList.h"

#include "BrowserPlugin.h"
#include "QtNPClass.h"

QtNPFactory* instantiatePluginFactory()
{
    return new QtNPClassList;
}

QtNPClassList::QtNPClassList()
    : name(QStringLiteral("Browser Plugin"))
    , description(QStringLiteral("Plugin for Vesperfly"))
{
    registerClass(std::make_unique<QtNPClass<BrowserPlugin>>());
}

QtNPClassList::~QtNPClassList() = default;

void QtNPClassList::registerClass(std::unique_ptr<QtNPFactory> factory)
{
    const QStringList entries = factory->mimeTypes();
    for (const QString& entry : entries) {
        mimeStrings.append(entry);
        // The key ends at the first colon: "a/b:ext:Text" is filed under "a/b". A type registered
        // again goes to the later factory.
        factories.insert(entry.section(QLatin1Char(':'), 0, 0), factory.get());
    }
    // Ownership stays in the vector; the map above holds only plain pointers.
    classes.push_back(std::move(factory));
}

QStringList QtNPClassList::mimeTypes() const
{
    return mimeStrings;
}

QObject* QtNPClassList::createObject(const QString& type)
{
    QtNPFactory* factory = factories.value(type);
    return factory ? factory->createObject(type) : nullptr;
}

QString QtNPClassList::pluginName() const
{
    return name;
}

QString QtNPClassList::pluginDescription() const
{
    return description;
}
