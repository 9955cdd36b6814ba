#pragma once

#include <QStringList>

class QObject;

// What the browser-plug-in kit asks of a plug-in: the MIME types it shows, a
// widget for each instance, and the name and description the browser lists.
class QtNPFactory
{
public:
    QtNPFactory() = default;
    virtual ~QtNPFactory();

    QtNPFactory(const QtNPFactory&) = delete;
    QtNPFactory& operator=(const QtNPFactory&) = delete;

    // Entries "type[:extensions[:description]]".
    virtual QStringList mimeTypes() const = 0;
    // A new widget for a document of MIME type `type`, owned by the caller; null
    // when the plug-in does not show that type.
    virtual QObject* createObject(const QString& type) = 0;
    virtual QString pluginName() const = 0;
    virtual QString pluginDescription() const = 0;
};

// Made by the plug-in: its factory, which the kit asks for once, on first need,
// and deletes when the browser shuts the plug-in down.
QtNPFactory* instantiatePluginFactory();
