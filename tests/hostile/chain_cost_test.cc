// Walks over every entry of a tree take each chain's facts from one pass over the table and
// mark chains as one union, so that entries cross-linked into long chains cost their clusters
// once. These tests hold the fast answers to what building every chain in full gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "analysis/chain_facts.h"
#include "analysis/ownership.h"
#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/fat_codec.h"
#include "map/cluster_chain.h"
#include "map/drive_tree.h"
#include "map/fat_table.h"
#include "map/highlight.h"
#include "screens/disk_info.h"
#include "tests/fixtures/fat_image.h"
#include "tests/screens/screen_rig.h"

namespace {

// A small generator of its own, so that every run sees the same tables.
class Random {
 public:
  explicit Random(uint32_t seed) : state_(seed * 2654435761u + 1) {}
  uint32_t Below(uint32_t bound) {
    state_ = state_ * 1103515245u + 12345u;
    return (state_ >> 8) % bound;
  }

 private:
  uint32_t state_;
};

FatTable TableOf(uint16_t lastCluster) {
  return FatTable::WithLastCluster(lastCluster);
}

// Entries of every kind: runs of next-cluster numbers, jumps anywhere (back into a chain, into
// 0 or 1, past the last cluster), ends, bad, reserved and free clusters.
FatTable RandomTable(uint16_t lastCluster, uint32_t seed) {
  Random random(seed);
  FatTable fat = TableOf(lastCluster);
  for (uint32_t c = 2; c <= lastCluster; ++c) {
    uint16_t value;
    switch (random.Below(10)) {
      case 0:
        value = static_cast<uint16_t>(0xFFF8 + random.Below(8));
        break;
      case 1:
        value = static_cast<uint16_t>(random.Below(3) == 0 ? 0xFFF7 : 0xFFF0 + random.Below(7));
        break;
      case 2:
        value = 0;
        break;
      case 3:
      case 4:
        value = static_cast<uint16_t>(random.Below(lastCluster + 4u));
        break;
      default:
        value = static_cast<uint16_t>(c + 1);
        break;
    }
    fat.SetEntry(c, NormaliseEntry(FatType::Fat16, value));
  }
  return fat;
}

bool GapsOf(const std::vector<uint32_t>& chain) {
  for (size_t i = 1; i < chain.size(); ++i)
    if (chain[i] != static_cast<uint16_t>(chain[i - 1] + 1)) return true;
  return false;
}

// The core's table of the same entries, for the chain facts and the union walk.
bool BackwardsOf(const std::vector<uint32_t>& chain) {
  for (size_t i = 1; i < chain.size(); ++i)
    if (chain[i] < chain[i - 1]) return true;
  return false;
}

void ExpectFactsOfEveryStart(const FatTable& fat, uint32_t every) {
  const AllocationTable& table = fat.table;
  const ChainFacts facts(table);
  for (uint32_t start = 0; start <= 0xFFFF;
       start += start <= fat.lastCluster + 2u ? every : 0x1000) {
    const auto s = static_cast<uint16_t>(start);
    const std::vector<uint32_t> chain = FollowChain(fat.table, s);
    ASSERT_EQ(facts.Length(s), chain.size()) << "start " << start;
    ASSERT_EQ(facts.HasGaps(s), GapsOf(chain)) << "start " << start;
    ASSERT_EQ(facts.StepsBackwards(s), BackwardsOf(chain)) << "start " << start;
  }
}

TEST(ChainFactsTest, AgreeWithTheChainsBuiltInFull) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    ExpectFactsOfEveryStart(RandomTable(static_cast<uint16_t>(20 + seed * 37), seed), 1);
  }
  ExpectFactsOfEveryStart(RandomTable(4200, 99), 1);
}

TEST(ChainFactsTest, LongLoopsAndTailsIntoThem) {
  FatTable fat = TableOf(65525);
  // 65519 down to 2, then back up into the loop at 40000; another tail enters it at 30000.
  for (uint32_t c = 0xFFEF; c > 2; --c)
    fat.SetEntry(static_cast<uint16_t>(c), static_cast<uint16_t>(c - 1));
  fat.SetEntry(2, 40000);
  fat.SetEntry(65525, 30000);
  ExpectFactsOfEveryStart(fat, 997);
  const AllocationTable& table = fat.table;
  const ChainFacts facts(table);
  EXPECT_EQ(facts.Length(0xFFEF), 0xFFEE);
  EXPECT_EQ(facts.Length(40000), 40000 - 1);          // the loop 40000 down to 2
  EXPECT_EQ(facts.Length(65525), 1 + 29999 + 10000);  // 30000 down to 2, 40000 down to 30001
  // A loop of one cluster, and one run upwards closed by a single step back.
  FatTable small = TableOf(100);
  small.SetEntry(7, 7);
  for (uint16_t c = 10; c < 20; ++c) small.SetEntry(c, static_cast<uint16_t>(c + 1));
  small.SetEntry(20, 10);
  const AllocationTable& smallTable = small.table;
  const ChainFacts smallFacts(smallTable);
  EXPECT_EQ(smallFacts.Length(7), 1);
  EXPECT_FALSE(smallFacts.HasGaps(7));
  EXPECT_FALSE(smallFacts.HasGaps(10));  // 10 to 20 in steps of one; the way back is not taken
  EXPECT_TRUE(smallFacts.HasGaps(11));   // ... 20, 10: a step back
  EXPECT_TRUE(smallFacts.StepsBackwards(15));
  EXPECT_FALSE(smallFacts.StepsBackwards(10));
}

TEST(ChainUnionTest, MarksWhatMarkingEveryChainMarks) {
  for (uint32_t seed = 1; seed <= 20; ++seed) {
    SCOPED_TRACE(seed);
    Random random(seed + 1000);
    const auto last = static_cast<uint16_t>(50 + seed * 91);
    for (bool flag : {true, false}) {
      FatTable fast = RandomTable(last, seed);
      FatTable full = RandomTable(last, seed);
      MarkAll(fast, !flag);
      MarkAll(full, !flag);
      const AllocationTable& table = fast.table;
      ChainUnion chains(table);
      for (int i = 0; i < 60; ++i) {
        const auto start = static_cast<uint16_t>(random.Below(last + 3u));
        chains.Walk(start, [&](uint32_t at, uint32_t) {
          fast.SetShown(at, flag);
          return true;
        });
        for (const uint32_t at : FollowChain(full.table, start)) full.SetShown(at, flag);
      }
      for (uint32_t c = 0; c <= last; ++c)
        ASSERT_EQ(fast.IsShown(static_cast<uint16_t>(c)), full.IsShown(static_cast<uint16_t>(c)))
            << "cluster " << c;
    }
  }
}

TEST(ChainUnionTest, FirstStartThatReachesAClusterIsTheFirstWhoseChainHoldsIt) {
  for (uint32_t seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(seed);
    Random random(seed + 2000);
    const auto last = static_cast<uint16_t>(100 + seed * 50);
    const FatTable fat = RandomTable(last, seed + 50);
    std::vector<uint32_t> starts;
    for (int i = 0; i < 40; ++i) starts.push_back(static_cast<uint16_t>(random.Below(last + 3u)));
    for (uint32_t target = 0; target <= last + 1u; ++target) {
      const auto t = static_cast<uint16_t>(target);
      size_t expected = starts.size();
      for (size_t i = 0; i < starts.size() && expected == starts.size(); ++i) {
        const std::vector<uint32_t> chain = FollowChain(fat.table, starts[i]);
        if (std::find(chain.begin(), chain.end(), t) != chain.end()) expected = i;
      }
      const AllocationTable& table = fat.table;
      ChainUnion chains(table);
      size_t found = starts.size();
      for (size_t i = 0; i < starts.size() && found == starts.size(); ++i) {
        chains.Walk(starts[i], [&](uint32_t at, uint32_t) {
          if (at == t) found = i;
          return at != t;
        });
      }
      ASSERT_EQ(found, expected) << "cluster " << target;
    }
  }
}

// A floppy whose entries are cross-linked into one long chain and its loops, many to a
// directory, fragmented, backwards and lost: every walk over the tree gives what building each
// entry's chain in full gives.
class CrossLinkedTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FatImage image;
    const FatDir root = FatImage::Root();
    std::vector<uint16_t> chain;
    for (uint16_t c = 100; c < 400; ++c) chain.push_back(c);
    chain.push_back(50);  // a gap, and a step back
    image.Chain(chain);
    image.SetEntry(50, 250);  // ... closed into a loop through the chain's second half
    image.Chain({600, 601, 603, 602});
    image.Chain({700, 701, 702});  // lost
    std::vector<uint16_t> dirClusters;
    for (uint16_t c = 1000; c < 1012; ++c) dirClusters.push_back(c);
    const FatDir dir = image.MakeDir(root, "MANY", dirClusters, kAttrDirectory | kAttrHidden);
    Random random(7);
    const uint16_t starts[] = {100, 250, 50, 399, 600, 602, 603, 0, 1, 3000, 1005};
    for (size_t i = 2; i < image.SlotsOf(dir); ++i) {
      const uint8_t attrs[] = {kAttrArchive, kAttrReadOnly, kAttrHidden, kAttrSystem,
                               kAttrDirectory};
      const uint8_t attr = attrs[random.Below(5)];
      const uint16_t start = random.Below(3) == 0 ? starts[random.Below(std::size(starts))]
                                                  : static_cast<uint16_t>(100 + random.Below(300));
      char name[16];
      std::snprintf(name, sizeof name, "E%05u.%s", static_cast<unsigned>(i % 100000),
                    attr == kAttrDirectory ? "DIR" : "DAT");
      image.SetEntryAt(dir, i, NamedEntry(name, attr, start, 1));
    }
    image.MakeFile(root, "FRAG.DAT", {600, 601, 603, 602}, kAttrSystem);
    rig.Mount(0, image.Bytes());
    ASSERT_TRUE(rig.Load("A:\\*.*"));
  }

  // Every entry of the tree, depth first in list order, an entry before its contents.
  std::vector<const TreeNode*> Entries() const {
    std::vector<const TreeNode*> entries;
    ForEachInTreeOrder(rig.state.tree, [&](uint32_t node) {
      if (node != FileTree::kRoot) entries.push_back(&rig.state.tree[node]);
      return true;
    });
    return entries;
  }

  // The shown bits that marking the chains of `chosen` over a cleared table leaves.
  std::vector<bool> UnionOf(const std::vector<const TreeNode*>& chosen) const {
    std::vector<bool> shown(size_t{rig.state.fat.lastCluster} + 1, false);
    for (const TreeNode* entry : chosen)
      for (uint32_t c : FollowChain(rig.state.fat.table, entry->startCluster)) shown[c] = true;
    return shown;
  }

  std::vector<bool> Shown() const {
    std::vector<bool> shown(size_t{rig.state.fat.lastCluster} + 1);
    for (uint32_t c = 0; c < shown.size(); ++c)
      shown[c] = rig.state.fat.IsShown(static_cast<uint16_t>(c));
    return shown;
  }

  ScreenRig rig;
};

TEST_F(CrossLinkedTreeTest, OwnerOfEveryClusterIsTheFirstEntryWhoseChainHoldsIt) {
  const std::vector<const TreeNode*> entries = Entries();
  ASSERT_GT(entries.size(), 150u);
  // Which clusters each entry's chain holds, built in full.
  std::vector<std::vector<bool>> holds;
  for (const TreeNode* entry : entries) {
    holds.emplace_back(size_t{rig.state.fat.lastCluster} + 2, false);
    for (uint32_t c : FollowChain(rig.state.fat.table, entry->startCluster)) holds.back()[c] = true;
  }
  for (uint32_t c = 0; c <= rig.state.fat.lastCluster + 1u; ++c) {
    const TreeNode* expected = nullptr;
    for (size_t i = 0; i < entries.size() && expected == nullptr; ++i)
      if (holds[i][c]) expected = entries[i];
    const Owner owner = FindOwner(rig.state.fat.table, rig.state.tree, c);
    ASSERT_EQ(owner.Found() ? &rig.state.tree[owner.node] : nullptr, expected) << "cluster " << c;
  }
}

TEST_F(CrossLinkedTreeTest, HighlightsShowTheUnionOfTheChosenChains) {
  const std::vector<const TreeNode*> entries = Entries();
  const std::pair<ShowKey, uint8_t> keys[] = {{ShowKey::Directories, 4},
                                              {ShowKey::System, 2},
                                              {ShowKey::Hidden, 1},
                                              {ShowKey::ReadOnly, 0}};
  for (const auto& [key, bit] : keys) {
    std::vector<const TreeNode*> chosen;
    for (const TreeNode* e : entries)
      if ((e->attr >> bit) & 1) chosen.push_back(e);
    ShowByKey(rig.machine, rig.state, key);
    EXPECT_EQ(Shown(), UnionOf(chosen)) << "attribute bit " << int{bit};
  }
  for (bool reverseOnly : {false, true}) {
    std::vector<const TreeNode*> chosen;
    for (const TreeNode* e : entries) {
      const std::vector<uint32_t> chain = FollowChain(rig.state.fat.table, e->startCluster);
      if (GapsOf(chain) && (!reverseOnly || BackwardsOf(chain))) chosen.push_back(e);
    }
    ASSERT_FALSE(chosen.empty());
    ShowByKey(rig.machine, rig.state, reverseOnly ? ShowKey::Reverse : ShowKey::Gaps);
    EXPECT_EQ(Shown(), UnionOf(chosen)) << "reverse only " << reverseOnly;
  }
  ShowByKey(rig.machine, rig.state, ShowKey::Lost);
  const std::vector<bool> owned = UnionOf(entries);
  std::vector<bool> lost(owned.size(), false);
  for (uint32_t c = 2; c < owned.size(); ++c) {
    const ClusterState s = StateOf(rig.state.fat, static_cast<uint16_t>(c));
    lost[c] = !owned[c] && (s == ClusterState::Used || s == ClusterState::LastInFile);
  }
  EXPECT_EQ(Shown(), lost);
  EXPECT_TRUE(lost[700] && lost[701] && lost[702]);

  rig.state.fileSpec = "A:\\MANY\\*.DIR";
  rig.state.searchSubdirs = true;
  MarkSpecifiedFiles(rig.state);
  std::vector<const TreeNode*> chosen;
  for (const TreeNode* e : entries)
    if (e->parent != FileTree::kRoot && DisplayName(*e).ends_with(".DIR")) chosen.push_back(e);
  EXPECT_EQ(Shown(), UnionOf(chosen));
}

TEST_F(CrossLinkedTreeTest, CountsAddEveryChainInFull) {
  uint16_t dirClusters = 0;
  uint16_t fileClusters = 0;
  uint16_t fraggedDirs = 0;
  uint16_t fraggedFiles = 0;
  for (const TreeNode* e : Entries()) {
    const std::vector<uint32_t> chain = FollowChain(rig.state.fat.table, e->startCluster);
    (e->IsDirectory() ? dirClusters : fileClusters) += static_cast<uint16_t>(chain.size());
    if (GapsOf(chain)) ++(e->IsDirectory() ? fraggedDirs : fraggedFiles);
  }
  DiskCounters counters;
  CountTree(rig.state.fat.table, rig.state.tree, counters);
  EXPECT_EQ(counters.DirClusters(), dirClusters);
  EXPECT_EQ(counters.FileClusters(), fileClusters);
  EXPECT_EQ(counters.FraggedDirCount(), fraggedDirs);
  EXPECT_EQ(counters.FraggedFileCount(), fraggedFiles);
  EXPECT_GT(fileClusters, rig.state.fat.lastCluster);  // cross-linked far beyond the drive
}

}  // namespace
