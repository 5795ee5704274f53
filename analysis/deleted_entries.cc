#include "analysis/deleted_entries.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "analysis/deleted_clusters.h"
#include "analysis/ownership.h"
#include "fs/chain.h"
#include "fs/cp437.h"

namespace {

constexpr uint8_t kDeletedMark = 0xE5;
constexpr size_t kCharsPerSlot = 13;
constexpr size_t kLongCharOffsets[kCharsPerSlot] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

uint32_t Word(const uint8_t* at) {
  return static_cast<uint32_t>(at[0] | at[1] << 8);
}

// Where a directory being scanned lies: a live one (depth 0) or one deleted below it.
struct Place {
  uint32_t directory = 0;
  uint32_t depth = 0;
  std::string insidePath;
  std::string insideLongPath;
  bool orphan = false;
};

// Scans one directory's slots, remembering the VFAT slots that stand before an entry. In a
// live directory only the entries marked deleted are taken; in a deleted one every entry but
// "." and "..", since the deletion may have marked only the directory's own entry.
class Scanner {
 public:
  Scanner(const Place& place, const Geometry& geometry, bool names,
          std::vector<DeletedEntry>* found)
      : place_(place), geometry_(geometry), names_(names), found_(found) {}

  // False at the end mark: nothing after it belongs to the directory.
  bool Take(std::span<const uint8_t> bytes) {
    const bool inside = place_.depth > 0 || place_.orphan;
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
      const uint8_t* raw = bytes.data() + at;
      if (raw[0] == 0x00) return false;
      const uint8_t attr = raw[11];
      if (attr == kAttrLongNameMark) {
        if (raw[0] == kDeletedMark || inside) {
          slots_.emplace_back();
          std::copy(raw, raw + 32, slots_.back().begin());
        } else {
          slots_.clear();
        }
        continue;
      }
      const bool dotEntry = raw[0] == '.';
      if ((raw[0] == kDeletedMark || (inside && !dotEntry)) && (attr & kAttrVolumeBit) == 0)
        Emit(raw);
      slots_.clear();
    }
    return true;
  }

 private:
  void Emit(const uint8_t* raw) {
    DeletedEntry e;
    e.directory = place_.directory;
    e.depth = place_.depth;
    e.orphan = place_.orphan;
    e.attr = raw[11];
    e.startCluster = Word(raw + 26);
    if (geometry_.type == FatType::Fat32) e.startCluster |= Word(raw + 20) << 16;
    e.size = Word(raw + 28) | Word(raw + 30) << 16;
    e.times = FatStoredTimes(std::span<const uint8_t, kDirEntrySize>(raw, kDirEntrySize));
    if (!names_) {
      found_->push_back(std::move(e));
      return;
    }
    e.insidePath = place_.insidePath;
    e.insideLongPath = place_.insideLongPath;
    std::string base(reinterpret_cast<const char*>(raw), 8);
    std::string ext(reinterpret_cast<const char*>(raw + 8), 3);
    if (raw[0] == kDeletedMark) base[0] = '?';
    if (raw[0] == 0x05) base[0] = static_cast<char>(kDeletedMark);
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    e.name = ext.empty() ? base : base + "." + ext;
    const std::optional<std::string> longName = LongName(raw);
    e.hasLongName = longName.has_value();
    e.longName = longName.value_or(ShortNameAsUnicode(e.name, raw[12]));
    found_->push_back(std::move(e));
  }

  // The slots before the entry, read last slot first as they are stored, when they all carry
  // one checksum that the name gives with some first byte (a deletion overwrote it).
  std::optional<std::string> LongName(const uint8_t* raw) const {
    if (slots_.empty() || slots_.size() > 20) return std::nullopt;
    const uint8_t checksum = slots_.front()[13];
    for (const auto& slot : slots_) {
      if (slot[13] != checksum) return std::nullopt;
    }
    std::array<uint8_t, 11> name;
    std::copy(raw, raw + 11, name.begin());
    bool matches = ShortNameChecksum(name) == checksum;
    for (int first = 0; first < 256 && !matches && raw[0] == kDeletedMark; ++first) {
      name[0] = static_cast<uint8_t>(first);
      matches = ShortNameChecksum(name) == checksum;
    }
    if (!matches) return std::nullopt;
    std::vector<uint16_t> units;
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
      for (const size_t offset : kLongCharOffsets)
        units.push_back(static_cast<uint16_t>(Word(it->data() + offset)));
    }
    std::string text;
    for (size_t i = 0; i < units.size() && units[i] != 0 && units[i] != 0xFFFF; ++i) {
      uint32_t c = units[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
          units[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      AppendUtf8(c, &text);
    }
    if (text.empty()) return std::nullopt;
    return text;
  }

  const Place& place_;
  const Geometry& geometry_;
  bool names_;
  std::vector<DeletedEntry>* found_;
  std::vector<std::array<uint8_t, 32>> slots_;
};

// A cluster that begins as every directory but the root begins: "." then "..".
bool StartsAsDirectory(std::span<const uint8_t> bytes) {
  if (bytes.size() < 64) return false;
  const auto dot = [&](size_t at, size_t dots) {
    for (size_t i = 0; i < 11; ++i) {
      if (bytes[at + i] != (i < dots ? '.' : ' ')) return false;
    }
    return (bytes[at + 11] & kAttrDirectoryBit) != 0;
  };
  return dot(0, 1) && dot(32, 2);
}

// The deleted entries of the live directories, each followed by what its deleted directory
// still holds, depth first with a stack of its own: a hostile volume may nest directories as
// deep as it has clusters.
class Walk {
 public:
  Walk(SectorReader& reader, const Geometry& geometry, const AllocationTable& table, bool names,
       const std::function<void(const DeletedEntry&)>& visit)
      : reader_(reader),
        geometry_(geometry),
        table_(table),
        names_(names),
        visit_(visit),
        read_(table.LastCluster()),
        buffer_(geometry.ClusterBytes()) {}

  ClusterSet& Read() { return read_; }
  const ClusterSet& Read() const { return read_; }

  void Emit(std::vector<DeletedEntry> found) {
    struct Level {
      std::vector<DeletedEntry> entries;
      size_t next = 0;
    };
    std::vector<Level> stack;
    stack.push_back({std::move(found), 0});
    while (!stack.empty()) {
      Level& level = stack.back();
      if (level.next == level.entries.size()) {
        stack.pop_back();
        continue;
      }
      const DeletedEntry& e = level.entries[level.next++];
      visit_(e);
      if (!e.IsDirectory()) continue;
      std::vector<DeletedEntry> inside = ReadDeletedDirectory(e);
      if (!inside.empty()) stack.push_back({std::move(inside), 0});
    }
  }

 private:
  std::vector<DeletedEntry> ReadDeletedDirectory(const DeletedEntry& e) {
    std::vector<DeletedEntry> found;
    const std::vector<uint32_t> clusters =
        PredictedClusters(table_, e.startCluster, e.size, true, geometry_.ClusterBytes());
    Place place{e.directory, e.depth + 1, {}, {}, e.orphan};
    if (names_) {
      place.insidePath = e.insidePath + "\\" + e.name;
      place.insideLongPath = e.insideLongPath + e.longName + "/";
    }
    Scanner scanner(place, geometry_, names_, &found);
    for (size_t i = 0; i < clusters.size(); ++i) {
      const uint32_t c = clusters[i];
      // Only the free run from the first cluster is the directory's as it was.
      if (table_.State(c) != ClusterState::Free || read_.Has(c)) break;
      if (i > 0 && c != clusters[i - 1] + 1) break;
      read_.Set(c);
      if (!reader_.Read(geometry_.ClusterSector(c), geometry_.sectorsPerCluster, buffer_)) break;
      if (i == 0 && !StartsAsDirectory(buffer_)) break;
      if (!scanner.Take(buffer_)) break;
    }
    return found;
  }

  SectorReader& reader_;
  const Geometry& geometry_;
  const AllocationTable& table_;
  bool names_;
  const std::function<void(const DeletedEntry&)>& visit_;
  ClusterSet read_;
  std::vector<uint8_t> buffer_;
};

// A date as DOS stores it, or zero (none written).
bool RealDate(uint32_t date) {
  const uint32_t month = (date >> 5) & 0x0F;
  const uint32_t day = date & 0x1F;
  return date == 0 || (month >= 1 && month <= 12 && day >= 1);
}

// TSK lets a seconds count of 30 (60 s) pass.
bool RealTime(uint32_t time) {
  return (time >> 11) <= 23 && ((time >> 5) & 0x3F) <= 59 && (time & 0x1F) <= 30;
}

bool DotEntry(std::span<const uint8_t, 32> slot) {
  static constexpr char kDot[] = ".          ";
  static constexpr char kDotDot[] = "..         ";
  return (slot[11] & kAttrDirectoryBit) != 0 &&
         (std::equal(slot.begin(), slot.begin() + 11, kDot) ||
          std::equal(slot.begin(), slot.begin() + 11, kDotDot));
}

// A name part (8 or 3 bytes): characters a DOS name may hold, blanks only at its end.
bool NamePartPasses(std::span<const uint8_t> part, bool first) {
  static constexpr std::string_view kRefused = "\"*+,./:;<=>?[\\]|";
  bool blank = false;
  for (size_t i = 0; i < part.size(); ++i) {
    const uint8_t c = part[i];
    if (first && i == 0 && (c == kDeletedMark || c == 0x05)) continue;
    if (c == ' ') {
      if (first && i == 0) return false;
      blank = true;
      continue;
    }
    if (blank || c < 0x20 || kRefused.find(static_cast<char>(c)) != std::string_view::npos)
      return false;
  }
  return true;
}

// The orphans' search: the free clusters no read took, then which of the entries found lie in
// the clusters of another found directory (those are listed inside it).
class OrphanSearch {
 public:
  OrphanSearch(SectorReader& reader, const Geometry& geometry, const AllocationTable& table)
      : reader_(reader), geometry_(geometry), table_(table) {}

  using Found = OrphanSearchMemo::Slot;

  // In cluster order; true when the bounds cut it short.
  bool Search(const ClusterSet& read, std::vector<Found>* found) {
    const uint32_t clusterBytes = geometry_.ClusterBytes();
    const uint32_t sectorBytes = geometry_.bytesPerSector;
    const uint64_t dataBytes = uint64_t{geometry_.clusterCount} * clusterBytes;
    const uint32_t last = table_.LastCluster();
    auto passes = [&](std::span<const uint8_t> bytes, size_t at) {
      return OrphanSlotPasses(std::span<const uint8_t, 32>(bytes.data() + at, 32), dataBytes,
                              geometry_.type, last);
    };
    return ForEachUnreadFreeRun(
        reader_, geometry_, table_, read, [&](uint32_t first, std::span<const uint8_t> bytes) {
          for (size_t start = 0; start + sectorBytes <= bytes.size(); start += sectorBytes) {
            if (!passes(bytes, start)) continue;
            for (size_t at = start; at + 32 <= start + sectorBytes; at += 32) {
              const std::span<const uint8_t, 32> slot(bytes.data() + at, 32);
              if (slot[11] == kAttrLongNameMark || (slot[11] & kAttrVolumeBit) != 0 ||
                  DotEntry(slot) || !passes(bytes, at))
                continue;
              if (found->size() == kMaxOrphans) return false;
              Found f;
              f.cluster = first + static_cast<uint32_t>(at / clusterBytes);
              std::copy(slot.begin(), slot.end(), f.bytes.begin());
              found->push_back(f);
            }
          }
          return true;
        });
  }

 private:
  SectorReader& reader_;
  const Geometry& geometry_;
  const AllocationTable& table_;
};

// An orphan at the top of `$OrphanFiles`: its slot alone, so no long name comes before it.
DeletedEntry TopOrphan(const OrphanSearch::Found& f, const Geometry& geometry, bool names) {
  const Place place{FileTree::kRoot, 0, names ? "\\$OrphanFiles" : "", names ? "$OrphanFiles/" : "",
                    true};
  std::vector<DeletedEntry> one;
  Scanner scanner(place, geometry, names, &one);
  (void)scanner.Take(f.bytes);
  return one.empty() ? DeletedEntry{} : std::move(one.front());
}

}  // namespace

std::string RecoveredName(const DeletedEntry& e) {
  const bool marked = !e.name.empty() && e.name[0] == '?';
  if (!marked || e.hasLongName || e.longName.empty() || e.longName[0] != '?') return e.longName;
  return "_" + e.longName.substr(1);
}

bool ForEachDeletedEntry(SectorReader& reader, const Geometry& geometry,
                         const AllocationTable& table, const FileTree& tree,
                         const std::function<void(const DeletedEntry&)>& visit, bool names,
                         OrphanSearchMemo* memo) {
  if (tree.Empty() || geometry.bytesPerSector == 0 || geometry.sectorsPerCluster == 0) return false;
  bool allRead = true;
  Walk walk(reader, geometry, table, names, visit);
  ClusterSet& read = walk.Read();
  std::vector<uint8_t> buffer(geometry.ClusterBytes());
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    if (!tree[node].IsDirectory() && node != FileTree::kRoot) return true;
    std::vector<DeletedEntry> found;
    const Place place{node, 0, {}, {}};
    Scanner scanner(place, geometry, names, &found);
    // A directory the tree marked unreadable is scanned where it can be read: what fails there
    // was told already.
    const bool unreadable = tree[node].unreadable;
    if (node == FileTree::kRoot && geometry.type != FatType::Fat32) {
      const size_t rootBytes = size_t{geometry.rootEntries} * 32;
      std::vector<uint8_t> root(size_t{geometry.rootSectors} * geometry.bytesPerSector);
      if (reader.Read(geometry.rootStart, geometry.rootSectors, root)) {
        (void)scanner.Take(std::span(root).first(rootBytes));
      } else if (!unreadable) {
        allRead = false;
      } else {
        for (uint32_t i = 0; i < geometry.rootSectors; ++i) {
          const size_t before = size_t{i} * geometry.bytesPerSector;
          const std::span<uint8_t> sector =
              std::span(root).subspan(before, geometry.bytesPerSector);
          if (!reader.Read(geometry.rootStart + i, 1, sector)) continue;
          if (!scanner.Take(sector.first(std::min(sector.size(), rootBytes - before)))) break;
        }
      }
      walk.Emit(std::move(found));
      return true;
    }
    // Every cluster read is marked, so a chain that comes back to one it holds ends there, as
    // it ends where an earlier directory's chain was read.
    for (uint32_t cluster = tree[node].startCluster;
         table.IsDataCluster(cluster) && !read.Has(cluster); cluster = table.Next(cluster)) {
      read.Set(cluster);
      if (!reader.Read(geometry.ClusterSector(cluster), geometry.sectorsPerCluster, buffer)) {
        if (unreadable) continue;
        allRead = false;
        break;
      }
      if (!scanner.Take(buffer)) break;
    }
    walk.Emit(std::move(found));
    return true;
  });
  // The orphans: what their directories' reading reaches is found once by a reading of its own
  // (without names), so that only the rest are listed at the top, whatever order they lie in.
  OrphanSearchMemo own;
  if (memo == nullptr) memo = &own;
  if (!memo->searched) {
    memo->slots.clear();
    memo->cut = OrphanSearch(reader, geometry, table).Search(read, &memo->slots);
    memo->searched = true;
  }
  const std::vector<OrphanSearch::Found>& orphans = memo->slots;
  if (orphans.empty()) return allRead;
  const ClusterSet before = read;
  const std::function<void(const DeletedEntry&)> nothing = [](const DeletedEntry&) {};
  Walk reach(reader, geometry, table, false, nothing);
  reach.Read() = before;
  for (const OrphanSearch::Found& f : orphans) {
    if ((f.bytes[11] & kAttrDirectoryBit) == 0) continue;
    std::vector<DeletedEntry> one;
    one.push_back(TopOrphan(f, geometry, false));
    reach.Emit(std::move(one));
  }
  // In batches, so that a volume of a million orphans holds a few thousand names at a time.
  constexpr size_t kBatch = 4096;
  std::vector<DeletedEntry> batch;
  for (const OrphanSearch::Found& f : orphans) {
    if (reach.Read().Has(f.cluster)) continue;
    batch.push_back(TopOrphan(f, geometry, names));
    if (batch.size() == kBatch) {
      walk.Emit(std::move(batch));
      batch.clear();
    }
  }
  if (!batch.empty()) walk.Emit(std::move(batch));
  return allRead;
}

bool ForEachUnreadFreeRun(SectorReader& reader, const Geometry& geometry,
                          const AllocationTable& table, const ClusterSet& read,
                          const std::function<bool(uint32_t, std::span<const uint8_t>)>& visit) {
  const uint32_t clusterBytes = geometry.ClusterBytes();
  if (clusterBytes == 0 || geometry.sectorsPerCluster == 0) return false;
  // Runs of free clusters are read a megabyte at a time, at least a cluster.
  const uint32_t perRead = std::max<uint32_t>(1, (uint32_t{1} << 20) / clusterBytes);
  std::vector<uint8_t> buffer(size_t{perRead} * clusterBytes);
  uint64_t spent = 0;
  const uint32_t last = table.LastCluster();
  auto searchable = [&](uint32_t c) {
    return table.State(c) == ClusterState::Free && !read.Has(c);
  };
  for (uint32_t c = 2; c <= last && c >= 2;) {
    if (!searchable(c)) {
      ++c;
      continue;
    }
    // A sparse image's holes read as zeros, and a slot of zeros is no entry.
    uint32_t sector = geometry.ClusterSector(c);
    if (!reader.NextData(&sector)) return false;
    const uint64_t data = 2 + uint64_t{sector - geometry.dataStart} / geometry.sectorsPerCluster;
    if (data > c) {
      if (data > last) return false;
      c = static_cast<uint32_t>(data);
      continue;
    }
    uint32_t n = 1;
    while (n < perRead && c + n <= last && searchable(c + n)) ++n;
    if (spent + uint64_t{n} * clusterBytes > kOrphanSearchBytes) return true;
    spent += uint64_t{n} * clusterBytes;
    const std::span<uint8_t> bytes = std::span(buffer).first(size_t{n} * clusterBytes);
    if (reader.Read(geometry.ClusterSector(c), n * geometry.sectorsPerCluster, bytes) &&
        !visit(c, bytes))
      return true;
    if (c + n - 1 == last) break;
    c += n;
  }
  return false;
}

bool OrphanSlotPasses(std::span<const uint8_t, 32> slot, uint64_t dataBytes, FatType type,
                      uint32_t lastCluster) {
  const uint8_t attr = slot[11];
  if (attr == kAttrLongNameMark) return slot[0] == kDeletedMark || (slot[0] & 0xBF) <= 20;
  if (DotEntry(slot)) return true;
  if ((attr & 0xC0) != 0 ||
      (attr & (kAttrDirectoryBit | kAttrVolumeBit)) == (kAttrDirectoryBit | kAttrVolumeBit))
    return false;
  // Only the two lower-case flags, and a creation time's hundredths of at most two seconds.
  if ((slot[12] & ~0x18) != 0 || slot[13] > 200) return false;
  if (!NamePartPasses(slot.first(8), true) || !NamePartPasses(slot.subspan(8, 3), false))
    return false;
  if (!RealTime(Word(&slot[14])) || !RealDate(Word(&slot[16])) || !RealDate(Word(&slot[18])) ||
      !RealTime(Word(&slot[22])) || !RealDate(Word(&slot[24])))
    return false;
  const uint32_t size = Word(&slot[28]) | Word(&slot[30]) << 16;
  if (size > dataBytes) return false;
  const uint32_t low = Word(&slot[26]);
  const uint32_t high = Word(&slot[20]);
  const uint32_t first = low | high << 16;
  if (first == 0) {
    // No cluster and no time at all: no entry was ever written there.
    const bool undated = Word(&slot[14]) == 0 && Word(&slot[16]) == 0 && Word(&slot[18]) == 0 &&
                         Word(&slot[22]) == 0 && Word(&slot[24]) == 0;
    return !undated && ((attr & kAttrDirectoryBit) != 0 || size == 0);
  }
  // A first cluster within the volume or an end-of-chain mark. On FAT12 and FAT16 the high
  // word is another system's field, and TSK takes any entry where it is set.
  if (type == FatType::Fat32)
    return first <= lastCluster || (first >= 0x0FFFFFF8 && first <= 0x0FFFFFFF);
  const uint32_t endMark = type == FatType::Fat12 ? 0x0FF8 : 0xFFF8;
  return high != 0 || low <= lastCluster || low >= endMark;
}
