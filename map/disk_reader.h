#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "fs/boot_sector.h"
#include "fs/sector_reader.h"
#include "pc/dos_services.h"

// What DOS reports about a drive: sectorsPerCluster is FFh when the drive is invalid.
struct DriveAllocInfo {
  uint8_t sectorsPerCluster = 0xFF;
  uint16_t bytesPerSector = 0;
  uint32_t clusterCount = 0;
};

inline constexpr size_t kBootRecordSize = 62;

// The first 62 bytes of a drive's boot sector, kept byte for byte. A failed read leaves its
// error code in bytes 0 and 1.
struct BootRecord {
  std::array<uint8_t, kBootRecordSize> bytes{};

  // The fields of the bytes (the FAT32 ones from the bytes there are).
  BootSector Fields() const { return ReadBootSector(bytes); }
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
// Logical sector 0 of drive in full, as fields, of the sector size DOS gives (by the extended
// free-space figures for FAT32, which alone describe such a drive): what a load of the drive
// reads once and lays the volume out by. No fields (length 0) for an invalid drive or a failed
// read.
BootSector ReadDriveBootSector(DosServices& dos, uint8_t drive, bool fat32);

// Reads count logical sectors from startSector into buffer: 0, or DOS's nonzero error code.
// DOS 3.31 and 4.0 or later get the large-volume form, older versions the old form, which
// carries only the low 16 bits of startSector.
uint16_t ReadSectors(DosServices& dos, uint8_t drive, uint32_t startSector, uint16_t count,
                     std::span<uint8_t> buffer);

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
  bool NextData(uint32_t* sector) const override { return dos_.NextData(drive_, sector); }

 private:
  DosServices& dos_;
  uint8_t drive_;
};
