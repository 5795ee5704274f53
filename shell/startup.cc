/*
 * Turns the command line into viewer state, then loads the disk, opens graphics and marks the
 * files asked for. Each stage needs the one before: the drive comes from the finished
 * specification, and marking comes last. A false return means the disk could not be read, while
 * help and graphics errors return true with continueRun cleared.
 */
#include "shell/startup.h"

#include <string>

#include "fs/text_utils.h"
#include "map/fat_table.h"
#include "map/highlight.h"
#include "pc/dos_services.h"
#include "pc/graphics.h"
#include "pc/text_console.h"
#include "screens/help_screen.h"

bool StartUp(Machine& machine, ViewerState& state) {
  TextConsole& console = machine.console;
  state.initialBlockSize = 0;
  state.continueRun = true;
  state.monochrome = false;
  state.searchSubdirs = false;
  state.fileSpec.clear();

  // The scan goes on after every option, so later ones still count, and the last word that is not
  // an option becomes the specification. Unknown two-character options are dropped.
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
        // The digit's own value, so "/5" gives 5; 0 stays when no size was asked for.
        state.initialBlockSize = static_cast<int16_t>(option - '0');
      }
      continue;
    }
    state.fileSpec = CutTo(word, kMaxFileSpec);
  }
  if (!state.continueRun) return true;

  if (state.fileSpec.empty()) {
    state.searchSubdirs = false;
    // Drive numbers count from 0, so 2 gives "C:".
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
  // Asked after SetGraphMode because the highest colour depends on the mode; 1 means two colours.
  // The M option is never undone here.
  if (!state.monochrome) state.monochrome = graphics.GetMaxColor() == 1;

  MarkSpecifiedFiles(state);
  return true;
}

void ShutDown(Machine& machine, ViewerState& state) {
  ReleaseFat(state.fat);
  state.tree.Clear();
  machine.graphics.CloseGraph();
}

void PrintExitBanner(TextConsole& console) {
  console.WriteLn("ZIRORE " ZIRORE_VERSION " - the FAT cluster map viewer.");
  console.WriteLn("It only read the disk: nothing was written.");
}
