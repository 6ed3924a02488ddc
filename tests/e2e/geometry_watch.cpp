// geometry_watch.cpp: records, from outside the program, every geometry a window's client
// area takes from its first mapping on, so that a window that jumps after it shows is seen.
//
// Usage: geometry_watch TITLE MILLISECONDS
// Prints "ready" once it listens; start the program after that. When the first top-level
// window titled TITLE maps, prints "MS X Y W H" (client area on the screen, milliseconds
// since the mapping) for each geometry it takes, then "samples N" and "end" after the time.
#include <xcb/xcb.h>

#include <poll.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace {

template <class T>
using Reply = std::unique_ptr<T, decltype(&free)>;

template <class T>
Reply<T> own(T* reply)
{
    return Reply<T>(reply, &free);
}

std::int64_t nowMs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

xcb_atom_t atom(xcb_connection_t* c, const char* name)
{
    auto reply = own(xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string text(xcb_connection_t* c, xcb_window_t window, xcb_atom_t property)
{
    auto reply = own(xcb_get_property_reply(c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
    if (!reply || reply->format != 8)
        return {};
    return std::string(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       static_cast<std::size_t>(xcb_get_property_value_length(reply.get())));
}

struct Geometry {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Geometry&) const = default;
};

// Both questions go out before either answer is read: one round trip a sample.
bool sample(xcb_connection_t* c, xcb_window_t window, xcb_window_t root, Geometry& out)
{
    const auto size = xcb_get_geometry(c, window);
    const auto place = xcb_translate_coordinates(c, window, root, 0, 0);
    auto sized = own(xcb_get_geometry_reply(c, size, nullptr));
    auto placed = own(xcb_translate_coordinates_reply(c, place, nullptr));
    if (!sized || !placed)
        return false;
    out = {placed->dst_x, placed->dst_y, sized->width, sized->height};
    return true;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "geometry_watch: %s\n", what);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        fail("usage: geometry_watch TITLE MILLISECONDS");
    const std::string title = argv[1];
    const std::int64_t watchMs = std::atoll(argv[2]);

    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c))
        fail("cannot reach the X server");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
    const std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    auto titled = [&](xcb_window_t w) {
        const std::string name = text(c, w, netWmName);
        return (name.empty() ? text(c, w, XCB_ATOM_WM_NAME) : name) == title;
    };
    auto viewable = [&](xcb_window_t w) {
        auto a = own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        return a && !a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE;
    };

    // Every new top-level window is watched for its own mapping, which with a window manager
    // happens inside the frame, where the root's events do not reach.
    xcb_window_t watched = XCB_WINDOW_NONE;
    pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
    while (watched == XCB_WINDOW_NONE) {
        auto event = own(xcb_wait_for_event(c));
        if (!event)
            fail("the X connection broke");
        xcb_window_t candidate = XCB_WINDOW_NONE;
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event.get());
            if (e->override_redirect)
                break;
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, e->window, XCB_CW_EVENT_MASK, &mask);
            // It may have mapped before the selection took effect.
            if (viewable(e->window))
                candidate = e->window;
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event.get());
            if (!e->override_redirect)
                candidate = e->window;
            break;
        }
        default:
            break;
        }
        if (candidate != XCB_WINDOW_NONE && titled(candidate))
            watched = candidate;
    }

    const std::int64_t mapped = nowMs();
    Geometry last{-1, -1, -1, -1};
    long samples = 0;
    for (std::int64_t t = 0; t < watchMs; t = nowMs() - mapped) {
        Geometry g;
        if (!sample(c, watched, root, g))
            break; // the window is gone
        ++samples;
        if (!(g == last)) {
            std::printf("%lld %d %d %d %d\n", static_cast<long long>(t), g.x, g.y, g.w, g.h);
            std::fflush(stdout);
            last = g;
        }
        // Sample at least every millisecond, and at once after any event of the window.
        poll(&fd, 1, 1);
        while (auto event = own(xcb_poll_for_event(c))) {
        }
    }
    std::printf("samples %ld\nend\n", samples);
    xcb_disconnect(c);
    return 0;
}
