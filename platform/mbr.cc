/*
 * Works out where a volume lies in a disk image by looking at its first 512 bytes. LocateVolume
 * reads sector 0 and asks ReadPartitionTable whether it is a partition table; that check uses
 * LooksLikeBootSector to rule out a volume's own boot sector. With a table, one entry is chosen
 * and its sector numbers become a byte extent; without one, the whole source is the volume. The
 * output pointers may be null, and no state is kept between calls.
 */
#include "platform/mbr.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "platform/little_endian.h"

namespace {

constexpr size_t kSectorBytes = 512;
constexpr size_t kTableOffset = 446;
constexpr size_t kEntryBytes = 16;

bool IsExtendedType(uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

std::string TypeText(uint8_t type) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string{kHex[type >> 4], kHex[type & 15], 'h'};
}

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

}  // namespace

bool IsFatPartitionType(uint8_t type) {
  // Clearing bit 4 lets one case serve both forms: 16h is tested as 06h.
  switch (type & 0xEF) {  // the hidden forms differ by 10h
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0E:
      return true;
    default:
      return false;
  }
}

bool LooksLikeBootSector(std::span<const uint8_t> sector) {
  // The last byte read below is sector[16], so 17 bytes are enough.
  if (sector.size() < 17) return false;
  if (sector[0] != 0xE9 && sector[0] != 0xEB) return false;
  const uint32_t bytesPerSector = LittleEndian16(sector, 11);
  // has_single_bit is false for 0, so zero sectors per cluster is refused too.
  return std::has_single_bit(bytesPerSector) && bytesPerSector >= 128 && bytesPerSector <= 4096 &&
         std::has_single_bit(sector[13]) && LittleEndian16(sector, 14) != 0 && sector[16] != 0;
}

bool ReadPartitionTable(std::span<const uint8_t> sector0, PartitionEntry (*entries)[4]) {
  if (sector0.size() < kSectorBytes) return false;
  if (sector0[510] != 0x55 || sector0[511] != 0xAA) return false;
  // A FAT boot sector usually ends in the same 55AAh mark, with boot code where the entries would
  // be, so the mark alone cannot tell them apart.
  if (LooksLikeBootSector(sector0)) return false;
  // Filled locally, so the caller's array stays untouched when a later entry is refused.
  std::array<PartitionEntry, 4> table{};
  bool anyInUse = false;
  for (size_t i = 0; i < table.size(); ++i) {
    // The last entry starts at 446 + 3 * 16 = 494 and ends at 509, just before the mark.
    const size_t at = kTableOffset + i * kEntryBytes;
    PartitionEntry& entry = table[i];
    entry.status = sector0[at];
    entry.type = sector0[at + 4];
    entry.startSector = LittleEndian32(sector0, at + 8);
    entry.sectorCount = LittleEndian32(sector0, at + 12);
    if (entry.status != 0x00 && entry.status != 0x80) return false;
    if (entry.type == 0) continue;
    if (entry.startSector == 0 || entry.sectorCount == 0) return false;
    anyInUse = true;
  }
  if (!anyInUse) return false;
  if (entries) std::copy(table.begin(), table.end(), *entries);
  return true;
}

bool LocateVolume(SectorSource& source, int partition, VolumeExtent* extent, std::string* error) {
  if (partition < 0 || partition > 4) return Fail(error, "partition number must be 1 to 4");
  const uint64_t size = source.Size();
  std::vector<uint8_t> sector0(kSectorBytes);
  const bool haveSector0 = size >= kSectorBytes && source.ReadAt(0, sector0);

  PartitionEntry entries[4];
  if (!haveSector0 || !ReadPartitionTable(sector0, &entries)) {
    if (partition != 0) {
      if (haveSector0 && LooksLikeBootSector(sector0))
        return Fail(error, "sector 0 is a FAT boot sector, not a partition table");
      return Fail(error, "sector 0 holds no partition table");
    }
    // The whole source is the volume; its boot sector decides whether DOS can use it.
    if (extent) *extent = {0, size};
    return true;
  }

  int chosen = partition;
  if (chosen == 0) {
    for (int i = 0; i < 4 && chosen == 0; ++i)
      if (IsFatPartitionType(entries[i].type)) chosen = i + 1;
    if (chosen == 0) return Fail(error, "no FAT12/FAT16 primary partition in the partition table");
  }
  const PartitionEntry& entry = entries[chosen - 1];
  const std::string name = "partition " + std::to_string(chosen);
  if (entry.type == 0) return Fail(error, name + " is empty");
  if (IsExtendedType(entry.type))
    return Fail(error, name + " is an extended partition (type " + TypeText(entry.type) + ")");

  // Widened before multiplying: sector 8388608 * 512 is 4294967296, which would wrap to 0 in 32
  // bits.
  const uint64_t offset = static_cast<uint64_t>(entry.startSector) * kSectorBytes;
  if (offset >= size) return Fail(error, name + " starts past the end of the image");
  const uint64_t length =
      std::min<uint64_t>(static_cast<uint64_t>(entry.sectorCount) * kSectorBytes, size - offset);
  if (extent) *extent = {offset, length};
  return true;
}
