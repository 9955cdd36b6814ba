#pragma once

// The part of the browsers' plug-in interface (NPAPI) that this plug-in uses, as
// browsers on Linux lay it out in memory: the basic types, scripting objects and
// values, the two tables of functions that the browser and the plug-in hand each
// other, and the library's entry points. Slots of the tables that nobody here
// calls are kept as plain pointers, so that the slots after them stay in place.

#include <cstdint>

extern "C" {

typedef int16_t NPError;
typedef int16_t NPReason;
typedef unsigned char NPBool;
typedef char NPUTF8;
typedef char* NPMIMEType;
typedef void* NPIdentifier;

constexpr NPError NPERR_NO_ERROR = 0;
constexpr NPError NPERR_GENERIC_ERROR = 1;
constexpr NPError NPERR_INVALID_INSTANCE_ERROR = 2;
constexpr NPError NPERR_INVALID_FUNCTABLE_ERROR = 3;
constexpr NPError NPERR_INCOMPATIBLE_VERSION_ERROR = 8;
constexpr NPError NPERR_INVALID_PARAM = 9;

// The interface version the plug-in is written against: 0.27.
constexpr uint16_t NP_VERSION_MAJOR = 0;
constexpr uint16_t NP_VERSION_MINOR = 27;

// An instance that shows a document as the whole page.
constexpr uint16_t NP_FULL = 2;

// How the plug-in takes a stream; NP_NORMAL: in pieces, as the data arrives.
constexpr uint16_t NP_NORMAL = 1;

constexpr NPReason NPRES_DONE = 0;

// What the browser asks of the plug-in.
enum NPPVariable : int {
    NPPVpluginNameString = 1,
    NPPVpluginDescriptionString = 2,
    NPPVpluginNeedsXEmbed = 14,
    NPPVpluginScriptableNPObject = 15,
    NPPVformValue = 16,
};

// What the plug-in asks of the browser.
enum NPNVariable : int {
    NPNVSupportsXEmbedBool = 14,
    NPNVWindowNPObject = 15,
};

// One plug-in instance: pdata is the plug-in's, ndata the browser's.
struct NPP_t
{
    void* pdata;
    void* ndata;
};
typedef NPP_t* NPP;

struct NPSavedData
{
    int32_t len;
    void* buf;
};

struct NPRect
{
    uint16_t top;
    uint16_t left;
    uint16_t bottom;
    uint16_t right;
};

enum NPWindowType : int { NPWindowTypeWindow = 1, NPWindowTypeDrawable = 2 };

// The browser's window for an instance; on X11, window holds the window's id.
struct NPWindow
{
    void* window;
    int32_t x;
    int32_t y;
    uint32_t width;
    uint32_t height;
    NPRect clipRect;
    void* ws_info;
    NPWindowType type;
};

struct NPStream
{
    void* pdata;
    void* ndata;
    const char* url;
    uint32_t end;
    uint32_t lastmodified;
    void* notifyData;
    const char* headers;
};

struct NPPrint;

// --- Scripting ---------------------------------------------------------------

struct NPObject;
struct NPClass;

struct NPString
{
    const NPUTF8* UTF8Characters;
    uint32_t UTF8Length;
};

enum NPVariantType : int {
    NPVariantType_Void,
    NPVariantType_Null,
    NPVariantType_Bool,
    NPVariantType_Int32,
    NPVariantType_Double,
    NPVariantType_String,
    NPVariantType_Object,
};

struct NPVariant
{
    NPVariantType type;
    union {
        bool boolValue;
        int32_t intValue;
        double doubleValue;
        NPString stringValue;
        NPObject* objectValue;
    } value;
};

typedef NPObject* (*NPAllocateFunctionPtr)(NPP npp, NPClass* aClass);
typedef void (*NPDeallocateFunctionPtr)(NPObject* npobj);
typedef void (*NPInvalidateFunctionPtr)(NPObject* npobj);
typedef bool (*NPHasMethodFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPInvokeFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* args,
                                    uint32_t argCount, NPVariant* result);
typedef bool (*NPInvokeDefaultFunctionPtr)(NPObject* npobj, const NPVariant* args, uint32_t argCount,
                                           NPVariant* result);
typedef bool (*NPHasPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);
typedef bool (*NPGetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, NPVariant* result);
typedef bool (*NPSetPropertyFunctionPtr)(NPObject* npobj, NPIdentifier name, const NPVariant* value);
typedef bool (*NPRemovePropertyFunctionPtr)(NPObject* npobj, NPIdentifier name);

// The first version of the class table, which ends with removeProperty.
constexpr uint32_t NP_CLASS_STRUCT_VERSION = 1;

struct NPClass
{
    uint32_t structVersion;
    NPAllocateFunctionPtr allocate;
    NPDeallocateFunctionPtr deallocate;
    NPInvalidateFunctionPtr invalidate;
    NPHasMethodFunctionPtr hasMethod;
    NPInvokeFunctionPtr invoke;
    NPInvokeDefaultFunctionPtr invokeDefault;
    NPHasPropertyFunctionPtr hasProperty;
    NPGetPropertyFunctionPtr getProperty;
    NPSetPropertyFunctionPtr setProperty;
    NPRemovePropertyFunctionPtr removeProperty;
};

struct NPObject
{
    NPClass* _class;
    uint32_t referenceCount;
};

// --- The browser's functions -------------------------------------------------

struct NPNetscapeFuncs
{
    uint16_t size;
    uint16_t version;
    void* geturl;
    void* posturl;
    void* requestread;
    void* newstream;
    void* write;
    void* destroystream;
    void* status;
    void* uagent;
    void* (*memalloc)(uint32_t size);
    void (*memfree)(void* ptr);
    void* memflush;
    void* reloadplugins;
    void* getJavaEnv;
    void* getJavaPeer;
    void* geturlnotify;
    void* posturlnotify;
    NPError (*getvalue)(NPP instance, NPNVariable variable, void* value);
    void* setvalue;
    void* invalidaterect;
    void* invalidateregion;
    void* forceredraw;
    NPIdentifier (*getstringidentifier)(const NPUTF8* name);
    void* getstringidentifiers;
    void* getintidentifier;
    bool (*identifierisstring)(NPIdentifier identifier);
    NPUTF8* (*utf8fromidentifier)(NPIdentifier identifier);
    void* intfromidentifier;
    NPObject* (*createobject)(NPP npp, NPClass* aClass);
    NPObject* (*retainobject)(NPObject* npobj);
    void (*releaseobject)(NPObject* npobj);
    void* invoke;
    void* invokeDefault;
    void* evaluate;
    bool (*getproperty)(NPP npp, NPObject* npobj, NPIdentifier propertyName, NPVariant* result);
    void* setproperty;
    void* removeproperty;
    void* hasproperty;
    void* hasmethod;
    void (*releasevariantvalue)(NPVariant* variant);
};

// --- The plug-in's functions -------------------------------------------------

struct NPPluginFuncs
{
    uint16_t size;
    uint16_t version;
    NPError (*newp)(NPMIMEType pluginType, NPP instance, uint16_t mode, int16_t argc, char* argn[],
                    char* argv[], NPSavedData* saved);
    NPError (*destroy)(NPP instance, NPSavedData** save);
    NPError (*setwindow)(NPP instance, NPWindow* window);
    NPError (*newstream)(NPP instance, NPMIMEType type, NPStream* stream, NPBool seekable, uint16_t* stype);
    NPError (*destroystream)(NPP instance, NPStream* stream, NPReason reason);
    void (*asfile)(NPP instance, NPStream* stream, const char* fname);
    int32_t (*writeready)(NPP instance, NPStream* stream);
    int32_t (*write)(NPP instance, NPStream* stream, int32_t offset, int32_t len, void* buffer);
    void (*print)(NPP instance, NPPrint* platformPrint);
    int16_t (*event)(NPP instance, void* event);
    void (*urlnotify)(NPP instance, const char* url, NPReason reason, void* notifyData);
    void* javaClass;
    NPError (*getvalue)(NPP instance, NPPVariable variable, void* value);
    NPError (*setvalue)(NPP instance, NPNVariable variable, void* value);
};

// --- Entry points of the library ---------------------------------------------

#define NP_EXPORT(type) __attribute__((visibility("default"))) type

NP_EXPORT(NPError) NP_GetEntryPoints(NPPluginFuncs* pluginFuncs);
NP_EXPORT(NPError) NP_Initialize(NPNetscapeFuncs* browserFuncs, NPPluginFuncs* pluginFuncs);
NP_EXPORT(NPError) NP_Shutdown(void);
NP_EXPORT(const char*) NP_GetMIMEDescription(void);
NP_EXPORT(NPError) NP_GetValue(void* future, NPPVariable variable, void* value);

typedef NPError (*NP_GetEntryPointsFunc)(NPPluginFuncs*);
typedef NPError (*NP_InitializeFunc)(NPNetscapeFuncs*, NPPluginFuncs*);
typedef NPError (*NP_ShutdownFunc)(void);
typedef const char* (*NP_GetMIMEDescriptionFunc)(void);
typedef NPError (*NP_GetValueFunc)(void*, NPPVariable, void*);

} // extern "C"
