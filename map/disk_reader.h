#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "fs/sector_reader.h"
#include "pc/dos_services.h"

// What DOS reports about a drive: sectorsPerCluster is FFh when the drive is invalid.
struct DriveAllocInfo {
  uint8_t sectorsPerCluster = 0xFF;
  uint16_t bytesPerSector = 0;
  uint32_t clusterCount = 0;
};

inline constexpr size_t kBootRecordSize = 62;

// The first 62 bytes of a drive's boot sector, kept byte for byte, with a little-endian
// accessor for each field at its offset. A failed read leaves its error code in bytes 0 and 1.
struct BootRecord {
  std::array<uint8_t, kBootRecordSize> bytes{};

  uint8_t Byte(size_t offset) const { return bytes[offset]; }
  uint16_t Word(size_t offset) const {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
  }
  uint32_t DoubleWord(size_t offset) const {
    return static_cast<uint32_t>(Word(offset)) | static_cast<uint32_t>(Word(offset + 2)) << 16;
  }
  // `length` bytes from `offset` as they stand, zero bytes included.
  std::string Text(size_t offset, size_t length) const {
    return std::string(reinterpret_cast<const char*>(bytes.data() + offset), length);
  }

  // A usable boot sector starts with a jump instruction.
  bool StartsWithJump() const { return bytes[0] == 0xE9 || bytes[0] == 0xEB; }

  std::array<uint8_t, 3> signature() const { return {bytes[0], bytes[1], bytes[2]}; }
  std::string oemName() const { return Text(3, 8); }
  uint16_t bytesPerSector() const { return Word(11); }
  uint8_t sectorsPerCluster() const { return Byte(13); }
  uint16_t reservedSectors() const { return Word(14); }
  uint8_t fatCount() const { return Byte(16); }
  uint16_t rootEntries() const { return Word(17); }
  uint16_t totalSectors() const { return Word(19); }
  uint8_t mediaId() const { return Byte(21); }
  uint16_t sectorsPerFat() const { return Word(22); }
  uint16_t sectorsPerTrack() const { return Word(24); }
  uint16_t heads() const { return Word(26); }
  uint32_t hiddenSectors() const { return DoubleWord(28); }
  uint32_t totalSectors32() const { return DoubleWord(32); }
  uint8_t driveNumber() const { return Byte(36); }
  uint8_t reserved() const { return Byte(37); }
  uint8_t extBootSignature() const { return Byte(38); }
  uint32_t volumeId() const { return DoubleWord(39); }
  std::string volumeLabel() const { return Text(43, 11); }
  std::string fatId() const { return Text(54, 8); }
};

inline constexpr std::string_view kDosVersionMessage = "Requires DOS version 3.0 or later...";

// The one request block of the large-volume read, as the calling thread's last such read filled
// it. Its buffer is cleared after each read so that it never refers to a caller's freed memory.
const SectorRequest& CurrentSectorRequest();

// True when DOS is version 3.0 or later; the caller prints kDosVersionMessage and ends with
// exit code 1 otherwise.
bool CheckDosVersion(const DosServices& dos);

// DOS's allocation figures of drive (0 = A:). Nothing is validated; an invalid drive (a
// drive number past Z: included) has sectorsPerCluster FFh.
DriveAllocInfo GetDriveAllocInfo(DosServices& dos, uint8_t drive);

// Logical sector 0 of drive. Invalid drive: FFh and 61 zero bytes, nothing read. Failed read:
// the error code in bytes 0 and 1 (low byte first), zeros after.
BootRecord ReadBootRecord(DosServices& dos, uint8_t drive);
// The same through the extended free-space figures, which alone describe a FAT32 drive (the
// old service calls it invalid).
BootRecord ReadFat32BootRecord(DosServices& dos, uint8_t drive);

// Reads count logical sectors from startSector into buffer: 0, or DOS's nonzero error code.
// DOS 3.31 and 4.0 or later get the large-volume form, older versions the old form, which
// carries only the low 16 bits of startSector.
uint16_t ReadSectors(DosServices& dos, uint8_t drive, uint32_t startSector, uint16_t count,
                     std::span<uint8_t> buffer);

// Sectors of the root directory: rootEntries * 32 bytes in sectors, rounded up, in 32 bits;
// 0 when bytesPerSector is 0.
uint32_t RootDirSectors(const BootRecord& boot);
// First sector of the root directory: fatCount * sectorsPerFat + reservedSectors, in 32 bits
// (a layout past sector 65,535 keeps its true place).
uint32_t RootDirStart(const BootRecord& boot);
// First logical sector of data cluster `cluster` (2 and above): the start of the data area
// plus (cluster - 2) * sectorsPerCluster, in 32 bits, the same sector as the core's geometry.
uint32_t ClusterToSector(uint32_t cluster, const BootRecord& boot);

// The file-system core's reader over DOS's absolute reads of one drive, so that the core reads
// what the designed program would read, the old DOS's 16-bit sector numbers included. A
// transfer of more than 65,535 sectors fails.
class DosSectorReader : public SectorReader {
 public:
  DosSectorReader(DosServices& dos, uint8_t drive) : dos_(dos), drive_(drive) {}
  [[nodiscard]] bool Read(uint32_t first, uint32_t count, std::span<uint8_t> buffer) override {
    return count <= 0xFFFF &&
           ReadSectors(dos_, drive_, first, static_cast<uint16_t>(count), buffer) == 0;
  }
  bool ConcurrentReads() const override { return dos_.ReadsConcurrently(drive_); }

 private:
  DosServices& dos_;
  uint8_t drive_;
};
