// geometry_watch.cpp: records, from outside the program, every geometry a window's client
// area takes from its first mapping on, and when content is first drawn into it, so that a
// window that jumps after it shows, or shows content before its place is final, is seen.
//
// Usage: geometry_watch TITLE MILLISECONDS
// Prints "ready" once it listens; start the program after that. When the first top-level
// window titled TITLE maps, prints for the time given (milliseconds since the mapping):
//   "geometry MS X Y W H" for each geometry the client area takes on the screen,
// and at the end of that time, from the X DAMAGE extension and the client's pixels:
//   "paint MS N" for the first drawing that put the program's content into the client while
//     its geometry was the Nth printed (0 the first), and
//   "blank MS N" likewise for drawing into it that is not that content (sameContent below);
// then "events E", "paints P" (drawings seen) and "end".
//
// The geometry is followed from the events of the client and of every window around it, in
// the order the server made them, so that each drawing is put at the geometry the client had
// when it was made, however late this program reads the events.
#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <poll.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <optional>
#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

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

// The last request sent: no event can carry a later one.
unsigned lastSent = 0;

// An event carries the low 16 bits of the last request the server had processed when it
// was generated; `latest` is a full sequence number sent no earlier than that.
unsigned widen(std::uint16_t low, unsigned latest)
{
    return latest - static_cast<std::uint16_t>(static_cast<std::uint16_t>(latest) - low);
}

// Every 4th pixel of every 4th row of the window as it is now, from its top-left corner.
struct Picture {
    int width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
};

constexpr int pictureStep = 4;

Picture picture(xcb_connection_t* c, xcb_window_t window, int width, int height)
{
    const auto cookie = xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, static_cast<std::uint16_t>(width),
                                      static_cast<std::uint16_t>(height), ~0u);
    lastSent = cookie.sequence;
    auto image = own(xcb_get_image_reply(c, cookie, nullptr));
    Picture p;
    if (!image || image->depth < 24 || xcb_get_image_data_length(image.get()) < width * height * 4)
        return p;
    const auto* pixels = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image.get()));
    p.width = width;
    p.height = height;
    for (int y = 0; y < height; y += pictureStep)
        for (int x = 0; x < width; x += pictureStep)
            p.pixels.push_back(pixels[y * width + x] & 0xffffffu);
    return p;
}

// Whether a drawing put the program's content into the window: nine in ten of its pixels
// are those the window shows at the end, counted from the top-left corner, which the
// program's layout keeps. What a window manager or the server puts into a client that has
// not drawn yet (twm clears it, KWin 5.27 draws one pixel in its corner, a compositor fills
// it from what lay under it) is not.
bool sameContent(const Picture& drawn, const Picture& final)
{
    const int columns = (drawn.width + pictureStep - 1) / pictureStep, finalColumns = (final.width + pictureStep - 1) / pictureStep;
    const int rows = std::min(drawn.height, final.height), width = std::min(drawn.width, final.width);
    long same = 0, all = 0;
    for (int y = 0; y < rows; y += pictureStep)
        for (int x = 0; x < width; x += pictureStep) {
            ++all;
            same += drawn.pixels[static_cast<std::size_t>(y / pictureStep * columns + x / pictureStep)]
                    == final.pixels[static_cast<std::size_t>(y / pictureStep * finalColumns + x / pictureStep)];
        }
    return all > 0 && same * 10 >= all * 9;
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
    const xcb_query_extension_reply_t* damageExtension = xcb_get_extension_data(c, &xcb_damage_id);
    if (!damageExtension || !damageExtension->present)
        fail("the X server has no DAMAGE extension");
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    const std::uint8_t damageNotify = damageExtension->first_event + XCB_DAMAGE_NOTIFY;
    const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
    const std::uint32_t rootMask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &rootMask);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("ready\n");
    std::fflush(stdout);

    // mutter 48 draws frames in a client of its own whose frame windows bear the framed
    // window's title and name it in _MUTTER_FRAME_FOR: a frame, not the program's window.
    const xcb_atom_t frameFor = atom(c, "_MUTTER_FRAME_FOR");
    auto frame = [&](xcb_window_t w) {
        auto reply = own(xcb_get_property_reply(c, xcb_get_property(c, 0, w, frameFor, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr));
        return reply && reply->type != XCB_ATOM_NONE;
    };
    auto titled = [&](xcb_window_t w) {
        const std::string name = text(c, w, netWmName);
        return (name.empty() ? text(c, w, XCB_ATOM_WM_NAME) : name) == title && !frame(w);
    };
    auto viewable = [&](xcb_window_t w) {
        auto a = own(xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr));
        return a && !a->override_redirect && a->map_state == XCB_MAP_STATE_VIEWABLE;
    };

    // Every new top-level window is watched for its own mapping, which with a window manager
    // happens inside the frame, where the root's events do not reach, and for drawing from
    // its creation on, before the program can draw into it.
    std::vector<xcb_window_t> damaged; // the drawables with a damage object
    std::vector<xcb_generic_event_t*> early; // drawing seen before the window was picked
    xcb_window_t watched = XCB_WINDOW_NONE;
    while (watched == XCB_WINDOW_NONE) {
        xcb_generic_event_t* event = xcb_wait_for_event(c);
        if (!event)
            fail("the X connection broke");
        xcb_window_t candidate = XCB_WINDOW_NONE;
        switch (event->response_type & 0x7f) {
        case XCB_CREATE_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_create_notify_event_t*>(event);
            if (e->override_redirect)
                break;
            const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c, e->window, XCB_CW_EVENT_MASK, &mask);
            xcb_damage_create(c, xcb_generate_id(c), e->window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
            damaged.push_back(e->window);
            // It may have mapped before the selection took effect.
            if (viewable(e->window))
                candidate = e->window;
            break;
        }
        case XCB_MAP_NOTIFY: {
            const auto* e = reinterpret_cast<xcb_map_notify_event_t*>(event);
            if (!e->override_redirect)
                candidate = e->window;
            break;
        }
        default:
            if (event->response_type == damageNotify) {
                early.push_back(event);
                event = nullptr;
            }
            break;
        }
        free(event);
        if (candidate != XCB_WINDOW_NONE && titled(candidate))
            watched = candidate;
    }

    // Each window from the client up to the root: its place in its parent, as the server last
    // said. Events made before the question that learnt a window are older than what it says.
    struct Node {
        int x = 0, y = 0, width = 0, height = 0, border = 0;
        xcb_window_t parent = XCB_WINDOW_NONE;
        unsigned since = 0;
    };
    std::map<xcb_window_t, Node> tree;
    auto learn = [&](xcb_window_t from) {
        for (xcb_window_t w = from; w != root && w != XCB_WINDOW_NONE;) {
            if (w != watched) {
                const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
                xcb_change_window_attributes(c, w, XCB_CW_EVENT_MASK, &mask);
            }
            const auto geometryCookie = xcb_get_geometry(c, w);
            const auto treeCookie = xcb_query_tree(c, w);
            lastSent = treeCookie.sequence;
            auto g = own(xcb_get_geometry_reply(c, geometryCookie, nullptr));
            auto t = own(xcb_query_tree_reply(c, treeCookie, nullptr));
            if (!g || !t)
                return;
            tree[w] = {g->x, g->y, g->width, g->height, g->border_width, t->parent, geometryCookie.sequence};
            w = t->parent;
        }
    };
    auto where = [&]() -> std::optional<Geometry> {
        const auto client = tree.find(watched);
        if (client == tree.end())
            return std::nullopt;
        Geometry g{0, 0, client->second.width, client->second.height};
        for (xcb_window_t w = watched; w != root;) {
            const auto node = tree.find(w);
            if (node == tree.end())
                return std::nullopt;
            g.x += node->second.x + node->second.border;
            g.y += node->second.y + node->second.border;
            w = node->second.parent;
        }
        return g;
    };
    learn(watched);

    const std::int64_t mapped = nowMs();
    Geometry last{-1, -1, -1, -1};
    int lines = 0;
    auto follow = [&] {
        const std::optional<Geometry> g = where();
        if (g && !(*g == last)) {
            std::printf("geometry %lld %d %d %d %d\n", static_cast<long long>(nowMs() - mapped), g->x, g->y, g->w, g->h);
            std::fflush(stdout);
            last = *g;
            ++lines;
        }
    };
    follow();

    struct Drawing {
        std::int64_t ms;
        unsigned at;   // the last request processed when it was drawn
        int line;      // the geometry line it was drawn at
        unsigned read; // the request that read its pixels, at least as late
        bool large;    // over a quarter of the window
        Picture seen;
    };
    std::vector<Drawing> drawings;
    long paints = 0, events = 0;
    // Drawing seen before the client was learnt is put at the geometry learnt first.
    auto painted = [&](const xcb_generic_event_t* event) {
        const auto* e = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        if (e->drawable != watched)
            return;
        ++paints;
        const unsigned at = widen(e->sequence, lastSent);
        // Read after the drawing, the pixels may already hold a later one (see the end).
        Picture seen = picture(c, watched, e->geometry.width, e->geometry.height);
        const bool large = 4 * e->area.width * e->area.height >= e->geometry.width * e->geometry.height;
        drawings.push_back({nowMs() - mapped, at, lines - 1, lastSent, large, std::move(seen)});
    };
    for (xcb_generic_event_t* event : early) {
        painted(event);
        free(event);
    }
    early.clear();

    bool gone = false;
    for (std::int64_t t = 0; t < watchMs && !gone; t = nowMs() - mapped) {
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        poll(&fd, 1, static_cast<int>(std::min<std::int64_t>(50, watchMs - t)));
        while (auto event = own(xcb_poll_for_event(c))) {
            ++events;
            const unsigned at = widen(event->sequence, lastSent);
            switch (event->response_type) { // not & 0x7f: what a window manager sends says nothing of the server
            case XCB_CONFIGURE_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_configure_notify_event_t*>(event.get());
                const auto node = tree.find(e->window);
                if (node != tree.end() && static_cast<int>(at - node->second.since) >= 0) {
                    node->second.x = e->x;
                    node->second.y = e->y;
                    node->second.width = e->width;
                    node->second.height = e->height;
                    node->second.border = e->border_width;
                    follow();
                }
                break;
            }
            case XCB_REPARENT_NOTIFY: {
                const auto* e = reinterpret_cast<const xcb_reparent_notify_event_t*>(event.get());
                const auto node = tree.find(e->window);
                if (node != tree.end() && static_cast<int>(at - node->second.since) >= 0) {
                    node->second.parent = e->parent;
                    node->second.x = e->x;
                    node->second.y = e->y;
                    learn(e->parent);
                    follow();
                }
                break;
            }
            case XCB_DESTROY_NOTIFY:
                gone = gone || reinterpret_cast<const xcb_destroy_notify_event_t*>(event.get())->window == watched;
                break;
            default:
                if (event->response_type == damageNotify)
                    painted(event.get());
                break;
            }
        }
        if (xcb_connection_has_error(c))
            fail("the X connection broke");
    }

    if (!(last == Geometry{-1, -1, -1, -1}) && !gone) {
        const Picture final = picture(c, watched, last.w, last.h);
        int paintedLine = -2, blankLine = -2;
        for (std::size_t i = 0; i < drawings.size(); ++i) {
            const Drawing& d = drawings[i];
            const bool content = !final.pixels.empty() && !d.seen.pixels.empty() && sameContent(d.seen, final);
            // Pixels read late show the drawings made until then too. A small drawing (KWin's
            // pixel) cannot have put the content there: it is put at the next large drawing
            // made before the read. A large one keeps its own geometry.
            int line = d.line;
            for (std::size_t j = i + 1; content && !d.large && j < drawings.size(); ++j)
                if (static_cast<int>(d.read - drawings[j].at) >= 0 && drawings[j].large) {
                    line = drawings[j].line;
                    break;
                }
            int& printed = content ? paintedLine : blankLine;
            if (line != printed)
                std::printf("%s %lld %d\n", content ? "paint" : "blank", static_cast<long long>(d.ms), line);
            printed = line;
        }
    }
    std::printf("events %ld\npaints %ld\nend\n", events, paints);
    xcb_disconnect(c);
    return 0;
}
