// The owners of chosen clusters and the cross-links, each found in passes over the chains'
// union, against what a number for every cluster gives: the owner map and the chains of every
// node followed one by one. On volumes laid out byte for byte with tables made to hold what
// damage makes: chains that run into others and into directories, loops, shared and repeated
// first clusters, first clusters that are no data cluster.

#include "analysis/ownership.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "analysis/chain_extents.h"
#include "analysis/cross_links.h"
#include "analysis/lost.h"
#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"
#include "host/sector_source.h"
#include "tests/fixtures/fat_image.h"

namespace {

struct LoadedVolume {
  AllocationTable table;
  FileTree tree;
};

LoadedVolume Load(const FatImage& image) {
  LoadedVolume v;
  MemorySource source(image.Bytes());
  std::vector<uint8_t> boot(image.Bytes().begin(), image.Bytes().begin() + 512);
  const std::optional<Geometry> g = DecideGeometry(ReadBootSector(boot));
  EXPECT_TRUE(g.has_value());
  if (!g) return v;
  VolumeSectorReader reader(source, 0, 0, g->bytesPerSector);
  EXPECT_TRUE(v.table.Load(reader, *g));
  EXPECT_TRUE(v.tree.Read(reader, *g, v.table));
  return v;
}

// A volume of two directories and files below the root and them, whose first clusters are
// anywhere (the same as another's, 0, past the volume) and whose FAT runs mostly straight on,
// with steps into other runs, into the directories and back into itself.
FatImage RandomVolume(uint32_t seed) {
  std::mt19937 random(static_cast<std::mt19937::result_type>(seed));
  FatImage image = FatImage::WithClusters(seed % 4 == 0 ? 4200 : 200 + seed * 37);
  const uint32_t last = image.LastCluster();
  for (uint32_t c = 5; c <= last; ++c) {
    const auto roll = static_cast<uint32_t>(random() % 100);
    uint16_t value = 0;
    if (roll < 80) {
      value = c < last ? static_cast<uint16_t>(c + 1) : image.EndOfChain();
    } else if (roll < 90) {
      value = static_cast<uint16_t>(2 + random() % (last - 1));
    } else if (roll < 95) {
      value = image.EndOfChain();
    } else if (roll < 98) {
      value = 0;
    } else {
      value = image.BadCluster();
    }
    image.SetEntry(c, value);
  }
  // A whole run of entries free and the cluster after it in use, on half the volumes.
  const uint32_t runs = (last + 1) / AllocationTable::kRunEntries;
  if (seed % 2 == 1 && runs >= 4) {
    const uint32_t from =
        AllocationTable::kRunEntries * (1 + static_cast<uint32_t>(random() % (runs - 3)));
    for (uint32_t c = from; c < from + AllocationTable::kRunEntries; ++c) image.SetEntry(c, 0);
    image.SetEntry(from + AllocationTable::kRunEntries, image.EndOfChain());
  }
  const FatDir d1 = image.MakeDir(FatImage::Root(), "D1", {2, 3});
  const FatDir d2 = image.MakeDir(d1, "D2", {4});
  std::vector<uint16_t> starts;
  auto start = [&]() -> uint16_t {
    const auto roll = static_cast<uint32_t>(random() % 100);
    if (roll < 70 || starts.empty()) return static_cast<uint16_t>(2 + random() % (last - 1));
    if (roll < 85) return starts[random() % starts.size()];
    if (roll < 92) return 0;
    return static_cast<uint16_t>(last + 1 + random() % 50);
  };
  const struct {
    FatDir dir;
    int files;
  } places[] = {{FatImage::Root(), 40}, {d1, 25}, {d2, 12}};
  for (const auto& place : places) {
    for (int i = 0; i < place.files; ++i) {
      starts.push_back(start());
      image.AddEntry(place.dir, NamedEntry(Numbered("F", i, ".DAT"), kAttrArchive, starts.back()));
    }
  }
  return image;
}

// By cluster, the nodes whose chains, followed one by one, hold it, in tree order.
std::vector<std::vector<uint32_t>> HoldersByFollowing(const AllocationTable& table,
                                                      const FileTree& tree) {
  std::vector<std::vector<uint32_t>> holders(size_t{table.LastCluster()} + 1);
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    for (const uint32_t c : FollowChain(table, tree[node].startCluster)) holders[c].push_back(node);
    return true;
  });
  return holders;
}

// The cross-links as the chains of every node, followed one by one, give them.
std::vector<CrossLink> CrossLinksByFollowing(const AllocationTable& table, const FileTree& tree) {
  const std::vector<std::vector<uint32_t>> holders = HoldersByFollowing(table, tree);
  std::vector<CrossLink> links;
  for (uint32_t c = 0; c < holders.size(); ++c) {
    if (holders[c].size() < 2) continue;
    if (!links.empty() && links.back().first + links.back().clusters == c &&
        links.back().owners == holders[c]) {
      ++links.back().clusters;
    } else {
      links.push_back({c, 1, holders[c]});
    }
  }
  return links;
}

TEST(FindOwners, EqualTheOwnerMapOnDamagedTables) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    const LoadedVolume v = Load(RandomVolume(seed));
    ASSERT_GT(v.tree.Size(), 50u);
    const OwnerMap map(v.table, v.tree);
    const uint32_t last = v.table.LastCluster();
    // Every number, shuffled and some twice, with numbers that are no data cluster.
    std::vector<uint32_t> every;
    for (uint32_t c = 0; c <= last + 3; ++c) every.push_back(c);
    std::mt19937 random(seed);
    for (uint32_t i = 0; i < last / 4; ++i) every.push_back(every[random() % every.size()]);
    every.push_back(UINT32_MAX);
    std::shuffle(every.begin(), every.end(), random);
    const std::vector<Owner> all = FindOwners(v.table, v.tree, every);
    ASSERT_EQ(all.size(), every.size());
    for (size_t i = 0; i < every.size(); ++i) ASSERT_EQ(all[i], map.Of(every[i])) << every[i];
    // A few, whose walk ends early: each as the one-cluster search finds it.
    std::vector<uint32_t> few;
    for (int i = 0; i < 5; ++i) few.push_back(2 + static_cast<uint32_t>(random() % (last - 1)));
    const std::vector<Owner> some = FindOwners(v.table, v.tree, few);
    for (size_t i = 0; i < few.size(); ++i) {
      EXPECT_EQ(some[i], FindOwner(v.table, v.tree, few[i])) << few[i];
      EXPECT_EQ(some[i], map.Of(few[i])) << few[i];
    }
  }
}

TEST(FindOwners, NothingAskedOrNoTable) {
  const LoadedVolume v = Load(RandomVolume(3));
  EXPECT_TRUE(FindOwners(v.table, v.tree, {}).empty());
  const uint32_t outside[] = {0, 1, v.table.LastCluster() + 1};
  for (const Owner& owner : FindOwners(v.table, v.tree, outside)) EXPECT_FALSE(owner.Found());
  const AllocationTable empty;
  const uint32_t one[] = {2};
  EXPECT_FALSE(FindOwners(empty, v.tree, one).front().Found());
}

TEST(CrossLinks, EqualFollowingEveryNodesChainOnDamagedTables) {
  int withLinks = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    const LoadedVolume v = Load(RandomVolume(seed));
    const std::vector<CrossLink> links = CrossLinks(v.table, v.tree);
    ASSERT_EQ(links, CrossLinksByFollowing(v.table, v.tree));
    withLinks += links.empty() ? 0 : 1;
  }
  // The tables are damaged enough to cross-link most volumes.
  EXPECT_GT(withLinks, 30);
}

TEST(LostClusters, AreThoseInUseThatNoNodeOwnsAndTheirChainsHoldEachOnce) {
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    const LoadedVolume v = Load(RandomVolume(seed));
    ASSERT_FALSE(v.table.RunStates().empty());
    const OwnerMap map(v.table, v.tree);
    const ClusterSet lost = LostClusters(v.table, v.tree);
    for (uint32_t c = 0; c <= v.table.LastCluster(); ++c) {
      const ClusterState s = v.table.State(c);
      const bool inUse = c >= 2 && (s == ClusterState::Used || s == ClusterState::LastInFile);
      ASSERT_EQ(lost.Has(c), inUse && !map.Of(c).Found()) << c;
    }
    ASSERT_GT(lost.Count(), 0u);
    // Each lost cluster lies on exactly one chain, which starts at a lost cluster and follows
    // lost clusters only; the chains come in order of their first cluster.
    ClusterSet held(v.table.LastCluster());
    uint64_t clusters = 0;
    uint32_t previous = 0;
    for (const LostChain& chain : LostChains(v.table, lost)) {
      EXPECT_GT(chain.first, previous);
      previous = chain.first;
      uint32_t at = chain.first;
      for (uint32_t i = 0; i < chain.clusters; ++i, at = v.table.Next(at)) {
        ASSERT_TRUE(lost.Has(at)) << chain.first << " " << at;
        ASSERT_FALSE(held.Has(at)) << chain.first << " " << at;
        held.Set(at);
      }
      clusters += chain.clusters;
    }
    EXPECT_EQ(clusters, lost.Count());
  }
}

// Chains laid out to show each way two chains meet: a loop within one chain is no
// cross-link; a chain that runs into a loop shares the whole loop; an entry that starts
// inside another's chain shares its rest; a file that runs into a directory's chain.
TEST(CrossLinks, EachWayChainsMeet) {
  FatImage image = FatImage::WithClusters(100);
  const FatDir dir = image.MakeDir(FatImage::Root(), "DIR", {2, 3});
  image.Chain({10, 11, 12, 13});
  image.SetEntry(13, 11);  // LOOP.DAT: 10, 11, 12, 13, then back to 11
  image.AddEntry(FatImage::Root(), NamedEntry("LOOP.DAT", kAttrArchive, 10));
  image.Chain({20, 21});
  image.SetEntry(21, 12);  // INTO.DAT: 20, 21, then LOOP's 12, 13, 11
  image.AddEntry(FatImage::Root(), NamedEntry("INTO.DAT", kAttrArchive, 20));
  image.AddEntry(dir, NamedEntry("MID.DAT", kAttrArchive, 13));  // 13, 11, 12
  image.Chain({30, 31});
  image.SetEntry(31, 3);  // TODIR.DAT: 30, 31, then DIR's 3
  image.AddEntry(FatImage::Root(), NamedEntry("TODIR.DAT", kAttrArchive, 30));
  const LoadedVolume v = Load(image);
  auto node = [&](std::string_view path) {
    for (uint32_t n = 0; n < v.tree.Size(); ++n)
      if (v.tree.LongPath(n) == path) return n;
    ADD_FAILURE() << path;
    return kNoNode;
  };
  const uint32_t nDir = node("DIR"), nMid = node("DIR/MID.DAT"), nInto = node("INTO.DAT"),
                 nLoop = node("LOOP.DAT"), nToDir = node("TODIR.DAT");
  // Tree order: DIR, DIR/MID.DAT, INTO.DAT, LOOP.DAT, TODIR.DAT.
  const std::vector<CrossLink> expected = {
      {3, 1, {nDir, nToDir}},
      {11, 3, {nMid, nInto, nLoop}},
  };
  EXPECT_EQ(CrossLinks(v.table, v.tree), expected);
  EXPECT_EQ(CrossLinksByFollowing(v.table, v.tree), expected);
  // Owners go to the first node in tree order, at its place in its own chain.
  const uint32_t asked[] = {13, 11, 12, 10, 20, 3, 31};
  const std::vector<Owner> expectedOwners = {{nMid, 0},  {nMid, 1}, {nMid, 2},  {nLoop, 0},
                                             {nInto, 0}, {nDir, 1}, {nToDir, 1}};
  EXPECT_EQ(FindOwners(v.table, v.tree, asked), expectedOwners);
}

// Every answer about cross-links against the chains followed one by one: the runs, the count,
// the nodes flagged, the owners of every cluster, and each node's runs of consecutive clusters.
void ExpectCrossLinksAsFollowing(const LoadedVolume& v) {
  const std::vector<std::vector<uint32_t>> holders = HoldersByFollowing(v.table, v.tree);
  ASSERT_EQ(CrossLinks(v.table, v.tree), CrossLinksByFollowing(v.table, v.tree));
  uint64_t shared = 0;
  std::vector<bool> linked(v.tree.Size(), false);
  const CrossLinkMap map(v.table, v.tree);
  for (uint32_t c = 0; c < holders.size(); ++c) {
    const bool many = holders[c].size() > 1;
    shared += many ? 1 : 0;
    for (const uint32_t node : holders[c]) linked[node] = linked[node] || many;
    ASSERT_EQ(map.OwnersOf(c), many ? holders[c] : std::vector<uint32_t>{}) << c;
  }
  EXPECT_TRUE(map.OwnersOf(v.table.LastCluster() + 1).empty());
  EXPECT_EQ(CrossLinkedClusters(v.table, v.tree), shared);
  EXPECT_EQ(map.SharedCount(), shared);
  // What the map's walk took is every cluster some chain holds: the lost clusters from it are
  // those of a walk of their own.
  for (uint32_t c = 0; c < holders.size(); ++c)
    ASSERT_EQ(map.Held().Has(c), !holders[c].empty()) << c;
  EXPECT_EQ(LostClusters(v.table, map.Held()), LostClusters(v.table, v.tree));
  EXPECT_EQ(CrossLinkedNodes(v.table, v.tree), linked);
  ChainExtents extents(v.table, v.tree);
  for (uint32_t node = 0; node < v.tree.Size(); ++node) {
    std::vector<ChainExtent> expected;
    for (const uint32_t c : FollowChain(v.table, v.tree[node].startCluster)) {
      if (!expected.empty() && expected.back().first + expected.back().clusters == c) {
        ++expected.back().clusters;
      } else {
        expected.push_back({c, 1});
      }
    }
    ASSERT_EQ(extents.Of(v.tree[node].startCluster), expected) << node;
  }
}

TEST(CrossLinkMap, AnswersAsFollowingEveryChainOnDamagedTables) {
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    ExpectCrossLinksAsFollowing(Load(RandomVolume(seed)));
  }
}

// Many entries that start along one chain, the chain laid out each way it can run: up, down,
// in pieces that step back, as a loop, and as a tail into a loop that no more entries join
// (whose shared clusters all have the same owners) or that one more joins. Two entries start
// on the same cluster too.
TEST(CrossLinkMap, ManyEntriesAlongOneChain) {
  struct Shape {
    const char* name;
    std::vector<uint16_t> chain;  // in chain order
    bool loop;                    // the last cluster leads back to `loopTo`
    size_t loopTo;                // a place in `chain`
    std::vector<size_t> starts;   // places in `chain`
  };
  auto range = [](uint16_t from, uint16_t count, int step) {
    std::vector<uint16_t> c;
    for (uint16_t i = 0; i < count; ++i) c.push_back(static_cast<uint16_t>(from + step * i));
    return c;
  };
  std::vector<uint16_t> zigzag;
  for (uint16_t i = 0; i < 100; ++i) zigzag.push_back(static_cast<uint16_t>(10 + (i ^ 1)));
  std::vector<size_t> every7;
  for (size_t i = 0; i < 100; i += 7) every7.push_back(i);
  every7.push_back(21);
  const Shape shapes[] = {
      {"up", range(10, 300, 1), false, 0, every7},
      {"down", range(400, 300, -1), false, 0, every7},
      {"pieces", zigzag, false, 0, every7},
      {"loop", range(10, 120, 1), true, 0, every7},
      {"loop in pieces", zigzag, true, 0, every7},
      {"tail into a loop", range(10, 60, 1), true, 20, {0, 5}},
      {"tail into a loop joined", range(10, 60, 1), true, 20, {0, 5, 40}},
      {"tail into a loop stepping down", range(200, 60, -1), true, 20, {0, 5}},
  };
  for (const Shape& shape : shapes) {
    SCOPED_TRACE(shape.name);
    FatImage image = FatImage::WithClusters(1000);
    const FatDir dir = image.MakeDir(FatImage::Root(), "DIR", {2});
    for (size_t i = 0; i + 1 < shape.chain.size(); ++i)
      image.SetEntry(shape.chain[i], shape.chain[i + 1]);
    image.SetEntry(shape.chain.back(), shape.loop ? shape.chain[shape.loopTo] : image.EndOfChain());
    for (size_t i = 0; i < shape.starts.size(); ++i) {
      const FatDir in = i % 3 == 1 ? dir : FatImage::Root();
      image.AddEntry(in, NamedEntry(Numbered("F", static_cast<int>(i), ".DAT"), kAttrArchive,
                                    shape.chain[shape.starts[i]]));
    }
    const LoadedVolume v = Load(image);
    ASSERT_FALSE(CrossLinks(v.table, v.tree).empty());
    ExpectCrossLinksAsFollowing(v);
  }
}

}  // namespace
