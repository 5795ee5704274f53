#include "screens/help_screen.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "fs/cp437.h"
#include "map/cluster_chain.h"
#include "tests/fixtures/fat_image.h"
#include "tests/screens/screen_rig.h"

namespace {

// The help screens as the golden snaps hold them (tests/golden/screens/, the text snaps of the
// program, which tests/golden/golden.sh compares with the program's own), each row as CP437.
ExpectedScreen GoldenScreen(const std::string& name) {
  ExpectedScreen screen;
  std::ifstream in(ZIRORE_SOURCE_DIR "/tests/golden/screens/" + name);
  EXPECT_TRUE(in) << name;
  std::string line;
  for (int row = 1; row <= TextConsole::kRows && std::getline(in, line); ++row)
    screen.Put(1, row, Utf8ToCp437(line));
  return screen;
}

ExpectedScreen KeyHelpScreen() {
  ExpectedScreen screen = GoldenScreen("key_help.txt");
  // Free light green, Reserved yellow, Bad red, Last in file cyan, Used blue, Not shown grey.
  const uint8_t colors[] = {10, 14, 4, 3, 1, 8};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(screen.rows[static_cast<size_t>(17 + i)].substr(21, 3), "\xDB\xDB\xDB");
    screen.Color(22, 18 + i, 3, colors[i]);
  }
  return screen;
}

ExpectedScreen SyntaxScreen() {
  return GoldenScreen("command_line_help.txt");
}

// A drive whose map has every state in it, read as at start-up.
void LoadDrive(ScreenRig& rig) {
  FatImage image = FatImage::WithClusters(2000);
  // The chain jumps from 4 to 9, so the file has a gap, and cluster 9 is its last.
  image.MakeFile(FatImage::Root(), "A.DAT", {2, 3, 4, 9});
  image.SetEntry(20, image.BadCluster());
  // With 2000 clusters the entries are 12 bits wide, and 0xFF3 is in the reserved range just below
  // the bad mark 0xFF7. Clusters left unset stay free.
  image.SetEntry(21, 0xFF3);
  rig.Mount(0, std::move(image).TakeBytes());
  ASSERT_TRUE(rig.Load("A:"));
  rig.view.blockWidth = rig.view.blockHeight = 4;
}

void ExpectMapRedrawn(ScreenRig& rig) {
  EXPECT_EQ(rig.video.graphics().ScreenState(), Graphics::Screen::GraphicsOn);
  EXPECT_GT(rig.view.columns, 0);
  // The pixels are copied before the reference map is asked for, so what is compared is the screen
  // as ShowHelp left it.
  const std::vector<uint8_t> shown = rig.Pixels();
  EXPECT_EQ(shown, rig.ReferenceMap());
}

TEST(HelpScreenTest, EscReturnsAtOnceFromTheKeyHelp) {
  for (bool monochrome : {false, true}) {
    SCOPED_TRACE(monochrome ? "monochrome" : "colour");
    ScreenRig rig;
    LoadDrive(rig);
    rig.state.monochrome = monochrome;
    // A position away from the origin, so that a box put back at 0, 0 by the redraw would be
    // noticed.
    rig.view.boxX = 8;
    rig.view.boxY = 12;
    rig.Keys("@snap=help.txt Esc z");
    ShowHelp(rig.machine, rig.state, rig.view);

    const TextScreen& screen = rig.Snap("help.txt");
    // The samples keep their colours in monochrome mode: the text screen has them.
    ExpectScreen(screen, KeyHelpScreen(), "key help");
    // The prompt is 59 characters long from column 1, which leaves the cursor in column 60.
    EXPECT_EQ(screen.cursorColumn, 60);
    EXPECT_EQ(screen.cursorRow, 25);
    ExpectMapRedrawn(rig);
    EXPECT_EQ(rig.view.boxX, 8);
    EXPECT_EQ(rig.view.boxY, 12);
    // No second prompt waited for a key: the one after Esc is still there to be read.
    EXPECT_EQ(rig.snapper.order.size(), 1u);
    EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'z', false}));
  }
}

// Pairs ten first keys with five leaving keys. The script takes a snapshot before each of the two,
// so both screens are seen while they wait.
TEST(HelpScreenTest, AnyOtherKeyShowsTheCommandLineHelp) {
  // Extended keys whose scan codes read as Esc's character, or as nothing, lead on too.
  const std::vector<std::string> firstKeys = {"a",  "Q",      "Enter", "Space",  "F1",
                                              "Up", "GreyUp", "PgDn",  "Ctrl-A", "x"};
  const std::vector<std::string> leavingKeys = {"Esc", "q", "x", "F1", "Enter"};
  size_t leave = 0;
  for (const std::string& first : firstKeys) {
    SCOPED_TRACE(first);
    ScreenRig rig;
    LoadDrive(rig);
    // The index wraps after five, so each leaving key is used twice: Esc, for example, follows
    // both "a" and "Up".
    const std::string leaving = leavingKeys[leave++ % leavingKeys.size()];
    rig.Keys("@snap=help.txt " + first + " @snap=syntax.txt " + leaving + " z");
    ShowHelp(rig.machine, rig.state, rig.view);

    ExpectScreen(rig.Snap("help.txt"), KeyHelpScreen(), "key help");
    const TextScreen& syntax = rig.Snap("syntax.txt");
    ExpectScreen(syntax, SyntaxScreen(), "command-line help");
    // This prompt has 26 characters, so the cursor waits in column 27.
    EXPECT_EQ(syntax.cursorColumn, 27);
    EXPECT_EQ(syntax.cursorRow, 25);
    ExpectMapRedrawn(rig);
    // The key that left the command-line help was consumed and did nothing else.
    EXPECT_EQ(rig.keyboard.ReadKey(), (Key{'z', false})) << leaving;
  }
}

TEST(HelpScreenTest, TextColourIsNormalWhateverWasSetBefore) {
  ScreenRig rig;
  LoadDrive(rig);
  // Light red is set first; a help screen that merely kept the current colour would then differ
  // from the expected one.
  rig.video.console().TextColor(12);
  rig.Keys("@snap=help.txt Esc");
  ShowHelp(rig.machine, rig.state, rig.view);
  ExpectScreen(rig.Snap("help.txt"), KeyHelpScreen(), "key help");
  // Attribute 7 is light grey on black, and it is still in force after the return: the earlier
  // colour is not put back.
  EXPECT_EQ(rig.video.console().TextAttr(), 7);
}

}  // namespace
