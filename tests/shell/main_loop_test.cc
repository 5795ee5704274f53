// The map view's keys through the whole program: the Z prompts, the help and information
// screens, the cluster query with the key it hands back, the change dialog, the exit keys and
// the keys that do nothing.

#include "shell/main_loop.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/map_picture.h"
#include "tests/e2e/test_volumes.h"
#include "tests/shell/script_run.h"

namespace {

using shellrun::MessageBoxText;
using shellrun::Moves;
using shellrun::RunScript;
using shellrun::ScriptRun;
using shellrun::Step;

const char kBanner[] = "ZIRORE " ZIRORE_TEST_VERSION " - the FAT cluster map viewer.";

class MainLoopTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"main_loop"};

  std::string Mount(const FatImage& image, const std::string& letter = "A") {
    const std::string path = WriteVolume(dir_, letter + ".img", image);
    EXPECT_FALSE(path.empty());
    return "--drive=" + letter + "=" + path;
  }

  // Runs the steps and checks that the program ended normally after `lastKeys`.
  ScriptRun Run(const std::vector<std::string>& args, const std::vector<Step>& steps,
                const std::string& lastKeys = "q") {
    ScriptRun r = RunScript(args, steps, lastKeys, dir_.Path());
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err;
    for (size_t i = 0; i < r.snaps.size(); ++i)
      EXPECT_TRUE(r.snaps[i].taken) << "no snap after step " << i << " \"" << steps[i].keys << "\"";
    return r;
  }
};

MapScene Scene(const std::vector<MapState>& states, int width, int height, int boxX, int boxY) {
  MapScene scene;
  scene.states = states;
  scene.blockWidth = width;
  scene.blockHeight = height;
  scene.boxX = boxX;
  scene.boxY = boxY;
  return scene;
}

TEST_F(MainLoopTest, SizePromptsShowTheValueAndTakeOnlyEnterOrADigit) {
  const PatternVolume volume = MakePatternVolume(20000);
  const ScriptRun r = Run({Mount(volume.image), "A:", "/9"},
                          {
                              {"Right Down Z"},
                              // Neither 0, letters, Esc nor extended keys are answers.
                              {"0 a q Esc Space F1 Down"},
                              {"4"},
                              {"Enter", true},
                              {"Z"},
                              {"Enter Enter", true},
                          });
  ASSERT_EQ(r.snaps.size(), 6u);
  EXPECT_EQ(r.snaps[0].Row(1), "Select width  (1-9):  9");
  EXPECT_EQ(r.snaps[0].Row(2), "");
  EXPECT_EQ(r.snaps[1].Row(1), "Select width  (1-9):  9");
  EXPECT_EQ(r.snaps[1].Row(2), "");
  // The digit replaces the value where it stood: the cursor was on its last digit.
  EXPECT_EQ(r.snaps[2].Row(1), "Select width  (1-9):  4");
  EXPECT_EQ(r.snaps[2].Row(2), "Select height (1-9):  9");
  EXPECT_EQ(r.snaps[2].Row(3), "");
  EXPECT_EQ(CompareMapPicture(r.snaps[3].picture, Scene(volume.states, 4, 9, 0, 0)), "");
  EXPECT_EQ(r.snaps[4].Row(1), "Select width  (1-9):  4");
  EXPECT_EQ(CompareMapPicture(r.snaps[5].picture, Scene(volume.states, 4, 9, 0, 0)), "");
}

TEST_F(MainLoopTest, HelpScreenReturnsToTheMapAndItsKeysGoNoFurther) {
  const PatternVolume volume = MakePatternVolume(20000);
  const ScriptRun r = Run({Mount(volume.image), "A:", "/9"},
                          {
                              {"Right Down", true},
                              {"F1"},
                              {"Esc", true},  // straight back; the Esc does not end the program
                              {"F1 Right"},   // an extended key: the command-line help
                              {"q", true},    // consumed at "Press any key to return..."
                              {"F1 x"},
                              {"Esc", true},
                          });
  ASSERT_EQ(r.snaps.size(), 7u);
  EXPECT_EQ(CompareMapPicture(r.snaps[0].picture, Scene(volume.states, 9, 9, 9, 9)), "");
  EXPECT_EQ(r.snaps[1].Row(1), "Active keys:");
  EXPECT_EQ(r.snaps[1].Row(15), "Esc, Q, X:  Exit");
  EXPECT_EQ(r.snaps[1].Row(17), "Cluster State       Color        Pattern");
  EXPECT_EQ(r.snaps[1].Row(25), "Press Esc to return, any other key for command-line help...");
  for (size_t i : {2u, 4u, 6u})
    EXPECT_EQ(ComparePictures(r.snaps[i].picture, r.snaps[0].picture), "") << i;
  for (size_t i : {3u, 5u}) {
    EXPECT_EQ(r.snaps[i].Row(1), "Syntax:  ZIRORE [options] [d:][path][file] [options]") << i;
    EXPECT_EQ(r.snaps[i].Row(9), "Wildcard characters are allowed in \"file\" part of filespec");
    EXPECT_EQ(r.snaps[i].Row(10), "");
    EXPECT_EQ(r.snaps[i].Row(25), "Press any key to return...") << i;
  }
}

TEST_F(MainLoopTest, InformationScreenReturnsToTheMapAndItsKeyGoesNoFurther) {
  const PatternVolume volume = MakePatternVolume(20000);
  const ScriptRun r = Run({Mount(volume.image), "A:", "/9"}, {
                                                                 {"Right Right", true},
                                                                 {"?"},
                                                                 {"Esc", true},
                                                                 {"?"},
                                                                 {"q", true},
                                                             });
  ASSERT_EQ(r.snaps.size(), 5u);
  EXPECT_EQ(CompareMapPicture(r.snaps[0].picture, Scene(volume.states, 9, 9, 18, 0)), "");
  for (size_t i : {1u, 3u}) {
    EXPECT_EQ(r.snaps[i].Row(1).substr(0, 21), "Cluster distribution:") << i;
    EXPECT_EQ(r.snaps[i].Row(25), "Press any key to continue...") << i;
  }
  for (size_t i : {2u, 4u})
    EXPECT_EQ(ComparePictures(r.snaps[i].picture, r.snaps[0].picture), "") << i;
}

TEST_F(MainLoopTest, ClusterQueryAnswersForTheBoxedCluster) {
  // 9 x 9 blocks, 70 columns: the box in row 0 frames the cluster of its column. Each key that
  // closes an answer is handed back, so the moves to the next cluster start with it.
  const ScriptRun r = Run({Mount(shellrun::MakeTreeVolume()), "A:", "/9"},
                          {
                              {"Enter", true},
                              {Moves("Right", 2) + " Enter", true},
                              {Moves("Right", 3) + " Enter", true},
                              {Moves("Right", 5) + " Enter", true},
                              {Moves("Right", 10) + " Enter", true},
                              {Moves("Right", 5) + " Enter", true},
                              {Moves("Right", 15) + " Enter", true},
                              {Moves("Right", 20) + " Enter", true},
                              {Moves("Right", 5) + " Enter", true},
                              {"u Enter", true},
                              {"Left Enter", true},
                              {Moves("Down", 52) + " Enter", true},
                          });
  const char* const expected[] = {
      "0:  Reserved",
      "2:  \\command.com",
      "5:  Free",
      "10:  \\DOS",
      "20:  \\DOS\\sort.exe",
      "25:  \\DOS\\edit.com",
      "40:  \\DOS\\UTIL\\sort.exe",
      "60:  Lost",
      "65:  Bad",
      "65:  not shown",
      "64:  not shown",
      "Beyond FAT",  // row 52: 3,704, past the last cluster 2,848
  };
  ASSERT_EQ(r.snaps.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(MessageBoxText(r.snaps[i].picture), expected[i]) << "step " << i;
}

// E shows the predicted clusters of the deleted entries; Enter on a free one names the entry
// after the state, and once another key has chosen what is shown, the answer is the design's.
TEST_F(MainLoopTest, EShowsDeletedClustersAndTheQueryNamesTheirEntry) {
  FatImage image = FatImage::WithClusters(100);
  const FatDir dos = image.MakeDir(FatImage::Root(), "DOS", {3});
  image.AddEntry(dos, NamedEntry("\xE5MM386.EXE", kAttrArchive, 5, 1000));
  image.MakeFile(dos, "LIVE.TXT", {7});
  image.AddEntry(dos, NamedEntry("\xE5OOK.TXT", kAttrArchive, 7, 100));
  const ScriptRun r =
      Run({Mount(image), "A:", "/9"}, {
                                          {"e " + Moves("Right", 5) + " Enter", true},
                                          {"Right Enter", true},
                                          {"Right Enter", true},
                                          {"Right Enter", true},
                                          {"a Left Left Left Enter", true},
                                      });
  const char* const expected[] = {
      "5:  Free (deleted \\DOS\\?MM386.EXE)",
      "6:  Free (deleted \\DOS\\?MM386.EXE)",
      "7:  \\DOS\\live.txt",
      "8:  not shown",
      "5:  Free",
  };
  ASSERT_EQ(r.snaps.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i)
    EXPECT_EQ(MessageBoxText(r.snaps[i].picture), expected[i]) << "step " << i;
}

TEST_F(MainLoopTest, KeyThatClosesTheAnswerIsActedOnUnlessItIsEnterOrEsc) {
  const std::string mount = Mount(shellrun::MakeTreeVolume());
  // The same screens reached without the query.
  const ScriptRun plain = Run({mount, "A:", "/9"}, {{"Right Right", true}, {"Down", true}});
  const ScriptRun r =
      Run({mount, "A:", "/9"}, {
                                   {"Right Right Enter Enter", true},  // closes only
                                   {"Enter Esc", true},                // closes only
                                   {"Enter @idle=6", true},            // closes by itself
                                   {"Enter Down", true},               // closes and moves the box
                                   {"Enter ?"},                        // the information screen
                                   {"Esc Enter F1"},                   // the help screen
                                   {"Esc Enter u", true},              // the state key
                               });
  ASSERT_EQ(r.snaps.size(), 7u);
  for (size_t i : {0u, 1u, 2u})
    EXPECT_EQ(ComparePictures(r.snaps[i].picture, plain.snaps[0].picture), "") << i;
  EXPECT_EQ(ComparePictures(r.snaps[3].picture, plain.snaps[1].picture), "");
  EXPECT_EQ(r.snaps[4].Row(25), "Press any key to continue...");
  EXPECT_EQ(r.snaps[5].Row(1), "Active keys:");
  // After U only the clusters in use are shown: the free cluster 72 under the box is grey.
  ASSERT_TRUE(r.snaps[6].taken && plain.snaps[1].taken);
  EXPECT_EQ(r.snaps[6].picture.At(2 * 9 + 4, 9 + 4), PaletteRgb(16, 8));
  EXPECT_EQ(plain.snaps[1].picture.At(2 * 9 + 4, 9 + 4), PaletteRgb(16, 10));

  // Q handed back ends the program.
  const ScriptRun quit = RunScript({mount, "A:", "/9"}, {{"Enter q"}}, "Esc", dir_.Path());
  EXPECT_EQ(quit.run.exitCode, 0);
  EXPECT_FALSE(quit.snaps[0].taken);
  EXPECT_NE(quit.run.out.find(kBanner), std::string::npos);
}

TEST_F(MainLoopTest, EscQAndXEndTheProgramInEitherCase) {
  const std::string mount = Mount(shellrun::MakeTreeVolume());
  for (const char* key : {"Esc", "q", "Q", "x", "X"}) {
    // The snap after the key is never taken; the script's spare keys are never read.
    const ScriptRun r = RunScript({mount, "A:"}, {{key}}, "Enter q", dir_.Path());
    EXPECT_EQ(r.run.exitCode, 0) << key;
    EXPECT_FALSE(r.snaps[0].taken) << key;
    EXPECT_EQ(r.run.out, std::string("Reading FAT...\nReading directories...\n") + kBanner +
                             "\nIt only read the disk: nothing was written.\n")
        << key;
    EXPECT_EQ(r.run.err, "") << key;
  }
}

TEST_F(MainLoopTest, KeysWithoutACommandChangeNothing) {
  const PatternVolume volume = MakePatternVolume(20000);
  // ";" has the code of F1, "Q" that of PgDn, "G" that of Home: as characters they are other
  // keys (or commands of their own), so these are only keys with no command at all (E shows the
  // deleted entries' clusters).
  const ScriptRun r = Run({Mount(volume.image), "A:", "/9"},
                          {
                              {"Right Down", true},
                              {"0 ; j k Space Tab Backspace Ctrl-A F2 F10 Ins Del", true},
                              {"End 5", true},  // the map still follows its keys
                          });
  ASSERT_EQ(r.snaps.size(), 3u);
  EXPECT_EQ(CompareMapPicture(r.snaps[1].picture, Scene(volume.states, 9, 9, 9, 9)), "");
  MapScene scene = Scene(volume.states, 5, 5, 0, 0);
  scene.firstCluster = 16310;
  EXPECT_EQ(CompareMapPicture(r.snaps[2].picture, scene), "");
}

TEST_F(MainLoopTest, ChangeDialogThroughTheMapView) {
  const std::string mount = Mount(shellrun::MakeTreeVolume());
  const ScriptRun r =
      Run({mount, "--cd", "A:\\DOS", "A:", "/9"},
          {
              {"P"},
              {"text:*.exe Enter"},
              {"y"},
              // No re-read: the marking of \DOS\*.EXE and below, on the tree in memory.
              {"n " + Moves("Right", 2) + " Enter", true},
              {Moves("Right", 18) + " Enter", true},
              {Moves("Right", 20) + " Enter", true},
              {"P"},
              // F, then P and an empty line: the marking of the file specification comes back.
              {"Enter F P Enter Enter", true},
              // The bare drive without reading it again: every cluster shown.
              {"P text:a: Enter N " + Moves("Left", 38) + " Enter", true},
          });
  ASSERT_EQ(r.snaps.size(), 9u);
  EXPECT_EQ(r.snaps[0].Row(1), "Current directory:   A:\\DOS");
  EXPECT_EQ(r.snaps[0].Row(2), "Last file specified: A:");
  EXPECT_EQ(r.snaps[0].Row(3), "");
  EXPECT_EQ(r.snaps[0].Row(4), "File name:");
  EXPECT_EQ(r.snaps[1].Row(4), "File name:  *.exe");
  EXPECT_EQ(r.snaps[1].Row(5), "Search subdirectories? (Y/N) N");
  EXPECT_EQ(r.snaps[2].Row(5), "Search subdirectories? (Y/N) Y");
  EXPECT_EQ(r.snaps[2].Row(6), "Re-read disk? (Y/N) Y");
  EXPECT_EQ(MessageBoxText(r.snaps[3].picture), "2:  not shown");
  EXPECT_EQ(MessageBoxText(r.snaps[4].picture), "20:  \\DOS\\sort.exe");
  EXPECT_EQ(MessageBoxText(r.snaps[5].picture), "40:  \\DOS\\UTIL\\sort.exe");
  EXPECT_EQ(r.snaps[6].Row(2), "Last file specified: /S A:\\DOS\\*.EXE");
  EXPECT_EQ(MessageBoxText(r.snaps[7].picture), "40:  \\DOS\\UTIL\\sort.exe");
  EXPECT_EQ(MessageBoxText(r.snaps[8].picture), "2:  \\command.com");
}

}  // namespace
