#include "map/disk_reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

constexpr uint8_t kDriveCount = 26;

// One for each thread, so that the reads of a table shared out between threads do not meet.
thread_local SectorRequest sectorRequest;

}  // namespace

const SectorRequest& CurrentSectorRequest() {
  return sectorRequest;
}

bool CheckDosVersion(const DosServices& dos) {
  return dos.Version().major >= 3;
}

DriveAllocInfo GetDriveAllocInfo(DosServices& dos, uint8_t drive) {
  DriveAllocInfo info;
  // DOS counts from 1 here; drive 255 would wrap to 0, the current drive.
  if (drive >= kDriveCount) return info;
  const DosAllocation allocation = dos.GetAllocation(static_cast<uint8_t>(drive + 1));
  info.sectorsPerCluster = allocation.sectorsPerCluster;
  info.bytesPerSector = allocation.bytesPerSector;
  info.clusterCount = allocation.clusters;
  return info;
}

namespace {

// Sector 0 of the drive into `sector`, never smaller than the record, so that a tiny sector size
// cannot make a copy of the record overrun: 0, or the read's error code.
uint16_t ReadSectorZero(DosServices& dos, uint8_t drive, size_t bytesPerSector,
                        std::vector<uint8_t>& sector) {
  sector.assign(std::max<size_t>(bytesPerSector, kBootRecordSize), 0);
  return ReadSectors(dos, drive, 0, 1, sector);
}

}  // namespace

BootRecord ReadBootRecord(DosServices& dos, uint8_t drive) {
  const DriveAllocInfo info = GetDriveAllocInfo(dos, drive);
  BootRecord record;
  if (info.sectorsPerCluster == kInvalidDrive) {
    record.bytes[0] = kInvalidDrive;
    return record;
  }
  std::vector<uint8_t> sector;
  const uint16_t error = ReadSectorZero(dos, drive, info.bytesPerSector, sector);
  if (error != 0) {
    record.bytes[0] = static_cast<uint8_t>(error & 0xFF);
    record.bytes[1] = static_cast<uint8_t>(error >> 8);
    return record;
  }
  std::memcpy(record.bytes.data(), sector.data(), kBootRecordSize);
  return record;
}

BootSector ReadDriveBootSector(DosServices& dos, uint8_t drive, bool fat32) {
  if (drive >= kDriveCount) return {};
  uint32_t bytesPerSector = 0;
  if (fat32) {
    const DosExtendedAllocation figures =
        dos.GetExtendedAllocation(static_cast<uint8_t>(drive + 1));
    if (!figures.valid || figures.bytesPerSector == 0 || figures.bytesPerSector > 0xFFFF) return {};
    bytesPerSector = figures.bytesPerSector;
  } else {
    const DriveAllocInfo info = GetDriveAllocInfo(dos, drive);
    if (info.sectorsPerCluster == kInvalidDrive) return {};
    bytesPerSector = info.bytesPerSector;
  }
  std::vector<uint8_t> sector;
  if (ReadSectorZero(dos, drive, bytesPerSector, sector) != 0) return {};
  return ReadBootSector(sector);
}

uint16_t ReadSectors(DosServices& dos, uint8_t drive, uint32_t startSector, uint16_t count,
                     std::span<uint8_t> buffer) {
  if (UsesLargeForm(dos.Version())) {
    sectorRequest.startSector = startSector;
    sectorRequest.count = count;
    sectorRequest.buffer = buffer;
    const uint16_t result = dos.AbsoluteReadLarge(drive, sectorRequest);
    sectorRequest.buffer = {};
    return result;
  }
  return dos.AbsoluteRead(drive, count, static_cast<uint16_t>(startSector & 0xFFFF), buffer);
}
