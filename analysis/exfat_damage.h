#pragma once

#include <vector>

#include "analysis/damage.h"
#include "fs/chain.h"
#include "fs/exfat_volume.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"

// The faults of an exFAT volume, from those its table and tree show as on FAT
// (FindChainAndTreeDamage's `chainAndTree`) and its own: the volume-dirty flag first, then the
// entry sets that fail, then the chains' and tree's faults read the exFAT way, then the
// allocated clusters that no entry holds.
//
// On exFAT the bitmap, not the FAT, says a cluster is free: a chain that runs onto a free
// cluster, or starts at one, is a bitmap mismatch; an extent (a stream without a FAT chain)
// names each run of its clusters the bitmap calls free, since the clusters after one stay the
// stream's. Allocated clusters that no entry holds are named by runs of consecutive clusters,
// not by chains, the FAT entries of lost extents meaning nothing; clusters within a held
// extent are not counted among them. A chain that leaves the volume names the FAT entry as
// stored (read from `reader`), which the table keeps only as "no next".
// `table` and `tree` are the volume's (they may have been taken from it).
std::vector<Damage> FindExfatDamage(const ExfatVolume& volume, const AllocationTable& table,
                                    const FileTree& tree, bool dirty, SectorReader& reader,
                                    const Geometry& geometry, std::vector<Damage> chainAndTree,
                                    const ClusterSet& lost);
