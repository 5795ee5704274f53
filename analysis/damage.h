#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/chain_facts.h"
#include "analysis/cross_links.h"
#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/fat32_boot.h"
#include "fs/fat_copies.h"
#include "fs/file_tree.h"

// The faults a checker names on a volume. Each kind has its name in the reports; the kinds of
// other file systems join the list at its end.
enum class DamageKind : uint8_t {
  Loop,             // a chain comes back on itself
  LeavesVolume,     // a next-cluster number below 2 or past the last cluster
  RunsInto,         // a chain runs into a free, bad or reserved entry
  BadStart,         // a first cluster that no chain can start at
  SizeMismatch,     // a file's chain holds more or fewer clusters than its size needs
  Directory,        // a directory's "." or "..", one that holds itself, one that cannot be read
  CrossLink,        // clusters the chains of two or more entries hold
  LostChain,        // clusters in use that no entry's chain holds
  FatCopiesDiffer,  // entries the copies of the FAT disagree on
  FsInfo,           // FAT32's FSInfo disagrees with the table
  Truncated,        // the image ends before the volume does
  Partition,        // the partition table is damaged
};

// "loop", "leaves_volume", ...: the name the reports give a kind.
std::string_view DamageKindName(DamageKind kind);

// One fault: what it is, the entry of the tree it belongs to, the cluster where it is, and a
// short description in the program's words. `others` are further entries it concerns (a
// cross-link's other owners), which the report names after the description.
struct Damage {
  DamageKind kind = DamageKind::Loop;
  std::optional<uint32_t> node;
  std::optional<uint32_t> cluster;
  std::string detail;
  std::vector<uint32_t> others;
  bool operator==(const Damage&) const = default;
};

// The faults of the chains and the tree, in this order: each entry's in tree order (its start,
// how its chain ends, its size, its "." and ".."), then the cross-links, then the lost chains.
// A fault that ends the chains of several entries (they run into one chain) is named once, for
// the first of them in tree order; a file whose chain does not end soundly, or is cross-linked,
// has no size mismatch of its own, since what its size should match is not known.
// `facts` are those of the tree's chains, `lost` the volume's lost clusters (LostClusters).
std::vector<Damage> FindChainAndTreeDamage(const AllocationTable& table, const FileTree& tree,
                                           const ChainFacts& facts, uint32_t clusterBytes,
                                           const ClusterSet& lost);
// The same with the tree's cross-links at hand (`links`, of the same table and tree).
std::vector<Damage> FindChainAndTreeDamage(const AllocationTable& table, const FileTree& tree,
                                           const ChainFacts& facts, const CrossLinkMap& links,
                                           uint32_t clusterBytes, const ClusterSet& lost);

// A run where the FAT copies differ.
Damage FatCopiesDamage(const FatCopyRun& run);
// FSInfo against the table: a valid sector whose free count is known and not `freeCounted`, or
// whose next-free hint is known and no data cluster.
std::optional<Damage> FsInfoDamage(const FsInfo& info, uint64_t freeCounted, uint32_t lastCluster);
// A volume of `volumeSectors` of which the image holds only `presentSectors`.
std::optional<Damage> TruncationDamage(uint64_t volumeSectors, uint64_t presentSectors);
