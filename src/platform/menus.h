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

} // namespace platform
