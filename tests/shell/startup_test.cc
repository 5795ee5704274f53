// The command line through the whole program: which file specification the run takes (shown by
// the change dialog's "Last file specified:" line), which drive it reads, which clusters it
// shows at first (asked with the cluster query), and the options for patterns and block size.

#include "shell/startup.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/map_picture.h"
#include "tests/e2e/test_volumes.h"
#include "tests/fixtures/sample_disk.h"
#include "tests/shell/script_run.h"

namespace {

using shellrun::MessageBoxText;
using shellrun::Moves;
using shellrun::RunScript;
using shellrun::ScriptRun;
using shellrun::Step;

const char kReadLines[] = "Reading FAT...\nReading directories...\n";
const char kBanner[] = "ZIRORE " ZIRORE_TEST_VERSION
                       " - the FAT cluster map viewer.\n"
                       "It only read the disk: nothing was written.\n";

class StartUpTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"startup"};

  std::string Mount(const FatImage& image, const std::string& letter = "A") {
    const std::string path = WriteVolume(dir_, letter + ".img", image);
    EXPECT_FALSE(path.empty());
    return "--drive=" + letter + "=" + path;
  }

  // The file specification the run took, with "/S " in front when subdirectories are searched:
  // what the change dialog shows after "Last file specified: ", joined across its wrap.
  std::string SpecificationOf(const std::vector<std::string>& args, ProgramRun* run = nullptr) {
    const ScriptRun r = RunScript(args, {{"P"}}, "Enter q", dir_.Path());
    if (run != nullptr) *run = r.run;
    if (!r.snaps[0].taken) return "(no dialog)";
    const std::string label = "Last file specified: ";
    std::string line = r.snaps[0].Row(2);
    if (line.compare(0, label.size(), label) != 0) return "(no label): " + line;
    if (line.size() == 80) line += r.snaps[0].Row(3);
    return line.substr(label.size());
  }
};

TEST_F(StartUpTest, CommandLineGivesTheFileSpecification) {
  const std::string a = Mount(shellrun::MakeTreeVolume(), "A");
  const std::string b = Mount(shellrun::MakeTreeVolume(), "B");
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  };
  const Case cases[] = {
      // No file specification: the current drive whole, not its current directory; /S is cleared.
      {{}, "A:"},
      {{"/S"}, "A:"},
      {{"-s", "/0", "/X"}, "A:"},
      // A bare drive in lower case is upper-cased and taken whole.
      {{"a:"}, "A:"},
      {{"b:"}, "B:"},
      // /S stays with a file specification, wildcards or not.
      {{"/S", "sort.exe"}, "/S A:\\DOS\\SORT.EXE"},
      {{"..\\*.com", "-S"}, "/S A:\\*.COM"},
      // The last file specification wins.
      {{"A:\\X.TXT", "B:\\Y.TXT"}, "B:\\Y.TXT"},
      // Not two characters long: a file specification, expanded against the current directory.
      {{"/MS"}, "A:\\DOS\\/MS"},
      {{"-"}, "A:\\DOS\\-"},
      {{"\\DOS\\UTIL\\..\\.\\*.EXE"}, "A:\\DOS\\*.EXE"},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {a, b, "--cd", "A:\\DOS"};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    ProgramRun run;
    std::string label;
    for (const std::string& argument : c.arguments) label += argument + " ";
    EXPECT_EQ(SpecificationOf(args, &run), c.expected) << label;
    EXPECT_EQ(run.exitCode, 0) << label << run.err;
    // Ignored options print nothing.
    EXPECT_EQ(run.out, std::string(kReadLines) + kBanner) << label;
    EXPECT_EQ(run.err, "") << label;
  }
}

TEST_F(StartUpTest, LongSpecificationIsCutBeforeAndAfterItsExpansion) {
  const std::string a = Mount(shellrun::MakeTreeVolume());
  const std::string d100(100, 'D');
  // 79 characters of the argument; expanded, 79 again.
  EXPECT_EQ(SpecificationOf({a, "--cd", "A:\\DOS", "A:\\" + d100}), "A:\\" + std::string(76, 'D'));
  EXPECT_EQ(SpecificationOf({a, "--cd", "A:\\DOS", std::string(100, 'x')}),
            "A:\\DOS\\" + std::string(72, 'X'));
}

TEST_F(StartUpTest, OnlyTheDriveOfTheLastSpecificationIsRead) {
  const std::string a = Mount(MakeSampleDisk(), "A");  // 2,847 clusters
  const std::string b = Mount(FatImage::WithClusters(5000), "B");
  for (const auto& [arguments, clusters] :
       std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"A:\\X.TXT", "B:\\Y.TXT"}, "5000"},
           {{"B:\\Y.TXT", "A:\\X.TXT"}, "2847"},
       }) {
    std::vector<std::string> args = {a, b};
    args.insert(args.end(), arguments.begin(), arguments.end());
    const ScriptRun r = RunScript(args, {{"?"}}, "Esc q", dir_.Path());
    EXPECT_EQ(r.run.exitCode, 0) << r.run.err;
    ASSERT_TRUE(r.snaps[0].taken);
    std::string expected = "    Clusters/Drive:  " + clusters;
    expected.resize(40, ' ');
    EXPECT_EQ(r.snaps[0].Row(22).substr(0, 40), expected);
  }
}

TEST_F(StartUpTest, SpecificationDecidesTheClustersShownAtFirst) {
  const std::string a = Mount(shellrun::MakeTreeVolume());
  // The box walks along row 0 of the 9 x 9 blocks and asks for clusters 0, 2, 20, 25 and 40.
  const std::vector<Step> queries = {
      {"Enter", true},
      {Moves("Right", 2) + " Enter", true},
      {Moves("Right", 18) + " Enter", true},
      {Moves("Right", 5) + " Enter", true},
      {Moves("Right", 15) + " Enter", true},
  };
  struct Case {
    std::vector<std::string> arguments;
    std::vector<std::string> answers;
  };
  const std::string kAll[] = {"0:  Reserved", "2:  \\command.com", "20:  \\DOS\\sort.exe",
                              "25:  \\DOS\\edit.com", "40:  \\DOS\\UTIL\\sort.exe"};
  const Case cases[] = {
      // The whole drive, though the current directory is \DOS.
      {{}, {std::begin(kAll), std::end(kAll)}},
      {{"a:"}, {std::begin(kAll), std::end(kAll)}},
      {{"/S"}, {std::begin(kAll), std::end(kAll)}},
      // One name, in its directory only; with /S also in every directory below it.
      {{"SORT.EXE"},
       {"0:  not shown", "2:  not shown", "20:  \\DOS\\sort.exe", "25:  not shown",
        "40:  not shown"}},
      {{"/S", "A:\\DOS\\SORT.EXE"},
       {"0:  not shown", "2:  not shown", "20:  \\DOS\\sort.exe", "25:  not shown",
        "40:  \\DOS\\UTIL\\sort.exe"}},
      // /MS names no file in \DOS.
      {{"/MS"},
       {"0:  not shown", "2:  not shown", "20:  not shown", "25:  not shown", "40:  not shown"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {a, "--cd", "A:\\DOS", "/9"};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    std::string label;
    for (const std::string& argument : c.arguments) label += argument + " ";
    const ScriptRun r = RunScript(args, queries, "Esc q", dir_.Path());
    EXPECT_EQ(r.run.exitCode, 0) << label << r.run.err;
    ASSERT_EQ(r.snaps.size(), c.answers.size());
    for (size_t i = 0; i < c.answers.size(); ++i)
      EXPECT_EQ(MessageBoxText(r.snaps[i].picture), c.answers[i]) << label;
  }
}

TEST_F(StartUpTest, PatternAndBlockSizeOptionsInEitherFormAndCase) {
  const PatternVolume volume = MakePatternVolume(5000);
  const std::string a = Mount(volume.image);
  struct Case {
    std::vector<std::string> arguments;
    bool monochrome;
    int block;
  };
  const Case cases[] = {
      {{"/m", "/6"}, true, 6},
      {{"-M", "/6"}, true, 6},
      {{"/3", "/7"}, false, 7},  // a later size replaces an earlier one
      {{"-7", "A:", "-m", "/3"}, true, 3},
      // No arguments at all: the current drive whole, every state in its colour, and the
      // block size of the formula, sqrt(636 x 480 / 5,001) = 7.81, so 8.
      {{}, false, 8},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {a};
    args.insert(args.end(), c.arguments.begin(), c.arguments.end());
    std::string label;
    for (const std::string& argument : c.arguments) label += argument + " ";
    const ScriptRun r = RunScript(args, {{"", true}}, "q", dir_.Path());
    EXPECT_EQ(r.run.exitCode, 0) << label << r.run.err;
    ASSERT_TRUE(r.snaps[0].taken) << label;
    MapScene scene;
    scene.states = volume.states;
    scene.monochrome = c.monochrome;
    scene.blockWidth = scene.blockHeight = c.block;
    EXPECT_EQ(CompareMapPicture(r.snaps[0].picture, scene), "") << label;
  }
}

}  // namespace
