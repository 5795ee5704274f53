#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fs/fat_type.h"

// The bytes of a boot sector that hold fields: through the FAT32 file-system type text.
inline constexpr size_t kBootSectorFieldBytes = 90;
// The bytes through the 32-bit sector count: the parameters every FAT volume has.
inline constexpr size_t kBootParameterBytes = 36;
// The bytes through the FAT32 FSInfo and backup sector numbers.
inline constexpr size_t kFat32ParameterBytes = 48;
// The signature byte of an extended boot record whose serial, label and type text are present.
inline constexpr uint8_t kExtendedBootSignature = 0x29;

// The extended boot record: at offset 36 on FAT12/FAT16, at 64 on FAT32 (offsets within it).
struct ExtendedBootRecord {
  uint8_t driveNumber = 0;          // 0
  uint8_t reserved = 0;             // 1
  uint8_t signature = 0;            // 2: kExtendedBootSignature when the fields after it are there
  uint32_t serial = 0;              // 3
  std::array<uint8_t, 11> label{};  // 7
  std::array<uint8_t, 8> fsType{};  // 18: text such as "FAT16   ", which nothing decides on
};

// Every field of a boot sector as stored, each read at its offset here and nowhere else. A field
// that lies past the bytes it was read from is 0, so a short sector has no usable layout.
struct BootSector {
  size_t length = 0;  // the bytes the fields were read from, at most kBootSectorFieldBytes
  std::array<uint8_t, 3> jump{};  // 0
  std::array<uint8_t, 8> oem{};   // 3
  uint16_t bytesPerSector = 0;    // 11
  uint8_t sectorsPerCluster = 0;  // 13
  uint16_t reservedSectors = 0;   // 14
  uint8_t fatCount = 0;           // 16
  uint16_t rootEntries = 0;       // 17
  uint16_t totalSectors16 = 0;    // 19
  uint8_t media = 0;              // 21
  uint16_t sectorsPerFat16 = 0;   // 22
  uint16_t sectorsPerTrack = 0;   // 24
  uint16_t heads = 0;             // 26
  uint32_t hiddenSectors = 0;     // 28
  uint32_t totalSectors32 = 0;    // 32
  // FAT32's fields, where FAT12/FAT16 keep their extended boot record.
  uint32_t sectorsPerFat32 = 0;      // 36
  uint16_t extFlags = 0;             // 40: bit 7 mirroring off, bits 0-3 the active FAT then
  uint16_t fsVersion = 0;            // 42
  uint32_t rootCluster = 0;          // 44
  uint16_t fsInfoSector = 0;         // 48
  uint16_t backupBootSector = 0;     // 50
  ExtendedBootRecord extended;       // 36: FAT12/FAT16's
  ExtendedBootRecord fat32Extended;  // 64: FAT32's

  // A usable boot sector starts with a jump instruction.
  bool StartsWithJump() const { return jump[0] == 0xE9 || jump[0] == 0xEB; }
  // DOS 3.31 and later take the 32-bit count whenever the 16-bit one is 0.
  uint32_t TotalSectors() const { return totalSectors16 != 0 ? totalSectors16 : totalSectors32; }
  bool HasParameters() const { return length >= kBootParameterBytes; }
  bool HasFat32Fields() const { return length >= kBootSectorFieldBytes; }
  // True for a FAT32 layout: the 16-bit sectors-per-FAT field is 0 and the 32-bit one is not (as
  // Linux decides; the cluster count does not enter into it).
  bool IsFat32Layout() const {
    return length >= kFat32ParameterBytes && sectorsPerFat16 == 0 && sectorsPerFat32 != 0;
  }
  // The extended boot record of a volume of that type.
  const ExtendedBootRecord& ExtendedFor(FatType type) const {
    return type == FatType::Fat32 ? fat32Extended : extended;
  }
};

// The fields of the first bytes of a boot sector (any number of them).
BootSector ReadBootSector(std::span<const uint8_t> bytes);
