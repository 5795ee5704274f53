#pragma once

#include "map/viewer_state.h"

struct MapView;

// The F1 screen: the active keys and the meaning of the map's colours and patterns, with a
// sample of each state's colour; any key but a plain Esc goes on to the command-line help.
// Returns in graphics mode state.graphMode with the map redrawn over the cleared screen (the
// walkabout box is left to the caller). The key that leaves the screen is consumed.
void ShowHelp(Machine& machine, ViewerState& state, MapView& view);

// Prints the nine lines of the command-line help.
void ShowSyntax(TextConsole& console);
