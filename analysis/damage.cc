/*
 * Turns facts already gathered about a FAT volume into Damage records with readable descriptions.
 * Finder covers the chains and the tree: it flags the cross-linked entries, walks the tree with a
 * stack of its own while checking starts, chain ends, sizes and dots, and then appends the
 * cross-links and the lost chains. The flags and the set of endings already named are shared
 * across the walk, so what is reported for one entry can depend on those before it. The functions
 * after Finder's entry points each build a record from their arguments alone.
 */
#include "analysis/damage.h"

#include <array>
#include <unordered_map>
#include <unordered_set>

#include "analysis/cross_links.h"
#include "analysis/lost.h"

namespace {

// Indexed by the numeric value of DamageKind, so the order must match the enum. A new kind needs a
// name at the same position and a larger array size.
constexpr std::array<std::string_view, 12> kKindNames = {
    "loop",       "leaves_volume", "runs_into",         "bad_start", "size_mismatch", "directory",
    "cross_link", "lost_chain",    "fat_copies_differ", "fsinfo",    "truncated",     "partition",
};

std::string Number(uint64_t value) {
  return std::to_string(value);
}

// Any state other than Free and Bad comes out as "reserved", so callers must rule out clusters in
// use first.
const char* StateWord(ClusterState state) {
  switch (state) {
    case ClusterState::Free:
      return "free";
    case ClusterState::Bad:
      return "bad";
    default:
      return "reserved";
  }
}

std::string Clusters(uint64_t count) {
  return Number(count) + (count == 1 ? " cluster" : " clusters");
}

// Holds references to its inputs, which must outlive it, and serves a single Find call, since that
// call moves the results out.
class Finder {
 public:
  Finder(const AllocationTable& table, const FileTree& tree, const ChainFacts& facts,
         const CrossLinkMap& links, uint32_t clusterBytes, const ClusterSet& lost)
      : table_(table),
        tree_(tree),
        facts_(facts),
        links_(links),
        clusterBytes_(clusterBytes),
        lost_(lost) {}

  std::vector<Damage> Find() {
    // Without a tree there is no root to index, and nothing is reported, not even lost chains.
    if (tree_.Empty()) return std::move(found_);
    // The cross-links first, which also tell the entries that are cross-linked; they are
    // named after the entries' own faults.
    std::vector<Damage> links;
    // Must be filled before the first Entry call, which looks up its node here to decide whether
    // to compare sizes.
    crossLinked_.assign(tree_.Size(), false);
    links_.ForEachLink([&](const CrossLink& link) {
      // The first owner becomes the record's node and the rest go to others: owners 4, 9 and 12
      // give node 4 and others 9 and 12.
      Damage d{DamageKind::CrossLink,
               link.owners.front(),
               link.first,
               Clusters(link.clusters) + " also held by",
               {}};
      d.others.assign(link.owners.begin() + 1, link.owners.end());
      for (const uint32_t owner : link.owners) crossLinked_[owner] = true;
      links.push_back(std::move(d));
    });
    // The root is checked here because the loop below only checks children.
    Entry(FileTree::kRoot);
    // Depth first in tree order, the start clusters of the directories above at hand, so that
    // a directory that starts where one of them does is known to hold itself.
    struct Level {
      uint32_t directory;
      uint32_t next;
    };
    std::vector<Level> stack = {{FileTree::kRoot, 0}};
    std::unordered_map<uint32_t, uint32_t> above;  // start cluster: directories on the stack
    ++above[tree_[FileTree::kRoot].startCluster];
    while (!stack.empty()) {
      Level& level = stack.back();
      const TreeNode& directory = tree_[level.directory];
      if (level.next == directory.childCount) {
        // Dropping the start cluster when a directory is left keeps only ancestors in the map, so
        // two siblings with the same start are not taken for one inside the other.
        if (--above[directory.startCluster] == 0) above.erase(directory.startCluster);
        stack.pop_back();
        continue;
      }
      // Children lie next to each other from firstChild. The index moves on before the push below,
      // which may reallocate the stack and leave level dangling.
      const uint32_t node = directory.firstChild + level.next++;
      if (!tree_[node].IsDirectory()) {
        Entry(node);
        continue;
      }
      const uint32_t start = tree_[node].startCluster;
      // Such a directory gets this one fault and is neither passed to Entry nor descended into.
      if (above.contains(start)) {
        // Its clusters are read already: the reading found it empty, and it has no dots.
        Add(DamageKind::Directory, node, start,
            start == 0 ? "starts at cluster 0, the root's: it holds itself"
                       : "starts at the cluster of a directory above it: it holds itself");
        continue;
      }
      Entry(node);
      ++above[start];
      stack.push_back({node, 0});
    }
    // The flags are no longer needed, so their memory is released before the result grows; Entry
    // must not be called after this.
    crossLinked_ = {};
    found_.insert(found_.end(), std::make_move_iterator(links.begin()),
                  std::make_move_iterator(links.end()));
    for (const LostChain& chain : LostChains(table_, lost_))
      Add(DamageKind::LostChain, std::nullopt, chain.first,
          Clusters(chain.clusters) + " in use that no entry holds");
    return std::move(found_);
  }

 private:
  void Add(DamageKind kind, std::optional<uint32_t> node, std::optional<uint32_t> cluster,
           std::string detail) {
    found_.push_back({kind, node, cluster, std::move(detail), {}});
  }

  // The faults of one entry, the root's chain included: its start, how its chain ends, its
  // size, its dots.
  void Entry(uint32_t node) {
    const TreeNode& n = tree_[node];
    const bool directory = n.IsDirectory();
    // A root with start cluster 0 has no chain to follow. Leaving here keeps it from being
    // reported below as a directory that holds itself.
    const bool fixedRoot = node == FileTree::kRoot && n.startCluster == 0;
    if (fixedRoot) return;
    // Being unreadable does not end the checks: the same directory can also be named for its
    // start, its chain or its dots.
    if (n.unreadable) Add(DamageKind::Directory, node, std::nullopt, "cannot be read");
    const uint32_t start = n.startCluster;
    // A file with start 0 and size 0 is a normal empty file and adds nothing.
    if (start == 0) {
      if (directory) {
        Add(DamageKind::Directory, node, 0, "starts at cluster 0, the root's: it holds itself");
      } else if (n.size > 0) {
        Add(DamageKind::BadStart, node, 0, "first cluster 0 with a size of " + Number(n.size));
      }
      return;
    }
    // The range is tested before the state is looked up, so State is asked only about data
    // clusters here.
    if (!table_.IsDataCluster(start)) {
      Add(DamageKind::BadStart, node, start,
          "first cluster " + Number(start) + " is no data cluster (2-" +
              Number(table_.LastCluster()) + ")");
      return;
    }
    // Past this test the start cluster is in use, and only then are the chain's facts asked for.
    const ClusterState state = table_.State(start);
    if (state == ClusterState::Free || state == ClusterState::Bad ||
        state == ClusterState::Reserved) {
      Add(DamageKind::BadStart, node, start,
          std::string("first cluster ") + Number(start) + " is " + StateWord(state));
      return;
    }
    const ChainFacts::Facts chain = facts_.Of(start);
    const ChainFacts::Ending end{chain.end, chain.endCluster};
    const uint64_t length = chain.length;
    switch (end.how) {
      case ChainFacts::End::LastInFile:
        break;
      case ChainFacts::End::Loop:
        // Once records the ending as it tests it, so it is called only where a fault would be
        // added; a later entry that reaches the same ending adds none.
        if (Once(end)) {
          Add(DamageKind::Loop, node, end.cluster,
              "the chain comes back to cluster " + Number(end.cluster) + " after " +
                  Clusters(length));
        }
        break;
      case ChainFacts::End::LeavesVolume:
        if (Once(end)) {
          Add(DamageKind::LeavesVolume, node, end.cluster,
              "cluster " + Number(end.cluster) + " leads to " + Number(table_.Entry(end.cluster)) +
                  ", no data cluster (2-" + Number(table_.LastCluster()) + ")");
        }
        break;
      case ChainFacts::End::RunsInto:
        if (Once(end)) {
          Add(DamageKind::RunsInto, node, end.cluster,
              std::string("the chain runs into ") + StateWord(table_.State(end.cluster)) +
                  " cluster " + Number(end.cluster));
        }
        break;
    }
    if (!directory && end.how == ChainFacts::End::LastInFile && !crossLinked_[node]) {
      const uint64_t needed = (uint64_t{n.size} + clusterBytes_ - 1) / clusterBytes_;
      if (clusterBytes_ != 0 && needed != length) {
        // A file of size 0 that still has a start cluster can get here too: it needs 0 clusters,
        // so the clusters its chain holds are reported as a mismatch.
        Add(DamageKind::SizeMismatch, node, start,
            "a size of " + Number(n.size) + " needs " + Clusters(needed) + ", the chain holds " +
                Number(length));
      }
    }
    // Reached only with a usable start cluster, as the bad starts returned above. The root is left
    // out because it has no dot entries.
    if (directory && node != FileTree::kRoot) Dots(node);
  }

  // The flags are bits tested one by one, so a directory can get a fault for "." and another for
  // "..".
  void Dots(uint32_t node) {
    const uint8_t dots = tree_[node].dotEntries;
    const uint32_t start = tree_[node].startCluster;
    if ((dots & kDotMissing) != 0) Add(DamageKind::Directory, node, start, "no \".\" entry first");
    if ((dots & kDotWrong) != 0)
      Add(DamageKind::Directory, node, start, "\".\" does not start at the directory's cluster");
    if ((dots & kDotDotMissing) != 0)
      Add(DamageKind::Directory, node, start, "no \"..\" entry second");
    if ((dots & kDotDotWrong) != 0)
      Add(DamageKind::Directory, node, start, "\"..\" does not start at the parent's cluster");
  }

  // True the first time a chain's end is met: entries whose chains join end alike.
  bool Once(ChainFacts::Ending end) {
    // Packs cluster and ending into one key, the ending in the low two bits: cluster 5 with an
    // ending of value 1 gives 5 * 4 + 1 = 21. Ending values must stay below 4 or keys of
    // neighbouring clusters would collide. Widening before the shift keeps the cluster's top bits.
    return endsNamed_.insert(uint64_t{end.cluster} << 2 | static_cast<uint64_t>(end.how)).second;
  }

  const AllocationTable& table_;
  const FileTree& tree_;
  const ChainFacts& facts_;
  const CrossLinkMap& links_;
  const uint32_t clusterBytes_;
  const ClusterSet& lost_;
  std::vector<bool> crossLinked_;
  std::unordered_set<uint64_t> endsNamed_;
  std::vector<Damage> found_;
};

}  // namespace

// The index is not checked, so kind must be one of the enumerators.
std::string_view DamageKindName(DamageKind kind) {
  return kKindNames[static_cast<size_t>(kind)];
}

std::vector<Damage> FindChainAndTreeDamage(const AllocationTable& table, const FileTree& tree,
                                           const ChainFacts& facts, uint32_t clusterBytes,
                                           const ClusterSet& lost) {
  // The temporary CrossLinkMap lives until the full expression ends, so the reference Finder keeps
  // to it stays valid throughout Find.
  return FindChainAndTreeDamage(table, tree, facts, CrossLinkMap(table, tree), clusterBytes, lost);
}

std::vector<Damage> FindChainAndTreeDamage(const AllocationTable& table, const FileTree& tree,
                                           const ChainFacts& facts, const CrossLinkMap& links,
                                           uint32_t clusterBytes, const ClusterSet& lost) {
  return Finder(table, tree, facts, links, clusterBytes, lost).Find();
}

// The values listed are those of the run's first cluster, one per copy: 3 clusters with values 5
// and 7 give "3 entries differ; the first by copy: 5, 7".
Damage FatCopiesDamage(const FatCopyRun& run) {
  std::string detail = Number(run.clusters) +
                       (run.clusters == 1 ? " entry differs" : " entries differ") +
                       "; the first by copy:";
  for (size_t i = 0; i < run.values.size(); ++i)
    detail += (i == 0 ? " " : ", ") + Number(run.values[i]);
  return {DamageKind::FatCopiesDiffer, std::nullopt, run.firstCluster, std::move(detail), {}};
}

std::optional<Damage> FsInfoDamage(const FsInfo& info, uint64_t freeCounted, uint32_t lastCluster) {
  if (!info.valid) return std::nullopt;
  std::string detail;
  // 0xFFFFFFFF marks a count or hint as unknown in FSInfo, so it is not held against the table.
  if (info.freeClusters != 0xFFFFFFFF && info.freeClusters != freeCounted)
    detail = "free count " + Number(info.freeClusters) + ", the table has " + Number(freeCounted);
  // Both faults share one record, joined by "; ". With a last cluster of 100, hints 2 to 100 pass
  // while 1 and 101 are reported.
  if (info.nextFree != 0xFFFFFFFF && (info.nextFree < 2 || info.nextFree > lastCluster)) {
    if (!detail.empty()) detail += "; ";
    detail += "next free hint " + Number(info.nextFree) + " is no data cluster (2-" +
              Number(lastCluster) + ")";
  }
  if (detail.empty()) return std::nullopt;
  return Damage{DamageKind::FsInfo, std::nullopt, std::nullopt, std::move(detail), {}};
}

// With 600 of 1000 sectors present, the text says sectors 0-599 of 1000 and 400 missing. The early
// return keeps that subtraction from wrapping.
std::optional<Damage> TruncationDamage(uint64_t volumeSectors, uint64_t presentSectors) {
  if (presentSectors >= volumeSectors) return std::nullopt;
  return Damage{DamageKind::Truncated,
                std::nullopt,
                std::nullopt,
                "the image holds sectors 0-" +
                    Number(presentSectors == 0 ? 0 : presentSectors - 1) + " of " +
                    Number(volumeSectors) + ": " + Number(volumeSectors - presentSectors) +
                    " sectors missing",
                {}};
}
