// Hostile names from the image written under a fresh directory: "..", "/", "\", control bytes,
// 255-character long names and two entries of one name, live and deleted. Nothing is written
// outside the directory, nothing is replaced, and a failure names its file once.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/program_runner.h"
#include "tests/e2e/test_volumes.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/long_names.h"

namespace {

namespace fs = std::filesystem;

// Every path under `dir` (directories too), from there, with a regular file's bytes.
std::map<std::string, std::string> Tree(const fs::path& dir) {
  std::map<std::string, std::string> tree;
  // Directories are recorded with a marker as content, so an unexpected empty directory shows up
  // in a comparison too. The map sorts by path, which makes the result independent of the order of
  // iteration.
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string content = "<dir>";
    if (!e.is_directory()) {
      const std::vector<uint8_t> bytes = ScratchDir::ReadFile(e.path().string());
      content.assign(bytes.begin(), bytes.end());
    }
    tree[fs::relative(e.path(), dir).string()] = content;
  }
  return tree;
}

// Adds a file with a long name: first the slots that hold the long name, then directly behind them
// the 8.3 entry they belong to, as FAT requires. A deleted file has 0xE5 as the first byte of each
// slot and of the short name.
void LongFile(FatImage& image, const FatDir& dir, std::u16string_view longName,
              const std::string& shortName, uint16_t cluster, std::string_view text,
              bool deleted = false) {
  auto slots = LongNameSlots(longName, shortName);
  for (auto& slot : slots) {
    if (deleted) slot[0] = 0xE5;
    image.AddRawEntry(dir, slot);
  }
  if (deleted) {
    // The data is still written and the entry keeps its cluster and size, so the deleted file's
    // content can be recovered.
    image.WriteData({cluster},
                    std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    // The marker replaces the first character: "GONE.TXT" is stored as 0xE5 followed by "ONE.TXT".
    // shortName must not be empty, or substr(1) throws.
    image.AddEntry(dir, NamedEntry("\xE5" + shortName.substr(1), kAttrArchive, cluster,
                                   static_cast<uint32_t>(text.size())));
  } else {
    const size_t at = image.MakeTextFile(dir, shortName, {cluster}, text);
    static_cast<void>(at);
  }
}

class ContentsHostileTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"contents_hostile"};

  std::string Volume() {
    // Each file has a cluster and a text of its own, so the content tells which entry an extracted
    // file came from, whatever name it was given. A new entry needs a cluster not yet used here
    // and below 400.
    FatImage image = FatImage::WithClusters(400);
    const FatDir root = FatImage::Root();
    LongFile(image, root, u"..", "DOTDOT.TXT", 10, "dotdot");
    LongFile(image, root, u".", "DOT.TXT", 11, "dot");
    LongFile(image, root, u"../../escape", "ESCAPE.TXT", 12, "escape");
    LongFile(image, root, u"a\\b", "BACK.TXT", 13, "back");
    LongFile(image, root, u"bell\x07tab\x09", "CTRL.TXT", 14, "ctrl");
    LongFile(image, root, std::u16string(255, u'n'), "LONG.TXT", 15, "long");
    LongFile(image, root, u"same.txt", "SAME1.TXT", 16, "first");
    LongFile(image, root, u"same.txt", "SAME2.TXT", 17, "second");
    const FatDir up = image.MakeDir(root, "UP", {20});
    LongFile(image, up, u"/etc/passwd", "PASSWD", 21, "passwd");
    LongFile(image, root, u"../../deleted-escape", "GONE.TXT", 30, "gone", true);
    LongFile(image, root, u"..", "GONEDOT.TXT", 31, "gonedot", true);
    return WriteVolume(dir_, "hostile.img", image);
  }
  // The directory to extract into, beside an untouched sibling that must stay empty.
  fs::path Fresh(const std::string& name) {
    // Creates box and the sibling but not the returned path, so the program starts with a target
    // directory that does not exist yet.
    fs::create_directories(dir_.Path() / "box" / "sibling");
    return dir_.Path() / "box" / name;
  }
};

TEST_F(ContentsHostileTest, LiveNamesAreReplacedAndStayInside) {
  const std::string image = Volume();
  const fs::path out = Fresh("live");
  const ProgramRun run =
      RunZirore({"--drive", "A=" + image, "--extract", out.string()}, dir_.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Separators and control characters become "_", and a name that is just "." or ".." gets "_" in
  // front. ".._.._escape" may keep its dots, since without a separator it is one plain file name.
  // The 255 characters are cut to 240, and the second of two equal names gets "~2".
  const std::map<std::string, std::string> expected = {
      {"_..", "dotdot"},
      {"_.", "dot"},
      {".._.._escape", "escape"},
      {"a_b", "back"},
      {"bell_tab_", "ctrl"},
      {std::string(240, 'n'), "long"},
      {"same.txt", "first"},
      {"same.txt~2", "second"},
      {"UP", "<dir>"},
      {"UP/_etc_passwd", "passwd"},
  };
  EXPECT_EQ(Tree(out), expected);
  // Nothing beside the directory.
  EXPECT_EQ(Tree(dir_.Path() / "box").size(), expected.size() + 2);
  EXPECT_TRUE(fs::is_empty(dir_.Path() / "box" / "sibling"));
}

TEST_F(ContentsHostileTest, DeletedNamesAreReplacedAndStayInside) {
  const std::string image = Volume();
  const fs::path out = Fresh("deleted");
  const ProgramRun run =
      RunZirore({"--drive", "A=" + image, "--extract-deleted", out.string()}, dir_.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Live files are absent here. The deleted ".." becomes "_.." without a "~2", because the live
  // entry of that name is not written in this run.
  const std::map<std::string, std::string> expected = {
      {".._.._deleted-escape", "gone"},
      {"_..", "gonedot"},
  };
  EXPECT_EQ(Tree(out), expected);
  // The two extra entries are the output directory itself and sibling; a stray file beside them
  // would raise the count.
  EXPECT_EQ(Tree(dir_.Path() / "box").size(), expected.size() + 2);
}

// A file that cannot be written is named once, with the system's reason, and ends the run.
TEST_F(ContentsHostileTest, AFailureNamesItsFileOnce) {
  const std::string image = Volume();
  // A regular file stands where the output directory, or its parent, would have to be.
  const std::string file = dir_.WriteFile("plain", {'x'});
  // The two reasons differ in their capital letter: for the file itself the message says "not a
  // directory", while for a path below it the text is the system's own "Not a directory".
  const struct {
    std::string dir;
    std::string line;
  } cases[] = {
      {file, "zirore: cannot write " + file + ": not a directory\n"},
      {file + "/inside", "zirore: cannot write " + file + "/inside: Not a directory\n"},
  };
  for (const auto& c : cases) {
    for (const char* option : {"--extract", "--extract-deleted"}) {
      SCOPED_TRACE(std::string(option) + " " + c.dir);
      const ProgramRun run = RunZirore({"--drive", "A=" + image, option, c.dir}, dir_.Path());
      EXPECT_EQ(run.exitCode, 1);
      // Compares all of standard error, so a second mention of the file or any further line fails
      // the test.
      EXPECT_EQ(run.err, c.line);
    }
  }
  // After all four runs the file in the way must still hold its single byte.
  EXPECT_EQ(ScratchDir::ReadFile(file), std::vector<uint8_t>{'x'});
}

}  // namespace
