// opening.h: a window that opens is presented once by a screen reader.
#pragma once

namespace accessibility {

// While a window of the game is showing and has not yet taken the focus, a screen reader is told
// nothing of the focus and activation other windows get meanwhile; the focus that leaves a menu
// is told one turn of the event loop late, once the window its item opens, if any, is showing.
// As a menu closes, Qt gives the focus back to the main window for the few milliseconds before
// the new window takes it; Orca 48, which has presented the new window already at the key that
// opened it, then presented the main window and the new window a second time.
// Idempotent; what the player does (a key, a click) ends the wait for a window that never takes
// the focus.
void presentOpeningWindowsOnce();

} // namespace accessibility
