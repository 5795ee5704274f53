/*
 * Shows the help in text mode and then brings the map back. The key list is printed first and the
 * colour samples are painted into the gaps of its last lines, so the texts, the sample column and
 * the state colours have to agree. A key then either ends the help or leads to a second page with
 * the command-line syntax, and both ways meet at the switch back to graphics mode.
 */
#include "screens/help_screen.h"

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>

#include "map/keyboard.h"
#include "map/map_view.h"
#include "pc/graphics.h"
#include "pc/text_console.h"

namespace {

constexpr int kNormalColor = 7;
constexpr uint8_t kFullBlock = 219;
// The samples take columns 22 to 24, under the "Color" heading that starts in column 21.
constexpr int kSampleColumn = 22;

// The 23 lines leave the cursor on row 24 when printing starts on row 1, and the prompt needs row
// 25. The list can therefore grow by only one line before the prompt overwrites its end.
constexpr std::array<std::string_view, 23> kHelpLines = {
    "Active keys:",
    "       F1:  Help (this stuff)",
    "        ?:  Display FAT & boot sector information",
    "U/F/B/L/A:  Show Used/Free/Bad/Lost/All clusters",
    "  D/S/H/W:  Show Directory/System/Hidden/Write-protected files",
    "      G/R:  Show files with Gaps/Reverse-order clusters",
    "        Z:  Change block size",
    " 1 thru 9:  Change block size to 1 by 1 to 9 by 9",
    "        P:  Change drive/file to display",
    "        M:  Toggle color/monochrome display mode",
    "PgDn/PgUp:  Scroll screen by screenfuls",
    " Home/End:  Move to beginning/end of FAT",
    "   arrows:  Move the walkabout box",
    "    Enter:  Display the state or owner of the boxed cluster",
    "Esc, Q, X:  Exit",
    "",
    "Cluster State       Color        Pattern",
    "   Free                          horizontal lines",
    "   Reserved                      crosshatch",
    "   Bad                           checkered",
    "   Last in file                  vertical lines",
    "   Used by file                  solid",
    "   Not shown                     empty",
};

// The six state lines close the list, in the order of the states' numbers.
constexpr size_t kSampleLines = 6;
// Catches a change in the number of states, but not in their order: the lines above must still
// follow the state numbers by hand.
static_assert(kSampleLines == kStateCount);

}  // namespace

void ShowHelp(Machine& machine, ViewerState& state, MapView& view) {
  TextConsole& console = machine.console;
  machine.graphics.RestoreCrtMode();
  console.TextColor(kNormalColor);
  for (std::string_view line : kHelpLines) console.WriteLn(line);

  // Samples in colour even in monochrome mode: the text screen has the colours.
  console.GotoXY(kSampleColumn, console.WhereY() - static_cast<int>(kSampleLines));
  for (size_t sample = 0; sample < kSampleLines; ++sample) {
    // The index is the state number, so sample 0 belongs to the first state line. From row 24 the
    // cursor went back six rows to row 18, where that line stands.
    console.TextColor(StateColors[sample]);
    for (int i = 0; i < 3; ++i) console.WriteChar(kFullBlock);
    console.GotoXY(kSampleColumn, console.WhereY() + 1);
  }
  // Without this the prompt and the syntax page would appear in the last state's colour.
  console.TextColor(kNormalColor);

  console.GotoXY(1, 25);
  // Written without a line end, since one on the bottom row would scroll the list up.
  console.Write("Press Esc to return, any other key for command-line help...");
  // A click is one of the other keys.
  const std::optional<Key> key = machine.keyboard.ReadKeyOrClick();
  // An extended key carries a scan code, which may equal Esc's character code by number, so it is
  // ruled out before the comparison.
  if (!key || key->extended || key->code != kEsc) {
    console.ClrScr();
    ShowSyntax(console);
    console.GotoXY(1, 25);
    console.Write("Press any key to return...");
    machine.keyboard.WaitForKey();
  }

  // The mode has to be set before the map is drawn, because the text screen has replaced the map.
  machine.graphics.SetGraphMode(state.graphMode);
  DrawMap(machine.graphics, state.fat, state.monochrome, view, false);
}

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
