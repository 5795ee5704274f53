#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "display/display_choice.h"
#include "host/added_option.h"
#include "image/volume_choice.h"
#include "pc/dos_services.h"
#include "pc/key_script.h"

// The launcher options of one run, and the program's own arguments left after them.
struct LaunchOptions {
  std::vector<DriveOption> drives;  // in command-line order; the first is the current drive
  bool cdGiven = false;
  char cdDrive = 'A';       // --cd: the drive letter
  std::string cdDirectory;  // --cd: without drive and leading "\", upper case; empty = root
  int modeWidth = 640;
  int modeHeight = 480;
  int modeColors = 16;                           // 16 or 2
  bool headless = false;                         // --headless or --display headless
  DisplayKind display = DisplayKind::Automatic;  // --display; the last one given wins
  std::vector<KeyScriptItem> keyScript;          // every --keys, in order
  bool clockGiven = false;
  uint32_t clockStartMs = 12u * 3600u * 1000u;  // milliseconds after midnight
  DosVersion dosVersion;                        // 6.22 unless --dos-version
  int scale = 0;                                // 0: the largest that fits
  bool longNames = false;   // --long-names: long paths in query answers and progress lines
  bool statusLine = false;  // --status-line: the status line below the map
  bool help = false;
  bool version = false;
  std::string partitionsOf;                   // --partitions PATH: list its partitions and end
  std::vector<std::string> programArguments;  // in order, launcher options taken out
  std::string imageName;  // set when mounting: the file name of the first image, for the title
  // The options the caller added (below), as (name without "--", value) in order.
  std::vector<std::pair<std::string, std::string>> addedOptions;
};

// Takes every argument that begins with "--" out of `args` (the arguments after the program
// name) and fills `out`; "--" alone ends the launcher options. Both "--opt value" and
// "--opt=value" are accepted; the options in `added` go to `addedOptions`. On an error returns
// false with one line for standard error (beginning with "zirore: ", without newline) in
// `error`; the caller exits with code 2.
bool ParseLauncherOptions(const std::vector<std::string>& args, LaunchOptions* out,
                          std::string* error, std::span<const AddedOption> added = {});

// What --help prints: the launcher options and the program's own command line.
std::string LauncherHelpText();

// What --version prints.
std::string LauncherVersionText();
