#pragma once

#include "TestChildProcess.h"
#include "TestEnvironment.h"

#include <QImage>
#include <QList>
#include <QRect>
#include <QString>

#include <optional>

struct xcb_connection_t;

// An X server of the test's own (Xvfb, 24-bit colour) on a display number that the
// server picks among the free ones; stopped when the object goes away. For tests
// of code that needs a real X display, and of programs that show windows on it:
// the test sees their windows, presses keys and clicks in them, and takes their
// pictures, the way a user at that screen would.
class XvfbDisplay
{
public:
    struct Window
    {
        quint32 id = 0;
        QRect geometry; // on the screen
        QString title;
    };

    XvfbDisplay();
    ~XvfbDisplay();

    // Starts a display for the test process itself, before its application
    // object exists, and makes it the process's display for as long as the
    // process runs. The platform to run on ("xcb"), or an empty name when the
    // server did not start.
    static QByteArray processDisplayPlatform();
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // The display's name (":N"); empty when the server did not start.
    QString name() const { return m_name; }

    // The windows shown on the screen, bottom first.
    QList<Window> windows() const;
    // The topmost shown window with this title.
    std::optional<Window> window(const QString& title) const;
    // Whether the window asks to start minimised (iconic, in its WM_HINTS), as a
    // window manager would show it; this display runs none.
    bool startsMinimised(const Window& window) const;
    // A press and release of the key with this X key symbol (XK_Return is 0xff0d)
    // in the window; false when the keyboard has no such key.
    bool pressKey(const Window& window, quint32 keySymbol) const;
    // A click of the left button at a point of the window.
    bool click(const Window& window, const QPoint& position) const;
    // What the screen shows of the window; a null image on failure.
    QImage grab(const Window& window) const;

private:
    xcb_connection_t* connection() const;
    void send(quint32 window, const void* event) const;

    TestChildProcess m_server;
    QString m_name;
    mutable xcb_connection_t* m_connection = nullptr;
};

// Like VF_TEST_MAIN, but the test runs on an X display of its own: for what
// only a real display does, such as telling the process's own clipboard text
// from another program's.
#define VF_TEST_MAIN_ON_X_DISPLAY(TestObject)                                                                \
    VF_TEST_MAIN_ON_PLATFORM(TestObject, XvfbDisplay::processDisplayPlatform())
