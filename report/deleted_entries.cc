/*
 * Reads the directories of a FAT volume again and hands every deleted short-name entry to a
 * callback, with the long name rebuilt from the deleted VFAT slots before it. ForEachDeletedEntry
 * fetches the bytes, from the fixed root region or along a cluster chain, and feeds them in disk
 * order to one Scanner per directory. The scanner keeps pending slots between calls of Take, so a
 * name may begin in one cluster and end in the next. When Take returns false the rest of that
 * directory is left unread. One set of read clusters serves the whole walk.
 */
#include "report/deleted_entries.h"

#include <algorithm>
#include <array>
#include <optional>
#include <span>
#include <vector>

#include "analysis/ownership.h"
#include "fs/chain.h"
#include "fs/cp437.h"

namespace {

constexpr uint8_t kDeletedMark = 0xE5;
constexpr size_t kCharsPerSlot = 13;
// Byte offsets of the 13 UTF-16 units in a 32-byte slot. The gaps step over the attribute, type
// and checksum at 11 to 13 and the cluster field at 26.
constexpr size_t kLongCharOffsets[kCharsPerSlot] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

// Little-endian whatever the host: bytes 34h 12h give 1234h. The unsigned result lets callers
// shift it left by 16 without signed overflow.
uint32_t Word(const uint8_t* at) {
  return static_cast<uint32_t>(at[0] | at[1] << 8);
}

// Scans one directory's slots, remembering the deleted VFAT slots that stand before an entry.
class Scanner {
 public:
  Scanner(uint32_t directory, const Geometry& geometry, bool names,
          const std::function<void(const DeletedEntry&)>& visit)
      : directory_(directory), geometry_(geometry), names_(names), visit_(visit) {}

  // False at the end mark: nothing after it belongs to the directory.
  bool Take(std::span<const uint8_t> bytes) {
    for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
      const uint8_t* raw = bytes.data() + at;
      if (raw[0] == 0x00) return false;
      const uint8_t attr = raw[11];
      if (attr == 0x0F) {
        // Only deleted slots are collected. A live slot belongs to a live name, so it breaks the
        // run gathered so far.
        if (raw[0] == kDeletedMark) {
          slots_.emplace_back();
          // Copied, not pointed to, because the caller reads the next cluster into the same
          // buffer.
          std::copy(raw, raw + 32, slots_.back().begin());
        } else {
          slots_.clear();
        }
        continue;
      }
      // Bit 08h marks a volume label, which is no file. Any short entry, live or deleted, uses up
      // the slots before it, so they are cleared either way.
      if (raw[0] == kDeletedMark && (attr & 0x08) == 0) Emit(raw);
      slots_.clear();
    }
    return true;
  }

 private:
  void Emit(const uint8_t* raw) {
    DeletedEntry e;
    e.directory = directory_;
    e.attr = raw[11];
    e.startCluster = Word(raw + 26);
    // Only FAT32 keeps the high half of the cluster number at offset 20: high 0001h and low 0002h
    // give 10002h.
    if (geometry_.type == FatType::Fat32) e.startCluster |= Word(raw + 20) << 16;
    e.size = Word(raw + 28) | Word(raw + 30) << 16;
    if (!names_) {
      visit_(e);
      return;
    }
    std::string base(reinterpret_cast<const char*>(raw), 8);
    std::string ext(reinterpret_cast<const char*>(raw + 8), 3);
    // Replaces the E5h mark. It also stops the trimming below from emptying the base, since "?" is
    // not a space.
    base[0] = '?';
    while (!base.empty() && base.back() == ' ') base.pop_back();
    while (!ext.empty() && ext.back() == ' ') ext.pop_back();
    e.name = ext.empty() ? base : base + "." + ext;
    const std::optional<std::string> longName = LongName(raw);
    e.hasLongName = longName.has_value();
    e.longName = longName.value_or(ShortNameAsUnicode(e.name, raw[12]));
    visit_(e);
  }

  // The deleted slots before the entry, read last slot first as they are stored, when they all
  // carry one checksum that the name gives with some first byte (the deletion overwrote it).
  std::optional<std::string> LongName(const uint8_t* raw) const {
    // A VFAT name takes at most 20 slots (255 characters, 13 to a slot), so a longer run cannot be
    // one name.
    if (slots_.empty() || slots_.size() > 20) return std::nullopt;
    const uint8_t checksum = slots_.front()[13];
    for (const auto& slot : slots_) {
      if (slot[13] != checksum) return std::nullopt;
    }
    std::array<uint8_t, 11> name;
    std::copy(raw, raw + 11, name.begin());
    bool matches = false;
    for (int first = 0; first < 256 && !matches; ++first) {
      name[0] = static_cast<uint8_t>(first);
      matches = ShortNameChecksum(name) == checksum;
    }
    if (!matches) return std::nullopt;
    std::vector<uint16_t> units;
    // A 20-character name is stored as characters 14 to 20, then 1 to 13; going backwards puts
    // them in reading order.
    for (auto it = slots_.rbegin(); it != slots_.rend(); ++it) {
      for (const size_t offset : kLongCharOffsets)
        units.push_back(static_cast<uint16_t>(Word(it->data() + offset)));
    }
    std::string text;
    // A zero ends the name and FFFFh pads after it. A name of exactly 13 or 26 characters has
    // neither and ends with the units.
    for (size_t i = 0; i < units.size() && units[i] != 0 && units[i] != 0xFFFF; ++i) {
      uint32_t c = units[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
          units[i + 1] <= 0xDFFF) {
        // Joins a surrogate pair and steps past its second half: D83Dh DE00h gives 1F600h.
        c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00u);
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        // Half a pair has no valid UTF-8 form, so the replacement character stands for it.
        c = 0xFFFD;
      }
      AppendUtf8(c, &text);
    }
    if (text.empty()) return std::nullopt;
    return text;
  }

  uint32_t directory_;
  const Geometry& geometry_;
  bool names_;
  const std::function<void(const DeletedEntry&)>& visit_;
  // Deleted slots since the last short entry or live slot, in disk order.
  std::vector<std::array<uint8_t, 32>> slots_;
};

}  // namespace

bool ForEachDeletedEntry(SectorReader& reader, const Geometry& geometry,
                         const AllocationTable& table, const FileTree& tree,
                         const std::function<void(const DeletedEntry&)>& visit, bool names) {
  if (tree.Empty() || geometry.bytesPerSector == 0 || geometry.sectorsPerCluster == 0) return false;
  bool allRead = true;
  ClusterSet read(table.LastCluster());
  std::vector<uint8_t> buffer(geometry.ClusterBytes());
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    if (!tree[node].IsDirectory() && node != FileTree::kRoot) return true;
    Scanner scanner(node, geometry, names, visit);
    // A directory the tree marked unreadable is scanned where it can be read: what fails there
    // was told already.
    const bool unreadable = tree[node].unreadable;
    if (node == FileTree::kRoot && geometry.type != FatType::Fat32) {
      // The entries may end inside the last sector: 100 entries fill 3200 bytes of 7 sectors of
      // 512 (3584), and the rest is not scanned. rootSectors must cover all the entries, as
      // first() requires.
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
      return true;
    }
    // Every cluster read is marked, so a chain that comes back to one it holds ends there, as
    // it ends where an earlier directory's chain was read.
    for (uint32_t cluster = tree[node].startCluster;
         table.IsDataCluster(cluster) && !read.Has(cluster); cluster = table.Next(cluster)) {
      read.Set(cluster);
      if (!reader.Read(geometry.ClusterSector(cluster), geometry.sectorsPerCluster, buffer)) {
        // Goes on with the next cluster of the chain. In a directory not marked unreadable, a
        // failure instead ends that directory and makes the result false.
        if (unreadable) continue;
        allRead = false;
        break;
      }
      if (!scanner.Take(buffer)) break;
    }
    return true;
  });
  return allRead;
}
