#pragma once

#include "npapi.h"

#include <QString>

#include <memory>

class QWidget;
class QWindow;
class QtNPScriptObject;

// One instance of the plug-in in a page: the widget the factory made for it,
// shown inside the browser's window, and the object page script reaches it by.
class QtNPInstance
{
public:
    QtNPInstance(NPP instance, const QString& mimeType);
    ~QtNPInstance();

    QtNPInstance(const QtNPInstance&) = delete;
    QtNPInstance& operator=(const QtNPInstance&) = delete;

    // The browser gives the instance its window, or the window's new size. The
    // widget is made on the first window and shown inside it.
    NPError setWindow(const NPWindow& window);

    // Null before the first window.
    QWidget* widget() const { return content.get(); }

    // The object page script sees, with one more reference for the caller.
    NPObject* scriptableObject();

    // The text of the widget's default property, in memory of the browser's, for
    // a form that holds the instance; null when it has none.
    char* formValue() const;

private:
    bool createWidget();
    bool embedInto(void* windowId);

    NPP instance;
    QString mimeType;
    QtNPScriptObject* scriptObject = nullptr;
    // Declared before the widget so that it outlives it: the widget's own window
    // is its child.
    std::unique_ptr<QWindow> browserWindow;
    std::unique_ptr<QWidget> content;
};
