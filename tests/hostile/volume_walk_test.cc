// The volume fuzzer's input format and walk, run over its seeds and over every input it has
// found that once broke the program (tests/hostile/corpus).

#include "fuzz/volume_walk.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "fuzz/seed_volumes.h"
#include "fuzz/volume_input.h"
#include "tests/fixtures/fat_image.h"

namespace {

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}

std::vector<uint8_t> SourceBytes(SectorSource& source) {
  std::vector<uint8_t> bytes(static_cast<size_t>(source.Size()));
  EXPECT_TRUE(source.ReadAt(0, bytes));
  return bytes;
}

TEST(VolumeInputTest, EncodedImageDecodesToTheSameBytes) {
  FatImage image = FatImage::WithClusters(300);
  image.MakeFile(FatImage::Root(), "A.TXT", {2, 3, 9});
  image.PokeByte(image.ClusterOffset(9) + 100, 0x5A);  // data far from the rest
  for (uint8_t sizeByte : {uint8_t{0}, kSizeDeclared}) {
    SCOPED_TRACE(sizeByte);
    const VolumeInput input = DecodeVolume(EncodeVolume(image.Bytes(), 0, sizeByte));
    ASSERT_EQ(input.source->Size(), image.Bytes().size());
    EXPECT_EQ(SourceBytes(*input.source), image.Bytes());
  }
}

TEST(VolumeInputTest, SizeByteScalesTheDeclaredSize) {
  const FatImage image = FatImage::WithClusters(300);
  const size_t declared = image.Bytes().size();
  EXPECT_EQ(DecodeVolume(EncodeVolume(image.Bytes(), 0, 64)).source->Size(), declared / 2);
  EXPECT_EQ(DecodeVolume(EncodeVolume(image.Bytes(), 0, 255)).source->Size(), declared * 255 / 128);
}

TEST(VolumeInputTest, PiecesRepeatOverwriteAndStopAtTheInputsEnd) {
  std::vector<uint8_t> input = {0, 0, 0, 0, 0, 0};
  const uint8_t ab[] = {'a', 'b'};
  const uint8_t x[] = {'x'};
  AppendPiece(input, 2, ab, 3);  // ababab from 2
  AppendPiece(input, 4, x);      // then x at 4
  const std::vector<uint8_t> expected = {0, 0, 'a', 'b', 'x', 'b', 'a', 'b'};
  EXPECT_EQ(SourceBytes(*DecodeVolume(input).source), expected);

  // A last piece cut short keeps the bytes it has.
  const uint8_t cd[] = {'c', 'd', 'e'};
  AppendPiece(input, 8, cd);
  input.pop_back();
  const std::vector<uint8_t> cut = {0, 0, 'a', 'b', 'x', 'b', 'a', 'b', 'c', 'd'};
  EXPECT_EQ(SourceBytes(*DecodeVolume(input).source), cut);

  // Inputs shorter than the header are an empty image.
  EXPECT_EQ(DecodeVolume(std::vector<uint8_t>{1, 2, 3}).source->Size(), 0u);

  // The zeros between pieces are holes: data may stand where a piece covers.
  const PieceSource pieces(16, {{2, 6, {'a', 'b'}}, {9, 1, {'x'}}});
  for (const auto& [from, to] :
       std::vector<std::pair<uint64_t, uint64_t>>{{0, 2}, {5, 5}, {8, 9}, {9, 9}}) {
    uint64_t at = from;
    EXPECT_TRUE(pieces.NextData(&at)) << from;
    EXPECT_EQ(at, to) << from;
  }
  uint64_t past = 10;
  EXPECT_FALSE(pieces.NextData(&past));
}

TEST(VolumeInputTest, ReadsPastTheEndFailAndGigabytesCostNothing) {
  FatGeometry g;
  g.totalSectors = 0x7FFFFFF;  // 64 GB of 512-byte sectors, never laid out
  g.totalIn32Bits = true;
  FatImage head(FatGeometry{});
  std::vector<uint8_t> bytes(head.Bytes().begin(), head.Bytes().begin() + 512);
  bytes[boot_offset::kTotalSectors] = 0;
  bytes[boot_offset::kTotalSectors + 1] = 0;
  for (int i = 0; i < 4; ++i)
    bytes[boot_offset::kTotalSectors32 + i] = static_cast<uint8_t>(g.totalSectors >> (8 * i));
  const VolumeInput input = DecodeVolume(EncodeVolume(bytes, 0));
  const uint64_t size = uint64_t{g.totalSectors} * 512;
  ASSERT_EQ(input.source->Size(), size);
  std::vector<uint8_t> sector(512, 0xAA);
  EXPECT_TRUE(input.source->ReadAt(size - 512, sector));
  EXPECT_EQ(sector, std::vector<uint8_t>(512, 0));
  EXPECT_FALSE(input.source->ReadAt(size - 511, sector));
}

// The seeds are sound enough to be read through: each mounts, loads and reads its whole tree,
// and the walk finds the files and directories that the seed laid out.
TEST(VolumeWalkTest, SeedsAreReadThrough) {
  struct Expected {
    const char* name;
    uint16_t lastCluster;
    uint32_t directories;
    uint32_t files;
  };
  const Expected table[] = {
      {"fat16_tree", 4201, 3, 6},
      {"fat16_truncated", 4201, 3, 6},
      {"fat16_skewed_dos", 4201, 3, 6},
      {"disk_partitioned", 4201, 3, 6},
      {"disk_partition_2", 4201, 3, 6},
      {"fat16_big_clusters", 5001, 1, 2},
      // 65,535 entries fill 4,095.94 sectors; the data area starts after all 4,096 of them, as
      // DOS's does, so SUB and its file are found.
      {"fat16_huge_root", 4102, 1, 3},
      {"fat12_exact", 61, 1, 1},
      {"fat12_damaged", 2848, 5, 5},
      {"fat12_damaged_program", 2848, 5, 5},
      {"fat16_tree_program", 4201, 3, 6},
  };
  const std::vector<SeedVolume> seeds = SeedVolumes();
  for (const Expected& expected : table) {
    SCOPED_TRACE(expected.name);
    auto seed = std::find_if(seeds.begin(), seeds.end(),
                             [&](const SeedVolume& s) { return s.name == expected.name; });
    ASSERT_NE(seed, seeds.end());
    const WalkReport report = WalkVolume(seed->input);
    EXPECT_TRUE(report.located);
    EXPECT_TRUE(report.fatLoaded);
    EXPECT_TRUE(report.treeRead);
    EXPECT_EQ(report.lastCluster, expected.lastCluster);
    EXPECT_EQ(report.directories, expected.directories);
    EXPECT_EQ(report.files, expected.files);
    EXPECT_EQ(report.problems, std::vector<std::string>());
  }
  // The sample floppy as the first logical partition (@5) reads as the floppy by itself.
  auto named = [&](const char* name) {
    return WalkVolume(std::find_if(seeds.begin(), seeds.end(), [&](const SeedVolume& s) {
                        return s.name == name;
                      })->input);
  };
  const WalkReport alone = named("fat12_sample");
  const WalkReport logical = named("fat12_logical_partition");
  EXPECT_TRUE(logical.located);
  EXPECT_TRUE(logical.fatLoaded);
  EXPECT_EQ(logical.lastCluster, alone.lastCluster);
  EXPECT_EQ(logical.directories, alone.directories);
  EXPECT_EQ(logical.files, alone.files);
  EXPECT_GT(logical.files, 0u);
  for (const SeedVolume& seed : seeds) {
    SCOPED_TRACE(seed.name);
    const WalkReport report = WalkVolume(seed.input);
    EXPECT_TRUE(report.treeRead);
    EXPECT_EQ(report.problems, std::vector<std::string>());
  }
}

// Every input kept from the fuzzer's runs is walked again, by itself and with the program,
// without a problem.
TEST(VolumeWalkTest, RegressionCorpusStaysSound) {
  const std::filesystem::path corpus =
      std::filesystem::path(ZIRORE_SOURCE_DIR) / "tests" / "hostile" / "corpus";
  ASSERT_TRUE(std::filesystem::is_directory(corpus));
  int walked = 0;
  for (const auto& file : std::filesystem::directory_iterator(corpus)) {
    if (!file.is_regular_file() || file.path().filename() == "README") continue;
    SCOPED_TRACE(file.path().filename().string());
    const WalkReport report = WalkVolume(ReadAll(file.path()));
    EXPECT_EQ(report.problems, std::vector<std::string>());
    // The program itself on it as well.
    std::vector<uint8_t> program = ReadAll(file.path());
    if (!program.empty()) program[0] |= kControlWholeProgram;
    EXPECT_EQ(WalkVolume(program).problems, std::vector<std::string>());
    ++walked;
  }
  EXPECT_GT(walked, 0);
}

}  // namespace
