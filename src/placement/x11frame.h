// x11frame.h: a top-level window's first place on X11, as firstplace::FirstPlace decides it.
#pragma once

#include "placement/firstplace.h"

#include <memory>

class QObject;
class QWidget;

namespace placement {

// How long a showing waits for the window manager's answer to _NET_REQUEST_FRAME_EXTENTS.
// openbox answers in about 2 ms, icewm in under 1; beside a busy loop on every core the
// slowest of 15 starts took 8 ms. xfwm4 can miss it at its first launch: that window is
// then held unpainted until it is framed.
inline constexpr int frameAnswerMs = 200;

// Takes over the first showing of `window`, created and about to map, with its description
// in the toolkit's pixels; nothing where this is not X11. Asks the window manager for the
// frame, places the window, holds its painting until its place is final where it must, and
// mends the place for as long as the returned object lives and the decision says.
std::unique_ptr<QObject> placeOnX11(QWidget* window, const firstplace::Description& description);

} // namespace placement
