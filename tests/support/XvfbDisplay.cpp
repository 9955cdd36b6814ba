/*
 * Starts an Xvfb server and acts on its windows over a separate xcb connection. The constructor
 * waits for the server's display number, and the connection is opened when a method first needs
 * it. windows() takes a snapshot of what is shown; the Window values from it are what the key,
 * click and picture methods work on, so a window that has moved since needs a new snapshot. Input
 * is sent as synthetic events straight to the window, whatever has the focus.
 */
#include "XvfbDisplay.h"

#include <QDeadlineTimer>

#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace {

// Starting an X server on a loaded machine can take a while.
constexpr int startTimeout = 60000;

// xcb allocates replies with malloc() and leaves it to the caller to free them.
struct FreeDeleter
{
    void operator()(void* reply) const { std::free(reply); }
};
template <typename Reply>
using ReplyPointer = std::unique_ptr<Reply, FreeDeleter>;

// The 1 asks for an existing atom only, so a name that no client has used gives XCB_ATOM_NONE
// instead of a new atom.
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const ReplyPointer<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(qstrlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The length of 1024 counts units of four bytes, so up to 4096 bytes are read. A property that the
// window lacks gives an empty string.
QString textProperty(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property)
{
    const ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024),
        nullptr));
    if (!reply)
        return QString();
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
}

xcb_screen_t* screenOf(xcb_connection_t* connection)
{
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

} // namespace

XvfbDisplay::XvfbDisplay()
{
    // With -displayfd the server takes the first free display number and writes
    // it to standard output once it accepts connections.
    m_server.start(QStringLiteral("Xvfb"),
                   {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                    QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-nolisten"),
                    QStringLiteral("tcp")});
    QByteArray output;
    const QDeadlineTimer deadline(startTimeout);
    // The number may arrive in pieces, so it counts as complete only at the line break: "99" and a
    // newline become ":99". The loop also ends when the server could not start or has exited, and
    // the name then stays empty.
    while (!output.contains('\n') && m_server.state() != QProcess::NotRunning && !deadline.hasExpired()) {
        m_server.waitForReadyRead(int(deadline.remainingTime()));
        output += m_server.readAllStandardOutput();
    }
    if (output.contains('\n'))
        m_name = QLatin1Char(':') + QString::fromLatin1(output.trimmed());
}

XvfbDisplay::~XvfbDisplay()
{
    if (m_connection)
        xcb_disconnect(m_connection);
    if (m_server.state() == QProcess::NotRunning)
        return;
    // The server is asked to end first, so that it can remove its lock file and socket; it is
    // killed only if it does not end in time.
    m_server.terminate();
    if (!m_server.waitForFinished(startTimeout))
        m_server.kill();
}

QByteArray XvfbDisplay::processDisplayPlatform()
{
    // Static, so that the server is still there when the application object in main() is
    // destroyed.
    static XvfbDisplay display;
    if (display.name().isEmpty())
        return QByteArray();
    qputenv("DISPLAY", display.name().toLatin1());
    return "xcb";
}

xcb_connection_t* XvfbDisplay::connection() const
{
    // xcb_connect() gives an object even when it fails, so failure shows in
    // xcb_connection_has_error() and not as a null pointer. That object needs xcb_disconnect()
    // too.
    if (!m_connection)
        m_connection = xcb_connect(m_name.toLatin1().constData(), nullptr);
    return m_connection;
}

QList<XvfbDisplay::Window> XvfbDisplay::windows() const
{
    xcb_connection_t* x = connection();
    QList<Window> shown;
    if (xcb_connection_has_error(x))
        return shown;
    const xcb_window_t root = screenOf(x)->root;
    const xcb_atom_t netWmName = atom(x, "_NET_WM_NAME");
    // Without a window manager no frames are put around windows, so top-level windows are direct
    // children of the root. The server lists them from bottom to top.
    const ReplyPointer<xcb_query_tree_reply_t> tree(
        xcb_query_tree_reply(x, xcb_query_tree(x, root), nullptr));
    if (!tree)
        return shown;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
        const ReplyPointer<xcb_get_window_attributes_reply_t> attributes(
            xcb_get_window_attributes_reply(x, xcb_get_window_attributes(x, children[i]), nullptr));
        const ReplyPointer<xcb_get_geometry_reply_t> geometry(
            xcb_get_geometry_reply(x, xcb_get_geometry(x, children[i]), nullptr));
        // A window can vanish between the requests, which gives a null reply; it is left out like
        // one that is not shown.
        if (!attributes || !geometry || attributes->map_state != XCB_MAP_STATE_VIEWABLE)
            continue;
        QString title = textProperty(x, children[i], netWmName);
        if (title.isEmpty())
            title = textProperty(x, children[i], XCB_ATOM_WM_NAME);
        shown.append(
            {children[i], QRect(geometry->x, geometry->y, geometry->width, geometry->height), title});
    }
    return shown;
}

std::optional<XvfbDisplay::Window> XvfbDisplay::window(const QString& title) const
{
    const QList<Window> shown = windows();
    // Searched from the end, where the topmost window is.
    for (auto window = shown.crbegin(); window != shown.crend(); ++window) {
        if (window->title == title)
            return *window;
    }
    return std::nullopt;
}

bool XvfbDisplay::startsMinimised(const Window& window) const
{
    // The fields of WM_HINTS: flags, input, initial state, and more.
    constexpr quint32 stateHint = 1u << 1;
    constexpr quint32 iconicState = 3;
    xcb_connection_t* x = connection();
    const ReplyPointer<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        x, xcb_get_property(x, 0, window.id, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 0, 9), nullptr));
    // Twelve bytes are the three fields read below. Flags 2 with state 3 gives true; flags 2 with
    // state 1, the normal state, gives false.
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 12)
        return false;
    const auto* hints = static_cast<const quint32*>(xcb_get_property_value(reply.get()));
    return (hints[0] & stateHint) && hints[2] == iconicState;
}

// Events sent to no particular client reach the one that made the window, which
// takes them as it takes the user's.
void XvfbDisplay::send(quint32 window, const void* event) const
{
    // xcb copies 32 bytes from the event, so it must point to a structure of at least that size.
    // The flush is needed because requests are otherwise held in a buffer.
    xcb_send_event(connection(), 0, window, XCB_EVENT_MASK_NO_EVENT, static_cast<const char*>(event));
    xcb_flush(connection());
}

bool XvfbDisplay::pressKey(const Window& window, quint32 keySymbol) const
{
    xcb_connection_t* x = connection();
    const xcb_setup_t* setup = xcb_get_setup(x);
    // Key codes from 8 to 255 give 248, which fits the request's single byte.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const ReplyPointer<xcb_get_keyboard_mapping_reply_t> mapping(xcb_get_keyboard_mapping_reply(
        x, xcb_get_keyboard_mapping(x, setup->min_keycode, uint8_t(count)), nullptr));
    if (!mapping)
        return false;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(mapping.get());
    const int perCode = mapping->keysyms_per_keycode;
    for (int code = 0; code < count; ++code) {
        // Each key code has a group of symbols, and the first is the one without modifiers, so a
        // symbol that needs Shift is not found. With 7 symbols per code and a lowest code of 8,
        // index 28 looks at symbol 196 and stands for key code 36.
        if (symbols[code * perCode] != keySymbol)
            continue;
        xcb_key_press_event_t event = {};
        event.detail = xcb_keycode_t(setup->min_keycode + code);
        event.root = screenOf(x)->root;
        event.event = window.id;
        event.same_screen = 1;
        event.response_type = XCB_KEY_PRESS;
        send(window.id, &event);
        event.response_type = XCB_KEY_RELEASE;
        send(window.id, &event);
        return true;
    }
    return false;
}

bool XvfbDisplay::click(const Window& window, const QPoint& position) const
{
    xcb_button_press_event_t event = {};
    event.detail = XCB_BUTTON_INDEX_1;
    event.root = screenOf(connection())->root;
    event.event = window.id;
    event.event_x = int16_t(position.x());
    event.event_y = int16_t(position.y());
    // A click at (10,20) in a window at (100,50) is at (110,70) on the screen.
    event.root_x = int16_t(window.geometry.x() + position.x());
    event.root_y = int16_t(window.geometry.y() + position.y());
    event.same_screen = 1;
    event.response_type = XCB_BUTTON_PRESS;
    send(window.id, &event);
    event.response_type = XCB_BUTTON_RELEASE;
    // The state tells which buttons were down just before the event: none at the press, the left
    // one at the release.
    event.state = XCB_BUTTON_MASK_1;
    send(window.id, &event);
    return !xcb_connection_has_error(connection());
}

// Reads from the root window, so whatever covers the window is in the picture too. An area that
// reaches beyond the screen makes the request fail. The final copy() is needed because the image
// would otherwise point into the reply, which is freed on return.
QImage XvfbDisplay::grab(const Window& window) const
{
    xcb_connection_t* x = connection();
    const QRect area = window.geometry;
    const ReplyPointer<xcb_get_image_reply_t> image(xcb_get_image_reply(
        x,
        xcb_get_image(x, XCB_IMAGE_FORMAT_Z_PIXMAP, screenOf(x)->root, int16_t(area.x()), int16_t(area.y()),
                      uint16_t(area.width()), uint16_t(area.height()), ~0u),
        nullptr));
    // A window of 200 by 100 must give 80000 bytes; another size means a different pixel layout.
    if (!image || xcb_get_image_data_length(image.get()) != area.width() * area.height() * 4)
        return QImage();
    // Four bytes a pixel, blue first: what QImage calls RGB32.
    return QImage(xcb_get_image_data(image.get()), area.width(), area.height(), QImage::Format_RGB32).copy();
}
