// menus.h: the menus' automatic access keys, and the focus around the menu bar.
#pragma once

#include <QStringList>

class QMainWindow;
class QMenuBar;

namespace platform {

// Gives every caption without an access key ("&X") one: its first digit or letter A to Z
// (compared in upper case) that no sibling has taken. Captions that have one keep it.
QStringList withAccessKeys(const QStringList& captions);

// Applies the rule to the bar and to every menu below it, each menu on its own items.
void assignAccessKeys(QMenuBar* bar);

// Keeps the keyboard focus of the window on its first control that takes it whenever the window
// is active and no menu is open: Qt's menu bar, left by some ways (Alt, then Alt+F, Escape,
// Escape; a click elsewhere), keeps the focus with no item chosen, where no key does anything.
// Lasts as long as the window.
void keepFocusOnFirstControl(QMainWindow* window);

} // namespace platform
