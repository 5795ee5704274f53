// Output that cannot be written, through the whole program: standard output on a full device,
// and screen snaps to files that cannot be made or filled.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/program_runner.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/sample_disk.h"

namespace {

constexpr char kOutputLost[] = "zirore: output could not be written";

class OutputErrorsTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"output_errors"};
  std::string image_ = dir_.WriteFile("sample.img", MakeSampleDisk().Bytes());
};

// Every way the program prints, and ends well, fails with exit code 3 and one line when its
// standard output is lost.
TEST_F(OutputErrorsTest, LostStandardOutputEndsWithExitCodeThree) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"--help"},
      {"--version"},
      {"/?"},
      {"--headless", "A:", "/?"},
      // The console lines before and after the map, and the exit banner.
      {"--headless", "--drive", "A=" + image_, "--keys", "q", "A:"},
      {"--headless", "--drive", "A=" + image_, "--keys", "? Esc F1 Esc Esc", "A:"},
  };
  for (const std::vector<std::string>& args : commandLines) {
    const ProgramRun run = RunZirore(args, dir_.Path(), "/dev/full");
    EXPECT_EQ(run.exitCode, 3) << args[0] << " ... " << args.back();
    EXPECT_EQ(run.err, std::string(kOutputLost) + "\n") << args[0] << " ... " << args.back();
  }
  // The same runs with an output that takes it end as designed.
  for (const std::vector<std::string>& args : commandLines) {
    const ProgramRun run = RunZirore(args, dir_.Path());
    EXPECT_EQ(run.exitCode, 0) << args[0] << " ... " << args.back();
    EXPECT_FALSE(run.out.empty());
    EXPECT_EQ(run.err, "");
  }
}

// A run that fails for another reason keeps that reason's exit code; the lost output is told.
TEST_F(OutputErrorsTest, AnEarlierFailureKeepsItsExitCode) {
  const ProgramRun unreadable = RunZirore({"--headless", "B:"}, dir_.Path(), "/dev/full");
  EXPECT_EQ(unreadable.exitCode, 1);
  const std::vector<std::string> lines = SplitLines(unreadable.err);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), kOutputLost);
  const ProgramRun launcher = RunZirore({"--no-such-option"}, dir_.Path(), "/dev/full");
  EXPECT_EQ(launcher.exitCode, 2);
  const ProgramRun usedUp = RunZirore(
      {"--headless", "--drive", "A=" + image_, "--keys", "Down", "A:"}, dir_.Path(), "/dev/full");
  EXPECT_EQ(usedUp.exitCode, 2);
}

// A snap that cannot be written ends the run with one line that names the file and the
// reason, in both formats: a path under a regular file (no directory can be made there, even
// by root), a missing directory, and a name for the full device, which is no file to write.
TEST_F(OutputErrorsTest, SnapFailuresTellTheReasonOnce) {
  const std::string plain = dir_.WriteFile("plain", {'x'});
  std::filesystem::create_symlink("/dev/full", dir_.Path() / "full.png");
  std::filesystem::create_symlink("/dev/full", dir_.Path() / "full.txt");
  struct Case {
    std::string path;
    const char* reason;
  } cases[] = {
      {plain + "/map.png", "Not a directory"},
      {plain + "/map.txt", "Not a directory"},
      {(dir_.Path() / "full.png").string(), "a character device, not a regular file"},
      {(dir_.Path() / "full.txt").string(), "a character device, not a regular file"},
      {(dir_.Path() / "no-dir" / "map.png").string(), "No such file or directory"},
  };
  for (const Case& c : cases) {
    const ProgramRun run = RunZirore(
        {"--headless", "--drive", "A=" + image_, "--keys", "@snap=" + c.path + " q", "A:"},
        dir_.Path());
    EXPECT_EQ(run.exitCode, 2) << c.path;
    EXPECT_EQ(run.err, "zirore: cannot write the snap " + c.path + ": " + c.reason + "\n");
  }
}

}  // namespace
