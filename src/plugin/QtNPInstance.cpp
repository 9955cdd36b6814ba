/*
 * Carries one plug-in instance from creation to end. Construction only records the browser's
 * handle and the MIME type; the first real window makes the widget, binds it to the browser if it
 * is a QtNPBindable, and embeds it. Later windows reuse that widget and resize it. The script
 * object is made separately, on demand, so it can exist before the widget does.
 */
#include "QtNPInstance.h"

#include "QtNPBindable.h"
#include "QtNPFactory.h"
#include "QtNPPlugin.h"
#include "QtNPScriptObject.h"
#include "QtNPVariant.h"

#include <QMetaClassInfo>
#include <QMetaProperty>
#include <QWidget>
#include <QWindow>

QtNPInstance::QtNPInstance(NPP instance, const QString& mimeType)
    : instance(instance)
    , mimeType(mimeType)
{
}

QtNPInstance::~QtNPInstance()
{
    // Detach comes before the release: page script may hold further references, and the object
    // must no longer reach this instance through them.
    if (scriptObject) {
        scriptObject->detach();
        QtNPPlugin::browser()->releaseobject(scriptObject);
    }
}

NPError QtNPInstance::setWindow(const NPWindow& window)
{
    if (!window.window)
        return NPERR_NO_ERROR;
    // The widget is kept even when embedding fails, so a later call tries again with the same one.
    if (!content && !createWidget())
        return NPERR_GENERIC_ERROR;
    if (!embedInto(window.window))
        return NPERR_GENERIC_ERROR;
    content->setGeometry(0, 0, int(window.width), int(window.height));
    content->show();
    return NPERR_NO_ERROR;
}

bool QtNPInstance::createWidget()
{
    if (!QtNPPlugin::ensureApplication())
        return false;
    QObject* object = QtNPPlugin::factory()->createObject(mimeType);
    auto* widget = qobject_cast<QWidget*>(object);
    if (!widget) {
        delete object;
        return false;
    }
    content.reset(widget);
    if (auto* bindable = dynamic_cast<QtNPBindable*>(widget)) {
        bindable->instance = instance;
        bindable->browser = QtNPPlugin::browser();
    }
    return true;
}

// On X11 the browser's window is given by its id; the widget's own native window
// becomes its child.
bool QtNPInstance::embedInto(void* windowId)
{
    const auto id = WId(reinterpret_cast<quintptr>(windowId));
    if (browserWindow && browserWindow->winId() == id)
        return true;
    std::unique_ptr<QWindow> window(QWindow::fromWinId(id));
    if (!window)
        return false;
    content->winId(); // makes the widget's native window
    content->windowHandle()->setParent(window.get());
    // The previous wrapper is deleted here, after the widget's window has left it; deleted
    // earlier, it would destroy that window as its child.
    browserWindow = std::move(window);
    return true;
}

NPObject* QtNPInstance::scriptableObject()
{
    if (!scriptObject)
        scriptObject = QtNPScriptObject::create(instance);
    // The instance keeps its own reference for the destructor to release, so the caller gets an
    // extra one.
    return scriptObject ? QtNPPlugin::browser()->retainobject(scriptObject) : nullptr;
}

char* QtNPInstance::formValue() const
{
    if (!content)
        return nullptr;
    const QMetaObject* meta = content->metaObject();
    const int info = meta->indexOfClassInfo("DefaultProperty");
    if (info < 0)
        return nullptr;
    const QMetaProperty property = meta->property(meta->indexOfProperty(meta->classInfo(info).value()));
    if (!property.isReadable())
        return nullptr;
    return QtNPVariant::browserString(property.read(content.get()).toString().toUtf8(),
                                      QtNPPlugin::browser());
}
