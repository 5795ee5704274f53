// The parser fuzz targets (fuzz/targets.def) over their seeds and over every input kept in
// their regression corpora (tests/hostile/NAME_corpus): each keeps every promise it checks.

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "fuzz/fuzz_target.h"

namespace {

// Runs each registered fuzz target's check over three kinds of input: its own seeds, empty or
// uniform buffers, and the files of its regression corpus, which ReadAll loads whole. A check
// returns its broken promises as strings, so comparing with an empty vector makes a failure print
// them.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

TEST(FuzzTargetsTest, SeedsKeepEveryPromise) {
  ASSERT_FALSE(FuzzTargets().empty());
  for (const FuzzTarget& target : FuzzTargets()) {
    SCOPED_TRACE(target.name);
    const std::vector<FuzzSeed> seeds = target.seeds();
    EXPECT_GE(seeds.size(), 3u);
    for (const FuzzSeed& seed : seeds) {
      SCOPED_TRACE(seed.name);
      EXPECT_FALSE(seed.input.empty());
      EXPECT_EQ(target.check(seed.input), std::vector<std::string>());
    }
  }
}

TEST(FuzzTargetsTest, EmptyAndTinyInputsKeepEveryPromise) {
  for (const FuzzTarget& target : FuzzTargets()) {
    SCOPED_TRACE(target.name);
    EXPECT_EQ(target.check({}), std::vector<std::string>());
    // The counter is wider than a byte because a uint8_t would wrap from 255 to 0 and never reach
    // 256.
    for (uint32_t b = 0; b < 256; ++b) {
      const std::vector<uint8_t> input(9, static_cast<uint8_t>(b));
      EXPECT_EQ(target.check(input), std::vector<std::string>()) << b;
    }
  }
}

TEST(FuzzTargetsTest, RegressionCorporaStaySound) {
  const std::filesystem::path hostile =
      std::filesystem::path(ZIRORE_SOURCE_DIR) / "tests" / "hostile";
  for (const FuzzTarget& target : FuzzTargets()) {
    SCOPED_TRACE(target.name);
    const std::filesystem::path corpus = hostile / (std::string(target.name) + "_corpus");
    // A target needs its own directory, named after it with _corpus added, even if no input is
    // kept there yet; a missing one ends the test before the later targets are tried.
    ASSERT_TRUE(std::filesystem::is_directory(corpus)) << corpus;
    for (const auto& file : std::filesystem::directory_iterator(corpus)) {
      if (!file.is_regular_file() || file.path().filename() == "README") continue;
      SCOPED_TRACE(file.path().filename().string());
      EXPECT_EQ(target.check(ReadAll(file.path())), std::vector<std::string>());
    }
  }
}

}  // namespace
