// latealt.h: the screen reader's late copies of Alt kept from the menu bar.
#pragma once

class QMenuBar;

namespace accessibility {

// Keeps the bar's menus open when an Alt press that came before the menu opened is handed on
// after it, as Qt's accessibility bridge does while a screen reader listens; after an item without
// a menu, such late Alt keys leave the bar and the window's focus alone. Lasts as long as the bar.
void keepMenusOpenOnLateAlt(QMenuBar* bar);

} // namespace accessibility
