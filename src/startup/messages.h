// messages.h: what becomes of the toolkit's own diagnostic messages.
#pragma once

namespace startup {

// From now on Qt's messages (warnings from its accessibility bridge while a screen reader
// holds back keys, and the like) go nowhere: the game prints nothing of its own accord.
// Called before the application object exists, so that none is printed before it either.
// The game's own lines, written with stdio, still reach standard error.
void discardToolkitMessages();

} // namespace startup
