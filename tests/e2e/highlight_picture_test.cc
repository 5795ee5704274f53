// The picture that --export-map --highlight draws and the map after the same keys: the two
// must show the same clusters in the same states, cluster by cluster, on every FAT width.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "report/volume_picture.h"
#include "tests/e2e/map_picture.h"
#include "tests/e2e/program_runner.h"
#include "tests/e2e/test_volumes.h"
#include "tests/fixtures/exfat_decoding.h"
#include "tests/fixtures/exfat_image.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/sample_disk.h"

namespace {

// Every key of the map that chooses the shown clusters.
const std::vector<std::string> kShowKeys = {"A", "U", "F", "B", "D", "S",
                                            "H", "W", "G", "R", "L", "E"};

// A FAT16 volume with an entry for each attribute key, a fragmented and a backward file in a
// subdirectory, a lost chain and a bad cluster.
FatImage Fat16Volume() {
  FatImage image = FatImage::WithClusters(5000, 1, FatType::Fat16);
  const FatDir root = FatImage::Root();
  image.MakeFile(root, "IO.SYS", {2, 3}, kAttrSystem | kAttrHidden | kAttrReadOnly);
  image.MakeFile(root, "HIDDEN.DAT", {4}, kAttrHidden);
  image.MakeFile(root, "LOCKED.TXT", {5, 6}, kAttrReadOnly);
  const FatDir sub = image.MakeDir(root, "SUB", {10, 700});
  image.MakeFile(sub, "GAP.DAT", {20, 21, 900, 901});
  image.MakeFile(sub, "BACK.DAT", {1200, 1100, 1000});
  image.MakeFile(sub, "SEQ.DAT", {30, 31, 32});
  image.Chain({3000, 3001, 2500});  // lost
  image.SetEntry(4000, image.BadCluster());
  // Deleted: one over free clusters and a taken one, one whose first cluster is taken.
  image.AddEntry(root, NamedEntry("\xE5ONE.DAT", kAttrArchive, 19, 4 * 512));
  image.AddEntry(sub, NamedEntry("\xE5"
                                 "AKEN.DAT",
                                 kAttrArchive, 31, 3 * 512));
  return image;
}

constexpr uint32_t kFat32Clusters = 2000;

// A FAT32 volume whose root runs 2, 40, 9: its chain has a gap and steps back, so D, G and R
// show it. Beside it the same kinds of entries as on the FAT16 volume.
std::vector<uint8_t> Fat32Volume() {
  Fat32Image image(kFat32Clusters);
  image.GrowRoot({40, 9});
  image.AddFile(image.Root(), "IO.SYS", "", {3, 4}, 1024, 0x07);
  image.AddFile(image.Root(), "HIDDEN.DAT", "", {5}, 100, 0x02);
  image.AddFile(image.Root(), "LOCKED.TXT", "A locked text", {6, 7}, 700, 0x01);
  const Fat32Image::Dir sub = image.AddDir(image.Root(), "SUB", "", {100, 90});
  image.AddFile(sub, "GAP.DAT", "", {200, 201, 300}, 1500);
  image.AddFile(sub, "BACK.DAT", "", {500, 400}, 1000);
  image.AddFile(sub, "SEQ.DAT", "", {600, 601}, 1000);
  image.Chain({1500, 1501});  // lost
  image.SetEntry(1800, 0x0FFFFFF7);
  std::vector<uint8_t> bytes = image.Bytes();
  bytes.resize(image.ClusterOffset(image.LastCluster() + 1), 0);
  return bytes;
}

// The states of clusters 0 to the last one as the picture draws them, read from its blocks.
std::vector<MapState> PictureStates(const RgbImage& picture, uint32_t lastCluster,
                                    std::string* error) {
  const PictureLayout layout = PlanPicture(lastCluster);
  std::vector<MapState> states;
  for (uint32_t c = 0; c <= lastCluster; ++c) {
    const uint64_t block = c / layout.clustersPerBlock;
    const auto x = static_cast<int>(block % layout.columns * layout.blockPixels);
    const auto y = static_cast<int>(block / layout.columns * layout.blockPixels);
    const uint32_t rgb = picture.At(x, y);
    size_t s = 0;
    while (s < 6 && PaletteRgb(16, kMapStateColors[s]) != rgb) ++s;
    if (s == 6) {
      *error = "cluster " + std::to_string(c) + " is in no state's colour";
      return {};
    }
    states.push_back(static_cast<MapState>(s));
  }
  return states;
}

class HighlightPictureTest : public ::testing::Test {
 protected:
  ScratchDir dir_{"highlight_picture"};

  // For each key: the picture after `program` (the file specification and options) and the
  // key, against the map's snap after the same; 1 x 1 blocks, redrawn whole (2 1) so that no
  // progress line is left over them.
  void Check(const std::string& path, uint32_t lastCluster, const std::vector<std::string>& program,
             const std::vector<std::string>& keys) {
    std::vector<std::string> steps;
    for (const std::string& key : keys) steps.push_back(key + " 2 1");
    std::vector<std::string> mapArgs = {"--drive", "A=" + path};
    mapArgs.insert(mapArgs.end(), program.begin(), program.end());
    mapArgs.push_back("/1");
    const SnapRun map = RunWithSnaps(mapArgs, steps, dir_.Path());
    ASSERT_EQ(map.run.exitCode, 0) << map.run.err;
    ASSERT_EQ(map.error, "");
    for (size_t i = 0; i < keys.size(); ++i) {
      SCOPED_TRACE("keys \"" + keys[i] + "\"");
      const std::string png = (dir_.Path() / ("picture" + std::to_string(i) + ".png")).string();
      std::vector<std::string> args = {"--drive", "A=" + path, "--export-map", png};
      if (!keys[i].empty()) args.insert(args.end(), {"--highlight", keys[i]});
      args.insert(args.end(), program.begin(), program.end());
      const ProgramRun run = RunZirore(args, dir_.Path());
      ASSERT_EQ(run.exitCode, 0) << run.err;
      RgbImage picture;
      std::string error;
      ASSERT_TRUE(ReadPngFile(png, &picture, &error)) << error;
      const std::vector<MapState> states = PictureStates(picture, lastCluster, &error);
      ASSERT_EQ(error, "");
      MapScene scene;
      scene.states = states;
      EXPECT_EQ(CompareMapPicture(map.snaps[i], scene), "");
    }
  }
};

TEST_F(HighlightPictureTest, EveryKeyShowsWhatTheMapShowsOnEachFatWidth) {
  const FatImage sample = MakeSampleDisk();
  const FatImage fat16 = Fat16Volume();
  const struct {
    std::string name;
    std::string path;
    uint32_t lastCluster;
  } volumes[] = {
      {"FAT12", WriteVolume(dir_, "fat12.img", sample), sample.LastCluster()},
      {"FAT16", WriteVolume(dir_, "fat16.img", fat16), fat16.LastCluster()},
      {"FAT32", dir_.WriteFile("fat32.img", Fat32Volume()), kFat32Clusters + 1},
  };
  for (const auto& v : volumes) {
    SCOPED_TRACE(v.name);
    ASSERT_NE(v.path, "");
    Check(v.path, v.lastCluster, {"A:"}, kShowKeys);
  }
}

// On exFAT too, and with a file specification that names long names in every directory.
TEST_F(HighlightPictureTest, EveryKeyAndAFileSpecificationShowWhatTheMapShowsOnExfat) {
  if (!HaveTools({"mkfs.exfat"})) GTEST_SKIP() << "exfatprogs missing";
  const std::string path = ExfatTestVolume("damaged-4K");
  ASSERT_NE(path, "");
  const uint32_t last = DecodeExfatImage(path).lastCluster;
  Check(path, last, {"A:"}, kShowKeys);
  Check(path, last, {"A:\\*.BIN", "/S"}, {"", "G"});
}

// E shows exactly the clusters of the deleted report's extents.
TEST_F(HighlightPictureTest, EShowsTheDeletedEntriesPredictedClusters) {
  const FatImage fat16 = Fat16Volume();
  const std::string path = WriteVolume(dir_, "fat16.img", fat16);
  const std::string png = (dir_.Path() / "deleted.png").string();
  const ProgramRun run = RunZirore({"--drive", "A=" + path, "--export-map", png, "--highlight", "E",
                                    "--report", "deleted", "--json"},
                                   dir_.Path());
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<bool> predicted(fat16.LastCluster() + 1, false);
  size_t extents = 0;
  for (const std::string& line : SplitLines(run.out)) {
    // Each extent as the JSON document writes it: "cluster":N,"clusters":M.
    for (size_t at = line.find("{\"cluster\":"); at != std::string::npos;
         at = line.find("{\"cluster\":", at + 1)) {
      const uint32_t first = static_cast<uint32_t>(std::stoul(line.substr(at + 11)));
      const size_t count = line.find("\"clusters\":", at);
      const uint32_t n = static_cast<uint32_t>(std::stoul(line.substr(count + 11)));
      for (uint32_t k = 0; k < n; ++k) predicted[first + k] = true;
      ++extents;
    }
  }
  EXPECT_EQ(extents, 3u);  // 19 and 22-24 around GAP.DAT's 20-21; 31 alone
  RgbImage picture;
  std::string error;
  ASSERT_TRUE(ReadPngFile(png, &picture, &error)) << error;
  const std::vector<MapState> states = PictureStates(picture, fat16.LastCluster(), &error);
  ASSERT_EQ(error, "");
  for (uint32_t c = 0; c <= fat16.LastCluster(); ++c)
    EXPECT_EQ(states[c] != MapState::NotShown, predicted[c]) << "cluster " << c;
}

TEST_F(HighlightPictureTest, TheFileSpecificationStartsBothAlike) {
  const FatImage fat16 = Fat16Volume();
  const std::string fat16Path = WriteVolume(dir_, "fat16.img", fat16);
  const std::string fat32Path = dir_.WriteFile("fat32.img", Fat32Volume());
  const struct {
    std::string path;
    uint32_t lastCluster;
    std::vector<std::string> program;
  } cases[] = {
      {fat16Path, fat16.LastCluster(), {"A:\\*.DAT"}},
      {fat16Path, fat16.LastCluster(), {"A:\\*.DAT", "/S"}},
      {fat16Path, fat16.LastCluster(), {"A:\\SUB\\"}},
      {fat16Path, fat16.LastCluster(), {"A:\\NONE\\*.*"}},  // names no directory
      {fat32Path, kFat32Clusters + 1, {"A:\\SUB\\*.DAT"}},
      {fat32Path, kFat32Clusters + 1, {"A:\\*.*", "/S"}},
      {fat32Path, kFat32Clusters + 1, {"A:\\IO.SYS\\*.*"}},  // a file as the directory
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.program[0] + (c.program.size() > 1 ? " " + c.program[1] : ""));
    Check(c.path, c.lastCluster, c.program, {"", "G"});
  }
}

}  // namespace
