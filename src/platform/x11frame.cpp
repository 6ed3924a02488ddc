// x11frame.cpp: asking an X11 window manager for a window's frame before the window maps.
#include "platform/x11frame.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include <poll.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

template <class T>
struct Reply {
    explicit Reply(T* reply) : value(reply) {}
    ~Reply() { std::free(value); }
    Reply(const Reply&) = delete;
    Reply& operator=(const Reply&) = delete;
    T* operator->() const { return value; }
    explicit operator bool() const { return value != nullptr; }
    T* value;
};

// A connection of our own: Qt's event reader thread takes every event that comes on Qt's, so
// the window manager's answer could not be waited for there. Opened at the first showing and
// kept, with what the window manager was found to support, for the life of the process.
struct WindowManager {
    xcb_connection_t* connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t request = XCB_ATOM_NONE; // _NET_REQUEST_FRAME_EXTENTS
    xcb_atom_t extents = XCB_ATOM_NONE; // _NET_FRAME_EXTENTS
    bool answers = false;

    WindowManager();
    ~WindowManager()
    {
        if (connection)
            xcb_disconnect(connection);
    }
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;

    xcb_window_t checkWindow(xcb_window_t on, xcb_atom_t check) const;
};

WindowManager::WindowManager()
{
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    connection = c;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    root = screens.data->root;

    const char* names[] = {"_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS", "_NET_SUPPORTED",
                           "_NET_SUPPORTING_WM_CHECK"};
    xcb_intern_atom_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[4] = {};
    for (int i = 0; i < 4; ++i)
        if (const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr)); reply)
            atoms[i] = reply->atom;
    request = atoms[0];
    extents = atoms[1];
    const xcb_atom_t supported = atoms[2], check = atoms[3];

    // A window manager that has gone leaves its list behind; only a live one answers.
    const xcb_window_t child = checkWindow(root, check);
    if (child == XCB_WINDOW_NONE || checkWindow(child, check) != child)
        return;
    const Reply<xcb_get_property_reply_t> list(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!list || list->format != 32)
        return;
    const auto* listed = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.value));
    const int count = xcb_get_property_value_length(list.value) / 4;
    bool requestListed = false, extentsListed = false;
    for (int i = 0; i < count; ++i) {
        requestListed = requestListed || listed[i] == request;
        extentsListed = extentsListed || listed[i] == extents;
    }
    answers = requestListed && extentsListed;
}

xcb_window_t WindowManager::checkWindow(xcb_window_t on, xcb_atom_t check) const
{
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, on, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.value) != 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.value));
}

bool onX11()
{
    return qGuiApp && qGuiApp->nativeInterface<QNativeInterface::QX11Application>() != nullptr;
}

WindowManager& windowManager()
{
    static WindowManager manager;
    return manager;
}

// left, right, top, bottom, as the window manager sets them, once it has.
std::optional<QMargins> readExtents(const WindowManager& wm, xcb_window_t window)
{
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        wm.connection, xcb_get_property(wm.connection, 0, window, wm.extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.value) != 16)
        return std::nullopt;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.value));
    return QMargins(static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3]));
}

bool isExtentsChange(const WindowManager& wm, const xcb_generic_event_t* event, xcb_window_t window)
{
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    return change->window == window && change->atom == wm.extents;
}

// Qt's geometry counts in device-independent pixels; the window manager's in the screen's.
QMargins toWindowPixels(const QMargins& m, qreal ratio)
{
    auto scaled = [ratio](int v) { return static_cast<int>(std::lround(v / ratio)); };
    return QMargins(scaled(m.left()), scaled(m.top()), scaled(m.right()), scaled(m.bottom()));
}

} // namespace

std::optional<QMargins> frameBeforeMapping(QWidget* window)
{
    if (!onX11())
        return std::nullopt;
    const WindowManager& wm = windowManager();
    if (!wm.answers)
        return std::nullopt;
    xcb_connection_t* c = wm.connection;
    const auto id = static_cast<xcb_window_t>(window->winId());

    // Listening first: the answer cannot come between a look at the property and the wait.
    const std::uint32_t listen = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &listen);
    xcb_client_message_event_t ask{};
    ask.response_type = XCB_CLIENT_MESSAGE;
    ask.format = 32;
    ask.window = id;
    ask.type = wm.request;
    xcb_send_event(c, 0, wm.root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&ask));
    std::optional<QMargins> frame = readExtents(wm, id);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(frameAnswerMs);
    pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!frame && !xcb_connection_has_error(c)) {
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            changed = changed || isExtentsChange(wm, event, id);
            std::free(event);
        }
        if (changed) {
            frame = readExtents(wm, id);
            continue;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            break;
        poll(&readable, 1, static_cast<int>(left));
    }

    const std::uint32_t none = 0;
    xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &none);
    xcb_flush(c);
    while (xcb_generic_event_t* event = xcb_poll_for_event(c))
        std::free(event);
    if (!frame)
        return std::nullopt;
    return toWindowPixels(*frame, window->devicePixelRatioF());
}

namespace {

class FramingFilter : public QAbstractNativeEventFilter {
public:
    FramingFilter(QWidget* window, std::function<void()> framed)
        : m_window(window), m_id(static_cast<xcb_window_t>(window->winId())), m_framed(std::move(framed))
    {
        qGuiApp->installNativeEventFilter(this);
    }
    ~FramingFilter() override
    {
        if (qGuiApp)
            qGuiApp->removeNativeEventFilter(this);
    }
    FramingFilter(const FramingFilter&) = delete;
    FramingFilter& operator=(const FramingFilter&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override
    {
        if (type != "xcb_generic_event_t" || !m_window)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        // Not at the reparenting: a window manager that is still taking the window in undoes
        // a change asked then. It maps the client last.
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY
                            && reinterpret_cast<const xcb_map_notify_event_t*>(event)->window == m_id;
        // Qt reads the new frame as it handles the event, after this filter: the call waits for it.
        if (mapped || isExtentsChange(windowManager(), event, m_id))
            QTimer::singleShot(0, m_window, m_framed);
        return false;
    }

private:
    QPointer<QWidget> m_window;
    xcb_window_t m_id;
    std::function<void()> m_framed;
};

} // namespace

std::shared_ptr<void> onFraming(QWidget* window, std::function<void()> framed)
{
    if (!onX11())
        return nullptr;
    return std::make_shared<FramingFilter>(window, std::move(framed));
}

} // namespace platform
