/*
 * Finds the address of the page the plug-in sits in by asking the browser, through its NPAPI
 * function table, for the window's location.href. Values and objects the browser hands out are
 * given back once read, and a step that fails yields an empty text.
 */
#include "QtNPBindable.h"

namespace {

// A value the browser filled in, given back to it when it goes out of scope.
class BrowserVariant
{
public:
    explicit BrowserVariant(const NPNetscapeFuncs* browser)
        : browser(browser)
    {
        // A void value is neither object nor string, so both tests answer no until a read
        // succeeds.
        variant.type = NPVariantType_Void;
    }
    ~BrowserVariant()
    {
        if (filled)
            browser->releasevariantvalue(&variant);
    }

    BrowserVariant(const BrowserVariant&) = delete;
    BrowserVariant& operator=(const BrowserVariant&) = delete;

    // Reads the property `name` of `object` into this value; false when the
    // browser has no such property.
    bool read(NPP instance, NPObject* object, const char* name)
    {
        // Read once per object: a second read would overwrite a value not yet released.
        filled = browser->getproperty(instance, object, browser->getstringidentifier(name), &variant);
        return filled;
    }

    // Borrowed from this value and valid only while it lives; null for other types.
    NPObject* object() const
    {
        return variant.type == NPVariantType_Object ? variant.value.objectValue : nullptr;
    }

    bool isString() const { return variant.type == NPVariantType_String; }
    QString string() const
    {
        const NPString& text = variant.value.stringValue;
        // The length is passed because NPAPI strings need not end in a null; the result is a copy
        // that outlives the browser's value.
        return QString::fromUtf8(text.UTF8Characters, qsizetype(text.UTF8Length));
    }

private:
    const NPNetscapeFuncs* browser;
    NPVariant variant;
    bool filled = false;
};

QString locationOf(NPP instance, const NPNetscapeFuncs* browser, NPObject* window)
{
    BrowserVariant location(browser);
    if (!location.read(instance, window, "location") || !location.object())
        return QString();
    BrowserVariant href(browser);
    if (!href.read(instance, location.object(), "href") || !href.isString())
        return QString();
    return href.string();
}

} // namespace

QtNPBindable::~QtNPBindable() = default;

QString QtNPBindable::pageUrl() const
{
    if (!instance || !browser)
        return QString();
    NPObject* window = nullptr;
    if (browser->getvalue(instance, NPNVWindowNPObject, &window) != NPERR_NO_ERROR || !window)
        return QString();
    const QString address = locationOf(instance, browser, window);
    // The browser returned the window with a reference for the caller, dropped here after the last
    // use.
    browser->releaseobject(window);
    return address;
}
