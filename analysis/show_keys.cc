/*
 * Turns a key letter or a file specification into the set of clusters to show. ShowKeyOf reads the
 * letter, and ClustersShownBy answers it from the cluster states, from the chains of entries
 * chosen in the tree, or from a map of deleted clusters given by the caller. A file specification
 * is completed first, then resolved to nodes whose chains give the set.
 */
#include "analysis/show_keys.h"

#include <vector>

#include "analysis/chain_facts.h"
#include "analysis/deleted_map.h"
#include "analysis/lost.h"
#include "analysis/selection.h"
#include "fs/text_utils.h"

namespace {

// The entries a selection chose, and the root with them when the same test chooses it: a
// FAT32 root's own chain is shown as a directory's (a fixed root has no chain to show).
std::vector<uint32_t> WithRoot(std::vector<uint32_t> nodes, bool rootChosen) {
  // Put in front because the root comes first in tree order.
  if (rootChosen) nodes.insert(nodes.begin(), FileTree::kRoot);
  return nodes;
}

ClusterSet ByAttribute(const AllocationTable& table, const FileTree& tree, uint8_t bit,
                       WalkProgress* progress) {
  // The selection covers only entries below the root, so the root's own attribute is tested here,
  // once the tree is known to have one.
  const bool root = !tree.Empty() && ((tree[FileTree::kRoot].attr >> bit) & 1) != 0;
  return ClustersOf(table, tree, WithRoot(SelectByAttribute(tree, bit, progress), root));
}

ClusterSet Fragmented(const AllocationTable& table, const FileTree& tree, bool reverseOnly,
                      WalkProgress* progress) {
  // The gap and backward-step facts of every chain at once, so that entries cross-linked into
  // long chains cost their clusters once.
  const ChainFacts facts(table, tree);
  // An empty tree has no root node to read, so 0 takes the place of its start cluster.
  const uint32_t rootStart = tree.Empty() ? 0 : tree[FileTree::kRoot].startCluster;
  // This repeats the test SelectFragmented makes for the other entries; the two have to change
  // together.
  const bool root = facts.HasGaps(rootStart) && (!reverseOnly || facts.StepsBackwards(rootStart));
  return ClustersOf(table, tree,
                    WithRoot(SelectFragmented(tree, facts, reverseOnly, progress), root));
}

// The same numbering ClustersInStates reads: state s is bit s, so states can be joined with "|".
uint8_t Bit(ClusterState s) {
  return static_cast<uint8_t>(1u << static_cast<unsigned>(s));
}

}  // namespace

std::optional<ShowKey> ShowKeyOf(char key) {
  switch (key >= 'a' && key <= 'z' ? static_cast<char>(key - 'a' + 'A') : key) {
    case 'A':
      return ShowKey::All;
    case 'U':
      return ShowKey::Used;
    case 'F':
      return ShowKey::Free;
    case 'B':
      return ShowKey::Bad;
    case 'D':
      return ShowKey::Directories;
    case 'S':
      return ShowKey::System;
    case 'H':
      return ShowKey::Hidden;
    case 'W':
      return ShowKey::ReadOnly;
    case 'G':
      return ShowKey::Gaps;
    case 'R':
      return ShowKey::Reverse;
    case 'L':
      return ShowKey::Lost;
    case 'E':
      return ShowKey::Deleted;
    default:
      return std::nullopt;
  }
}

bool WalksTree(ShowKey key) {
  // The four keys named here are answered from the allocation table alone. A key added later
  // counts as walking the tree unless it is listed here.
  return key != ShowKey::All && key != ShowKey::Used && key != ShowKey::Free && key != ShowKey::Bad;
}

ClusterSet ClustersShownBy(ShowKey key, const AllocationTable& table, const FileTree& tree,
                           WalkProgress* progress, const DeletedClusterMap* deleted) {
  switch (key) {
    case ShowKey::All:
      return ClusterSet(table.LastCluster(), true);
    case ShowKey::Used:
      // The last cluster of a file has a state of its own, so both are needed to cover whole
      // chains.
      return ClustersInStates(table, Bit(ClusterState::LastInFile) | Bit(ClusterState::Used));
    case ShowKey::Free:
      return ClustersInStates(table, Bit(ClusterState::Free));
    case ShowKey::Bad:
      return ClustersInStates(table, Bit(ClusterState::Bad));
    case ShowKey::Directories:
      // The numbers are the bits of a FAT attribute byte: 4 (10h) directory, 2 (04h) system, 1
      // (02h) hidden and 0 (01h) read-only.
      return ByAttribute(table, tree, 4, progress);
    case ShowKey::System:
      return ByAttribute(table, tree, 2, progress);
    case ShowKey::Hidden:
      return ByAttribute(table, tree, 1, progress);
    case ShowKey::ReadOnly:
      return ByAttribute(table, tree, 0, progress);
    case ShowKey::Gaps:
      return Fragmented(table, tree, false, progress);
    case ShowKey::Reverse:
      return Fragmented(table, tree, true, progress);
    case ShowKey::Lost:
      return LostClusters(table, OwnedClusters(table, tree, progress));
    case ShowKey::Deleted:
      // The map is used only when it has one place for each cluster number from 0 to the table's
      // last. Without a map, or with one of another size, the result is the empty set below.
      if (deleted && deleted->Clusters().Size() == size_t{table.LastCluster()} + 1)
        return deleted->Clusters();
      break;
  }
  return ClusterSet(table.LastCluster());
}

std::string CompletedSpec(std::string_view fileSpec) {
  // "C:\DOS\" becomes "C:\DOS\*.*". The cut comes after the addition, so a path near kMaxPath can
  // lose part of the "*.*" again.
  if (!fileSpec.empty() && fileSpec.back() == '\\')
    return CutTo(std::string(fileSpec) + "*.*", kMaxPath);
  return std::string(fileSpec);
}

std::optional<ClusterSet> ClustersOfSpec(const AllocationTable& table, const FileTree& tree,
                                         std::string_view fileSpec, bool subdirectories,
                                         bool longNames) {
  const std::string wanted = CompletedSpec(fileSpec);
  // No specification or a bare drive means the whole volume, and has to be caught here because
  // SelectSpecified does not take a bare drive.
  if (wanted.empty() || IsDriveSpec(wanted)) return ClusterSet(table.LastCluster(), true);
  std::vector<uint32_t> nodes;
  // No value means that the directory part names no directory; a name that matches no entry gives
  // an empty set instead.
  if (!SelectSpecified(tree, wanted, subdirectories, longNames, &nodes)) return std::nullopt;
  return ClustersOf(table, tree, nodes);
}
