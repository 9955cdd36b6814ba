/*
 * Lets page script call a widget's methods and use its properties through Qt's meta-object system.
 * The browser makes the object through scriptClass and sends each request through that table; the
 * member functions look up the widget afresh, turn the identifier into a name, search the
 * permitted range of the meta-object and convert values with QtNPVariant. Nothing about the widget
 * is cached, so requests fail quietly before it exists and after its instance has ended. The
 * browser's table must be set before an object is created or asked for a member.
 */
#include "QtNPScriptObject.h"

#include "QtNPInstance.h"
#include "QtNPPlugin.h"
#include "QtNPVariant.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>
#include <QVariantList>
#include <QWidget>

#include <array>

namespace {

// The most basic class whose members page script may reach.
const QMetaObject* scriptBase(const QMetaObject* meta)
{
    const int index = meta->indexOfClassInfo("ToSuperClass");
    if (index < 0)
        return meta;
    const QByteArray name = meta->classInfo(index).value();
    // Walks from the widget's class towards QObject, so the name must be that of the class itself
    // or of one of its ancestors.
    for (const QMetaObject* base = meta; base; base = base->superClass()) {
        if (name == base->className())
            return base;
    }
    // A name found nowhere in the chain exposes no more than a missing one does: the class's own
    // members.
    return meta;
}

bool isScriptMethod(const QMetaMethod& method)
{
    return (method.methodType() == QMetaMethod::Slot || method.methodType() == QMetaMethod::Method)
           && method.access() == QMetaMethod::Public;
}

QList<QMetaMethod> scriptMethods(const QObject* object, const QByteArray& name)
{
    const QMetaObject* meta = object->metaObject();
    QList<QMetaMethod> methods;
    // Indexes run from the base class to the derived one. If the permitted base starts at 5 and
    // the class has 8 methods in all, 5, 6 and 7 are examined. Overloads share a name, so all
    // matches are collected.
    for (int i = scriptBase(meta)->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (isScriptMethod(method) && method.name() == name)
            methods.append(method);
    }
    return methods;
}

QMetaProperty scriptProperty(const QObject* object, const QByteArray& name)
{
    const QMetaObject* meta = object->metaObject();
    for (int i = scriptBase(meta)->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.isScriptable() && name == property.name())
            return property;
    }
    // An invalid property answers false to isValid, isReadable and isWritable, so callers need no
    // separate test for "not found".
    return QMetaProperty();
}

// Calls `method` with the script's arguments, each turned into the type the
// method takes; false when one cannot be.
bool callMethod(QObject* object, const QMetaMethod& method, const NPVariant* args, QVariant* returned)
{
    constexpr int maxArguments = 10; // what QMetaMethod::invoke passes
    // The caller must have checked that the script passed exactly this many arguments, as args is
    // read up to this count.
    const int count = method.parameterCount();
    if (count > maxArguments)
        return false;
    QVariantList values;
    for (int i = 0; i < count; ++i) {
        QVariant value = QtNPVariant::toQt(args[i]);
        if (!value.convert(method.parameterMetaType(i)))
            return false;
        values.append(value);
    }
    // Filled in a second pass, once the list is complete: the arguments point into its elements,
    // which a further append could move. Unused entries stay empty and mark the end of the
    // arguments.
    std::array<QGenericArgument, maxArguments> arguments;
    for (int i = 0; i < count; ++i)
        arguments[i] = QGenericArgument(values[i].typeName(), values[i].constData());
    QGenericReturnArgument returnArgument;
    // The variant is given the return type first, so that the call has storage to write into. For
    // a void method it stays invalid, which script receives as void.
    if (method.returnMetaType().id() != QMetaType::Void) {
        *returned = QVariant(method.returnMetaType());
        returnArgument = QGenericReturnArgument(returned->typeName(), returned->data());
    }
    // A direct connection runs the method before invoke returns, while the argument list and the
    // return storage still exist.
    return method.invoke(object, Qt::DirectConnection, returnArgument, arguments[0], arguments[1],
                         arguments[2], arguments[3], arguments[4], arguments[5], arguments[6], arguments[7],
                         arguments[8], arguments[9]);
}

QtNPScriptObject* self(NPObject* object)
{
    return static_cast<QtNPScriptObject*>(object);
}

} // namespace

// The entries follow the order of NPClass's fields. The browser creates and deletes objects
// through the first two functions, which pair new with delete. Calling the object itself as a
// function and removing a property are refused for every object.
NPClass QtNPScriptObject::scriptClass = {
    NP_CLASS_STRUCT_VERSION,
    [](NPP instance, NPClass*) -> NPObject* { return new QtNPScriptObject(instance); },
    [](NPObject* object) { delete self(object); },
    [](NPObject* object) { self(object)->detach(); },
    [](NPObject* object, NPIdentifier name) { return self(object)->hasMethod(name); },
    [](NPObject* object, NPIdentifier name, const NPVariant* args, uint32_t argCount, NPVariant* result) {
        return self(object)->invoke(name, args, argCount, result);
    },
    [](NPObject*, const NPVariant*, uint32_t, NPVariant*) { return false; },
    [](NPObject* object, NPIdentifier name) { return self(object)->hasProperty(name); },
    [](NPObject* object, NPIdentifier name, NPVariant* result) {
        return self(object)->getProperty(name, result);
    },
    [](NPObject* object, NPIdentifier name, const NPVariant* value) {
        return self(object)->setProperty(name, value);
    },
    [](NPObject*, NPIdentifier) { return false; },
};

QtNPScriptObject::QtNPScriptObject(NPP instance)
    : NPObject()
    , instance(instance)
{
}

QtNPScriptObject* QtNPScriptObject::create(NPP instance)
{
    // The browser calls back into scriptClass's allocate function, so what it returns is a
    // QtNPScriptObject and the cast holds; a null passes through unchanged.
    return self(QtNPPlugin::browser()->createobject(instance, &scriptClass));
}

// Reached from the instance's destructor and from the browser's invalidate call, in either order;
// a second call changes nothing.
void QtNPScriptObject::detach()
{
    instance = nullptr;
}

QObject* QtNPScriptObject::widget() const
{
    // The instance pointer is null after detach, and pdata is null once the instance is destroyed.
    // Before the first window both are set, but the widget returned is still null.
    if (!instance || !instance->pdata)
        return nullptr;
    return static_cast<QtNPInstance*>(instance->pdata)->widget();
}

QByteArray QtNPScriptObject::memberName(NPIdentifier name) const
{
    const NPNetscapeFuncs* browser = QtNPPlugin::browser();
    // Integer identifiers, as in object[0], give an empty name, which matches no member.
    if (!browser->identifierisstring(name))
        return QByteArray();
    NPUTF8* text = browser->utf8fromidentifier(name);
    const QByteArray member(text);
    // The text belongs to the browser's allocator, so it goes back through memfree once the byte
    // array has its copy.
    browser->memfree(text);
    return member;
}

bool QtNPScriptObject::hasMethod(NPIdentifier name) const
{
    const QObject* object = widget();
    return object && !scriptMethods(object, memberName(name)).isEmpty();
}

bool QtNPScriptObject::invoke(NPIdentifier name, const NPVariant* args, uint32_t argCount,
                              NPVariant* result) const
{
    QObject* object = widget();
    if (!object)
        return false;
    const QList<QMetaMethod> methods = scriptMethods(object, memberName(name));
    // The first overload that fits wins, in meta-object order. With set(int) before set(QString),
    // the argument "abc" fails to convert to int and the second is called. The result is written
    // only on success.
    for (const QMetaMethod& method : methods) {
        QVariant returned;
        if (uint32_t(method.parameterCount()) == argCount && callMethod(object, method, args, &returned)) {
            *result = QtNPVariant::toScript(returned, QtNPPlugin::browser());
            return true;
        }
    }
    return false;
}

bool QtNPScriptObject::hasProperty(NPIdentifier name) const
{
    const QObject* object = widget();
    return object && scriptProperty(object, memberName(name)).isValid();
}

bool QtNPScriptObject::getProperty(NPIdentifier name, NPVariant* result) const
{
    const QObject* object = widget();
    // No widget and no such member both lead to an invalid property, which is not readable.
    const QMetaProperty property = object ? scriptProperty(object, memberName(name)) : QMetaProperty();
    if (!property.isReadable())
        return false;
    *result = QtNPVariant::toScript(property.read(object), QtNPPlugin::browser());
    return true;
}

bool QtNPScriptObject::setProperty(NPIdentifier name, const NPVariant* value) const
{
    QObject* object = widget();
    const QMetaProperty property = object ? scriptProperty(object, memberName(name)) : QMetaProperty();
    // With no widget the property is invalid, so write() is not reached with a null object. Qt
    // converts the value to the property's type, and a failed write is reported to the browser as
    // false.
    return property.isWritable() && property.write(object, QtNPVariant::toQt(*value));
}
