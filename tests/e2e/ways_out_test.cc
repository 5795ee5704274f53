// The program itself, ended by a key script that runs out on each of its screens: the script's
// line on standard error, exit code 2 and nothing more on standard output, from wherever the
// program waited (the screens wind down and the program returns from main, so its
// destructors run: the sanitizer build finds no leak).

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/e2e/program_runner.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/sample_disk.h"

namespace {

TEST(WaysOutTest, AUsedUpScriptEndsTheProgramFromEveryScreen) {
  ScratchDir dir("ways_out");
  const std::string path = dir.WriteFile("sample.img", MakeSampleDisk().Bytes());
  const struct {
    const char* screen;
    const char* keys;
  } cases[] = {
      {"the map", "PgDn"},
      {"the key help", "F1"},
      {"the block-size prompt", "z 4"},
      {"the information screen", "?"},
      {"the change dialog", "P text:A:"},
      {"the re-read question", "P text:*.SYS Enter N"},
      {"the query's message box", "Right Enter"},
  };
  for (const auto& c : cases) {
    const ProgramRun run =
        RunZirore({"--headless", "--drive", "A=" + path, "--keys", c.keys, "A:"}, dir.Path());
    EXPECT_EQ(run.exitCode, 2) << c.screen;
    EXPECT_EQ(run.out, "Reading FAT...\nReading directories...\n") << c.screen;
    EXPECT_EQ(run.err, "zirore: key script ended before the program did\n") << c.screen;
  }
}

}  // namespace
