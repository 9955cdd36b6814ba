#pragma once

#include "TestChildProcess.h"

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
    XvfbDisplay(const XvfbDisplay&) = delete;
    XvfbDisplay& operator=(const XvfbDisplay&) = delete;

    // The display's name (":N"); empty when the server did not start.
    QString name() const { return m_name; }

    // The windows shown on the screen, bottom first.
    QList<Window> windows() const;
    // The topmost shown window with this title.
    std::optional<Window> window(const QString& title) const;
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
