/*
 * Rewrites the faults found from the table and tree into exFAT terms, and adds those that only the
 * flag, the entry sets and the bitmap show. Streams without a FAT chain become extents sorted by
 * first cluster, and their free runs take the place of the chain faults of the same node. The
 * extents are then taken out of the lost clusters, and what remains is joined into runs.
 */
#include "analysis/exfat_damage.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "analysis/lost.h"
#include "host/little_endian.h"

namespace {

std::string Clusters(uint64_t count) {
  return std::to_string(count) + (count == 1 ? " cluster" : " clusters");
}

// The stored FAT entry of a cluster in the FAT in use.
std::optional<uint32_t> StoredEntry(SectorReader& reader, const Geometry& g, uint32_t cluster) {
  // An entry takes four bytes, so a smaller sector cannot hold one; this also keeps a zero sector
  // size out of the divisions below.
  if (g.bytesPerSector < 4) return std::nullopt;
  const uint64_t at = uint64_t{cluster} * 4;
  // Keeps the read inside one FAT. With 512-byte sectors, cluster 200 lies at byte 800, which is
  // sector 1, offset 288.
  if (at / g.bytesPerSector >= g.sectorsPerFat) return std::nullopt;
  std::vector<uint8_t> sector(g.bytesPerSector);
  if (!reader.Read(g.FatStart() + static_cast<uint32_t>(at / g.bytesPerSector), 1, sector))
    return std::nullopt;
  return LittleEndian32(sector, at % g.bytesPerSector);
}

// Consecutive clusters [first, end) that a stream without a FAT chain claims.
struct Extent {
  uint32_t first;
  uint32_t end;
  uint32_t node;
};

// Sorted by first cluster, so that a caller can sweep all extents once while remembering only how
// far it has come.
std::vector<Extent> HeldExtents(const ExfatVolume& v, const FileTree& tree, uint32_t last,
                                uint64_t clusterBytes) {
  std::vector<Extent> extents;
  for (uint32_t n = 0; n < tree.Size(); ++n) {
    const uint32_t first = tree[n].startCluster;
    if (!v.NoFatChain(n) || first < 2 || first > last || v.Size(n) == 0) continue;
    // Rounded up to whole clusters: 10000 bytes in clusters of 4096 make 3, so a stream starting
    // at 5 holds [5, 8).
    const uint64_t count = (v.Size(n) + clusterBytes - 1) / clusterBytes;
    // Stays in 64 bits until clipped to the volume, since a damaged size may give an end that 32
    // bits cannot hold.
    const uint64_t end = std::min<uint64_t>(uint64_t{first} + count, uint64_t{last} + 1);
    extents.push_back({first, static_cast<uint32_t>(end), n});
  }
  std::stable_sort(extents.begin(), extents.end(),
                   [](const Extent& a, const Extent& b) { return a.first < b.first; });
  return extents;
}

}  // namespace

std::vector<Damage> FindExfatDamage(const ExfatVolume& v, const AllocationTable& table,
                                    const FileTree& tree, bool dirty, SectorReader& reader,
                                    const Geometry& g, std::vector<Damage> chainAndTree,
                                    const ClusterSet& lost) {
  std::vector<Damage> found;
  if (dirty)
    found.push_back({DamageKind::Dirty,
                     std::nullopt,
                     std::nullopt,
                     "the volume-dirty flag is set: it was not unmounted cleanly",
                     {}});
  for (const ExfatBadSet& bad : v.BadSetPlaces())
    found.push_back({DamageKind::EntrySet,
                     bad.directory,
                     bad.cluster,
                     "a file entry set that does not hold together (count, stream, names or "
                     "checksum)",
                     {}});

  const uint32_t last = table.LastCluster();
  const uint64_t clusterBytes = g.ClusterBytes();
  // HeldExtents divides by the cluster size.
  if (clusterBytes == 0) return found;

  // Each extent's runs of free clusters; a cluster that two extents claim is looked at once,
  // for the first, so that overlapping extents cost no more than their clusters.
  const std::vector<Extent> extents = HeldExtents(v, tree, last, clusterBytes);
  std::unordered_map<uint32_t, std::vector<Damage>> freeRuns;  // by node
  uint32_t covered = 0;
  for (const Extent& e : extents) {
    // After [5, 10), an extent [8, 12) is looked at from 10 on only; one that lies wholly below
    // `covered` is skipped.
    for (uint32_t c = std::max(e.first, covered); c < e.end;) {
      if (table.State(c) != ClusterState::Free) {
        ++c;
        continue;
      }
      uint32_t end = c;
      while (end < e.end && table.State(end) == ClusterState::Free) ++end;
      freeRuns[e.node].push_back({DamageKind::BitmapMismatch,
                                  e.node,
                                  c,
                                  Clusters(end - c) + " of its extent the bitmap calls free",
                                  {}});
      c = end;
    }
    covered = std::max(covered, e.end);
  }

  for (Damage& d : chainAndTree) {
    // Lost chains are left out here because they are worked out anew from `lost` at the end,
    // without the held extents.
    if (d.kind == DamageKind::LostChain) continue;
    const bool ontoFree = (d.kind == DamageKind::RunsInto || d.kind == DamageKind::BadStart) &&
                          d.cluster && table.IsDataCluster(*d.cluster) &&
                          table.State(*d.cluster) == ClusterState::Free;
    if (ontoFree && d.node && v.NoFatChain(*d.node)) {
      // The first such fault of a node puts in all its free runs and erases them, so a later one
      // adds nothing. The fault itself is dropped either way.
      const auto runs = freeRuns.find(*d.node);
      if (runs == freeRuns.end()) continue;
      found.insert(found.end(), runs->second.begin(), runs->second.end());
      freeRuns.erase(runs);
      continue;
    }
    if (ontoFree) {
      // The text depends on the kind the fault came with, so it is written before the kind is
      // changed.
      d.detail =
          (d.kind == DamageKind::BadStart ? "first cluster " : "the chain runs onto cluster ") +
          std::to_string(*d.cluster) + ", which the bitmap calls free";
      d.kind = DamageKind::BitmapMismatch;
    } else if (d.kind == DamageKind::LeavesVolume && d.cluster) {
      // If the FAT entry cannot be read, the fault keeps the detail it came with.
      if (const std::optional<uint32_t> next = StoredEntry(reader, g, *d.cluster)) {
        d.detail = "cluster " + std::to_string(*d.cluster) + " leads to " + std::to_string(*next) +
                   ", no data cluster (2-" + std::to_string(last) + ")";
      }
    }
    found.push_back(std::move(d));
  }
  // Extents whose free runs the chains did not meet: they lie past a cluster shared with
  // another entry.
  for (const Extent& e : extents) {
    // Going by extents rather than through the unordered map gives these faults a fixed order, by
    // first cluster.
    const auto runs = freeRuns.find(e.node);
    if (runs == freeRuns.end()) continue;
    found.insert(found.end(), runs->second.begin(), runs->second.end());
    freeRuns.erase(runs);
  }

  // Lost chains, those within a held extent left out; chains that follow one another on
  // consecutive clusters (a lost extent's clusters have no next of their own) taken as one.
  ClusterSet unheld = lost;
  covered = 0;
  for (const Extent& e : extents) {
    for (uint32_t c = std::max(e.first, covered); c < e.end; ++c) unheld.Set(c, false);
    covered = std::max(covered, e.end);
  }
  std::optional<Damage> run;
  uint32_t runLast = 0;
  uint64_t runClusters = 0;
  // Closes the open run, if there is one. Its cluster count is known only now, so the detail is
  // filled in here.
  auto flush = [&] {
    if (!run) return;
    run->detail = Clusters(runClusters) + " the bitmap calls allocated that no entry holds";
    found.push_back(std::move(*run));
    run.reset();
  };
  for (const LostChain& chain : LostChains(table, unheld)) {
    uint32_t chainLast = chain.first;
    // Finds the chain's last cluster. The count bounds the walk, so a chain that loops cannot hold
    // it up.
    for (uint32_t k = 1; k < chain.clusters; ++k) {
      const uint32_t next = table.Next(chainLast);
      if (!table.IsDataCluster(next)) break;
      chainLast = next;
    }
    // Chains of one cluster each at 20, 21 and 22, met in that order, become one run of 3 clusters
    // named by 20; a chain at 30 then starts another. The sum is 64-bit so that it cannot wrap.
    if (!run || uint64_t{runLast} + 1 != chain.first) {
      flush();
      run = Damage{DamageKind::BitmapMismatch, std::nullopt, chain.first, "", {}};
      runClusters = 0;
    }
    runLast = chainLast;
    runClusters += chain.clusters;
  }
  // The last run has no following chain to close it.
  flush();
  return found;
}
