// menus.h: the menus' automatic access keys.
#pragma once

#include <QStringList>

class QMenuBar;

namespace platform {

// Gives every caption without an access key ("&X") one: its first digit or letter A to Z
// (compared in upper case) that no sibling has taken. Captions that have one keep it.
QStringList withAccessKeys(const QStringList& captions);

// Applies the rule to the bar and to every menu below it, each menu on its own items.
void assignAccessKeys(QMenuBar* bar);

// Keeps the bar's menus open when an Alt press that came before the menu opened is handed on
// after it, as Qt's accessibility bridge does while a screen reader listens; after an item without
// a menu, such late Alt keys leave the bar and the window's focus alone. Lasts as long as the bar.
void keepMenusOpenOnLateAlt(QMenuBar* bar);

} // namespace platform
