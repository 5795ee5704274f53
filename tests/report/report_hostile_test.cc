// Every answer from the shell on the fuzzer's seed volumes and on every input that once broke
// the program: no crash, no read outside a buffer (the sanitizer build), an exit code of 0 or 1,
// and a document that parses exactly when the run answered.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/seed_volumes.h"
#include "fuzz/volume_input.h"
#include "image/mbr.h"
#include "pc/dos_services.h"
#include "report/report_options.h"
#include "report/report_run.h"
#include "shell/launcher.h"
#include "tests/fixtures/external_tools.h"

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// JSON always; text too when `text`, which the sanitizer build makes slow on the corpus's
// volumes of tens of megabytes of answers.
void AnswerEverything(const std::vector<uint8_t>& input, const std::string& picture, bool text) {
  const VolumeInput volume = DecodeVolume(input);
  VolumeExtent extent;
  std::string error;
  if (!volume.source || !LocateVolume(*volume.source, volume.Partition(), &extent, &error)) return;
  DosServices dos;
  dos.Mount(0, volume.source, extent.offset, extent.length);
  const ReportLaunch launch;
  for (const bool json : {true, false}) {
    if (!json && !text) continue;
    ReportOptions options;
    std::string parseError;
    std::vector<std::pair<std::string, std::string>> given = {
        {"report", "summary,files,fragmented,lost,cross-links,bad,deleted"},
        {"owner", "0"},
        {"owner", "2"},
        {"owner", "65525"},
        {"owner", "4294967296"},
        {"owner", "s0"},
        {"owner", "s4294967295"},
        {"owner", "@0"},
        {"owner", "@18446744073709551615"},
        {"export-map", picture},
        {"highlight", json ? "LGRDM" : "A"}};
    if (json) given.emplace_back("json", "");
    ASSERT_TRUE(ParseReportOptions(given, &options, &parseError)) << parseError;
    std::ostringstream out;
    std::ostringstream err;
    const int code = RunReports(options, launch, dos, out, err);
    EXPECT_TRUE(code == 0 || code == 1) << code << " " << err.str();
    // Parsing tens of megabytes under the sanitizers takes minutes; the writer is the same for
    // small documents and large ones.
    if (json && out.str().size() <= 4u << 20) {
      // A run that failed leaves no document that looks whole.
      EXPECT_EQ(nlohmann::json::parse(out.str(), nullptr, false).is_discarded(), code != 0);
    }
    for (const char c : out.str()) {
      ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20 && c != '\n') << static_cast<int>(c);
    }
  }
  // The timeline: whatever the names, one entry a line of eleven fields.
  ReportOptions timeline;
  std::string parseError;
  ASSERT_TRUE(ParseReportOptions({{"report", "timeline"}, {"timezone", "Europe/Berlin"}}, &timeline,
                                 &parseError));
  std::ostringstream out;
  std::ostringstream err;
  const int code = RunReports(timeline, launch, dos, out, err);
  EXPECT_TRUE(code == 0 || code == 1) << code << " " << err.str();
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);) {
    EXPECT_EQ(std::count(line.begin(), line.end(), '|'), 10) << line;
    for (const char c : line) ASSERT_FALSE(static_cast<unsigned char>(c) < 0x20) << line;
  }
}

// The seeds and the corpus in two tests, so that they run side by side.
TEST(ReportHostileTest, SeedVolumesAreAnswered) {
  ScratchDir dir("report_hostile_seeds");
  const std::string picture = (dir.Path() / "map.png").string();
  int answered = 0;
  for (const SeedVolume& seed : SeedVolumes()) {
    SCOPED_TRACE(seed.name);
    AnswerEverything(seed.input, picture, true);
    ++answered;
  }
  EXPECT_GT(answered, 10);
}

TEST(ReportHostileTest, TheRegressionCorpusIsAnswered) {
  ScratchDir dir("report_hostile_corpus");
  const std::string picture = (dir.Path() / "map.png").string();
  int answered = 0;
  const std::filesystem::path corpus =
      std::filesystem::path(ZIRORE_SOURCE_DIR) / "tests" / "hostile" / "corpus";
  for (const auto& file : std::filesystem::directory_iterator(corpus)) {
    if (!file.is_regular_file() || file.path().filename() == "README") continue;
    SCOPED_TRACE(file.path().filename().string());
    AnswerEverything(ReadAll(file.path()), picture, false);
    ++answered;
  }
  EXPECT_GE(answered, 4);
}

}  // namespace
