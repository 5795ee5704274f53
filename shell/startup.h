#pragma once

#include <cstdint>

#include "shell/viewer_state.h"

// Prints the nine lines of the command-line help.
void ShowSyntax(TextConsole& console);

// Loads the FAT and the directory tree of drive (0 = A:) into state, with the console lines
// "Reading FAT..." and "Reading directories...". On failure prints "Error reading FAT" or
// "Error reading directory" and returns false: the caller ends the process with exit code 1.
bool ReadDisk(Machine& machine, ViewerState& state, uint8_t drive);

// The command line, the file specification, the disk, graphics and the initial marking.
// Returns false when the process must end at once with exit code 1 (the disk could not be
// read); otherwise state.continueRun tells whether the main loop runs.
bool StartUp(Machine& machine, ViewerState& state);

// Releases the FAT and the tree and closes graphics.
void ShutDown(Machine& machine, ViewerState& state);

// The two lines printed as the program ends normally.
void PrintExitBanner(TextConsole& console);
