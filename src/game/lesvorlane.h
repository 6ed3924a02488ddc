// lesvorlane.h: the program entry.
#pragma once

class QTranslator;
class TApplication;

// The toolkit's own words (scroll bar menus, the window menu) in French, like the game's,
// where the system has Qt's French translation.
bool installToolkitFrench(QTranslator& translator);

// Creates the three windows in their start-up order; the first is the main window.
// Throws when a window cannot be built (its picture cannot be decoded).
void createWindows(TApplication& application);

// Creates the windows, runs the game until it ends and returns the exit code.
// The command line is not read.
int lesvorlane();
