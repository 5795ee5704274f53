// --cat, --extract and --extract-deleted against the peer tools: the bytes of live files are
// those of icat and of mcopy out of the image (times as mcopy -m keeps them), the deleted files
// written are tsk_recover's, name for name and byte for byte, on FAT12, FAT16 and FAT32
// volumes of mkfs.fat with trees mtools deleted.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/e2e/program_runner.h"
#include "tests/fixtures/exfat_image.h"
#include "tests/fixtures/external_tools.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

struct VolumeCase {
  const char* name;
  const char* mkfs;
};

const VolumeCase kVolumes[] = {
    {"fat12", "-F 12 1440"},
    {"fat16", "-F 16 -s 4 20480"},
    {"fat32", "-F 32 -s 1 40960"},
};

// Every regular file under `dir`: its path from there and its bytes.
std::map<std::string, std::vector<uint8_t>> FilesUnder(const fs::path& dir) {
  std::map<std::string, std::vector<uint8_t>> files;
  if (!fs::exists(dir)) return files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    if (e.is_regular_file())
      files[fs::relative(e.path(), dir).string()] = ScratchDir::ReadFile(e.path().string());
  }
  return files;
}

class ContentsOracleTest : public ::testing::TestWithParam<VolumeCase> {
 protected:
  void SetUp() override {
    if (!HaveTools({"mkfs.fat", "mcopy", "mmd", "mdel", "mdeltree", "fls", "icat", "tsk_recover"}))
      GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
    image_ = (dir_.Path() / "contents.img").string();
    const std::string i = " -i " + ShellQuote(image_) + " ";
    const ToolResult made = RunTool(
        "cd " + ShellQuote(dir_.Path().string()) +
        " && export MTOOLS_SKIP_CHECK=1 && mkfs.fat -C " + ShellQuote(image_) + " " +
        GetParam().mkfs + " >/dev/null && " +
        "head -c 100 /dev/urandom > s100 && head -c 5000 /dev/urandom > s5000 && " +
        "head -c 70001 /dev/urandom > s70001 && : > empty && touch -d 2001-02-03T04:05:06 s5000 "
        "&& " +
        "mmd" + i + "::KEEP ::KEEP/INNER ::GONE ::GONE/SUB && " + "mcopy -m" + i +
        "s5000 ::KEEP/FIVE.BIN && mcopy -m" + i + "s100 \"::KEEP/INNER/A long name.txt\" && " +
        "mcopy -m" + i + "s70001 ::BIG.DAT && mcopy -m" + i + "empty ::EMPTY && " + "mcopy" + i +
        "s5000 ::GONE/X.BIN && mcopy" + i + "s100 \"::GONE/SUB/Deleted long.txt\" && " +
        // Orphans: a directory deleted whole whose entry an empty file took.
        "mmd" + i + "::HOLD ::HOLD/ORPH ::HOLD/ORPH/SUB && mcopy" + i +
        "s5000 ::HOLD/ORPH/Y.BIN && mcopy" + i + "s100 \"::HOLD/ORPH/SUB/Inner long.txt\" && " +
        "mcopy" + i + "s70001 ::OLD.DAT && mdel" + i + "::OLD.DAT && mdeltree" + i +
        "::GONE && mdeltree" + i + "::HOLD/ORPH && mcopy" + i + "empty ::HOLD/NEW.TXT");
    ASSERT_EQ(made.exitCode, 0) << made.output;
  }
  ProgramRun Run(std::vector<std::string> args, const std::string& outputPath = "") {
    args.insert(args.begin(), {"--drive", "A=" + image_});
    return RunZirore(args, dir_.Path(), outputPath);
  }

  ScratchDir dir_{"contents_oracle"};
  std::string image_;
};

TEST_P(ContentsOracleTest, CatGivesIcatsBytesForEachLiveFile) {
  const ProgramRun files = Run({"--report", "files", "--json"});
  ASSERT_EQ(files.exitCode, 0) << files.err;
  const json doc = json::parse(files.out);
  const ToolResult listing = RunTool("fls -r -p " + ShellQuote(image_));
  std::map<std::string, std::string> inodes;  // long path -> inode
  for (const std::string& line : SplitLines(listing.output)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find("r/r") == std::string::npos) continue;
    const size_t space = line.rfind(' ', tab);
    inodes[line.substr(tab + 1)] = line.substr(space + 1, line.find(':', space) - space - 1);
  }
  size_t compared = 0;
  for (const json& f : doc["files"]) {
    if (f["directory"].get<bool>()) continue;
    const std::string longPath = f["long_path"];
    SCOPED_TRACE(longPath);
    ASSERT_TRUE(inodes.count(longPath));
    const std::string icat = (dir_.Path() / "icat.out").string();
    ASSERT_EQ(
        RunTool("icat " + ShellQuote(image_) + " " + inodes[longPath] + " > " + icat).exitCode, 0);
    // By the 8.3 path with "\" and by the long path with "/", as the reports print them.
    for (const std::string& path : {f["path"].get<std::string>(), "/" + longPath}) {
      const std::string out = (dir_.Path() / "cat.out").string();
      const ProgramRun cat = Run({"--cat", path}, out);
      ASSERT_EQ(cat.exitCode, 0) << cat.err;
      EXPECT_EQ(ScratchDir::ReadFile(out), ScratchDir::ReadFile(icat)) << path;
    }
    ++compared;
  }
  EXPECT_EQ(compared, 5u);  // HOLD/NEW.TXT among them
  const ProgramRun missing = Run({"--cat", "\\KEEP\\NONE.TXT"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("no file \\KEEP\\NONE.TXT"), std::string::npos) << missing.err;
}

TEST_P(ContentsOracleTest, ExtractIsMcopyOutOfTheImageWithItsTimes) {
  const fs::path ours = dir_.Path() / "extracted";
  const fs::path theirs = dir_.Path() / "mcopied";
  const ProgramRun run = Run({"--extract", ours.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");  // no progress where standard error is no terminal
  fs::create_directory(theirs);
  ASSERT_EQ(RunTool("MTOOLS_SKIP_CHECK=1 mcopy -s -m -i " + ShellQuote(image_) + " ::* " +
                    ShellQuote(theirs.string()))
                .exitCode,
            0);
  const auto extracted = FilesUnder(ours);
  EXPECT_EQ(extracted, FilesUnder(theirs));
  EXPECT_EQ(extracted.size(), 5u);
  for (const auto& [path, bytes] : extracted) {
    SCOPED_TRACE(path);
    struct stat a {
    }, b{};
    ASSERT_EQ(::stat((ours / path).c_str(), &a), 0);
    ASSERT_EQ(::stat((theirs / path).c_str(), &b), 0);
    EXPECT_EQ(a.st_mtime, b.st_mtime);
  }
  EXPECT_TRUE(fs::is_directory(ours / "KEEP" / "INNER"));
}

TEST_P(ContentsOracleTest, ExtractDeletedWritesWhatTskRecoverWrites) {
  const fs::path ours = dir_.Path() / "ours";
  const fs::path theirs = dir_.Path() / "theirs";
  const ProgramRun run = Run({"--extract-deleted", ours.string()});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  fs::create_directory(theirs);
  ASSERT_EQ(
      RunTool("tsk_recover " + ShellQuote(image_) + " " + ShellQuote(theirs.string())).exitCode, 0);
  const auto recovered = FilesUnder(ours);
  EXPECT_EQ(recovered, FilesUnder(theirs));
  EXPECT_EQ(recovered.size(), 5u);
  EXPECT_TRUE(recovered.count("_LD.DAT"));
  EXPECT_TRUE(recovered.count("_ONE/_UB/Deleted long.txt"));
  // The orphans, as tsk_recover writes them: the top one by its 8.3 name.
  EXPECT_TRUE(recovered.count("$OrphanFiles/_.BIN"));
  EXPECT_TRUE(recovered.count("$OrphanFiles/_UB/Inner long.txt"));
  // A second run into the same directory replaces nothing: it writes beside.
  const ProgramRun again = Run({"--extract-deleted", ours.string()});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  EXPECT_EQ(FilesUnder(ours).size(), 10u);
  EXPECT_EQ(FilesUnder(ours)["_LD.DAT~2"], recovered.at("_LD.DAT"));
}

INSTANTIATE_TEST_SUITE_P(Volumes, ContentsOracleTest, ::testing::ValuesIn(kVolumes),
                         [](const auto& volume) { return std::string(volume.param.name); });

// exFAT: the deleted files of the samples a real driver wrote and of a tree laid deleted three
// deep are those tsk_recover writes, name for name and byte for byte.
TEST(ExfatContentsOracleTest, ExtractDeletedWritesWhatTskRecoverWrites) {
  if (!HaveTools({"mkfs.exfat", "tsk_recover", "xz"})) GTEST_SKIP() << "a tool is missing";
  for (const char* kind : {"deleted-4K", "card4k", "stick512"}) {
    SCOPED_TRACE(kind);
    const std::string image = ExfatTestVolume(kind);
    ASSERT_FALSE(image.empty());
    const ScratchDir dir("exfat_contents_oracle");
    const fs::path ours = dir.Path() / "ours";
    const fs::path theirs = dir.Path() / "theirs";
    const ProgramRun run = RunZirore({image, "--extract-deleted", ours.string()}, dir.Path());
    ASSERT_EQ(run.exitCode, 0) << run.err;
    fs::create_directory(theirs);
    ASSERT_EQ(
        RunTool("tsk_recover " + ShellQuote(image) + " " + ShellQuote(theirs.string())).exitCode,
        0);
    const auto recovered = FilesUnder(ours);
    EXPECT_EQ(recovered, FilesUnder(theirs));
    EXPECT_GE(recovered.size(), 3u);
  }
}

}  // namespace
