#pragma once

#include <cstdint>

#include "map/viewer_state.h"

// The command line, the file specification, the disk, graphics and the initial marking.
// Returns false when the process must end at once with exit code 1 (the disk could not be
// read); otherwise state.continueRun tells whether the main loop runs.
bool StartUp(Machine& machine, ViewerState& state);

// Releases the FAT and the tree and closes graphics.
void ShutDown(Machine& machine, ViewerState& state);

// The two lines printed as the program ends normally.
void PrintExitBanner(TextConsole& console);
