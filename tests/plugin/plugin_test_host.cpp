// A browser, as far as a plug-in can tell: it loads the plug-in library with
// dlopen, hands it the browser's functions, makes an instance for a document,
// gives the instance a window of its own on the X display, feeds it the document
// and answers its questions about the page. Like browsers on Linux it runs the
// GLib main loop, in which the plug-in's Qt gets its events. It uses no Qt itself.
//
// The test drives it through standard input, one command a line; each command is
// answered with one line on standard output, "ok ..." or "error ...", in which a
// backslash stands as "\\" and a line break as "\n".

#include "plugin/npapi.h"

#include <glib.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>

namespace {

// --- The page's script objects ---------------------------------------------------

struct Page
{
    // Set by the "page" command; page script reads it as location.href, and sendDocument gives it
    // as the stream's URL.
    std::string href;
    // A fault of the page's script to play: "no-window", "no-location",
    // "location-not-object", "href-not-string", or none.
    std::string fault;
    // Made by newInstance with one reference, which destroyInstance gives back. The plug-in gets
    // further references through getValue.
    NPObject* window = nullptr;
    // Location objects made and not yet freed, counted in the allocate and deallocate functions of
    // locationClass. A count that stays above zero means that a reference is still held.
    int liveLocations = 0;
};

Page page;
// An identifier is the address of the string stored here, so equal names give equal identifiers.
// Entries are never removed, which keeps each identifier valid while the host runs.
std::map<std::string, std::unique_ptr<std::string>> identifiers;

// The cast holds only for identifiers made by stringIdentifier. A null identifier reads as an
// empty name.
std::string nameOf(NPIdentifier identifier)
{
    return identifier ? *static_cast<const std::string*>(identifier) : std::string();
}

// The text is a malloc copy owned by the variant, so that releaseVariantValue can free it. The
// length leaves out the closing zero, which is copied all the same: "abc" takes 4 bytes and has
// length 3.
void setString(NPVariant* variant, const std::string& text)
{
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.c_str(), text.size() + 1);
    variant->type = NPVariantType_String;
    variant->value.stringValue.UTF8Characters = copy;
    variant->value.stringValue.UTF8Length = uint32_t(text.size());
}

// The caller owns the one reference the object starts with. Without an allocate function the
// object comes from malloc, to match the free in releaseObject.
NPObject* createObject(NPP instance, NPClass* objectClass)
{
    NPObject* object = objectClass->allocate ? objectClass->allocate(instance, objectClass)
                                             : static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
    // Filled in after allocation, as an allocate function such as that of locationClass returns
    // memory with neither field set.
    object->_class = objectClass;
    object->referenceCount = 1;
    return object;
}

NPObject* retainObject(NPObject* object)
{
    ++object->referenceCount;
    return object;
}

// Gives back one reference. The last one destroys the object by the counterpart of how
// createObject made it, so the caller must not use the pointer afterwards.
void releaseObject(NPObject* object)
{
    if (--object->referenceCount > 0)
        return;
    if (object->_class->deallocate)
        object->_class->deallocate(object);
    else
        std::free(object);
}

// The members are filled in by position, so their order must follow NPClass: allocate, deallocate,
// five unused ones, then getProperty. Allocation has functions of its own only to keep count of
// the live objects.
NPClass locationClass = {
    NP_CLASS_STRUCT_VERSION,
    [](NPP, NPClass*) -> NPObject* {
        ++page.liveLocations;
        return static_cast<NPObject*>(std::malloc(sizeof(NPObject)));
    },
    [](NPObject* object) {
        --page.liveLocations;
        std::free(object);
    },
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](NPObject*, NPIdentifier name, NPVariant* result) {
        // Returning false leaves the result untouched and tells the caller that there is no such
        // property.
        if (nameOf(name) != "href")
            return false;
        // The read succeeds here but yields a number, so the plug-in has to check the type and not
        // just the return value.
        if (page.fault == "href-not-string") {
            result->type = NPVariantType_Int32;
            result->value.intValue = 7;
        } else {
            setString(result, page.href);
        }
        return true;
    },
    nullptr,
    nullptr,
};

// With no allocate or deallocate function, createObject and releaseObject fall back on malloc and
// free for the window.
NPClass windowClass = {
    NP_CLASS_STRUCT_VERSION,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    [](NPObject*, NPIdentifier name, NPVariant* result) {
        if (nameOf(name) != "location" || page.fault == "no-location")
            return false;
        if (page.fault == "location-not-object") {
            setString(result, page.href);
        } else {
            result->type = NPVariantType_Object;
            // Each read makes a new object whose single reference passes to the variant. Two reads
            // without a release leave liveLocations at 2.
            result->value.objectValue = createObject(nullptr, &locationClass);
        }
        return true;
    },
    nullptr,
    nullptr,
};

// --- The browser's functions ---------------------------------------------------

NPError getValue(NPP, NPNVariable variable, void* value)
{
    // Under the fault "no-window" the request matches neither branch and ends in the generic
    // error. Otherwise the plug-in receives a reference of its own, which it has to release.
    if (variable == NPNVWindowNPObject && page.fault != "no-window") {
        *static_cast<NPObject**>(value) = retainObject(page.window);
        return NPERR_NO_ERROR;
    }
    if (variable == NPNVSupportsXEmbedBool) {
        *static_cast<NPBool*>(value) = true;
        return NPERR_NO_ERROR;
    }
    return NPERR_GENERIC_ERROR;
}

NPIdentifier stringIdentifier(const NPUTF8* name)
{
    // The lookup creates an empty slot for a new name, and the string is made just that once;
    // later calls return the same pointer.
    std::unique_ptr<std::string>& identifier = identifiers[name];
    if (!identifier)
        identifier = std::make_unique<std::string>(name);
    return identifier.get();
}

bool identifierIsString(NPIdentifier identifier)
{
    return identifiers.count(nameOf(identifier)) > 0;
}

// The caller gets a copy to free through memfree, as the identifier's own string has to stay in
// the map.
NPUTF8* utf8FromIdentifier(NPIdentifier identifier)
{
    const std::string name = nameOf(identifier);
    char* copy = static_cast<char*>(std::malloc(name.size() + 1));
    std::memcpy(copy, name.c_str(), name.size() + 1);
    return copy;
}

bool getProperty(NPP, NPObject* object, NPIdentifier name, NPVariant* result)
{
    // An object whose class has no getProperty counts as lacking the property, so no null function
    // is called.
    return object->_class->getProperty && object->_class->getProperty(object, name, result);
}

// Only strings and objects own something: a string its malloc copy, an object one reference. The
// other types need no freeing.
void releaseVariantValue(NPVariant* variant)
{
    if (variant->type == NPVariantType_String)
        std::free(const_cast<NPUTF8*>(variant->value.stringValue.UTF8Characters));
    else if (variant->type == NPVariantType_Object)
        releaseObject(variant->value.objectValue);
    // Makes a second release of the same variant do nothing.
    variant->type = NPVariantType_Void;
}

NPNetscapeFuncs browserFunctions()
{
    // Zeroed first, so that browser functions not set below are null.
    NPNetscapeFuncs functions{};
    functions.size = sizeof functions;
    // The major version goes in the high byte and the minor in the low one: 1 and 2 would give
    // 258.
    functions.version = (NP_VERSION_MAJOR << 8) | NP_VERSION_MINOR;
    // Memory that the plug-in gets here is plain malloc memory, which lets formValue and
    // releaseVariantValue use free on it directly.
    functions.memalloc = [](uint32_t size) { return std::malloc(size); };
    functions.memfree = [](void* pointer) { std::free(pointer); };
    functions.getvalue = getValue;
    functions.getstringidentifier = stringIdentifier;
    functions.identifierisstring = identifierIsString;
    functions.utf8fromidentifier = utf8FromIdentifier;
    functions.createobject = createObject;
    functions.retainobject = retainObject;
    functions.releaseobject = releaseObject;
    functions.getproperty = getProperty;
    functions.releasevariantvalue = releaseVariantValue;
    return functions;
}

// --- The plug-in ------------------------------------------------------------------

struct Plugin
{
    // Set by load together with the five entry points below, so "load" has to come before any
    // command that calls the plug-in.
    void* library = nullptr;
    NP_GetEntryPointsFunc getEntryPoints = nullptr;
    NP_InitializeFunc initialize = nullptr;
    NP_ShutdownFunc shutdown = nullptr;
    NP_GetMIMEDescriptionFunc mimeDescription = nullptr;
    NP_GetValueFunc getValue = nullptr;
    // Kept in the global and not in initialize, so the pointer handed to the plug-in stays valid
    // after that call.
    NPNetscapeFuncs browser = browserFunctions();
    // Filled in by the plug-in during initialize; the instance, window, stream and scripting
    // commands call through it.
    NPPluginFuncs functions{};
    // Its address stands for the instance in every call, so it must not move between newp and
    // destroy.
    NPP_t instance{};
    // The instance's script object as a page script holds it; when set, scripting
    // requests go to it.
    NPObject* heldObject = nullptr;
};

Plugin plugin;

// --- The browser's window ----------------------------------------------------------

struct Display
{
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;
    // The size last asked for, which grabWindow uses both to request the picture and to check its
    // length.
    uint32_t width = 0;
    uint32_t height = 0;
};

Display display;

// Waits until the X server has carried out every request sent so far, so that the
// plug-in, which talks to the server over a connection of its own, finds the
// window as it was left.
void syncDisplay()
{
    // The server handles the requests of one connection in order, so a reply to this one means
    // that the earlier ones are done. The focus itself is of no interest and the reply is freed
    // unread.
    std::free(
        xcb_get_input_focus_reply(display.connection, xcb_get_input_focus(display.connection), nullptr));
}

bool showWindow(uint32_t width, uint32_t height)
{
    // Only the first call connects and creates the window. Later calls resize it, so the plug-in
    // keeps seeing the same window id.
    if (!display.connection) {
        // A null name makes xcb take the display from the DISPLAY variable, which PluginHost sets
        // for this process.
        display.connection = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(display.connection))
            return false;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(display.connection)).data;
        display.window = xcb_generate_id(display.connection);
        const uint32_t background = screen->white_pixel;
        xcb_create_window(display.connection, XCB_COPY_FROM_PARENT, display.window, screen->root, 0, 0,
                          uint16_t(width), uint16_t(height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, XCB_CW_BACK_PIXEL, &background);
        xcb_map_window(display.connection, display.window);
    } else {
        const uint32_t size[] = {width, height};
        xcb_configure_window(display.connection, display.window,
                             XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    }
    display.width = width;
    display.height = height;
    // The plug-in is told of the size right after this, so the window must already have it on the
    // server.
    syncDisplay();
    return true;
}

// Writes what the window shows, the plug-in's window in it included, as a PPM
// picture.
bool grabWindow(const std::string& path)
{
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        display.connection,
        xcb_get_image(display.connection, XCB_IMAGE_FORMAT_Z_PIXMAP, display.window, 0, 0,
                      uint16_t(display.width), uint16_t(display.height), ~0u),
        nullptr);
    if (!image)
        return false;
    const uint8_t* pixels = xcb_get_image_data(image);
    const int length = xcb_get_image_data_length(image);
    // The loop below reads four bytes a pixel, so a window of 10 by 10 must give 400. With any
    // other layout only the header is written and the grab counts as failed.
    const bool fourBytes = uint32_t(length) == display.width * display.height * 4;
    std::ofstream file(path, std::ios::binary);
    file << "P6\n" << display.width << ' ' << display.height << "\n255\n";
    for (uint32_t i = 0; fourBytes && i < display.width * display.height; ++i) {
        const uint8_t* pixel = pixels + i * 4; // blue, green, red, unused
        file.put(char(pixel[2])).put(char(pixel[1])).put(char(pixel[0]));
    }
    std::free(image);
    // The stream's state covers the opening of the file as well as the writing, so a bad path also
    // gives false.
    return fourBytes && bool(file);
}

// --- Commands ---------------------------------------------------------------------

std::string escaped(const std::string& text)
{
    // Backslashes are escaped along with line breaks, or the reader could not tell a backslash and
    // an n in the text from a break.
    std::string result;
    for (char c : text) {
        if (c == '\\')
            result += "\\\\";
        else if (c == '\n')
            result += "\\n";
        else
            result += c;
    }
    return result;
}

std::string describe(const NPVariant& value)
{
    switch (value.type) {
    case NPVariantType_Void:
        return "void";
    case NPVariantType_Null:
        return "null";
    case NPVariantType_Bool:
        return value.value.boolValue ? "bool true" : "bool false";
    case NPVariantType_Int32:
        return "int32 " + std::to_string(value.value.intValue);
    // The text has six decimals: 0.5 gives "double 0.500000".
    case NPVariantType_Double:
        return "double " + std::to_string(value.value.doubleValue);
    case NPVariantType_String:
        // Built from pointer and length, as the plug-in's string need not end in a zero.
        return "string "
               + std::string(value.value.stringValue.UTF8Characters, value.value.stringValue.UTF8Length);
    case NPVariantType_Object:
        return "object";
    }
    return "unknown";
}

// Error codes, counts and booleans all convert to long, so true comes out as "1" and false as "0".
std::string number(long value)
{
    return std::to_string(value);
}

// Skips the space after the last word read and keeps later ones, so a path or text may contain
// spaces. Gives an empty string when nothing follows.
std::string restOf(std::istringstream& words)
{
    std::string rest;
    std::getline(words >> std::ws, rest);
    return rest;
}

// The type comes from the field passed in, so the untyped address from dlsym is cast to the
// matching signature.
template <class Function>
bool resolve(Function& function, const char* name)
{
    function = reinterpret_cast<Function>(dlsym(plugin.library, name));
    return function != nullptr;
}

std::string load(const std::string& path)
{
    // RTLD_NOW binds the library's functions at once, so an undefined one shows as an error here
    // and not in the middle of a later command. RTLD_LOCAL keeps its symbols from libraries loaded
    // afterwards.
    plugin.library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!plugin.library)
        return std::string("error ") + dlerror();
    // Stops at the first name not found, leaving the later pointers null.
    if (!resolve(plugin.getEntryPoints, "NP_GetEntryPoints") || !resolve(plugin.initialize, "NP_Initialize")
        || !resolve(plugin.shutdown, "NP_Shutdown")
        || !resolve(plugin.mimeDescription, "NP_GetMIMEDescription")
        || !resolve(plugin.getValue, "NP_GetValue"))
        return "error missing entry point";
    return "ok";
}

// Passes no instance, so this works before "new". Any word but "name" asks for the description,
// and a text the plug-in leaves unset is answered as "(null)".
std::string pluginString(const std::string& which)
{
    const char* text = nullptr;
    const NPPVariable variable = which == "name" ? NPPVpluginNameString : NPPVpluginDescriptionString;
    const NPError error = plugin.getValue(nullptr, variable, &text);
    return "ok " + number(error) + " " + (text ? text : "(null)");
}

std::string initialize()
{
    // Tells the plug-in how large the table is, so it has to be set before the call.
    plugin.functions.size = sizeof plugin.functions;
    const NPError error = plugin.initialize(&plugin.browser, &plugin.functions);
    // Fetches the function table a second time, through the other entry point. Two of its
    // functions are compared as a sample of whether both ways lead to the same code.
    NPPluginFuncs entryPoints{};
    entryPoints.size = sizeof entryPoints;
    const NPError entryError = plugin.getEntryPoints(&entryPoints);
    const bool same = entryPoints.newp == plugin.functions.newp
                      && entryPoints.getvalue == plugin.functions.getvalue;
    return "ok " + number(error) + " " + number(entryError) + " " + (same ? "same" : "different");
}

std::string newInstance(const std::string& mimeType)
{
    // Has to exist before newp, since the plug-in may ask for the window while the instance is
    // being made.
    page.window = createObject(nullptr, &windowClass);
    // newp takes a pointer to writable characters, hence the copy.
    std::string type = mimeType;
    const NPError error = plugin.functions.newp(type.data(), &plugin.instance, NP_FULL, 0, nullptr, nullptr,
                                                nullptr);
    // Starts as false, so a plug-in that leaves the question unanswered is reported as
    // "no-xembed".
    NPBool xembed = false;
    plugin.functions.getvalue(&plugin.instance, NPPVpluginNeedsXEmbed, &xembed);
    return "ok " + number(error) + " " + (xembed ? "xembed" : "no-xembed");
}

std::string setWindow(uint32_t width, uint32_t height)
{
    if (!showWindow(width, height))
        return "error no display";
    NPWindow window{};
    // The field carries the X window id itself as a pointer-sized number, not the address of a
    // variable holding it.
    window.window = reinterpret_cast<void*>(uintptr_t(display.window));
    window.width = width;
    window.height = height;
    // The order is top, left, bottom, right, which puts the height before the width.
    window.clipRect = {0, 0, uint16_t(height), uint16_t(width)};
    window.type = NPWindowTypeWindow;
    return "ok " + number(plugin.functions.setwindow(&plugin.instance, &window));
}

// Hands the instance a document of `size` bytes, the way a browser sends it: as
// much at a time as the plug-in says it is ready for.
std::string sendDocument(int32_t size)
{
    NPStream stream{};
    stream.url = page.href.c_str();
    stream.end = uint32_t(size);
    std::string type = "application/octet-stream";
    uint16_t streamType = 0;
    const NPError error = plugin.functions.newstream(&plugin.instance, type.data(), &stream, false,
                                                     &streamType);
    // A refused stream was never opened, so it is not destroyed either and the answer has just the
    // error code.
    if (error != NPERR_NO_ERROR)
        return "ok " + number(error);
    std::string data(size_t(size), 'x');
    int32_t offset = 0;
    while (offset < size) {
        const int32_t ready = plugin.functions.writeready(&plugin.instance, &stream);
        // Ten bytes with a plug-in ready for 4 at a time go as 4, 4 and 2. When it is ready for
        // none, or takes none, the loop ends without another try, and the offset in the answer
        // shows how far it got.
        const int32_t length = std::min(ready, size - offset);
        const int32_t taken = length > 0 ? plugin.functions.write(&plugin.instance, &stream, offset, length,
                                                                  data.data() + offset)
                                         : -1;
        if (taken <= 0)
            break;
        offset += taken;
    }
    const NPError end = plugin.functions.destroystream(&plugin.instance, &stream, NPRES_DONE);
    return "ok " + number(error) + " " + number(streamType) + " " + number(offset) + " " + number(end);
}

// Runs one scripting request on the instance's script object, as page script
// would.
NPObject* scriptObject()
{
    // Either way the caller gets a reference to release: an extra one on the held object, or the
    // one that came with the plug-in's answer.
    if (plugin.heldObject)
        return retainObject(plugin.heldObject);
    NPObject* object = nullptr;
    if (plugin.functions.getvalue(&plugin.instance, NPPVpluginScriptableNPObject, &object) != NPERR_NO_ERROR)
        return nullptr;
    return object;
}

std::string script(const std::string& request, std::istringstream& words)
{
    NPObject* object = scriptObject();
    if (!object)
        return "error no script object";
    std::string member;
    words >> member;
    // Goes through the same table as the plug-in's own lookups, so both sides get the same
    // identifier for a name.
    const NPIdentifier name = stringIdentifier(member.c_str());
    NPClass* objectClass = object->_class;
    std::string answer;
    if (request == "has-method") {
        answer = "ok " + number(objectClass->hasMethod(object, name));
    } else if (request == "has-property") {
        answer = "ok " + number(objectClass->hasProperty(object, name));
    } else if (request == "get" || request == "invoke") {
        NPVariant argument{};
        const std::string text = restOf(words);
        setString(&argument, text);
        NPVariant result{};
        // Gives describe and releaseVariantValue a defined value even when the call fails without
        // setting a result.
        result.type = NPVariantType_Void;
        // Text after the member name becomes one string argument, spaces included: "invoke f a b"
        // passes "a b", while "invoke f" passes no argument. For "get" the text is ignored.
        const bool done = request == "get"
                              ? objectClass->getProperty(object, name, &result)
                              : objectClass->invoke(object, name, &argument, text.empty() ? 0 : 1, &result);
        answer = "ok " + number(done) + " " + describe(result);
        // Released only now, as describe had to copy the text out of it first.
        releaseVariantValue(&result);
        releaseVariantValue(&argument);
    } else if (request == "set") {
        NPVariant value{};
        setString(&value, restOf(words));
        answer = "ok " + number(objectClass->setProperty(object, name, &value));
        releaseVariantValue(&value);
    }
    releaseObject(object);
    return answer;
}

std::string formValue()
{
    char* text = nullptr;
    const NPError error = plugin.functions.getvalue(&plugin.instance, NPPVformValue, &text);
    const std::string answer = "ok " + number(error) + " " + (text ? text : "(null)");
    // The plug-in allocates this text with the browser's memalloc, which is malloc here. The
    // answer already holds a copy, and freeing null does nothing.
    std::free(text);
    return answer;
}

std::string destroyInstance()
{
    NPSavedData* saved = nullptr;
    // The instance goes first, so that it can still release its references to the window while the
    // host holds one.
    const NPError error = plugin.functions.destroy(&plugin.instance, &saved);
    releaseObject(page.window);
    // Counted after both releases: "ok 0 1" means that destroy succeeded and one location object
    // is still alive.
    return "ok " + number(error) + " " + number(page.liveLocations);
}

// The first word picks the command and the stream stays just behind it, so each branch reads its
// own arguments. The commands rely on earlier ones: "load", then "initialize", then "new" before
// anything that uses the instance.
std::string run(const std::string& line, GMainLoop* loop)
{
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "load")
        return load(restOf(words));
    if (command == "mime")
        return std::string("ok ") + plugin.mimeDescription();
    if (command == "plugin-value") {
        std::string which;
        words >> which;
        return pluginString(which);
    }
    if (command == "initialize")
        return initialize();
    if (command == "new")
        return newInstance(restOf(words));
    if (command == "window") {
        uint32_t width = 0;
        uint32_t height = 0;
        words >> width >> height;
        return setWindow(width, height);
    }
    if (command == "document") {
        int32_t size = 0;
        words >> size;
        return sendDocument(size);
    }
    if (command == "page") {
        page.href = restOf(words);
        return "ok";
    }
    if (command == "fault") {
        page.fault = restOf(words);
        return "ok";
    }
    if (command == "references")
        return "ok " + number(page.window->referenceCount) + " " + number(page.liveLocations);
    if (command == "has-method" || command == "has-property" || command == "get" || command == "set"
        || command == "invoke")
        return script(command, words);
    if (command == "hold") {
        // This reference is kept until main ends, so the object outlives a "destroy" and can still
        // be scripted after it, as page script might do.
        plugin.heldObject = scriptObject();
        return plugin.heldObject ? "ok" : "error no script object";
    }
    if (command == "form-value")
        return formValue();
    if (command == "grab")
        return grabWindow(restOf(words)) ? "ok" : "error grab failed";
    if (command == "destroy")
        return destroyInstance();
    if (command == "shutdown")
        return "ok " + number(plugin.shutdown());
    if (command == "quit") {
        // Only marks the loop to stop; onInput still writes the "ok" before the loop returns.
        g_main_loop_quit(loop);
        return "ok";
    }
    return "error unknown command " + command;
}

gboolean onInput(GIOChannel* channel, GIOCondition, gpointer loop)
{
    gchar* line = nullptr;
    gsize length = 0;
    // The end of the input comes here as a status other than normal, so closing the host's input
    // is enough to end it. FALSE removes the watch.
    if (g_io_channel_read_line(channel, &line, &length, nullptr, nullptr) != G_IO_STATUS_NORMAL) {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return FALSE;
    }
    std::string command(line, length);
    g_free(line);
    // The line arrives with its line end, which would otherwise become part of a path or text
    // argument.
    while (!command.empty() && (command.back() == '\n' || command.back() == '\r'))
        command.pop_back();
    const std::string answer = run(command, static_cast<GMainLoop*>(loop));
    std::fputs((escaped(answer) + "\n").c_str(), stdout);
    // Output to a pipe is buffered, so without the flush the test would wait for an answer that is
    // still in this process.
    std::fflush(stdout);
    return TRUE;
}

} // namespace

int main()
{
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    GIOChannel* input = g_io_channel_unix_new(0);
    // G_IO_HUP wakes the loop when the other end closes the input, even with no data left to read.
    g_io_add_watch(input, GIOCondition(G_IO_IN | G_IO_HUP), onInput, loop);
    g_main_loop_run(loop);
    // Has to come before dlclose, as the release may run a deallocate function that lies in the
    // plug-in library.
    if (plugin.heldObject)
        releaseObject(plugin.heldObject);
    g_io_channel_unref(input);
    g_main_loop_unref(loop);
    if (display.connection)
        xcb_disconnect(display.connection);
    if (plugin.library)
        dlclose(plugin.library);
    return 0;
}
