// Blocks of k clusters: the start value of k, the zoom keys and the state a block shows.

#include "map/block_scale.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using S = ClusterState;

TEST(BlockScaleTest, StartsAtTheSmallestPowerOfTwoThatFitsOneScreen) {
  // A 640 x 480 screen at 1 x 1 pixels holds 636 x 480 blocks.
  constexpr uint64_t kScreen = 636 * 480;
  struct Case {
    uint32_t lastCluster;
    uint32_t k;
  } cases[] = {
      {0, 1},
      {65525, 1},            // every FAT16 volume fits as it is
      {kScreen - 1, 1},      // exactly one screenful
      {kScreen, 2},          // one cluster more
      {2 * kScreen - 1, 2},  // two screenfuls in blocks of two
      {2 * kScreen, 4},
      {1048319, 4},        // a 32 GiB card of 32 KiB clusters
      {33553919, 128},     // 1 TiB of 32 KiB clusters
      {0x0FFFFFF6, 1024},  // the most clusters FAT32 has
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.lastCluster);
    const uint32_t k = StartClustersPerBlock(c.lastCluster, kScreen);
    EXPECT_EQ(k, c.k);
    EXPECT_LE(LastBlock(c.lastCluster, k) + 1, kScreen);
    if (k > 1) {
      EXPECT_GT(LastBlock(c.lastCluster, k / 2) + 1, kScreen);
    }
  }
  EXPECT_EQ(StartClustersPerBlock(1000, 0), 1u);
}

TEST(BlockScaleTest, MinusDoublesUntilOneBlockAndPlusHalvesDownToOne) {
  EXPECT_EQ(DoubledClustersPerBlock(1, 100), 2u);
  EXPECT_EQ(DoubledClustersPerBlock(64, 100), 128u);  // clusters 0-100 now one block
  EXPECT_EQ(DoubledClustersPerBlock(128, 100), 128u);
  EXPECT_EQ(DoubledClustersPerBlock(kMaxClustersPerBlock, 0x0FFFFFF6), kMaxClustersPerBlock);
  EXPECT_EQ(HalvedClustersPerBlock(128), 64u);
  EXPECT_EQ(HalvedClustersPerBlock(2), 1u);
  EXPECT_EQ(HalvedClustersPerBlock(1), 1u);
  // Doubling then halving comes back to where it was.
  for (uint32_t k = 1; k < 4096; k *= 2) {
    EXPECT_EQ(HalvedClustersPerBlock(DoubledClustersPerBlock(k, 1 << 20)), k);
  }
}

struct Volume {
  std::vector<S> states;
  std::vector<bool> shown;
  BlockLook Look(uint32_t first, uint32_t k) const {
    return LookOfBlock(
        first, k, static_cast<uint32_t>(states.size() - 1), [&](uint32_t c) { return states[c]; },
        [&](uint32_t c) { return static_cast<bool>(shown[c]); });
  }
};

TEST(BlockScaleTest, ABlockShowsItsMostTellingShownState) {
  struct Case {
    std::vector<S> states;
    std::vector<bool> shown;
    S look;
    uint32_t cluster;  // within the block
  } cases[] = {
      {{S::Free, S::LastInFile, S::Used, S::Used}, {1, 1, 1, 1}, S::Used, 2},
      {{S::Used, S::Used, S::Bad, S::Reserved}, {1, 1, 1, 1}, S::Bad, 2},
      {{S::Used, S::Reserved, S::Used, S::Free}, {1, 1, 1, 1}, S::Reserved, 1},
      {{S::Free, S::Free, S::LastInFile, S::Free}, {1, 1, 1, 1}, S::LastInFile, 2},
      {{S::Free, S::Free, S::Free, S::Free}, {1, 1, 1, 1}, S::Free, 0},
      // Only shown clusters count: the hidden bad one gives way to the shown free one.
      {{S::Bad, S::Free, S::Used, S::Free}, {0, 1, 0, 0}, S::Free, 1},
      {{S::Bad, S::Free, S::Used, S::Free}, {0, 0, 0, 0}, S::NotShown, 0},
  };
  for (const Case& c : cases) {
    Volume v;
    // The block is clusters 4 to 7 of a volume of 12; the others are Bad, to be left out.
    v.states.assign(12, S::Bad);
    v.shown.assign(12, true);
    for (size_t i = 0; i < 4; ++i) {
      v.states[4 + i] = c.states[i];
      v.shown[4 + i] = c.shown[i];
    }
    const BlockLook look = v.Look(4, 4);
    EXPECT_EQ(look.state, c.look);
    EXPECT_EQ(look.cluster, 4 + c.cluster);
  }
}

TEST(BlockScaleTest, TheLastBlockEndsAtTheLastCluster) {
  Volume v;
  v.states = {S::Reserved, S::Reserved, S::Free, S::Free, S::Free};
  v.shown.assign(5, true);
  const BlockLook look = v.Look(4, 4);  // clusters 4 to 7, only 4 exists
  EXPECT_EQ(look.state, S::Free);
  EXPECT_EQ(look.cluster, 4u);
  // One cluster: its own state.
  EXPECT_EQ(v.Look(0, 1).state, S::Reserved);
  v.shown[3] = false;
  EXPECT_EQ(v.Look(3, 1).state, S::NotShown);
}

TEST(BlockScaleTest, ABadClusterShowsAtEveryK) {
  Volume v;
  v.states.assign(1 << 16, S::Used);
  v.shown.assign(1 << 16, true);
  for (uint32_t c = 0; c < v.states.size(); c += 7) v.states[c] = S::Reserved;
  const uint32_t bad = 40503;
  v.states[bad] = S::Bad;
  for (uint32_t k = 1; k <= (1u << 16); k *= 2) {
    const BlockLook look = v.Look(bad / k * k, k);
    EXPECT_EQ(look.state, S::Bad) << k;
    EXPECT_EQ(look.cluster, bad) << k;
  }
}

}  // namespace
