// x11frame.cpp: a window's first place on X11: what the window manager tells of the frame,
// and the window held unpainted until it stands where the frame puts it.
#include "placement/x11frame.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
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
#include <string_view>

namespace placement {
namespace {

using firstplace::Edges;
using firstplace::Manager;
using firstplace::Rect;
using firstplace::Step;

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
// kept for the life of the process; what the window manager supports is read at each first
// showing, since it may have been replaced.
struct Connection {
    xcb_connection_t* c = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_atom_t request = XCB_ATOM_NONE; // _NET_REQUEST_FRAME_EXTENTS
    xcb_atom_t extents = XCB_ATOM_NONE; // _NET_FRAME_EXTENTS
    xcb_atom_t supported = XCB_ATOM_NONE;
    xcb_atom_t check = XCB_ATOM_NONE;
    xcb_atom_t name = XCB_ATOM_NONE;    // _NET_WM_NAME
    xcb_atom_t utf8 = XCB_ATOM_NONE;    // UTF8_STRING

    Connection();
    ~Connection()
    {
        if (c)
            xcb_disconnect(c);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    xcb_window_t checkWindow(xcb_window_t on) const;
    Manager manager() const;
    std::optional<Edges> readExtents(xcb_window_t window) const;
    std::optional<Rect> geometry(xcb_window_t window) const;
    std::optional<Edges> treeFrame(xcb_window_t window) const;
    std::optional<Edges> ask(xcb_window_t window) const;
};

Connection::Connection()
{
    int screenNumber = 0;
    xcb_connection_t* connection = xcb_connect(nullptr, &screenNumber);
    if (xcb_connection_has_error(connection)) {
        xcb_disconnect(connection);
        return;
    }
    c = connection;
    auto screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem > 0; ++i)
        xcb_screen_next(&screens);
    root = screens.data->root;

    const char* names[] = {"_NET_REQUEST_FRAME_EXTENTS", "_NET_FRAME_EXTENTS", "_NET_SUPPORTED",
                           "_NET_SUPPORTING_WM_CHECK", "_NET_WM_NAME", "UTF8_STRING"};
    constexpr int count = 6;
    xcb_intern_atom_cookie_t cookies[count];
    for (int i = 0; i < count; ++i)
        cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[count] = {};
    for (int i = 0; i < count; ++i)
        if (const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookies[i], nullptr)); reply)
            atoms[i] = reply->atom;
    request = atoms[0];
    extents = atoms[1];
    supported = atoms[2];
    check = atoms[3];
    name = atoms[4];
    utf8 = atoms[5];
}

xcb_window_t Connection::checkWindow(xcb_window_t on) const
{
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, on, check, XCB_ATOM_WINDOW, 0, 1), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.value) != 4)
        return XCB_WINDOW_NONE;
    return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.value));
}

Manager Connection::manager() const
{
    const Reply<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr));
    if (!attributes || !(attributes->all_event_masks & XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT))
        return Manager::None;
    // A window manager that has gone leaves its list behind; only a live one has a check
    // window that names itself.
    const xcb_window_t child = checkWindow(root);
    if (child == XCB_WINDOW_NONE || checkWindow(child) != child)
        return Manager::Unlisted;
    const Reply<xcb_get_property_reply_t> list(
        xcb_get_property_reply(c, xcb_get_property(c, 0, root, supported, XCB_ATOM_ATOM, 0, 4096), nullptr));
    if (!list || list->format != 32)
        return Manager::Silent;
    const auto* listed = static_cast<const xcb_atom_t*>(xcb_get_property_value(list.value));
    const int count = xcb_get_property_value_length(list.value) / 4;
    bool requestListed = false, extentsListed = false;
    for (int i = 0; i < count; ++i) {
        requestListed = requestListed || listed[i] == request;
        extentsListed = extentsListed || listed[i] == extents;
    }
    const Reply<xcb_get_property_reply_t> named(
        xcb_get_property_reply(c, xcb_get_property(c, 0, child, name, utf8, 0, 64), nullptr));
    const std::string_view wmName = named && named->format == 8
        ? std::string_view(static_cast<const char*>(xcb_get_property_value(named.value)),
                           static_cast<std::size_t>(xcb_get_property_value_length(named.value)))
        : std::string_view();
    return firstplace::managerFor(requestListed, extentsListed, wmName);
}

// left, right, top, bottom, as the window manager sets them, once it has.
std::optional<Edges> Connection::readExtents(xcb_window_t window) const
{
    const Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, window, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr));
    if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.value) != 16)
        return std::nullopt;
    const auto* v = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.value));
    return Edges{static_cast<int>(v[0]), static_cast<int>(v[2]), static_cast<int>(v[1]), static_cast<int>(v[3])};
}

// The client area on the screen.
std::optional<Rect> Connection::geometry(xcb_window_t window) const
{
    const auto size = xcb_get_geometry(c, window);
    const auto place = xcb_translate_coordinates(c, window, root, 0, 0);
    const Reply<xcb_get_geometry_reply_t> sized(xcb_get_geometry_reply(c, size, nullptr));
    const Reply<xcb_translate_coordinates_reply_t> placed(xcb_translate_coordinates_reply(c, place, nullptr));
    if (!sized || !placed)
        return std::nullopt;
    return Rect{placed->dst_x, placed->dst_y, sized->width, sized->height};
}

// What the window manager's reparenting put around the client: the top-level window that
// holds it, border included. Nothing when the client is itself a child of the root.
std::optional<Edges> Connection::treeFrame(xcb_window_t window) const
{
    xcb_window_t top = window;
    for (;;) {
        const Reply<xcb_query_tree_reply_t> tree(xcb_query_tree_reply(c, xcb_query_tree(c, top), nullptr));
        if (!tree)
            return std::nullopt;
        if (tree->parent == root || tree->parent == XCB_WINDOW_NONE)
            break;
        top = tree->parent;
    }
    if (top == window)
        return std::nullopt;
    const auto outerCookie = xcb_get_geometry(c, top);
    const auto clientCookie = xcb_get_geometry(c, window);
    const auto offsetCookie = xcb_translate_coordinates(c, window, top, 0, 0);
    const Reply<xcb_get_geometry_reply_t> outer(xcb_get_geometry_reply(c, outerCookie, nullptr));
    const Reply<xcb_get_geometry_reply_t> client(xcb_get_geometry_reply(c, clientCookie, nullptr));
    const Reply<xcb_translate_coordinates_reply_t> offset(xcb_translate_coordinates_reply(c, offsetCookie, nullptr));
    if (!outer || !client || !offset)
        return std::nullopt;
    const int border = outer->border_width;
    const int left = offset->dst_x + border, top_ = offset->dst_y + border;
    return Edges{left, top_, outer->width + 2 * border - left - client->width,
                 outer->height + 2 * border - top_ - client->height};
}

bool isExtentsChange(xcb_atom_t extents, const xcb_generic_event_t* event, xcb_window_t window)
{
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY)
        return false;
    const auto* change = reinterpret_cast<const xcb_property_notify_event_t*>(event);
    return change->window == window && change->atom == extents;
}

// Asks for the frame the window manager will put around `window` (created, not mapped) and
// waits for the answer, at most frameAnswerMs.
std::optional<Edges> Connection::ask(xcb_window_t id) const
{
    // Listening first: the answer cannot come between a look at the property and the wait.
    const std::uint32_t listen = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, id, XCB_CW_EVENT_MASK, &listen);
    xcb_client_message_event_t message{};
    message.response_type = XCB_CLIENT_MESSAGE;
    message.format = 32;
    message.window = id;
    message.type = request;
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&message));
    std::optional<Edges> frame = readExtents(id);

    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(frameAnswerMs);
    pollfd readable{xcb_get_file_descriptor(c), POLLIN, 0};
    while (!frame && !xcb_connection_has_error(c)) {
        bool changed = false;
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            changed = changed || isExtentsChange(extents, event, id);
            std::free(event);
        }
        if (changed) {
            frame = readExtents(id);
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
    return frame;
}

Connection& connection()
{
    static Connection opened;
    return opened;
}

std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

int toDevice(int v, qreal ratio)
{
    return static_cast<int>(std::lround(v * ratio));
}

// Carries out one window's first place, watching Qt's own events of the window: the mapping
// and the exposures are kept from Qt while the window is held, so that it draws nothing.
class X11FirstPlace : public QObject, public QAbstractNativeEventFilter {
public:
    X11FirstPlace(QWidget* window, const firstplace::Description& description, xcb_connection_t* qt);
    ~X11FirstPlace() override;
    X11FirstPlace(const X11FirstPlace&) = delete;
    X11FirstPlace& operator=(const X11FirstPlace&) = delete;

    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override;

private:
    void carryOut(const Step& step);
    void release();
    void rearm();
    void finishIfOver();

    QPointer<QWidget> m_window;
    xcb_window_t m_id;
    xcb_connection_t* m_qt; // Qt's connection: requests on it keep their order with Qt's
    qreal m_ratio;
    std::optional<firstplace::FirstPlace> m_place;
    bool m_filtering = false;
    bool m_mappingKept = false; // Qt has not seen the window map
    QTimer m_wake;
};

firstplace::Description toDevice(const firstplace::Description& d, qreal ratio)
{
    firstplace::Description device = d;
    device.designedLeft = toDevice(d.designedLeft, ratio);
    device.designedTop = toDevice(d.designedTop, ratio);
    if (d.outer)
        device.outer = firstplace::Size{toDevice(d.outer->width, ratio), toDevice(d.outer->height, ratio)};
    if (d.client)
        device.client = firstplace::Size{toDevice(d.client->width, ratio), toDevice(d.client->height, ratio)};
    return device;
}

X11FirstPlace::X11FirstPlace(QWidget* window, const firstplace::Description& description, xcb_connection_t* qt)
    : m_window(window), m_id(static_cast<xcb_window_t>(window->winId())), m_qt(qt), m_ratio(window->devicePixelRatioF())
{
    const Connection& x = connection();
    const Manager manager = x.c ? x.manager() : Manager::None;
    const QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect();
    const Rect screenArea{toDevice(area.x(), m_ratio), toDevice(area.y(), m_ratio), toDevice(area.width(), m_ratio),
                          toDevice(area.height(), m_ratio)};
    const firstplace::Size own{toDevice(window->width(), m_ratio), toDevice(window->height(), m_ratio)};
    m_place.emplace(manager, toDevice(description, m_ratio), own, screenArea);

    m_wake.setSingleShot(true);
    m_wake.setTimerType(Qt::PreciseTimer);
    connect(&m_wake, &QTimer::timeout, this, [this] {
        carryOut(m_place->tick(nowMs()));
        rearm();
    });

    const bool answers = manager == Manager::Answers || manager == Manager::FramesOnMapping;
    const std::optional<Edges> told = answers ? x.ask(m_id) : std::nullopt;
    // Listening before the window maps: Qt's stream brings the mapping to this filter first.
    if (manager != Manager::None && manager != Manager::Silent) {
        qGuiApp->installNativeEventFilter(this);
        m_filtering = true;
    }
    carryOut(m_place->beforeMapping(told));
    rearm();
    finishIfOver();
}

X11FirstPlace::~X11FirstPlace()
{
    if (m_filtering && qGuiApp)
        qGuiApp->removeNativeEventFilter(this);
}

void X11FirstPlace::finishIfOver()
{
    if (m_filtering && m_place->over(nowMs())) {
        qGuiApp->removeNativeEventFilter(this);
        m_filtering = false;
    }
}

void X11FirstPlace::rearm()
{
    if (const auto at = m_place->wakeAt())
        m_wake.start(static_cast<int>(std::max<std::int64_t>(0, *at - nowMs())));
    else
        m_wake.stop();
}

void X11FirstPlace::carryOut(const Step& step)
{
    if (!m_window)
        return;
    if (const auto& r = step.place) {
        // The toolkit's geometry first, for its layout; then the exact one in the screen's
        // pixels, on Qt's connection so that it comes last. A held window that only moves is
        // left to learn its place from the server: Qt 6.8 drew a held window that it was told
        // to move (under mutter 48, About in 4 of 13 runs, before the move).
        const QRect toolkit(static_cast<int>(std::lround(r->x / m_ratio)), static_cast<int>(std::lround(r->y / m_ratio)),
                            static_cast<int>(std::lround(r->width / m_ratio)), static_cast<int>(std::lround(r->height / m_ratio)));
        if (!m_place->holding() || toolkit.size() != m_window->size())
            m_window->setGeometry(toolkit);
        const std::uint32_t values[] = {static_cast<std::uint32_t>(r->x), static_cast<std::uint32_t>(r->y),
                                        static_cast<std::uint32_t>(r->width), static_cast<std::uint32_t>(r->height)};
        xcb_configure_window(m_qt, m_id,
                             XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             values);
        xcb_flush(m_qt);
    }
    if (step.paint)
        release();
}

// Qt took the window for unmapped while it was held: the mapping it missed is sent to it
// again, from the server, so that it comes in order with everything else.
void X11FirstPlace::release()
{
    // Not mapped yet (held past the bound): Qt will see the mapping itself.
    if (!m_window || !m_window->isVisible() || !m_mappingKept)
        return;
    m_mappingKept = false;
    xcb_map_notify_event_t mapped{};
    mapped.response_type = XCB_MAP_NOTIFY;
    mapped.event = m_id;
    mapped.window = m_id;
    // An empty mask sends it to the window's creator alone: Qt, not the window manager.
    xcb_send_event(m_qt, 0, m_id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&mapped));
    xcb_flush(m_qt);
}

bool X11FirstPlace::nativeEventFilter(const QByteArray& type, void* message, qintptr*)
{
    if (type != "xcb_generic_event_t" || !m_window || !m_filtering)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const Connection& x = connection();
    const bool held = m_place->holding();
    const std::int64_t now = nowMs();
    bool swallow = false;
    switch (event->response_type) { // not & 0x7f: what the server sends on release passes
    case XCB_MAP_NOTIFY: {
        if (reinterpret_cast<const xcb_map_notify_event_t*>(event)->window != m_id)
            return false;
        const std::optional<Rect> geometry = x.geometry(m_id);
        m_mappingKept = swallow = held;
        carryOut(m_place->mapped(geometry.value_or(Rect{}), x.readExtents(m_id), x.treeFrame(m_id), now));
        break;
    }
    case XCB_EXPOSE:
        swallow = held && reinterpret_cast<const xcb_expose_event_t*>(event)->window == m_id;
        break;
    case XCB_CONFIGURE_NOTIFY:
    case XCB_CONFIGURE_NOTIFY | 0x80:
        if (reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window != m_id)
            return false;
        if (const std::optional<Rect> geometry = x.geometry(m_id))
            carryOut(m_place->moved(*geometry, now));
        break;
    case XCB_PROPERTY_NOTIFY:
        if (isExtentsChange(x.extents, event, m_id))
            if (const std::optional<Edges> frame = x.readExtents(m_id))
                carryOut(m_place->extents(*frame, now));
        break;
    default:
        return false;
    }
    rearm();
    if (m_place->over(now))
        QTimer::singleShot(0, this, [this] { finishIfOver(); });
    return swallow;
}

} // namespace

std::unique_ptr<QObject> placeOnX11(QWidget* window, const firstplace::Description& description)
{
    // The offscreen platform offers the X11 interface too, without a connection.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    return std::make_unique<X11FirstPlace>(window, description, x11->connection());
}

} // namespace placement
