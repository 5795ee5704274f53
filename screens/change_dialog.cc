#include "screens/change_dialog.h"

#include <cmath>
#include <string>
#include <string_view>

#include "fs/text_utils.h"
#include "map/fat_table.h"
#include "map/highlight.h"
#include "map/keyboard.h"
#include "map/map_view.h"
#include "pc/dos_services.h"
#include "pc/graphics.h"
#include "pc/text_console.h"
#include "screens/line_editor.h"

namespace {

constexpr uint8_t kBackspace = 0x08;

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The current directory of the current drive in full: "D:\UTIL", or the drive's root when DOS
// cannot tell (nothing mounted there).
std::string CurrentDirectoryInFull(const DosServices& dos) {
  std::string directory;
  if (!dos.CurrentDirectory(0, &directory)) directory.clear();
  return std::string(1, static_cast<char>('A' + dos.CurrentDrive())) + ":\\" + directory;
}

// Writes the line editor's echo. A backspace at the first column goes back to the end of the
// row above, so that a line that wrapped is erased across the wrap as it was typed.
void Echo(TextConsole& console, std::string_view echo) {
  for (char c : echo) {
    if (static_cast<uint8_t>(c) == kBackspace && console.WhereX() == 1 && console.WhereY() > 1) {
      console.GotoXY(TextConsole::kColumns, console.WhereY() - 1);
      continue;
    }
    console.WriteChar(static_cast<uint8_t>(c));
  }
}

std::string ReadLine(Machine& machine, LineEditor& editor) {
  editor.Begin();
  while (!editor.Done()) {
    const Key key = machine.keyboard.ReadKey();
    if (machine.keyboard.Ended()) break;
    Echo(machine.console, editor.Feed(key.code, key.extended).echo);
  }
  return editor.Line();
}

// Writes the question, whose last character is the default answer, puts the cursor on that
// default and takes the first key that is Enter, N or Y in either case. The accepted key is
// written and the line ended: a letter replaces the default, Enter leaves it standing.
uint8_t AskYesNo(Machine& machine, std::string_view question) {
  TextConsole& console = machine.console;
  console.Write(question);
  console.GotoXY(console.WhereX() - 1, console.WhereY());
  uint8_t answer = 0;
  while (answer == 0) {
    const Key key = machine.keyboard.ReadKey();
    if (machine.keyboard.Ended()) return 0;
    if (key.extended) continue;
    const uint8_t upper = static_cast<uint8_t>(UpperCaseStr(std::string(1, key.code))[0]);
    if (upper == kEnter || upper == 'N' || upper == 'Y') answer = upper;
  }
  console.WriteChar(answer);
  console.WriteLn();
  return answer;
}

// The line as a full path. A line that names a drive by something other than a letter ("1:X")
// is kept as it is: its drive cannot be read, and the re-read that follows reports it.
std::string FullPath(const DosServices& dos, const std::string& line) {
  if (line.size() >= 2 && line[1] == ':' && !IsLetter(line[0])) return line;
  return dos.ExpandPath(line);
}

}  // namespace

int16_t RereadBlockSize(int maxX, int maxY, uint32_t lastCluster) {
  if (lastCluster == 0) return 9;
  const double area = (static_cast<double>(maxX) + 1.0) * (static_cast<double>(maxY) + 1.0);
  const double side = std::sqrt(area / lastCluster);
  // std::lround rounds halves away from zero; the side is at most 4096, so it fits.
  const auto rounded = static_cast<int32_t>(std::lround(side));
  return static_cast<int16_t>(MinLong(9, MaxLong(1, rounded)));
}

bool ChangeDriveFileDialog(Machine& machine, ViewerState& state, MapView& view,
                           LineEditor& editor) {
  TextConsole& console = machine.console;
  Graphics& graphics = machine.graphics;
  graphics.RestoreCrtMode();
  console.TextColor(7);

  console.Write("Current directory:   ");
  console.WriteLn(CurrentDirectoryInFull(machine.dos));
  console.Write("Last file specified: ");
  if (state.searchSubdirs) console.Write("/S ");
  console.WriteLn(state.fileSpec);
  console.WriteLn();

  console.Write("File name:  ");
  std::string line = UpperCaseStr(ReadLine(machine, editor));
  // Keys that came to an end leave everything as it was; the main loop winds down.
  if (machine.keyboard.Ended()) return true;

  if (!line.empty()) {
    state.searchSubdirs = false;
    if (!IsDriveSpec(line)) {
      state.searchSubdirs = AskYesNo(machine, "Search subdirectories? (Y/N) N") == 'Y';
      if (machine.keyboard.Ended()) return true;
      line = FullPath(machine.dos, line);
    }

    uint8_t reread = 'Y';
    if (!state.fileSpec.empty() && line[0] == state.fileSpec[0])
      reread = AskYesNo(machine, "Re-read disk? (Y/N) Y");
    if (machine.keyboard.Ended()) return true;

    if (reread != 'N') {
      ReleaseFat(state.fat);
      state.tree.Clear();
      const auto drive = static_cast<uint8_t>(static_cast<uint8_t>(line[0]) - 'A');
      if (!ReadDisk(machine, state, drive)) {
        // A FAT read before the directories failed is of no use to a caller that must end.
        ReleaseFat(state.fat);
        state.tree.Clear();
        return false;
      }
      const int16_t size =
          RereadBlockSize(graphics.GetMaxX(), graphics.GetMaxY(), state.fat.lastCluster);
      if (size != view.blockWidth || size != view.blockHeight) {
        view.boxX = 0;
        view.boxY = 0;
      }
      view.blockWidth = size;
      view.blockHeight = size;
      view.firstCluster = 0;
      view.clustersPerBlock = StartClustersFor(graphics, state.fat);
    }
    state.fileSpec = CutTo(line, kMaxFileSpec);
  }

  MarkSpecifiedFiles(state);
  graphics.SetGraphMode(state.graphMode);
  DrawMap(graphics, state.fat, state.monochrome, view, false);
  return true;
}
