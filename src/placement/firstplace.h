// firstplace.h: when a window's first place is final, and what to do until it is; plain C++.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace firstplace {

// All in the screen's own pixels: frames come in them, and a frame of odd width cannot be
// halved into the toolkit's pixels at scale 2 without losing one.
struct Edges {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool operator==(const Edges&) const = default;
};
struct Size {
    int width = 0, height = 0;
    bool operator==(const Size&) const = default;
};
struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

// What the window manager says of itself when a window first shows.
enum class Manager {
    None,      // nobody manages the screen: no frame
    Answers,   // lists _NET_REQUEST_FRAME_EXTENTS: tells the frame before mapping, if in time
    Extents,   // lists only _NET_FRAME_EXTENTS: tells the frame once the window maps (KWin 5.27)
    Silent,    // lists no frame extents, or none that is only the frame (weston's): none is subtracted
    Unlisted,  // manages without the desktop protocol (twm): its frame is the window tree's
    // Answers, but with no frame until the window maps, when it sets the real one (mutter 48,
    // whose frames a client of its own draws): only a frame it tells is final.
    FramesOnMapping,
};

// What a window manager is, from what it lists and the name its check window gives; the names
// of those that answer before framing are a table, each checked on the version it names.
Manager managerFor(bool requestListed, bool extentsListed, std::string_view name);

// Where the description puts a window: centred on the screen or at a designed top-left
// corner of the outer frame, with the outer size, the client size, or the window's own.
struct Description {
    bool centred = true;
    int designedLeft = 0, designedTop = 0;
    std::optional<Size> outer;
    std::optional<Size> client;
};

// The client rectangle that puts the window where the description says with this frame;
// never above or left of the screen.
Rect clientFor(const Description& d, Size own, Edges frame, Rect screen);

// What the window's code is to do after each event.
struct Step {
    std::optional<Rect> place; // ask for this client geometry
    bool paint = false;        // let the window draw from now on
    bool operator==(const Step&) const = default;
};

// One window's first showing. Times are milliseconds of a monotonic clock.
//
// Where the frame is known before mapping, the window maps at its place and draws at once.
// Otherwise it maps unpainted; once the frame is known the place is asked for, and drawing
// starts when the window stands there, or when holdMs have gone by since it mapped, whichever
// comes first: only a mapped window is seen blank, and a loaded window manager may map it well
// over a second after it was shown (mutter 48 took 1.5 s). Later frame changes, within mendMs of
// the mapping, move the window again; so do they where this is not X11 (FirstPlacement), whose
// platform frames the window a few milliseconds after it shows. Two seconds leave room for a
// window manager or platform that frames late on a loaded machine; after them, a move is the
// player's own.
class FirstPlace {
public:
    static constexpr std::int64_t holdMs = 1000;
    static constexpr std::int64_t mendMs = 2000;

    FirstPlace(Manager manager, Description description, Size own, Rect screen);

    // Just before mapping, with the frame the window manager told (only an answering one).
    Step beforeMapping(std::optional<Edges> told);
    // The window mapped: its geometry, the extents set by then, and the frame in the window tree.
    Step mapped(Rect geometry, std::optional<Edges> extents, std::optional<Edges> tree, std::int64_t now);
    // The window manager set or changed _NET_FRAME_EXTENTS.
    Step extents(Edges frame, std::int64_t now);
    // The client's geometry changed.
    Step moved(Rect geometry, std::int64_t now);
    // The time asked for by wakeAt() has come.
    Step tick(std::int64_t now);

    bool holding() const { return m_holding; }
    // When tick() is due, if ever.
    std::optional<std::int64_t> wakeAt() const;
    // Nothing more will be asked for: the window's place is the player's.
    bool over(std::int64_t now) const;

private:
    Step aim(Edges frame);
    Step release();

    Manager m_manager;
    Description m_description;
    Size m_own;
    Rect m_screen;
    std::int64_t m_mappedAt = 0;
    bool m_holding = false;
    bool m_mapped = false;
    bool m_mends = false;           // later frame changes are mended
    std::optional<Edges> m_frame;   // the frame the place was last aimed at, once known
    std::optional<Rect> m_target;   // the client geometry last asked for
    std::optional<Rect> m_geometry; // the client geometry last seen
};

} // namespace firstplace
