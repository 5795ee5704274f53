#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analysis/deleted_map.h"
#include "fs/file_tree.h"
#include "map/fat_table.h"

class DosServices;
class Graphics;
class TextConsole;
class Keyboard;

// The services the program works through: the DOS services over the mounted drives, the
// graphics library, the text console and the keyboard with its key ring. Owned by the program
// entry for the whole run; everything else borrows them.
struct Machine {
  DosServices& dos;
  Graphics& graphics;
  TextConsole& console;
  Keyboard& keyboard;
};

inline constexpr size_t kMaxFileSpec = 79;

// The one program-wide state: the drive's FAT and directory tree (the core's, read through the
// DOS services), which live from ReadDisk until ShutDown (the change dialog releases and reloads
// both), and the settings of the run.
struct ViewerState {
  FatTable fat;
  FileTree tree;
  bool continueRun = true;
  int16_t graphMode = 0;
  int16_t initialBlockSize = 0;  // 1..9 from a /n option; 0 when none was given
  bool monochrome = false;
  bool searchSubdirs = false;
  bool longNames = false;  // --long-names: paths by long names in answers and progress lines
  // Upper case, its first character the drive letter: a bare drive "D:" or a full path.
  std::string fileSpec;
  // Shows the status line beside the map (--status-line); empty: no status line.
  std::function<void(std::string)> showStatus;
  // While E's clusters are shown: the deleted entries they would come back to.
  std::optional<DeletedClusterMap> deleted;

  // The drive shown: 0 = A:.
  uint8_t Drive() const {
    return fileSpec.empty() ? 0 : static_cast<uint8_t>(static_cast<uint8_t>(fileSpec[0]) - 'A');
  }
};

// Loads the FAT and the directory tree of drive (0 = A:) into state, with the console lines
// "Reading FAT..." and "Reading directories...". On failure prints "Error reading FAT" or
// "Error reading directory" and returns false: the caller ends the process with exit code 1.
bool ReadDisk(Machine& machine, ViewerState& state, uint8_t drive);
