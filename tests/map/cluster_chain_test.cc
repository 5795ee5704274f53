#include "map/cluster_chain.h"

#include "analysis/selection.h"
#include "fs/chain.h"
#include "fs/fat_codec.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <random>
#include <set>
#include <utility>

namespace {

// A FAT16 entry value as the table holds it.
uint32_t V(uint32_t value) {
  return NormaliseEntry(FatType::Fat16, value);
}

// A loaded-looking table of `clusterCount` clusters: every entry 0 and shown up to
// lastCluster, entries set as given.
FatTable MakeTable(uint32_t clusterCount,
                   std::initializer_list<std::pair<uint16_t, uint16_t>> entries = {}) {
  FatTable fat = FatTable::WithLastCluster(clusterCount + 1);
  for (uint32_t c = 0; c <= fat.lastCluster; ++c) fat.SetEntry(c, 0);
  fat.SetEntry(0, V(0xFFF8));
  fat.SetEntry(1, V(0xFFFF));
  for (const auto& [cluster, value] : entries) {
    if (fat.Holds(cluster)) fat.SetEntry(cluster, V(value));
  }
  return fat;
}

TEST(ClusterChainTest, StateOfValue) {
  struct Case {
    uint16_t value;
    ClusterState state;
  };
  const Case cases[] = {
      {0x0000, ClusterState::Free},       {0x0001, ClusterState::Used},
      {0x0002, ClusterState::Used},       {0x0FF0, ClusterState::Used},
      {0x0FF7, ClusterState::Used},       {0xFFEF, ClusterState::Used},
      {0xFFF0, ClusterState::Reserved},   {0xFFF3, ClusterState::Reserved},
      {0xFFF6, ClusterState::Reserved},   {0xFFF7, ClusterState::Bad},
      {0xFFF8, ClusterState::LastInFile}, {0xFFFC, ClusterState::LastInFile},
      {0xFFFF, ClusterState::LastInFile},
  };
  for (const Case& c : cases) EXPECT_EQ(StateOfValue(V(c.value)), c.state) << std::hex << c.value;
}

TEST(ClusterChainTest, StateOfClustersZeroAndOneIsReserved) {
  FatTable fat = MakeTable(100, {{2, 0xFFF7}, {3, 7}, {4, 0xFFF8}});
  EXPECT_EQ(StateOf(fat, 0), ClusterState::Reserved);
  EXPECT_EQ(StateOf(fat, 1), ClusterState::Reserved);
  fat.SetEntry(0, 0);
  fat.SetEntry(1, 5);
  EXPECT_EQ(StateOf(fat, 0), ClusterState::Reserved);
  EXPECT_EQ(StateOf(fat, 1), ClusterState::Reserved);
  EXPECT_EQ(StateOf(fat, 2), ClusterState::Bad);
  EXPECT_EQ(StateOf(fat, 3), ClusterState::Used);
  EXPECT_EQ(StateOf(fat, 4), ClusterState::LastInFile);
  EXPECT_EQ(StateOf(fat, 5), ClusterState::Free);
  // Numbers without a page have no entry and read as free.
  EXPECT_EQ(StateOf(fat, 127), ClusterState::Free);
  EXPECT_EQ(StateOf(fat, 128), ClusterState::Free);
  EXPECT_EQ(StateOf(fat, 65535), ClusterState::Free);
}

TEST(ClusterChainTest, ChainOfSoundChains) {
  FatTable fat = MakeTable(2000, {{5, 6},
                                  {6, 9},
                                  {9, 0xFFFF},
                                  {20, 0xFFF8},
                                  {30, 1500},
                                  {1500, 31},
                                  {31, 0xFFFC},
                                  {2001, 0xFFFF}});
  struct Case {
    uint16_t start;
    std::vector<uint32_t> clusters;
  };
  const Case cases[] = {
      {5, {5, 6, 9}},       {6, {6, 9}},    {20, {20}},
      {30, {30, 1500, 31}}, {2001, {2001}},  // the last cluster
  };
  for (const Case& c : cases) {
    const std::vector<uint32_t> list = FollowChain(fat.table, c.start);
    EXPECT_EQ(list.size(), c.clusters.size()) << c.start;
    EXPECT_EQ(list, c.clusters) << c.start;
  }
  EXPECT_EQ(FollowChain(fat.table, 0).size(), 0u);
}

TEST(ClusterChainTest, ChainOfBrokenChainsEndsWithinTheTable) {
  // 200 clusters: lastCluster 201.
  FatTable fat =
      MakeTable(200, {
                         {10, 11},     {11, 0},                 // runs into a free entry
                         {12, 13},     {13, 0xFFF7},            // into a bad one
                         {14, 15},     {15, 0xFFF2},            // into a reserved one
                         {16, 0xFFF0},                          // starts on a reserved one
                         {20, 21},     {21, 1},                 // points at cluster 1
                         {22, 202},                             // past lastCluster
                         {23, 24},     {24, 300},               // far past lastCluster
                         {25, 0xFFEF},                          // far past the table
                         {30, 31},     {31, 32},     {32, 30},  // a loop back to the start
                         {40, 41},     {41, 42},     {42, 43}, {43, 41},  // a loop further on
                         {50, 50},                // a cluster pointing at itself
                         {60, 61},     {61, 61},  // ... at the end of a chain
                         {70, 0},                 // a free start cluster
                         {201, 2},     {2, 201},  // a loop through the last cluster
                     });
  struct Case {
    uint16_t start;
    std::vector<uint32_t> clusters;
  };
  const Case cases[] = {
      {10, {10, 11}},
      {12, {12, 13}},
      {14, {14, 15}},
      {16, {16}},
      {20, {20, 21}},
      {22, {22}},
      {23, {23, 24}},
      {25, {25}},
      {30, {30, 31, 32}},
      {31, {31, 32, 30}},
      {40, {40, 41, 42, 43}},
      {50, {50}},
      {60, {60, 61}},
      {70, {70}},
      {201, {201, 2}},
      // Start clusters that are no clusters of the table give nothing.
      {1, {}},
      {202, {}},
      {255, {}},
      {256, {}},
      {0xFFFF, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(FollowChain(fat.table, c.start), c.clusters) << c.start;
}

TEST(ClusterChainTest, ChainOfAnEmptyTable) {
  FatTable fat;
  EXPECT_EQ(FollowChain(fat.table, 0).size(), 0u);
  EXPECT_EQ(FollowChain(fat.table, 2).size(), 0u);
  EXPECT_EQ(StateOf(fat, 5), ClusterState::Free);
}

TEST(ClusterChainTest, LongChainsAndLongLoops) {
  FatTable fat = MakeTable(65524);
  // Entry values from FFF0h up are not cluster numbers, so FFEFh is the highest cluster a
  // chain can lead to. One chain runs backwards through every such cluster.
  for (uint32_t c = 0xFFEF; c > 2; --c)
    fat.SetEntry(static_cast<uint16_t>(c), static_cast<uint16_t>(c - 1));
  fat.SetEntry(2, V(0xFFFF));
  const std::vector<uint32_t> all = FollowChain(fat.table, 0xFFEF);
  ASSERT_EQ(all.size(), 0xFFEEu);
  EXPECT_EQ(all[0], 0xFFEF);
  EXPECT_EQ(all[1], 0xFFEE);
  EXPECT_EQ(all.back(), 2);

  // The last cluster of the drive can start a chain but no entry can point at it.
  fat.SetEntry(65525, V(0xFFEF));
  EXPECT_EQ(FollowChain(fat.table, 65525).size(), 0xFFEFu);
  fat.SetEntry(65524, V(65525));  // FFF5h reads as reserved: the chain ends at 65524
  EXPECT_EQ(FollowChain(fat.table, 65524), (std::vector<uint32_t>{65524}));

  // Closed into a loop through every cluster, entered anywhere.
  fat.SetEntry(2, V(0xFFEF));
  const std::vector<uint32_t> loop = FollowChain(fat.table, 1000);
  ASSERT_EQ(loop.size(), 0xFFEEu);
  EXPECT_EQ(loop[0], 1000);
  EXPECT_EQ(loop.back(), 1001);

  // A long tail into a long loop: 65519 down to 2, then back to 40000.
  fat.SetEntry(2, 40000);
  const std::vector<uint32_t> tail = FollowChain(fat.table, 0xFFEF);
  ASSERT_EQ(tail.size(), 0xFFEEu);
  EXPECT_EQ(tail.back(), 2);
}

TEST(ClusterChainTest, MarkAllSetsEverySlot) {
  FatTable fat = MakeTable(300);
  MarkAll(fat, false);
  for (uint32_t c = 0; c < fat.table.Entries().size(); ++c)
    ASSERT_FALSE(fat.IsShown(static_cast<uint16_t>(c)));
  MarkAll(fat, true);
  for (uint32_t c = 0; c < fat.table.Entries().size(); ++c)
    ASSERT_TRUE(fat.IsShown(static_cast<uint16_t>(c)));
  FatTable empty;
  MarkAll(empty, true);
  EXPECT_TRUE(empty.Empty());
}

TEST(ClusterChainTest, ClustersInStatesAreExactlyTheChosenStates) {
  // 200 clusters; slots 202 to 255 of the last page are spare, their entries 0.
  FatTable fat = MakeTable(200, {{2, 3},
                                 {3, 0xFFFF},
                                 {4, 0xFFF7},
                                 {5, 0xFFF0},
                                 {6, 0xFFF6},
                                 {7, 0xFFF8},
                                 {8, 0xFFEF},
                                 {9, 1}});
  fat.SetEntry(0, V(0xFFF8));  // clusters 0 and 1 count as reserved, whatever they hold
  fat.SetEntry(1, V(0xFFFF));
  const AllocationTable& table = fat.table;
  auto shown = [&table](uint8_t states) {
    const ClusterSet set = ClustersInStates(table, states);
    std::vector<uint16_t> clusters;
    for (uint32_t c = 0; c <= set.LastCluster(); ++c)
      if (set.Has(c)) clusters.push_back(static_cast<uint16_t>(c));
    return clusters;
  };
  EXPECT_EQ(shown(0x18), (std::vector<uint16_t>{2, 3, 7, 8, 9}));  // LastInFile and Used
  EXPECT_EQ(shown(0x02), (std::vector<uint16_t>{0, 1, 5, 6}));
  EXPECT_EQ(shown(0x04), (std::vector<uint16_t>{4}));
  const std::vector<uint16_t> free = shown(0x01);
  EXPECT_EQ(free.size(), 202u - 10u);
  EXPECT_EQ(free.front(), 10);
  EXPECT_EQ(free.back(), 201);
  // Bits above the five states select nothing.
  EXPECT_TRUE(shown(0xE0).empty());
  EXPECT_EQ(ClustersInStates(AllocationTable(), 0xFF).Count(), 0u);
}

TEST(ClusterChainTest, ChainsThatLoopOrLeaveTheTable) {
  FatTable fat = MakeTable(200, {{5, 6}, {6, 9}, {9, 0xFFFF}, {30, 31}, {31, 30}, {40, 250}});
  EXPECT_EQ(FollowChain(fat.table, 5), (std::vector<uint32_t>{5, 6, 9}));
  EXPECT_EQ(FollowChain(fat.table, 30), (std::vector<uint32_t>{30, 31}));
  EXPECT_EQ(FollowChain(fat.table, 40), (std::vector<uint32_t>{40}));
  EXPECT_TRUE(FollowChain(fat.table, 0).empty());
  EXPECT_TRUE(FollowChain(fat.table, 1000).empty());  // no such cluster
}

TEST(ClusterChainTest, ChainsOfRandomTablesFollowTheStopRule) {
  // Whatever the entries, a chain lists distinct clusters of the table, each the entry of the
  // one before, and ends exactly where the next step would leave the table or repeat itself.
  std::mt19937 random(1994);
  for (int round = 0; round < 40; ++round) {
    const auto clusterCount = static_cast<uint32_t>(1 + random() % 400);
    FatTable fat = MakeTable(clusterCount);
    const uint32_t last = fat.lastCluster;
    for (uint32_t c = 2; c <= last; ++c) {
      const auto kind = static_cast<uint32_t>(random() % 10);
      uint16_t value;
      if (kind < 6) {
        value = static_cast<uint16_t>(2 + random() % (last - 1));  // a cluster of the table
      } else if (kind == 6) {
        value = static_cast<uint16_t>(random() % 0x10000);  // anything
      } else if (kind == 7) {
        value = static_cast<uint16_t>(0xFFF0 + random() % 16);  // reserved, bad or last
      } else if (kind == 8) {
        value = static_cast<uint16_t>(random() % 2);  // free, or cluster 1
      } else {
        value = static_cast<uint16_t>(last + 1 + random() % 300);  // past the end
      }
      fat.SetEntry(c, V(value));
    }
    for (uint32_t start = 0; start < fat.table.Entries().size() + 5; ++start) {
      const std::vector<uint32_t> chain = FollowChain(fat.table, static_cast<uint16_t>(start));
      if (start < 2 || start > last) {
        ASSERT_EQ(chain.size(), 0u) << start;
        continue;
      }
      ASSERT_GE(chain.size(), 1u) << start;
      ASSERT_EQ(chain[0], start);
      std::set<uint32_t> seen;
      for (uint32_t p = 1; p <= chain.size(); ++p) {
        const uint32_t c = chain[p - 1];
        ASSERT_TRUE(c >= 2 && c <= last) << start;
        ASSERT_TRUE(seen.insert(c).second) << start << ": " << c << " twice";
        if (p > 1) {
          ASSERT_EQ(c, fat.GetEntry(chain[p - 2]));
        }
      }
      const uint32_t end = fat.GetEntry(chain.back());
      const bool stops =
          StateOfValue(end) != ClusterState::Used || end < 2 || end > last || seen.count(end) != 0;
      ASSERT_TRUE(stops) << start << " stopped before " << end;
    }
  }
}

}  // namespace
