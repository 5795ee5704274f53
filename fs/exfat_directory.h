#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fs/entry_times.h"

inline constexpr size_t kExfatEntrySize = 32;
// A directory holds at most 256 MiB of entries.
inline constexpr uint64_t kExfatMaxDirectoryBytes = uint64_t{256} << 20;

// One file entry set: a file entry, its stream extension and its names.
struct ExfatFileSet {
  std::string name;  // UTF-8; surrogate pairs joined, a lone surrogate as U+FFFD
  uint16_t attributes = 0;
  bool noFatChain = false;
  uint32_t firstCluster = 0;
  uint64_t dataLength = 0;
  // The bytes written: past them up to dataLength a reader gets zeros, whatever the clusters hold.
  uint64_t validDataLength = 0;
  StoredTimes times;

  bool IsDirectory() const { return (attributes & 0x10) != 0; }
};

// An allocation bitmap's or the up-case table's place.
struct ExfatStream {
  uint32_t firstCluster = 0;
  uint64_t dataLength = 0;
};

// What one directory's entries say, in their stored order.
struct ExfatDirectory {
  std::vector<ExfatFileSet> files;    // in-use sets whose checksum holds
  std::vector<ExfatFileSet> deleted;  // sets whose type bytes have the in-use bit clear
  // The root's own entries (elsewhere they are passed over).
  std::optional<ExfatStream> bitmaps[2];  // by the bitmap flags' first bit
  std::optional<ExfatStream> upcase;
  std::string label;              // UTF-8
  std::vector<uint32_t> badSets;  // the entry numbers of in-use file entries whose set fails
};

// The checksum of an entry set of `entries` entries that `set` starts with (its own checksum
// bytes, 2 and 3 of the first entry, left out).
uint16_t ExfatSetChecksum(std::span<const uint8_t> set);

// The set whose file entry starts `bytes`, when it holds together as ReadExfatDirectory asks
// (in use: the live types and a checksum that holds; else the deleted types).
std::optional<ExfatFileSet> ReadExfatSet(std::span<const uint8_t> bytes);

// Reads the entries of a directory's bytes, up to its end mark (a type byte of 0) or its end.
// A file entry's set counts when its secondary count covers a stream extension and the name
// entries its name length (1 to 255) needs, and its checksum holds; the walk then goes on after
// the set, else after the file entry alone. Bounded by the bytes: every entry is looked at
// once, and a set at most 18 times.
ExfatDirectory ReadExfatDirectory(std::span<const uint8_t> bytes);

// UTF-16 code units as UTF-8.
std::string Utf8OfUtf16(std::span<const uint16_t> units);
