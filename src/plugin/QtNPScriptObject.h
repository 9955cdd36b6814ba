#pragma once

#include "npapi.h"

#include <QByteArray>

class QMetaMethod;
class QObject;

// What page script sees of a plug-in widget: the properties and public slots of
// the widget's class and of its base classes down to the one its class info
// "ToSuperClass" names (only the class's own members when it names none). Any
// other member, such as those every widget inherits, stays out of reach.
class QtNPScriptObject : public NPObject
{
public:
    // A new object for the widget of `instance`, with one reference, which the
    // caller holds; null when the browser could not make it.
    static QtNPScriptObject* create(NPP instance);

    // The instance has ended: from now on the object answers nothing. The browser
    // may keep the object longer than the instance lives.
    void detach();

private:
    explicit QtNPScriptObject(NPP instance);

    QObject* widget() const;
    QByteArray memberName(NPIdentifier name) const;
    bool hasMethod(NPIdentifier name) const;
    bool invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) const;
    bool hasProperty(NPIdentifier name) const;
    bool getProperty(NPIdentifier name, NPVariant* result) const;
    bool setProperty(NPIdentifier name, const NPVariant* value) const;

    static NPClass scriptClass;

    NPP instance;
};
