#pragma once

#include <cstdint>
#include <string_view>

#include "map/viewer_state.h"

// The map view: draws the map and the walkabout box, then handles one key at a time until Esc,
// Q or X. Needs graphics mode state.graphMode; returns in graphics mode with 0, or with 1 when
// the change dialog could not read the new disk (the process must then end with that code).
// Keys that come to an end read as Esc, so the loop ends with 0; the keyboard tells why.
int RunMainLoop(Machine& machine, ViewerState& state);

// The text-mode prompt of the Z command: writes the prompt and the value, then takes Enter
// (the value stays) or a digit 1 to 9 (the new value), ignoring every other key.
void PromptDigit(Machine& machine, std::string_view prompt, int16_t& value);
