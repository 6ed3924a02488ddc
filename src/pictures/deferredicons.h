// deferredicons.h: the style's extension arrows, read only when first drawn.
#pragma once

namespace pictures {

// Wraps the application's style so that the tool bar extension arrows (which every menu bar's
// constructor asks for) are read from their files only when first drawn. Call once the
// application object exists and before any window does.
void deferExtensionArrows();

} // namespace pictures
