// lesvorlane.h: the program entry.
#pragma once

class TApplication;

// Creates the three windows in their start-up order; the first is the main window.
// Throws when a window cannot be built (its picture cannot be decoded).
void createWindows(TApplication& application);

// Creates the windows, runs the game until it ends and returns the exit code.
// The command line is not read.
int lesvorlane();
