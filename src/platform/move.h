// move.h: the mouse capture and the interactive move of a child window.
#pragma once

#include <Qt>

class QPointF;
class QWidget;

inline constexpr unsigned WM_SYSCOMMAND = 0x0112;
inline constexpr unsigned long SC_MOVE = 0xF010;
inline constexpr unsigned long HTCAPTION = 2;

// Gives up an explicit mouse grab so that the move can take the pointer.
bool ReleaseCapture();

namespace platform {

// Moves `control` inside its parent with the pointer, keeping the point it was grabbed at (in
// its own coordinates, as the press told it) under it, until `button` is released. Blocks
// meanwhile; other events, timers and paints go on. Mouse input goes to the move alone while
// it lasts, and never changes the stacking order.
void runInteractiveMove(QWidget* control, const QPointF& grabbedAt, Qt::MouseButton button);

} // namespace platform
