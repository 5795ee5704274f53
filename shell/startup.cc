#include "shell/startup.h"

#include <string>

#include "dirtree/dir_tree.h"
#include "fat/fat_table.h"
#include "mapview/highlight.h"
#include "platform/dos_services.h"
#include "platform/graphics.h"
#include "platform/text_console.h"
#include "support/text_utils.h"

namespace {

// A message that ends the process. While a graphics session is open the window is about to
// close, so the message also goes to standard error, where the user can still read it.
void PrintFailure(Machine& machine, std::string_view message) {
  machine.console.WriteLn(message);
  if (machine.graphics.ScreenState() != Graphics::Screen::Off) machine.console.ErrorLine(message);
}

}  // namespace

void ShowSyntax(TextConsole& console) {
  console.WriteLn("Syntax:  ZIRORE [options] [d:][path][file] [options]");
  console.WriteLn();
  console.WriteLn("Options (must be separated by spaces and start with / or -):");
  console.WriteLn("   /? -?  display command-line help");
  console.WriteLn("   /M -M  force monochrome mode");
  console.WriteLn("   /S -S  when used with a wildcard filespec, traces all subdirs for matches");
  console.WriteLn("   /n -n  where n=1 thru 9, force initial block size to n by n");
  console.WriteLn();
  console.WriteLn("Wildcard characters are allowed in \"file\" part of filespec");
}

bool ReadDisk(Machine& machine, ViewerState& state, uint8_t drive) {
  TextConsole& console = machine.console;
  // A re-read reads what the image's path names now, not a file replaced since it was opened.
  machine.dos.RefreshDrive(drive);
  console.Write("Reading FAT...");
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
  if (!ReadDirList(machine.dos, drive, state.fat, state.rootDir)) {
    console.WriteLn();
    PrintFailure(machine, "Error reading directory");
    return false;
  }
  console.WriteLn();
  return true;
}

bool StartUp(Machine& machine, ViewerState& state) {
  TextConsole& console = machine.console;
  state.initialBlockSize = 0;
  state.continueRun = true;
  state.monochrome = false;
  state.searchSubdirs = false;
  state.fileSpec.clear();

  for (const std::string& argument : machine.dos.Arguments()) {
    const std::string word = UpperCaseStr(argument);
    if (word.size() == 2 && (word[0] == '/' || word[0] == '-')) {
      const char option = word[1];
      if (option == '?') {
        ShowSyntax(console);
        console.WriteLn();
        console.WriteLn("During FAT display, press F1 for useful keys.");
        console.WriteLn();
        state.continueRun = false;
      } else if (option == 'S') {
        state.searchSubdirs = true;
      } else if (option == 'M') {
        state.monochrome = true;
      } else if (option >= '1' && option <= '9') {
        state.initialBlockSize = static_cast<int16_t>(option - '0');
      }
      continue;
    }
    state.fileSpec = CutTo(word, kMaxFileSpec);
  }
  if (!state.continueRun) return true;

  if (state.fileSpec.empty()) {
    state.searchSubdirs = false;
    state.fileSpec = std::string(1, static_cast<char>('A' + machine.dos.CurrentDrive())) + ":";
  } else if (!IsDriveSpec(state.fileSpec)) {
    state.fileSpec = CutTo(machine.dos.ExpandPath(state.fileSpec), kMaxFileSpec);
  }

  if (!ReadDisk(machine, state, state.Drive())) return false;

  Graphics& graphics = machine.graphics;
  int graphDriver = kDetect;
  int graphMode = 0;
  graphics.InitGraph(&graphDriver, &graphMode, DirPart(machine.dos.ProgramPath()));
  if (const int result = graphics.GraphResult(); result != kGrOk) {
    console.WriteLn("Graphics error:");
    console.WriteLn(graphics.GraphErrorMsg(result));
    state.continueRun = false;
    return true;
  }
  state.graphMode = static_cast<int16_t>(graphics.GetMaxMode());
  graphics.SetGraphMode(state.graphMode);
  if (!state.monochrome) state.monochrome = graphics.GetMaxColor() == 1;

  MarkSpecifiedFiles(state);
  return true;
}

void ShutDown(Machine& machine, ViewerState& state) {
  ReleaseFat(state.fat);
  ReleaseDirList(state.rootDir);
  machine.graphics.CloseGraph();
}

void PrintExitBanner(TextConsole& console) {
  console.WriteLn("ZIRORE " ZIRORE_VERSION " - the FAT cluster map viewer.");
  console.WriteLn("It only read the disk: nothing was written.");
}
