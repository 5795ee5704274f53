#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "fs/cluster_flags.h"
#include "fs/cluster_state.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"
#include "host/table_memory.h"

// No cluster: what Next gives at the end of a chain. Never a cluster number a chain holds.
inline constexpr uint32_t kNoCluster = 0;

// A FAT's entries as the table holds them: contiguous, and not zeroed before they are read.
using TableEntries = std::vector<uint32_t, TableAllocator<uint32_t>>;

// The entries of a volume's FAT, normalised (fs/cluster_state.h), one per cluster number from 0
// to the last cluster, held contiguously; with which of them could be read. An entry that was
// not read (its FAT sector failed, or lies past the FAT copy's end) is 0. Beside them, the
// states of each run of kRunEntries entries, worked out while the entries were at hand, so
// that a map of many clusters to a block need not read them all again. Empty until loaded.
class AllocationTable {
 public:
  AllocationTable() = default;
  // A table of the given entries (cluster 0 first), all read; for tests and tools.
  explicit AllocationTable(const std::vector<uint32_t>& entries);
  // A table that takes over entries a caller holds (cluster 0 first), all read, without copying
  // them; its run states are not worked out (RunStates is empty).
  explicit AllocationTable(TableEntries entries);

  // The entries of one run: entries r * kRunEntries to r * kRunEntries + kRunEntries - 1.
  static constexpr uint32_t kRunEntries = 64;

  bool Empty() const { return entries_.empty(); }
  // The highest cluster number; 0 when empty.
  uint32_t LastCluster() const {
    return entries_.empty() ? 0 : static_cast<uint32_t>(entries_.size() - 1);
  }
  // The entry of `cluster`; 0 past the last cluster.
  uint32_t Entry(uint32_t cluster) const {
    return cluster < entries_.size() ? entries_[cluster] : 0;
  }
  // True when the entry was read from the FAT.
  bool WasRead(uint32_t cluster) const {
    return allRead_ ? cluster < entries_.size() : cluster < read_.size() && read_[cluster];
  }
  std::span<const uint32_t> Entries() const { return entries_; }
  // Run r's states: StatesOfValues of its entries (the last run's as far as they go); empty for
  // a table that took its entries over, else one for every run.
  std::span<const uint8_t> RunStates() const { return runStates_; }
  // Hands the entries alone over, leaving the table empty; no read flags are made for them.
  TableEntries TakeEntries() {
    TableEntries entries = std::move(entries_);
    Clear();
    return entries;
  }
  // Hands the read flags over (by cluster number, as WasRead gave them) and keeps the entries:
  // a caller that makes them its own flags keeps no second set. WasRead is then true for every
  // entry, as for a table that took its entries over.
  ClusterFlags TakeReadFlags();

  // Sets the entry of `cluster`, one the table holds, keeping its run's state; its read flag
  // stays as it was.
  void SetEntry(uint32_t cluster, uint32_t value);
  // Makes the table hold clusters 0 to lastCluster: entries it gains are 0 and not read, those
  // past lastCluster go. When the size changes the run states are worked out again.
  void Resize(uint32_t lastCluster);

  // The state of a cluster: Reserved for 0 and 1, Free past the last cluster.
  ClusterState State(uint32_t cluster) const {
    return cluster < 2 ? ClusterState::Reserved : StateOfValue(Entry(cluster));
  }
  // True for 2 to the last cluster: the clusters a chain may hold.
  bool IsDataCluster(uint32_t cluster) const { return cluster >= 2 && cluster < entries_.size(); }
  // The cluster after `cluster` on its chain, or kNoCluster: a chain ends at a cluster whose
  // entry is not a next-cluster number, and before a next-cluster number that is no data
  // cluster (0, 1, past the last cluster).
  uint32_t Next(uint32_t cluster) const {
    const uint32_t value = Entry(cluster);
    return StateOfValue(value) == ClusterState::Used && IsDataCluster(value) ? value : kNoCluster;
  }

  // Loads the active FAT copy of the volume that `geometry` describes, entries 0 to its last
  // cluster. FAT12: the copy is read whole in one transfer, only as far as its entries need
  // (a damaged sectors-per-FAT can make it neither allocate nor read more); a failed transfer
  // leaves every entry unread. FAT16 and FAT32: read in transfers of at most kChunkBytes over
  // the copy's sectors; a failed transfer is read again sector by sector, so that each sector
  // that cannot be read leaves only its own entries unread. Sectors past the copy's declared
  // size are not read. False, and the table empty, when the geometry gives no usable FAT (no
  // sector size or no FAT sectors). A geometry of no data clusters gives entries 0 and 1.
  [[nodiscard]] bool Load(SectorReader& reader, const Geometry& geometry);
  void Clear();

  // The most bytes one transfer of the FAT reads.
  static constexpr uint32_t kChunkBytes = 256 * 1024;

 private:
  // Works out the states of the runs that lie wholly below entry `end` and are not done yet.
  void SummariseRunsBelow(size_t end);
  // Reads sectors 0 to `sectors` - 1 of the copy straight into the entries they hold (all of
  // them in the table), normalises them and works out the states of the runs they cover; in
  // several threads when the reader allows.
  void LoadInPlace(SectorReader& reader, const Geometry& geometry, uint32_t sectors,
                   uint32_t entriesPerSector);

  TableEntries entries_;
  ClusterFlags read_;
  std::vector<uint8_t> runStates_;
  size_t runsDone_ = 0;
  // Every entry was read, and read_ is not kept: a table that takes over a caller's entries for
  // a while costs no flag per cluster.
  bool allRead_ = false;
};
