#pragma once

#include "npapi.h"

#include <QString>

// Base of a plug-in widget that needs its browser: the kit binds it to its
// instance and to the browser's functions before the widget is first shown.
class QtNPBindable
{
public:
    virtual ~QtNPBindable();

    QtNPBindable(const QtNPBindable&) = delete;
    QtNPBindable& operator=(const QtNPBindable&) = delete;

    // The address of the page that shows the instance, as the page's script sees
    // it (window.location.href); empty when the browser does not tell it.
    QString pageUrl() const;

protected:
    QtNPBindable() = default;

private:
    friend class QtNPInstance;

    NPP instance = nullptr;
    const NPNetscapeFuncs* browser = nullptr;
};
