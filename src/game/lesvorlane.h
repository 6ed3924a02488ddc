// lesvorlane.h: the program entry.
#pragma once

// Creates the three windows, runs the game until it ends and returns the exit code.
// The command line is not read.
int lesvorlane();
