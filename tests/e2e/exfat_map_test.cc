// The whole program's map on exFAT volumes: sample volumes a real driver wrote, volumes
// mkfs.exfat made with clusters of 512 B to 1 MiB, and the same filled by the fixture. Every
// block of the map against an independent decoding of bitmap and FAT, the information screen's
// figures against it, the query's answers against The Sleuth Kit (ifind -d and ffind), and P
// between an exFAT partition and a FAT one of one disk.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/e2e/map_picture.h"
#include "tests/e2e/program_runner.h"
#include "tests/e2e/screen_text.h"
#include "tests/fixtures/exfat_decoding.h"
#include "tests/fixtures/exfat_image.h"
#include "tests/fixtures/external_tools.h"
#include "tests/fixtures/fat_oracles.h"

namespace {

// Blocks of 1 x 1 pixels on a 640 x 480 screen: 636 columns beside the position indicator.
constexpr uint32_t kScreen = 636 * 480;
// Blocks of 9 x 9 pixels: 70 x 53 of them a screen.
constexpr uint32_t kColumns9 = 70;
constexpr uint32_t kScreen9 = 70 * 53;

bool HaveExfatTools() {
  return HaveTools({"mkfs.exfat", "xz", "ifind", "ffind"});
}

uint32_t StartK(const DecodedExfat& d) {
  uint32_t k = 1;
  while (d.lastCluster / k + 1 > kScreen) k *= 2;
  return k;
}

std::vector<MapState> Blocks(const DecodedExfat& d, uint32_t k) {
  std::vector<MapState> blocks;
  for (uint64_t first = 0; first <= d.lastCluster; first += k)
    blocks.push_back(static_cast<MapState>(ExfatBlockState(d, static_cast<uint32_t>(first), k)));
  return blocks;
}

// The value after a field's label on the right half of the information screen (the boot
// fields), or on the left (DOS's).
std::string FieldAfter(const std::vector<std::string>& lines, const std::string& label,
                       bool right = true) {
  for (const std::string& line : lines) {
    const size_t at = line.find(label);
    if (at == std::string::npos || (at >= 40) != right) continue;
    std::string value = line.substr(at + label.size());
    value.erase(0, value.find_first_not_of(' '));
    value.erase(value.find_last_not_of(' ') + 1);
    return value;
  }
  return "(missing)";
}

// The keys that take the box of a 9 x 9 map to block b, from the first screen's top left.
std::string KeysToBlock(uint32_t b) {
  const uint32_t onScreen = b % kScreen9;
  return "8 9 Home " + Repeat("PgDn", static_cast<int>(b / kScreen9)) + " " +
         Repeat("Right", static_cast<int>(onScreen % kColumns9)) + " " +
         Repeat("Down", static_cast<int>(onScreen / kColumns9));
}

// The map at its start k and twice it, and the information screen, of one volume.
void CheckBlocksAndFigures(const std::string& image, const std::string& name) {
  const DecodedExfat d = DecodeExfatImage(image);
  ASSERT_EQ(d.error, "");
  const uint32_t k = StartK(d);
  ScratchDir dir("exfat_map_" + name);
  const std::string info = (dir.Path() / "info.txt").string();
  const std::vector<std::string> steps = {"", "-", "+ ? @snap=" + info + " Esc"};
  const SnapRun r = RunWithSnaps({image, "/1"}, steps, dir.Path());
  ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.snaps.size(), steps.size());
  MapScene scene;
  const std::vector<MapState> start = Blocks(d, k);
  scene.states = start;
  EXPECT_EQ(CompareMapPicture(r.snaps[0], scene), "") << "k = " << k;
  const std::vector<MapState> doubled = Blocks(d, 2 * k);
  scene.states = doubled;
  EXPECT_EQ(CompareMapPicture(r.snaps[1], scene), "") << "k = " << 2 * k;
  EXPECT_EQ(ComparePictures(r.snaps[2], r.snaps[0]), "");

  const std::vector<std::string> lines = ReadTextSnap(info);
  ASSERT_EQ(lines.size(), 25u);
  for (const std::string& line : lines) EXPECT_LE(line.size(), 80u) << line;
  int64_t free = 0, bad = 0;
  for (uint32_t c = 2; c <= d.lastCluster; ++c) {
    free += d.StateOf(c) == DecodedState::Free;
    bad += d.StateOf(c) == DecodedState::Bad;
  }
  EXPECT_EQ(FigureBefore(lines, "clusters total"), int64_t{d.clusterCount});
  EXPECT_EQ(FigureBefore(lines, "clusters free"), free);
  EXPECT_EQ(FigureBefore(lines, "clusters bad"), bad);
  EXPECT_EQ(FieldAfter(lines, "Cluster Count:"), std::to_string(d.clusterCount));
  EXPECT_EQ(FieldAfter(lines, "Root Cluster:"), std::to_string(d.rootCluster));
  EXPECT_EQ(FieldAfter(lines, "Bytes/Sector:"), std::to_string(d.bytesPerSector));
  EXPECT_EQ(FieldAfter(lines, "Sectors/Cluster:"), std::to_string(d.sectorsPerCluster));
  const auto bitmap = std::find_if(d.files.begin(), d.files.end(),
                                   [](const auto& f) { return f.path == "\\$ALLOC_BITMAP"; });
  ASSERT_NE(bitmap, d.files.end());
  EXPECT_EQ(FieldAfter(lines, "Bitmap Cluster:"), std::to_string(bitmap->firstCluster));
  EXPECT_EQ(FieldAfter(lines, "Bitmap Length:"), std::to_string(bitmap->length));
  EXPECT_EQ(FieldAfter(lines, "Boot Region:"), "main");
  EXPECT_EQ(FieldAfter(lines, "Clusters/Drive:", false), std::to_string(d.clusterCount));
}

class ExfatMap : public ::testing::TestWithParam<const char*> {};

TEST_P(ExfatMap, BlocksAndFiguresAreThoseOfTheBitmapAndFat) {
  if (!HaveExfatTools()) GTEST_SKIP() << "exfatprogs, sleuthkit or xz missing";
  const std::string image = ExfatTestVolume(GetParam());
  ASSERT_NE(image, "");
  CheckBlocksAndFigures(image, GetParam());
}

INSTANTIATE_TEST_SUITE_P(ExfatMapTest, ExfatMap,
                         ::testing::Values("card4k", "card32k", "stick512", "empty-512", "empty-4K",
                                           "empty-128K", "empty-1M", "set-512", "set-4K",
                                           "set-128K", "set-1M", "damaged-4K"),
                         [](const ::testing::TestParamInfo<const char*>& param) {
                           std::string name = param.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

// A card of a million clusters (a sparse 128 GiB volume of 128 KiB clusters) opens at the k
// that puts it on one screen.
TEST(ExfatMapTest, ACardOfAMillionClustersOpensAtItsK) {
  if (!HaveExfatTools()) GTEST_SKIP() << "exfatprogs, sleuthkit or xz missing";
  ScratchDir dir("exfat_card");
  const std::string image = (dir.Path() / "card.img").string();
  ASSERT_EQ(RunTool("truncate -s 128G " + ShellQuote(image) + " && mkfs.exfat -c 128K " +
                    ShellQuote(image) + " >/dev/null")
                .exitCode,
            0);
  ASSERT_TRUE(LayExfatTestSet(image, true));
  const DecodedExfat d = DecodeExfatImage(image);
  ASSERT_EQ(d.error, "");
  EXPECT_EQ(StartK(d), 4u);
  CheckBlocksAndFigures(image, "card");
}

// Enter on a cluster answers with the owner The Sleuth Kit names for its first sector, by its
// long path, "\" for the root's clusters (TSK names no file for them).
TEST(ExfatMapTest, QueryAnswersAreTheOwnersTheSleuthKitNames) {
  if (!HaveExfatTools()) GTEST_SKIP() << "exfatprogs, sleuthkit or xz missing";
  for (const char* kind : {"card4k", "damaged-4K"}) {
    SCOPED_TRACE(kind);
    const std::string image = ExfatTestVolume(kind);
    ASSERT_NE(image, "");
    const DecodedExfat d = DecodeExfatImage(image);
    ASSERT_EQ(d.error, "");
    ASSERT_EQ(StartK(d), 1u);
    // The root's first cluster, the bitmap's and up-case table's, one cluster of each file
    // whose answer fits the screen in ASCII, a free cluster and the last.
    std::vector<uint32_t> clusters = {d.rootCluster, d.lastCluster};
    for (const DecodedExfatFile& f : d.files) {
      const bool ascii = std::all_of(f.path.begin(), f.path.end(),
                                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
      if (f.clusters.empty() || !ascii || f.path.size() > 60) continue;
      clusters.push_back(f.clusters[f.clusters.size() / 2]);
    }
    for (uint32_t c = 2; c <= d.lastCluster; ++c)
      if (d.StateOf(c) == DecodedState::Free) {
        clusters.push_back(c);
        break;
      }
    std::sort(clusters.begin(), clusters.end());
    clusters.erase(std::unique(clusters.begin(), clusters.end()), clusters.end());
    ASSERT_GE(clusters.size(), 8u);

    std::vector<std::string> steps;
    std::vector<std::string> wanted;
    for (const uint32_t c : clusters) {
      steps.push_back(KeysToBlock(c) + " Enter");
      std::string answer = std::to_string(c) + ":  ";
      const DecodedState s = d.StateOf(c);
      if (s == DecodedState::Free) {
        answer += "Free";
      } else if (s == DecodedState::Bad) {
        answer += "Bad";
      } else {
        std::string owner = TskOwnerOfSector(image, d.ClusterSector(c));
        std::replace(owner.begin(), owner.end(), '/', '\\');
        const bool root = std::find(d.files[0].clusters.begin(), d.files[0].clusters.end(), c) !=
                          d.files[0].clusters.end();
        answer += root ? "\\" : owner.empty() ? "Lost" : owner;
      }
      wanted.push_back(answer);
    }
    ScratchDir dir(std::string("exfat_query_") + kind);
    const SnapRun r = RunWithSnaps({image, "/9"}, steps, dir.Path());
    ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
    ASSERT_EQ(r.error, "");
    EXPECT_EQ(AnswersOnScreen(r.snaps, wanted), wanted);
  }
}

// A disk that sfdisk partitioned, a FAT16 partition (C:) and an exFAT one (type 07h, D:): P
// goes from one to the other and back; on D: a file specification matches long names without
// regard to case, and E shows where the deleted sets lay, Enter naming the set.
TEST(ExfatMapTest, PSwitchesBetweenAnExfatPartitionAndAFatOne) {
  if (!HaveExfatTools() || !HaveTools({"sfdisk", "mkfs.fat"}))
    GTEST_SKIP() << "exfatprogs, sleuthkit, util-linux or dosfstools missing";
  ScratchDir dir("exfat_partitions");
  const std::string disk = (dir.Path() / "disk.img").string();
  const std::string fat = (dir.Path() / "fat.img").string();
  const std::string exfat = (dir.Path() / "exfat.img").string();
  ASSERT_EQ(RunTool("truncate -s 20M " + ShellQuote(fat) + " && mkfs.fat -F 16 " + ShellQuote(fat) +
                    " >/dev/null && truncate -s 64M " + ShellQuote(exfat) +
                    " && mkfs.exfat -c 4K " + ShellQuote(exfat) + " >/dev/null")
                .exitCode,
            0);
  ASSERT_TRUE(LayExfatTestSet(exfat, false));
  ASSERT_EQ(RunTool("truncate -s 100M " + ShellQuote(disk) +
                    " && printf 'label: dos\\nstart=2048, size=40960, type=6\\n"
                    "start=43008, size=131072, type=7\\n' | sfdisk -q " +
                    ShellQuote(disk) + " && dd if=" + ShellQuote(fat) + " of=" + ShellQuote(disk) +
                    " bs=512 seek=2048 conv=notrunc status=none && dd if=" + ShellQuote(exfat) +
                    " of=" + ShellQuote(disk) + " bs=512 seek=43008 conv=notrunc status=none")
                .exitCode,
            0);
  const DecodedExfat d = DecodeExfatImage(exfat);
  ASSERT_EQ(d.error, "");
  ASSERT_EQ(StartK(d), 1u);
  ASSERT_EQ(d.deleted.size(), 1u);
  const DecodedExfatFile& gone = d.deleted[0];
  ASSERT_FALSE(gone.clusters.empty());

  const std::string info = (dir.Path() / "info.txt").string();
  // A re-read chooses a block size for the volume; 1 gives single pixels again.
  const std::vector<std::string> steps = {
      "",                                        // 0: C:, FAT16
      "P text:D: Enter 1",                       // 1: D:, the whole exFAT volume
      "? @snap=" + info + " Esc",                // 2: its information screen
      "P text:D:\\*.BIN Enter Y N",              // 3: *.BIN everywhere on D:, not read again
      "P text:D: Enter N E",                     // 4: the deleted sets
      KeysToBlock(gone.clusters[0]) + " Enter",  // 5: one of them, asked
      "P text:C: Enter 1",                       // 6: C: again
  };

  const SnapRun r = RunWithSnaps({disk, "/1"}, steps, dir.Path());
  ASSERT_EQ(r.run.exitCode, 0) << r.run.err;
  ASSERT_EQ(r.error, "");
  ASSERT_EQ(r.snaps.size(), steps.size());

  MapScene scene;
  const std::vector<MapState> whole = Blocks(d, 1);
  scene.states = whole;
  EXPECT_EQ(CompareMapPicture(r.snaps[1], scene), "");
  EXPECT_EQ(FieldAfter(ReadTextSnap(info), "File System:"), "exFAT");

  // Shown: the clusters of the entries whose long names end in .bin, in any case.
  auto only = [&](const std::vector<const DecodedExfatFile*>& files) {
    std::vector<MapState> states(whole.size(), MapState::NotShown);
    for (const DecodedExfatFile* f : files)
      for (const uint32_t c : f->clusters) states[c] = static_cast<MapState>(d.StateOf(c));
    return states;
  };
  std::vector<const DecodedExfatFile*> bins;
  for (const DecodedExfatFile& f : d.files)
    if (f.path.size() > 4 && f.path.substr(f.path.size() - 4) == ".bin") bins.push_back(&f);
  ASSERT_EQ(bins.size(), 3u) << "contiguous.bin, the long name, nested\\deep.bin";
  const std::vector<MapState> binStates = only(bins);
  scene.states = binStates;
  EXPECT_EQ(CompareMapPicture(r.snaps[3], scene), "");
  const std::vector<MapState> goneStates = only({&gone});
  scene.states = goneStates;
  EXPECT_EQ(CompareMapPicture(r.snaps[4], scene), "");
  const std::string answer = std::to_string(gone.clusters[0]) + ":  Free (deleted \\gone.txt)";
  EXPECT_EQ(AnswerOnScreen(r.snaps[5], answer.size()), answer);
  EXPECT_EQ(ComparePictures(r.snaps[6], r.snaps[0]), "");
}

}  // namespace
