// firstplace.cpp: when a window's first place is final, and what to do until it is.
#include "placement/firstplace.h"

#include <algorithm>
#include <span>

namespace firstplace {

namespace {

// Checked on Debian 13 (mutter 48.7 as "Mutter"; GNOME Shell 48 names itself so). mutter 43
// (Debian 12) tells its frame before mapping and goes on being taken at its word.
constexpr std::string_view framesOnMapping[] = {"Mutter", "GNOME Shell"};

// weston's window manager frames a window in one that also holds its invisible shadow, and from
// weston 14 (Debian 13) its frame extents count the shadow (38, 38, 59, 38): taken at its word,
// the window would shrink under scroll bars. Weston 10 (Debian 12) lists no extents at all.
constexpr std::string_view shadowInExtents[] = {"Weston WM"};

bool named(std::string_view name, std::span<const std::string_view> table)
{
    return std::find(table.begin(), table.end(), name) != table.end();
}

bool isNoFrame(const Edges& e)
{
    return e == Edges{};
}

} // namespace

Manager managerFor(bool requestListed, bool extentsListed, std::string_view name)
{
    if (!extentsListed || named(name, shadowInExtents))
        return Manager::Silent;
    if (!requestListed)
        return Manager::Extents;
    return named(name, framesOnMapping) ? Manager::FramesOnMapping : Manager::Answers;
}

Rect clientFor(const Description& d, Size own, Edges frame, Rect screen)
{
    const int extraWidth = frame.left + frame.right, extraHeight = frame.top + frame.bottom;
    const Size client = d.outer    ? Size{d.outer->width - extraWidth, d.outer->height - extraHeight}
                        : d.client ? *d.client
                                   : own;
    const Size outer{client.width + extraWidth, client.height + extraHeight};
    int left = d.designedLeft, top = d.designedTop;
    if (d.centred) {
        left = screen.x + std::max(0, (screen.width - outer.width) / 2);
        top = screen.y + std::max(0, (screen.height - outer.height) / 2);
    }
    return {left + frame.left, top + frame.top, client.width, client.height};
}

FirstPlace::FirstPlace(Manager manager, Description description, Size own, Rect screen)
    : m_manager(manager), m_description(description), m_own(own), m_screen(screen)
{
}

Step FirstPlace::beforeMapping(std::optional<Edges> told)
{
    Edges frame;
    switch (m_manager) {
    case Manager::None:
    case Manager::Silent:
        m_frame = frame;
        break;
    case Manager::FramesOnMapping:
        // Its frame once it has one; "none" before the mapping is only "not yet".
        if (told && isNoFrame(*told))
            told.reset();
        [[fallthrough]];
    case Manager::Answers:
        if (told) {
            frame = *told;
            m_frame = frame;
            break;
        }
        [[fallthrough]];
    case Manager::Extents:
    case Manager::Unlisted:
        // Mapped where no frame would put it: it draws only once the frame is known.
        m_holding = true;
        m_mends = true;
        break;
    }
    m_target = clientFor(m_description, m_own, frame, m_screen);
    return {m_target, false};
}

Step FirstPlace::mapped(Rect geometry, std::optional<Edges> extents, std::optional<Edges> tree, std::int64_t now)
{
    m_mapped = true;
    m_mappedAt = now;
    m_geometry = geometry;
    if (!m_holding)
        return {};
    if (m_manager == Manager::Unlisted)
        return aim(tree.value_or(Edges{})); // not reparented: no frame
    if (extents && !(m_manager == Manager::FramesOnMapping && isNoFrame(*extents)))
        return aim(*extents);
    return {};
}

Step FirstPlace::extents(Edges frame, std::int64_t now)
{
    if (!m_mapped || over(now) || m_frame == frame)
        return {};
    if (m_holding && m_manager == Manager::FramesOnMapping && isNoFrame(frame))
        return {};
    return aim(frame);
}

Step FirstPlace::moved(Rect geometry, std::int64_t)
{
    m_geometry = geometry;
    if (m_holding && m_frame && geometry == m_target)
        return release();
    return {};
}

Step FirstPlace::tick(std::int64_t now)
{
    if (m_holding && m_mapped && now >= m_mappedAt + holdMs)
        return release();
    return {};
}

std::optional<std::int64_t> FirstPlace::wakeAt() const
{
    if (m_holding && m_mapped)
        return m_mappedAt + holdMs;
    return std::nullopt;
}

bool FirstPlace::over(std::int64_t now) const
{
    if (m_holding)
        return false;
    // A frame told before mapping, or none to wait for: the window mapped where it belongs.
    if (!m_mends)
        return true;
    return m_mapped && now - m_mappedAt >= mendMs;
}

Step FirstPlace::aim(Edges frame)
{
    m_frame = frame;
    m_mends = true;
    m_target = clientFor(m_description, m_own, frame, m_screen);
    if (m_geometry == m_target)
        return m_holding ? release() : Step{};
    return {m_target, false};
}

Step FirstPlace::release()
{
    m_holding = false;
    return {std::nullopt, true};
}

} // namespace firstplace
