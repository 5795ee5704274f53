#include "shell/program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/sample_disk.h"

namespace {

struct ProgramRun {
  int exitCode;
  std::string out;
  std::string err;
};

ProgramRun RunWith(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunProgram(args, "/usr/bin/zirore", out, err);
  return {code, out.str(), err.str()};
}

const char kBanner[] = "ZIRORE " ZIRORE_TEST_VERSION
                       " - the FAT cluster map viewer.\n"
                       "It only read the disk: nothing was written.\n";

const char kHelp[] =
    "Syntax:  ZIRORE [options] [d:][path][file] [options]\n"
    "\n"
    "Options (must be separated by spaces and start with / or -):\n"
    "   /? -?  display command-line help\n"
    "   /M -M  force monochrome mode\n"
    "   /S -S  when used with a wildcard filespec, traces all subdirs for matches\n"
    "   /n -n  where n=1 thru 9, force initial block size to n by n\n"
    "\n"
    "Wildcard characters are allowed in \"file\" part of filespec\n"
    "\n"
    "During FAT display, press F1 for useful keys.\n"
    "\n";

TEST(ProgramTest, HelpOptionPrintsTheSyntaxAndReadsNoDisk) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"/?"},
      {"-?"},
      {"C:\\DOS\\*.COM", "/S", "/?", "/M", "/3"},
      {"--headless", "B:", "/?"},
  };
  for (size_t i = 0; i < commandLines.size(); ++i) {
    const ProgramRun run = RunWith(commandLines[i]);
    EXPECT_EQ(run.exitCode, 0) << i;
    EXPECT_EQ(run.out, std::string(kHelp) + kBanner) << i;
    EXPECT_EQ(run.err, "") << i;
  }
}

TEST(ProgramTest, OldDosIsRefused) {
  const ProgramRun run = RunWith({"--dos-version", "2.11", "--headless", "A:"});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "Requires DOS version 3.0 or later...\n");
}

TEST(ProgramTest, LauncherErrorsEndWithCodeTwoBeforeTheProgramStarts) {
  const std::vector<std::vector<std::string>> commandLines = {
      {"--no-such-option"},
      {"--drive", "A=/nonexistent/zirore-image.img"},
      {"--mode", "banana"},
      {"--drive", "A=/nonexistent/\x1b]0;title\x07\x1b[2J.img"},
  };
  for (const auto& args : commandLines) {
    const ProgramRun run = RunWith(args);
    EXPECT_EQ(run.exitCode, 2) << args[0];
    EXPECT_EQ(run.out, "") << args[0];
    EXPECT_NE(run.err.find("zirore: "), std::string::npos) << args[0];
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << "one line: " << run.err;
    for (const char c : run.err.substr(0, run.err.size() - 1))
      EXPECT_GE(static_cast<unsigned char>(c), 0x20) << "no control bytes: " << run.err;
  }
}

TEST(ProgramTest, UnreadableDrivesGiveErrorReadingFat) {
  ScratchDir dir("program");
  std::vector<uint8_t> random(1474560);
  uint32_t seed = 12345;
  for (auto& byte : random) {
    seed = seed * 1103515245u + 12345u;
    byte = static_cast<uint8_t>(seed >> 24);
  }
  random[0] = 0x00;  // no jump instruction: not a boot sector
  std::vector<uint8_t> truncated = FatImage().Bytes();
  truncated.resize(300);
  const std::string randomPath = dir.WriteFile("random.img", random);
  const std::string truncatedPath = dir.WriteFile("truncated.img", truncated);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    bool hint;
  };
  const Case cases[] = {
      {"nothing mounted", {"--headless", "B:"}, true},
      {"another letter than the one mounted",
       {"--headless", "--drive", "A=" + randomPath, "C:"},
       true},
      {"not a FAT volume", {"--headless", "--drive", "A=" + randomPath, "A:"}, false},
      {"shorter than a sector", {"--headless", "--drive", "A=" + truncatedPath, "A:"}, false},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunWith(c.args);
    EXPECT_EQ(run.exitCode, 1) << c.what;
    EXPECT_EQ(run.out, "Reading FAT...\nError reading FAT\n") << c.what;
    EXPECT_EQ(run.err.find("--drive") != std::string::npos, c.hint) << c.what << ": " << run.err;
  }
}

TEST(ProgramTest, HeadlessRunOfTheSampleDiskEndsWithTheBanner) {
  ScratchDir dir("program");
  const std::string path = dir.WriteFile("sample.img", MakeSampleDisk().Bytes());
  const ProgramRun run = RunWith({"--headless", "--drive", "A=" + path, "--keys", "q", "A:"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.out, std::string("Reading FAT...\nReading directories...\n") + kBanner);
  EXPECT_EQ(run.err, "");
}

TEST(ProgramTest, EveryCommandLeavesTheImageUnchangedAndReadOnlyCopiesWork) {
  ScratchDir dir("program");
  const std::vector<uint8_t> bytes = MakeSampleDisk().Bytes();
  const std::string path = dir.WriteFile("sample.img", bytes);
  ASSERT_EQ(chmod(path.c_str(), 0444), 0);
  const std::string keys =
      "PgDn End Home PgUp Down Right Enter Up Left 3 a u f b d s h w g r l m m "
      "? Esc F1 x Esc Enter @idle=6 P Enter z 2 5 P text:A: Enter Enter "
      "P text:A:\\DOS\\*.COM Enter Y N q";
  const ProgramRun run = RunWith({"--headless", "--drive", "A=" + path, "--keys", keys, "A:"});
  EXPECT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ScratchDir::ReadFile(path), bytes);
}

TEST(ProgramTest, AFailedReReadEndsWithCodeOneAndTheErrorOnStandardError) {
  ScratchDir dir("program");
  const std::string path = dir.WriteFile("sample.img", MakeSampleDisk().Bytes());
  struct Case {
    const char* what;
    std::string keys;
    const char* err;
  };
  const Case cases[] = {
      // Another drive: no re-read question, and nothing is mounted there.
      {"a drive with nothing mounted", "P text:B: Enter",
       "Error reading FAT\nzirore: no volume is mounted as B:; mount an image with --drive "
       "B=IMAGE\n"},
      // Not a drive letter at all.
      {"no drive letter", "P text:1:X Enter N", "Error reading FAT\n"},
  };
  for (const auto& c : cases) {
    const ProgramRun run = RunWith({"--headless", "--drive", "A=" + path, "--keys", c.keys, "A:"});
    EXPECT_EQ(run.exitCode, 1) << c.what;
    // The lines of the first reading came before graphics; the failure is on the text screen,
    // and on standard error since the window is about to close. No banner.
    EXPECT_EQ(run.out, "Reading FAT...\nReading directories...\n") << c.what;
    EXPECT_EQ(run.err, c.err) << c.what;
  }
}

}  // namespace
