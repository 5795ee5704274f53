#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "map/viewer_state.h"

class BiosKeyboard;

// The whole program: the launcher options, the platform they describe, and the viewer run on
// it. `args` are the arguments after the program name. Returns the exit code: 0, 1 as the
// viewer defines them, 2 for a launcher error, 128 + N when signal N ended the run (its number
// then in `endingSignal` when given, else 0). Console output goes to `out`, error lines to
// `err`.
int RunProgram(const std::vector<std::string>& args, const std::string& programPath,
               std::ostream& out, std::ostream& err, int* endingSignal = nullptr);

// The viewer on a machine whose platform is set up: the keyboard's start-up, the DOS version
// check, start-up, the main loop and shut-down, then the exit banner. When the keys come to an
// end (`bios` tells why) the screens wind down and the run ends as the ending asks: a used-up
// script with its line on `err` and code 2; a closed window or terminal as leaving the map does
// (the disk model released, the banner, code 0); a signal with the disk model released and code
// 128 + its number.
int RunViewer(Machine& machine, ViewerState& state, const BiosKeyboard& bios, std::ostream& err);
