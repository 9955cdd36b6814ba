/*
 * Connects the browser's C interface to the kit. NP_Initialize keeps the browser's function table
 * and fills in the plug-in's; from then on the browser calls the functions listed there, which
 * find their QtNPInstance through the handle's pdata. The factory and the Qt application are made
 * on first need and, like the table pointer, are shared by all instances until NP_Shutdown.
 * Widgets and script objects use the browser's table, so initialisation must come before them.
 */
#include "QtNPPlugin.h"

#include "QtNPFactory.h"
#include "QtNPInstance.h"

#include <QApplication>

#include <cstddef>
#include <memory>

namespace {

const NPNetscapeFuncs* browserTable = nullptr;
std::unique_ptr<QtNPFactory> pluginFactory;
// Set only when the kit made the application itself; one that the process already had is neither
// owned nor deleted here.
std::unique_ptr<QApplication> ownApplication;

// Made once: the browser may keep the texts it was handed.
QByteArray pluginName;
QByteArray pluginDescription;

// The browser's functions the kit calls, up to the last of them in the table.
constexpr size_t neededBrowserFuncs = offsetof(NPNetscapeFuncs, releasevariantvalue) + sizeof(void*);

// Null both for a missing handle and for one whose instance has been destroyed, so callers need a
// single test.
QtNPInstance* instanceOf(NPP instance)
{
    return instance ? static_cast<QtNPInstance*>(instance->pdata) : nullptr;
}

NPError pluginString(NPPVariable variable, void* value)
{
    // A null name means that the texts have not been fetched yet. Only the factory is needed for
    // them, so this also works before NP_Initialize has stored the browser's table.
    if (pluginName.isNull()) {
        pluginName = QtNPPlugin::factory()->pluginName().toUtf8();
        pluginDescription = QtNPPlugin::factory()->pluginDescription().toUtf8();
    }
    if (variable == NPPVpluginNameString)
        *static_cast<const char**>(value) = pluginName.constData();
    else if (variable == NPPVpluginDescriptionString)
        *static_cast<const char**>(value) = pluginDescription.constData();
    else
        return NPERR_GENERIC_ERROR;
    return NPERR_NO_ERROR;
}

// --- The plug-in's functions -------------------------------------------------

NPError newInstance(NPMIMEType pluginType, NPP instance, uint16_t, int16_t, char*[], char*[], NPSavedData*)
{
    if (!instance || !pluginType)
        return NPERR_INVALID_PARAM;
    // No widget is made yet; that waits for the first window. Storing the object in pdata is what
    // lets the later calls find it.
    instance->pdata = new QtNPInstance(instance, QString::fromUtf8(pluginType));
    return NPERR_NO_ERROR;
}

NPError destroyInstance(NPP instance, NPSavedData**)
{
    QtNPInstance* plugin = instanceOf(instance);
    if (!plugin)
        return NPERR_INVALID_INSTANCE_ERROR;
    delete plugin;
    // The handle is the browser's and outlives the object, so the pointer is cleared: later calls
    // then get an invalid-instance error.
    instance->pdata = nullptr;
    return NPERR_NO_ERROR;
}

NPError setWindow(NPP instance, NPWindow* window)
{
    QtNPInstance* plugin = instanceOf(instance);
    if (!plugin)
        return NPERR_INVALID_INSTANCE_ERROR;
    return window ? plugin->setWindow(*window) : NPERR_NO_ERROR;
}

// The document's data is taken as it comes and dropped: the widget does not show
// it.
NPError newStream(NPP, NPMIMEType, NPStream*, NPBool, uint16_t* streamType)
{
    *streamType = NP_NORMAL;
    return NPERR_NO_ERROR;
}

NPError destroyStream(NPP, NPStream*, NPReason)
{
    return NPERR_NO_ERROR;
}

void streamAsFile(NPP, NPStream*, const char*)
{
}

int32_t writeReady(NPP, NPStream*)
{
    // Offers room for a large piece at a time; write() then reports the full length as consumed,
    // so the stream keeps moving although nothing is stored.
    return 0x0fffffff;
}

int32_t write(NPP, NPStream*, int32_t, int32_t length, void*)
{
    return length;
}

void print(NPP, NPPrint*)
{
}

int16_t handleEvent(NPP, void*)
{
    return 0;
}

void urlNotify(NPP, const char*, NPReason, void*)
{
}

NPError getValue(NPP instance, NPPVariable variable, void* value)
{
    // Tested first because the answers below are written through this pointer.
    if (!value)
        return NPERR_INVALID_PARAM;
    QtNPInstance* plugin = instanceOf(instance);
    switch (variable) {
    // Answered without looking at the instance, so it holds before a widget exists and for a null
    // handle too.
    case NPPVpluginNeedsXEmbed:
        *static_cast<NPBool*>(value) = true;
        return NPERR_NO_ERROR;
    case NPPVpluginScriptableNPObject:
        *static_cast<NPObject**>(value) = plugin ? plugin->scriptableObject() : nullptr;
        // The null has already been stored when this reports an error, so the browser's variable
        // is not left unset. On success the object carries a reference for the browser.
        return *static_cast<NPObject**>(value) ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
    case NPPVformValue:
        *static_cast<char**>(value) = plugin ? plugin->formValue() : nullptr;
        return *static_cast<char**>(value) ? NPERR_NO_ERROR : NPERR_GENERIC_ERROR;
    default:
        // The name and description do not depend on an instance and share their code with
        // NP_GetValue; unknown variables end there as an error.
        return pluginString(variable, value);
    }
}

NPError setValue(NPP, NPNVariable, void*)
{
    return NPERR_GENERIC_ERROR;
}

} // namespace

namespace QtNPPlugin {

const NPNetscapeFuncs* browser()
{
    return browserTable;
}

QtNPFactory* factory()
{
    if (!pluginFactory)
        pluginFactory.reset(instantiatePluginFactory());
    return pluginFactory.get();
}

bool ensureApplication()
{
    // Also the path of each later call once the kit has made its own application. A core or
    // GUI-only application is refused, since widgets need a QApplication.
    if (QCoreApplication::instance())
        return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // Qt ends the process when it cannot reach its display, which would take the
    // browser with it.
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return false;
    // The browser's windows are X11 windows whatever platform the environment
    // names for Qt programs. Qt keeps the arguments for the application's life.
    static char name[] = "npVesperfly";
    static char platformSwitch[] = "-platform";
    static char platform[] = "xcb";
    static char* argv[] = {name, platformSwitch, platform, nullptr};
    static int argc = 3;
    argc = 3;
    ownApplication = std::make_unique<QApplication>(argc, argv);
    return true;
}

} // namespace QtNPPlugin

// --- Entry points of the library -----------------------------------------------

NPError NP_GetEntryPoints(NPPluginFuncs* pluginFuncs)
{
    // The size is checked before any write: the assignments below reach the table's last field, so
    // a shorter table would be overrun.
    if (!pluginFuncs || pluginFuncs->size < sizeof(NPPluginFuncs))
        return NPERR_INVALID_FUNCTABLE_ERROR;
    // The major version goes in the high byte and the minor in the low one: 0.27 becomes 27.
    pluginFuncs->version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    pluginFuncs->newp = newInstance;
    pluginFuncs->destroy = destroyInstance;
    pluginFuncs->setwindow = setWindow;
    pluginFuncs->newstream = newStream;
    pluginFuncs->destroystream = destroyStream;
    pluginFuncs->asfile = streamAsFile;
    pluginFuncs->writeready = writeReady;
    pluginFuncs->write = write;
    pluginFuncs->print = print;
    pluginFuncs->event = handleEvent;
    pluginFuncs->urlnotify = urlNotify;
    pluginFuncs->javaClass = nullptr;
    pluginFuncs->getvalue = getValue;
    pluginFuncs->setvalue = setValue;
    return NPERR_NO_ERROR;
}

NPError NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs)
{
    // Only the part up to releasevariantvalue is required, so a browser with a longer table, or
    // one that lacks just the slots after it, is accepted.
    if (!browserFuncs || browserFuncs->size < neededBrowserFuncs)
        return NPERR_INVALID_FUNCTABLE_ERROR;
    // Only a higher major version is refused: 28 gives 0 and passes, while 256 gives 1 and fails.
    if ((browserFuncs->version >> 8) > NP_VERSION_MAJOR)
        return NPERR_INCOMPATIBLE_VERSION_ERROR;
    // The pointer is kept, not a copy, so the table must stay valid until NP_Shutdown.
    browserTable = browserFuncs;
    return NP_GetEntryPoints(pluginFuncs);
}

NPError NP_Shutdown()
{
    pluginFactory.reset();
    ownApplication.reset();
    browserTable = nullptr;
    return NPERR_NO_ERROR;
}

NPError NP_GetValue(void*, NPPVariable variable, void* value)
{
    return value ? pluginString(variable, value) : NPERR_INVALID_PARAM;
}
