/*
 * Compares the status line text, and the FAT type name within it, with whole expected strings.
 * Each case gives a made-up FAT, a view and perhaps a pointer place; the place in pixels leads to
 * a block, and the block to the clusters whose state is named.
 */
#include "map/status_line.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/map/map_test_support.h"

namespace {

using maptest::MixedFat;

// Ten columns by five rows of square blocks. The block at pixel (x, y) starts at cluster first +
// (y / block * 10 + x / block) * k.
MapView Grid(uint32_t first, int16_t block, uint32_t k) {
  MapView view;
  view.firstCluster = first;
  view.blockWidth = view.blockHeight = block;
  view.columns = 10;
  view.rows = 5;
  view.clustersPerBlock = k;
  return view;
}

TEST(StatusLine, TheVolumeTheBlockAndWhatIsUnderThePointerOrTheBox) {
  // MixedFat: cluster n % 6 is 0 Free, 1 Reserved, 2 Bad, 3 LastInFile, 4 Used, 5 not shown.
  const FatTable fat = MixedFat(4000);
  struct Case {
    const char* what;
    MapView view;
    std::optional<BoxPlace> pointed;
    const char* expected;
  };
  MapView boxed = Grid(100, 4, 1);
  // Column 8 / 4 = 2 in row 4 / 4 = 1 is cluster 100 + 10 + 2 = 112, and 112 % 6 = 4 is Used.
  boxed.boxX = 8;
  boxed.boxY = 4;
  const Case cases[] = {
      {"the box on cluster 0", Grid(0, 4, 1), std::nullopt,
       "A:  FAT12  block 1 cluster, 4x4 px  box 0: Reserved"},
      {"the box in the grid", boxed, std::nullopt,
       "A:  FAT12  block 1 cluster, 4x4 px  box 112: Used"},
      {"the pointer wins over the box", boxed, BoxPlace{20, 0},
       "A:  FAT12  block 1 cluster, 4x4 px  pointer 105: Last in file"},
      {"a cluster not shown", Grid(0, 4, 1), BoxPlace{20, 0},
       "A:  FAT12  block 1 cluster, 4x4 px  pointer 5: not shown"},
      {"a free one", Grid(0, 4, 1), BoxPlace{24, 0},
       "A:  FAT12  block 1 cluster, 4x4 px  pointer 6: Free"},
      {"a used one", Grid(0, 4, 1), BoxPlace{16, 0},
       "A:  FAT12  block 1 cluster, 4x4 px  pointer 4: Used"},
      {"after the last cluster", Grid(3990, 4, 1), BoxPlace{0, 16},
       "A:  FAT12  block 1 cluster, 4x4 px  pointer beyond FAT"},
      {"blocks of 4 clusters: the most telling state", Grid(0, 2, 4), BoxPlace{2, 0},
       "A:  FAT12  block 4 clusters, 2x2 px  pointer 4-7: Reserved"},
      {"a block with a bad cluster is bad", Grid(0, 2, 4), BoxPlace{6, 0},
       "A:  FAT12  block 4 clusters, 2x2 px  pointer 12-15: Bad"},
      {"the last block ends at the last cluster", Grid(3960, 2, 4), BoxPlace{18, 0},
       "A:  FAT12  block 4 clusters, 2x2 px  pointer 3996-3999: Bad"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(StatusLineText(fat, "A:", c.view, c.pointed), c.expected) << c.what;

  // Cluster 3997 is the last, so the block from 3996 is cut short and 3998, which would make it
  // Bad, no longer counts.
  const FatTable last = MixedFat(3997);
  EXPECT_EQ(StatusLineText(last, "A:", Grid(3960, 2, 4), BoxPlace{18, 0}),
            "A:  FAT12  block 4 clusters, 2x2 px  pointer 3996-3997: Reserved");
}

TEST(StatusLine, TheFatTypeAsDosCountsIt) {
  // The argument is the last cluster number and numbering starts at 2: 4085 means 4084 clusters,
  // still FAT12, and 4086 means 4085, the first FAT16 count.
  EXPECT_EQ(FatTypeName(MixedFat(4085)), "FAT12");
  EXPECT_EQ(FatTypeName(MixedFat(4086)), "FAT16");
  FatTable fat32 = MixedFat(100);
  fat32.fat32 = true;
  EXPECT_EQ(FatTypeName(fat32), "FAT32");
}

}  // namespace
