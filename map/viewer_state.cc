#include "map/viewer_state.h"

#include <string>
#include <string_view>

#include "map/drive_tree.h"
#include "pc/dos_services.h"
#include "pc/graphics.h"
#include "pc/text_console.h"

namespace {

// A message that ends the process. While a graphics session is open the window is about to
// close, so the message also goes to standard error, where the user can still read it.
void PrintFailure(Machine& machine, std::string_view message) {
  machine.console.WriteLn(message);
  if (machine.graphics.ScreenState() != Graphics::Screen::Off) machine.console.ErrorLine(message);
}

// An exFAT drive's FAT, bitmap and directories are read in one walk, the bitmap being found
// through the root: the second line follows the first with nothing left to read.
bool ReadExfatDisk(Machine& machine, ViewerState& state, uint8_t drive) {
  ExfatDrive exfat;
  const bool read = LoadExfatDrive(machine.dos, drive, state.fat, state.tree, exfat);
  machine.console.WriteLn();
  if (!read) {
    PrintFailure(machine, "Error reading FAT");
    return false;
  }
  state.exfat = std::move(exfat);
  machine.console.Write("Reading directories...");
  machine.console.WriteLn();
  return true;
}

}  // namespace

bool ReadDisk(Machine& machine, ViewerState& state, uint8_t drive) {
  TextConsole& console = machine.console;
  // A re-read reads what the image's path names now, not a file replaced since it was opened.
  machine.dos.RefreshDrive(drive);
  state.deleted.reset();
  state.exfat.reset();
  console.Write("Reading FAT...");
  if (IsExfatDrive(machine.dos, drive)) return ReadExfatDisk(machine, state, drive);
  if (!LoadFat(machine.dos, drive, state.fat)) {
    console.WriteLn();
    PrintFailure(machine, "Error reading FAT");
    // A letter with nothing behind it is most often a missing --drive.
    if (drive < 26 && !machine.dos.IsMounted(drive)) {
      const char letter = static_cast<char>('A' + drive);
      console.ErrorLine(std::string("zirore: no volume is mounted as ") + letter +
                        ":; mount an image with --drive " + letter + "=IMAGE");
    }
    return false;
  }
  console.WriteLn();
  console.Write("Reading directories...");
  if (!ReadDriveTree(machine.dos, drive, state.fat, state.tree)) {
    console.WriteLn();
    PrintFailure(machine, "Error reading directory");
    return false;
  }
  console.WriteLn();
  return true;
}
