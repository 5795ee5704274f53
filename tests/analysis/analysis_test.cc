// The analysis layer's values on mkfs.fat/mtools images, sound and damaged, against sleuthkit
// (istat), mtools (mshowfat) and fsck.fat; and against a plain following of every chain.

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "analysis/chain_facts.h"
#include "analysis/counts.h"
#include "analysis/cross_links.h"
#include "analysis/lost.h"
#include "analysis/ownership.h"
#include "analysis/selection.h"
#include "fs/chain.h"
#include "tests/fs/volume_oracle.h"

namespace {

class AnalysisImages : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools({"mkfs.fat", "mcopy", "mshowfat", "fsck.fat", "fls", "istat"}))
      GTEST_SKIP() << "dosfstools, mtools or sleuthkit missing";
  }
  static ScratchDir& Dir() {
    static ScratchDir dir("analysis_images");
    return dir;
  }
};

// The clusters mshowfat gives for a file of an image ("<7-9> <30-31>").
std::vector<uint32_t> ClustersWithMshowfat(const std::string& image, const std::string& file) {
  const ToolResult r = RunTool(std::string(kMtoolsEnv) + "mshowfat -i " + ShellQuote(image) + " " +
                               ShellQuote(file));
  std::vector<uint32_t> clusters;
  const std::regex run("<(\\d+)(?:-(\\d+))?>");
  for (auto it = std::sregex_iterator(r.output.begin(), r.output.end(), run);
       it != std::sregex_iterator(); ++it) {
    const auto first = static_cast<uint32_t>(std::stoul((*it)[1]));
    const auto last = (*it)[2].matched ? static_cast<uint32_t>(std::stoul((*it)[2])) : first;
    for (uint32_t c = first; c <= last; ++c) clusters.push_back(c);
  }
  return clusters;
}

// fsck.fat's count of unattached clusters and of their chains.
std::pair<uint64_t, uint64_t> LostWithFsck(const std::string& image) {
  const ToolResult r = RunTool("fsck.fat -n -v -f " + ShellQuote(image));
  std::smatch m;
  if (std::regex_search(
          r.output, m,
          std::regex("Reclaimed (\\d+) unused clusters \\(\\d+ bytes\\) in (\\d+) chain")))
    return {std::stoull(m[1]), std::stoull(m[2])};
  return {0, 0};
}

TEST_F(AnalysisImages, OwnersAndTheirPlacesAreThoseSleuthkitGives) {
  for (const char* name : {"gold12", "gold16"}) {
    SCOPED_TRACE(name);
    const std::string image = GoldenImage(Dir(), name);
    const CoreVolume v = CoreVolume::Read(image);
    ASSERT_EQ(v.error, "");
    const OwnerMap owners(v.table, v.tree);
    ClusterSet owned(v.table.LastCluster());
    for (const auto& [path, entry] : ListWithFls(image, "fat")) {
      const uint32_t node = v.NodeOf(path);
      ASSERT_NE(node, kNoNode) << path;
      const std::vector<uint32_t> clusters =
          ClustersWithIstat(image, "fat", entry.inode, v.geometry);
      for (uint32_t i = 0; i < clusters.size(); ++i) {
        EXPECT_EQ(owners.Of(clusters[i]), (Owner{node, i})) << path << " " << clusters[i];
        owned.Set(clusters[i]);
      }
    }
    // Every other cluster has no owner; the one-cluster search agrees with the map.
    for (uint32_t c = 0; c <= v.table.LastCluster() + 1; ++c) {
      if (!owned.Has(c)) {
        EXPECT_FALSE(owners.Of(c).Found()) << c;
      }
      if (c % 7 == 0 || owned.Has(c)) {
        EXPECT_EQ(FindOwner(v.table, v.tree, c), owners.Of(c)) << c;
      }
    }
    EXPECT_EQ(LostClusters(v.table, v.tree).Count(), 0u);
    EXPECT_TRUE(CrossLinks(v.table, v.tree).empty());
  }
}

TEST_F(AnalysisImages, LostClustersAndChainsAreThoseFsckCounts) {
  for (const char* name : {"gold12_damaged", "gold16_damaged", "gold12", "gold16"}) {
    SCOPED_TRACE(name);
    const std::string image = GoldenImage(Dir(), name);
    const CoreVolume v = CoreVolume::Read(image);
    ASSERT_EQ(v.error, "");
    const ClusterSet lost = LostClusters(v.table, v.tree);
    const std::vector<LostChain> chains = LostChains(v.table, lost);
    const auto [fsckClusters, fsckChains] = LostWithFsck(image);
    EXPECT_EQ(lost.Count(), fsckClusters);
    EXPECT_EQ(chains.size(), fsckChains);
    uint64_t inChains = 0;
    for (const LostChain& chain : chains) {
      EXPECT_TRUE(lost.Has(chain.first));
      inChains += chain.clusters;
    }
    EXPECT_EQ(inChains, lost.Count());
    // Lost is exactly what is in use and owned by no chain.
    const OwnerMap owners(v.table, v.tree);
    for (uint32_t c = 2; c <= v.table.LastCluster(); ++c) {
      const ClusterState s = v.table.State(c);
      const bool inUse = s == ClusterState::Used || s == ClusterState::LastInFile;
      ASSERT_EQ(lost.Has(c), inUse && !owners.Of(c).Found()) << c;
    }
  }
}

// The damaged image's F3 runs into F1's second cluster and DOS\F5 into F3's first: both
// cross-link runs name every owner, in tree order (DOS\F5.TXT comes before the root's files).
TEST_F(AnalysisImages, CrossLinksBetweenThreeFilesNameEveryOwner) {
  const std::string sound = GoldenImage(Dir(), "gold12");
  const std::vector<uint32_t> f1 = ClustersWithMshowfat(sound, "::/F1.TXT");
  const std::vector<uint32_t> f3 = ClustersWithMshowfat(sound, "::/F3.TXT");
  ASSERT_GE(f1.size(), 2u);
  ASSERT_FALSE(f3.empty());
  const CoreVolume v = CoreVolume::Read(GoldenImage(Dir(), "gold12_damaged"));
  ASSERT_EQ(v.error, "");
  const uint32_t nf1 = v.NodeOf("F1.TXT"), nf3 = v.NodeOf("F3.TXT"), nf5 = v.NodeOf("DOS/F5.TXT");
  const std::vector<CrossLink> expected = {
      {f3.front(), 1, {nf5, nf3}},
      {f1[1], static_cast<uint32_t>(f1.size() - 1), {nf5, nf1, nf3}},
  };
  std::vector<CrossLink> links = CrossLinks(v.table, v.tree);
  std::sort(links.begin(), links.end(),
            [](const CrossLink& a, const CrossLink& b) { return a.first < b.first; });
  std::vector<CrossLink> want = expected;
  std::sort(want.begin(), want.end(),
            [](const CrossLink& a, const CrossLink& b) { return a.first < b.first; });
  EXPECT_EQ(links, want);
  // The owner is the first in tree order, at its place in its own chain.
  EXPECT_EQ(FindOwner(v.table, v.tree, f1[1]), (Owner{nf5, 2}));
}

// A chain that loops back into itself ends before it comes round: as long as fsck.fat cuts it.
TEST_F(AnalysisImages, ALoopingChainEndsWhereFsckCutsIt) {
  for (const char* name : {"gold12_damaged", "gold16_damaged"}) {
    SCOPED_TRACE(name);
    const std::string image = GoldenImage(Dir(), name);
    const ToolResult r = RunTool("fsck.fat -n " + ShellQuote(image));
    std::smatch m;
    ASSERT_TRUE(std::regex_search(
        r.output, m,
        std::regex("GAMES/F10.TXT\\n  Circular cluster chain. Truncating to (\\d+) clusters")))
        << r.output;
    const CoreVolume v = CoreVolume::Read(image);
    ASSERT_EQ(v.error, "");
    const uint32_t f10 = v.NodeOf("GAMES/F10.TXT");
    ASSERT_NE(f10, kNoNode);
    EXPECT_EQ(ChainLength(v.table, v.tree[f10].startCluster), std::stoul(m[1]));
    EXPECT_EQ(ChainFacts(v.table).Length(v.tree[f10].startCluster), std::stoul(m[1]));
  }
}

// The facts of every chain worked out at once equal following each chain on its own, on
// tables with loops, cross-links and lost chains.
TEST_F(AnalysisImages, ChainFactsEqualFollowingEachChain) {
  for (const char* name : {"gold12_damaged", "gold16_damaged"}) {
    const CoreVolume v = CoreVolume::Read(GoldenImage(Dir(), name));
    ASSERT_EQ(v.error, "");
    const ChainFacts facts(v.table);
    for (uint32_t c = 0; c <= v.table.LastCluster() + 1; ++c) {
      const std::vector<uint32_t> chain = FollowChain(v.table, c);
      uint32_t fragments = chain.empty() ? 0 : 1;
      bool backwards = false;
      for (size_t i = 1; i < chain.size(); ++i) {
        fragments += chain[i] != chain[i - 1] + 1 ? 1 : 0;
        backwards = backwards || chain[i] < chain[i - 1];
      }
      ASSERT_EQ(facts.Length(c), chain.size()) << name << " " << c;
      ASSERT_EQ(facts.Fragments(c), fragments) << name << " " << c;
      ASSERT_EQ(facts.StepsBackwards(c), backwards) << name << " " << c;
    }
  }
}

TEST_F(AnalysisImages, SelectionsByFragmentsAttributesAndSpecification) {
  const std::string image = GoldenImage(Dir(), "gold12");
  const CoreVolume v = CoreVolume::Read(image);
  ASSERT_EQ(v.error, "");
  auto paths = [&](const std::vector<uint32_t>& nodes) {
    std::set<std::string> out;
    for (uint32_t n : nodes) out.insert(v.tree.LongPath(n));
    return out;
  };
  // Fragmented: the files whose mshowfat lists more than one run.
  const ChainFacts facts(v.table);
  std::set<std::string> fragmented;
  for (const auto& [path, entry] : ListWithFls(image, "fat")) {
    const std::vector<uint32_t> c = ClustersWithMshowfat(image, "::/" + path);
    for (size_t i = 1; i < c.size(); ++i)
      if (c[i] != c[i - 1] + 1) fragmented.insert(path);
  }
  EXPECT_FALSE(fragmented.empty());
  EXPECT_EQ(paths(SelectFragmented(v.tree, facts, false)), fragmented);
  // Attributes as make_images.sh set them.
  EXPECT_EQ(paths(SelectByAttribute(v.tree, 1)),
            (std::set<std::string>{"IO.SYS", "GAMES/F11.TXT"}));
  EXPECT_EQ(paths(SelectByAttribute(v.tree, 2)), (std::set<std::string>{"IO.SYS"}));
  EXPECT_EQ(paths(SelectByAttribute(v.tree, 0)), (std::set<std::string>{"COMMAND.COM"}));
  EXPECT_TRUE(SelectByAttribute(v.tree, 8).empty());
  // File specifications, with and without subdirectories.
  EXPECT_EQ(paths(SelectBySpec(v.tree, FileTree::kRoot, "*.TXT", false)),
            (std::set<std::string>{"F1.TXT", "F3.TXT", "F4.TXT"}));
  EXPECT_EQ(
      paths(SelectBySpec(v.tree, FindPath(v.tree, "A:\\DOS"), "F?.TXT", true)),
      (std::set<std::string>{"DOS/F5.TXT", "DOS/F7.TXT", "DOS/UTIL/F8.TXT", "DOS/UTIL/F9.TXT"}));
  EXPECT_EQ(paths(SelectBySpec(v.tree, FileTree::kRoot, "*.*", true)).size(), v.tree.Size() - 1);
  EXPECT_EQ(FindPath(v.tree, "\\dos\\util\\f12.txt"), v.NodeOf("DOS/UTIL/F12.TXT"));
  EXPECT_EQ(FindPath(v.tree, "\\F1.TXT\\X"), kNoNode);
  // Their clusters are the union of their chains.
  const std::vector<uint32_t> hidden = SelectByAttribute(v.tree, 1);
  const ClusterSet clusters = ClustersOf(v.table, v.tree, hidden);
  uint64_t expected = 0;
  for (uint32_t n : hidden) expected += FollowChain(v.table, v.tree[n].startCluster).size();
  EXPECT_EQ(clusters.Count(), expected);
}

TEST_F(AnalysisImages, CountsAreTrueCountsInOnePass) {
  const std::string image = GoldenImage(Dir(), "gold16");
  const CoreVolume v = CoreVolume::Read(image);
  ASSERT_EQ(v.error, "");
  const VolumeCounts counts = CountVolume(v.table, v.tree);
  uint64_t files = 0, directories = 0, fileClusters = 0, dirClusters = 0;
  for (const auto& [path, entry] : ListWithFls(image, "fat")) {
    const uint64_t n = ClustersWithIstat(image, "fat", entry.inode, v.geometry).size();
    (entry.directory ? directories : files) += 1;
    (entry.directory ? dirClusters : fileClusters) += n;
  }
  EXPECT_EQ(counts.files, files);
  EXPECT_EQ(counts.directories, directories);
  EXPECT_EQ(counts.fileClusters, fileClusters);
  EXPECT_EQ(counts.dirClusters, dirClusters);
  EXPECT_EQ(counts.Total(), v.geometry.clusterCount);
  EXPECT_EQ(counts.Lost(), 0);
}

// A walk reports each directory it enters and each return, in the order a screen shows them.
TEST_F(AnalysisImages, WalksReportWhereTheyAre) {
  const CoreVolume v = CoreVolume::Read(GoldenImage(Dir(), "gold12"));
  ASSERT_EQ(v.error, "");
  struct Log : WalkProgress {
    std::vector<std::string> lines;
    void Enter(const FileTree& tree, uint32_t node) override {
      lines.push_back("> " + tree.Path(node));
    }
    void Back(const FileTree& tree, uint32_t node) override {
      lines.push_back("< " + tree.Path(node));
    }
  } log;
  const std::vector<uint32_t> none = SelectByAttribute(v.tree, 7, &log);
  EXPECT_TRUE(none.empty());
  const std::vector<std::string> expected = {
      "> \\DOS", "> \\DOS\\UTIL", "< \\DOS", "< ",           "> \\EMPTY",
      "< ",      "> \\GAMES",     "< ",      "> \\LONGDI~1", "< "};
  EXPECT_EQ(log.lines, expected);
}

}  // namespace

// Counting states over entries held elsewhere gives what the table gives, and clusters past the
// entries held count as free.
TEST(CountStatesTest, EntriesHeldElsewhereAndShortOnes) {
  const std::vector<uint32_t> entries = {0x0FFFFFF8,  0x0FFFFFFF,     3, kLastInFileFirst, 0,
                                         kBadCluster, kReservedFirst, 9};
  VolumeCounts fromTable;
  CountStates(AllocationTable(entries), fromTable);
  VolumeCounts fromSpan;
  CountStates(entries, 7, fromSpan);
  EXPECT_EQ(fromSpan.states, fromTable.states);
  EXPECT_EQ(fromSpan.Count(ClusterState::Used), 2u);  // 2 -> 3, and 7 -> 9 past the end
  EXPECT_EQ(fromSpan.Total(), 6u);

  VolumeCounts shortOnes;
  CountStates(std::span(entries).first(4), 7, shortOnes);
  EXPECT_EQ(shortOnes.Count(ClusterState::Free), 4u);  // 4 to 7 are not held
  EXPECT_EQ(shortOnes.Total(), 6u);
  VolumeCounts none;
  CountStates({}, 40, none);
  EXPECT_EQ(none.Count(ClusterState::Free), 39u);
  CountStates({}, 1, none);
  EXPECT_EQ(none.Total(), 0u);
}

// The states of a table whose runs are of one state, of mixed states, and short at the end, as
// the table's run states answer them, against each cluster's own state; a table without run
// states, and one whose entry changed after loading, give the same.
TEST(CountStatesTest, RunsOfOneStateAnswerAsTheirEntries) {
  constexpr uint32_t kRun = AllocationTable::kRunEntries;
  // Run 0 all free (clusters 0 and 1 too), run 1 a chain ending in run 2, run 2 mixed, run 3
  // all bad, run 4 all reserved, run 5 free but one cluster, and a short run of 10 used.
  std::vector<uint32_t> entries(6 * kRun + 10, 0);
  for (uint32_t c = kRun; c < 2 * kRun + 5; ++c) entries[c] = c + 1;
  entries[2 * kRun + 5] = kLastInFileFirst;
  entries[2 * kRun + 20] = kBadCluster;
  std::fill(entries.begin() + 3 * kRun, entries.begin() + 4 * kRun, kBadCluster);
  std::fill(entries.begin() + 4 * kRun, entries.begin() + 5 * kRun, kReservedFirst + 3);
  entries[5 * kRun + 63] = 0x0FFFFFFF;
  std::fill(entries.begin() + 6 * kRun, entries.end(), 0x0FFFFFF8);
  const auto last = static_cast<uint32_t>(entries.size() - 1);

  AllocationTable changed(entries);
  entries[4 * kRun + 7] = 0;
  changed.SetEntry(4 * kRun + 7, 0);
  const AllocationTable summarised(entries);
  ASSERT_EQ(summarised.RunStates().size(), 7u);
  const AllocationTable bare(TableEntries(entries.begin(), entries.end()));
  ASSERT_TRUE(bare.RunStates().empty());

  auto stateOf = [&](uint32_t c) {
    return c < 2 ? ClusterState::Reserved : StateOfValue(entries[c]);
  };
  VolumeCounts expected;
  for (uint32_t c = 2; c <= last; ++c) ++expected.states[static_cast<size_t>(stateOf(c))];
  EXPECT_EQ(expected.Count(ClusterState::Bad), kRun + 1);
  EXPECT_EQ(expected.Count(ClusterState::Reserved), kRun - 1);
  EXPECT_EQ(expected.Count(ClusterState::Free), kRun - 2 + kRun - 7 + 1 + kRun - 1);

  for (const AllocationTable* table :
       std::initializer_list<const AllocationTable*>{&summarised, &bare, &changed}) {
    VolumeCounts counts;
    CountStates(*table, counts);
    EXPECT_EQ(counts.states, expected.states);
    for (unsigned states = 0; states < 0x40; ++states) {
      const ClusterSet set = ClustersInStates(*table, static_cast<uint8_t>(states));
      ASSERT_EQ(set.LastCluster(), last);
      for (uint32_t c = 0; c <= last; ++c)
        ASSERT_EQ(set.Has(c), (states >> static_cast<unsigned>(stateOf(c)) & 1) != 0)
            << "states " << states << ", cluster " << c;
    }
  }
}
