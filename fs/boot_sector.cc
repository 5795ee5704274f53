/*
 * Decodes the fields of a FAT boot sector from however many leading bytes the caller has. The
 * input is first brought to one fixed size, so the constant offsets used afterwards stay in range
 * whatever its length. Values are taken as stored, without judging them; the caller does that
 * through the methods of BootSector.
 */
#include "fs/boot_sector.h"

#include <algorithm>

#include "host/little_endian.h"

namespace {

template <size_t N>
std::array<uint8_t, N> BytesAt(std::span<const uint8_t> bytes, size_t offset) {
  std::array<uint8_t, N> out{};
  std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), N, out.begin());
  return out;
}

// Takes 26 bytes from `offset` without a bounds check. The call at 64 ends at 64 + 18 + 8 = 90,
// exactly kBootSectorFieldBytes, so a larger offset would need a larger buffer.
ExtendedBootRecord ExtendedAt(std::span<const uint8_t> bytes, size_t offset) {
  ExtendedBootRecord r;
  r.driveNumber = bytes[offset];
  r.reserved = bytes[offset + 1];
  r.signature = bytes[offset + 2];
  r.serial = LittleEndian32(bytes, offset + 3);
  r.label = BytesAt<11>(bytes, offset + 7);
  r.fsType = BytesAt<8>(bytes, offset + 18);
  return r;
}

}  // namespace

BootSector ReadBootSector(std::span<const uint8_t> bytes) {
  // Read from a zero-padded copy, so that every field past the bytes given is 0.
  std::array<uint8_t, kBootSectorFieldBytes> padded{};
  const size_t length = std::min(bytes.size(), padded.size());
  std::copy_n(bytes.begin(), length, padded.begin());
  const std::span<const uint8_t> b(padded);
  BootSector s;
  // The count before padding, which lets HasParameters and its like tell a stored zero from a
  // field that was not there.
  s.length = length;
  s.jump = BytesAt<3>(b, 0);
  s.oem = BytesAt<8>(b, 3);
  s.bytesPerSector = LittleEndian16(b, 11);
  s.sectorsPerCluster = b[13];
  s.reservedSectors = LittleEndian16(b, 14);
  s.fatCount = b[16];
  s.rootEntries = LittleEndian16(b, 17);
  s.totalSectors16 = LittleEndian16(b, 19);
  s.media = b[21];
  s.sectorsPerFat16 = LittleEndian16(b, 22);
  s.sectorsPerTrack = LittleEndian16(b, 24);
  s.heads = LittleEndian16(b, 26);
  s.hiddenSectors = LittleEndian32(b, 28);
  s.totalSectors32 = LittleEndian32(b, 32);
  s.sectorsPerFat32 = LittleEndian32(b, 36);
  s.extFlags = LittleEndian16(b, 40);
  s.fsVersion = LittleEndian16(b, 42);
  s.rootCluster = LittleEndian32(b, 44);
  s.fsInfoSector = LittleEndian16(b, 48);
  s.backupBootSector = LittleEndian16(b, 50);
  // Both records are filled because the type is not known yet. This one overlaps the FAT32 fields:
  // byte 36 is its drive number and also the low byte of sectorsPerFat32.
  s.extended = ExtendedAt(b, 36);
  s.fat32Extended = ExtendedAt(b, 64);
  return s;
}
