#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Every answer from the shell on the volume an input describes (volume_input.h), as JSON, with
// --owner queries inside and outside the volume, when the volume has at most 8,192 clusters.
// Returns what went wrong: an exit code other than 0 or 1, a JSON document that does not
// parse, a control byte in the answer.
std::vector<std::string> WalkReports(std::span<const uint8_t> data);
