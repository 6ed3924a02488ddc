// x11frame.h: the frame an X11 window manager gives a top-level window, known before it maps.
#pragma once

#include <QMargins>

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace platform {

// How long a showing waits for the window manager's answer. openbox answers in about 2 ms,
// icewm in under 1; beside a busy loop on every core the slowest of 15 starts took 8 ms.
// The bound only matters for a window manager that lists the request and never answers.
inline constexpr int frameAnswerMs = 200;

// Asks the window manager for the frame it will put around `window` (created, not yet mapped)
// and waits for the answer, at most frameAnswerMs. Nothing where the frame cannot be known
// before mapping: not on X11, without a window manager, or with one that does not answer
// such a request.
std::optional<QMargins> frameBeforeMapping(QWidget* window);

// Calls `framed` after Qt has seen the window manager map `window` or change its frame,
// for as long as the returned object lives; nothing where this is not X11.
std::shared_ptr<void> onFraming(QWidget* window, std::function<void()> framed);

} // namespace platform
