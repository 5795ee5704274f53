#pragma once

// Runs the zirore program as a user would, from a test.

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/png_reader.h"

// What one run printed and how it ended.
struct ProgramRun {
  int exitCode = -1;  // -1: it could not run, or a signal ended it
  std::string out;    // standard output
  std::string err;    // standard error
};

// Runs the program built with the tests with `args` (launcher options and the program's own
// arguments), its output kept in files under `workDir`. A watchdog ends a run that hangs.
// With `outputPath`, standard output goes there instead (as /dev/full) and `out` stays empty.
ProgramRun RunZirore(const std::vector<std::string>& args, const std::filesystem::path& workDir,
                     const std::string& outputPath = "");

// The lines of a text, without their line ends.
std::vector<std::string> SplitLines(const std::string& text);

// A headless run that took a snap after each step of its key script.
struct SnapRun {
  ProgramRun run;
  std::vector<RgbImage> snaps;  // one per step, in order
  std::string error;            // a snap that is missing or cannot be decoded
};

// Runs headless with `args`, typing each step's keys (key script tokens, "" for none) and
// taking a PNG snap after it; the script ends with q.
SnapRun RunWithSnaps(const std::vector<std::string>& args, const std::vector<std::string>& steps,
                     const std::filesystem::path& workDir);

// `count` times the key token `key`, blank separated.
std::string Repeat(const std::string& key, int count);
