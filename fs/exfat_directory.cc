/*
 * Decodes the 32-byte entries of an exFAT directory into file sets, deleted sets and the root's
 * bitmap, up-case and label entries. ReadExfatDirectory walks the bytes and hands each file entry,
 * live or deleted, to ReadSet, which tests the set's shape and checksum before it decodes a field.
 * ReadExfatSet applies the same tests to a single set. Cluster numbers and data lengths are passed
 * on as stored, so whoever follows them must bound them to the volume.
 */
#include "fs/exfat_directory.h"

#include <algorithm>

#include "fs/cp437.h"
#include "host/little_endian.h"

namespace {

constexpr uint8_t kFileEntry = 0x85;
constexpr uint8_t kStreamEntry = 0xC0;
constexpr uint8_t kNameEntry = 0xC1;
constexpr uint8_t kBitmapEntry = 0x81;
constexpr uint8_t kUpcaseEntry = 0x82;
constexpr uint8_t kLabelEntry = 0x83;
constexpr uint8_t kInUse = 0x80;
constexpr uint8_t kNoFatChainFlag = 0x02;
// Two leading bytes and 15 UTF-16 units fill the 32 bytes of an entry.
constexpr size_t kCharsPerNameEntry = 15;
// One stream extension and the 17 name entries that 255 characters need.
constexpr uint32_t kMaxSecondaries = 18;
constexpr size_t kMaxLabelChars = 11;

uint64_t LittleEndian64(std::span<const uint8_t> b, size_t at) {
  return uint64_t{LittleEndian32(b, at)} | uint64_t{LittleEndian32(b, at + 4)} << 32;
}

// The set that starts at entry `at` of `entries` entries, when it holds together. `inUse`: the
// live types (85h, C0h, C1h) and a checksum that holds; else the deleted types (05h, 40h, 41h),
// whose checksum was made before the deletion cleared their in-use bits and is not asked for.
std::optional<ExfatFileSet> ReadSet(std::span<const uint8_t> bytes, size_t at, bool inUse,
                                    uint32_t* setEntries) {
  const uint8_t mark = inUse ? kInUse : 0;
  const size_t entries = bytes.size() / kExfatEntrySize;
  const std::span<const uint8_t> file = bytes.subspan(at * kExfatEntrySize, kExfatEntrySize);
  const uint32_t secondaries = file[1];
  // `at` must be below `entries`. What is left includes the file entry itself: from entry 5 of 8
  // there are 3, room for 2 secondaries but not 3.
  if (secondaries < 2 || secondaries > kMaxSecondaries || entries - at <= secondaries)
    return std::nullopt;
  const std::span<const uint8_t> set =
      bytes.subspan(at * kExfatEntrySize, (size_t{secondaries} + 1) * kExfatEntrySize);
  const std::span<const uint8_t> stream = set.subspan(kExfatEntrySize, kExfatEntrySize);
  if (stream[0] != ((kStreamEntry & 0x7F) | mark)) return std::nullopt;
  const size_t nameLength = stream[3];
  // Rounds up: 15 characters need one entry, 16 need two.
  const size_t nameEntries = (nameLength + kCharsPerNameEntry - 1) / kCharsPerNameEntry;
  if (nameLength == 0 || 1 + nameEntries > secondaries) return std::nullopt;
  for (size_t k = 1; k <= secondaries; ++k) {
    const uint8_t type = set[k * kExfatEntrySize];
    // Names start at entry 2, after the stream extension. Entries past the last name may have
    // another type, but in a live set they must still be secondaries in use.
    if (k >= 2 && k < 2 + nameEntries && type != ((kNameEntry & 0x7F) | mark)) return std::nullopt;
    if (inUse && (type & 0xC0) != 0xC0) return std::nullopt;  // a secondary, in use
  }
  if (inUse && ExfatSetChecksum(set) != LittleEndian16(file, 2)) return std::nullopt;

  ExfatFileSet f;
  std::vector<uint16_t> units;
  units.reserve(nameLength);
  for (size_t i = 0; i < nameLength; ++i) {
    const size_t entry = 2 + i / kCharsPerNameEntry;
    const uint16_t unit =
        LittleEndian16(set, entry * kExfatEntrySize + 2 + 2 * (i % kCharsPerNameEntry));
    // A zero unit ends the name early, so it can be shorter than the stored length, or empty.
    if (unit == 0) break;
    units.push_back(unit);
  }
  f.name = Utf8OfUtf16(units);
  f.attributes = LittleEndian16(file, 4);
  f.times = ExfatStoredTimes(file.first<kExfatEntrySize>());
  f.noFatChain = (stream[1] & kNoFatChainFlag) != 0;
  f.firstCluster = LittleEndian32(stream, 20);
  f.dataLength = LittleEndian64(stream, 24);
  // Kept within dataLength, so the written part never runs past the stream's end.
  f.validDataLength = std::min(LittleEndian64(stream, 8), f.dataLength);
  *setEntries = secondaries + 1;
  return f;
}

}  // namespace

// A 16-bit rotate right and add, where the cast drops the carry. Bytes 85h and 02h give 85h, then
// 8000h + 42h + 2 = 8044h.
uint16_t ExfatSetChecksum(std::span<const uint8_t> set) {
  uint16_t sum = 0;
  for (size_t i = 0; i < set.size(); ++i) {
    if (i == 2 || i == 3) continue;
    sum = static_cast<uint16_t>(((sum & 1) != 0 ? 0x8000 : 0) + (sum >> 1) + set[i]);
  }
  return sum;
}

std::string Utf8OfUtf16(std::span<const uint16_t> units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t u = units[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] < 0xE000) {
      // Ten bits come from each half: D83Dh and DE00h give 10000h + F400h + 200h = U+1F600.
      AppendUtf8(static_cast<char32_t>(0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00u)),
                 &out);
      // The low half is used up here; otherwise the next turn would add a U+FFFD for it.
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      AppendUtf8(static_cast<char32_t>(0xFFFD), &out);
    } else {
      AppendUtf8(static_cast<char32_t>(u), &out);
    }
  }
  return out;
}

// `bytes` must reach to the end of the set, since a set cut short is refused like a broken one.
std::optional<ExfatFileSet> ReadExfatSet(std::span<const uint8_t> bytes) {
  if (bytes.size() < kExfatEntrySize) return std::nullopt;
  const uint8_t type = bytes[0];
  if (type != kFileEntry && type != (kFileEntry & 0x7F)) return std::nullopt;
  uint32_t setEntries = 0;
  return ReadSet(bytes, 0, type == kFileEntry, &setEntries);
}

ExfatDirectory ReadExfatDirectory(std::span<const uint8_t> bytes) {
  ExfatDirectory d;
  const size_t entries = bytes.size() / kExfatEntrySize;
  // Each turn moves on by at least one entry, so the walk ends. A tail shorter than 32 bytes is
  // not looked at.
  for (size_t at = 0; at < entries;) {
    const std::span<const uint8_t> e = bytes.subspan(at * kExfatEntrySize, kExfatEntrySize);
    const uint8_t type = e[0];
    if (type == 0) break;
    uint32_t used = 1;
    if (type == kFileEntry || type == (kFileEntry & 0x7F)) {
      const bool inUse = type == kFileEntry;
      uint32_t setEntries = 0;
      if (std::optional<ExfatFileSet> f = ReadSet(bytes, at, inUse, &setEntries)) {
        (inUse ? d.files : d.deleted).push_back(std::move(*f));
        used = setEntries;
      } else if (inUse) {
        // An entry number, not a byte offset; ExfatVolume works out the cluster from it. Entry 130
        // is at byte 4160, in the second cluster of 4096 bytes. Deleted sets that fail are passed
        // over without a record.
        d.badSets.push_back(static_cast<uint32_t>(at));
      }
    } else if (type == kBitmapEntry) {
      // A later entry with the same flag bit replaces the earlier one, as later up-case and label
      // entries do.
      d.bitmaps[e[1] & 1] = ExfatStream{LittleEndian32(e, 20), LittleEndian64(e, 24)};
    } else if (type == kUpcaseEntry) {
      d.upcase = ExfatStream{LittleEndian32(e, 20), LittleEndian64(e, 24)};
    } else if (type == kLabelEntry) {
      // The stored count is one byte and could reach 255; the cap keeps the reads within the
      // entry, up to byte 24.
      const size_t chars = std::min<size_t>(e[1], kMaxLabelChars);
      std::vector<uint16_t> units;
      for (size_t i = 0; i < chars; ++i) units.push_back(LittleEndian16(e, 2 + 2 * i));
      d.label = Utf8OfUtf16(units);
    }
    at += used;
  }
  return d;
}
