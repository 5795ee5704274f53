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

// Sector 0 of the drive as a boot record; a failed read leaves its error code in the first two
// bytes.
BootRecord ReadRecordSector(DosServices& dos, uint8_t drive, size_t bytesPerSector) {
  BootRecord record;
  // Never smaller than the record, so that a tiny sector size cannot make the copy overrun.
  std::vector<uint8_t> sector(std::max<size_t>(bytesPerSector, kBootRecordSize));
  const uint16_t error = ReadSectors(dos, drive, 0, 1, sector);
  if (error != 0) {
    record.bytes[0] = static_cast<uint8_t>(error & 0xFF);
    record.bytes[1] = static_cast<uint8_t>(error >> 8);
    return record;
  }
  std::memcpy(record.bytes.data(), sector.data(), kBootRecordSize);
  return record;
}

}  // namespace

BootRecord ReadBootRecord(DosServices& dos, uint8_t drive) {
  const DriveAllocInfo info = GetDriveAllocInfo(dos, drive);
  BootRecord record;
  if (info.sectorsPerCluster == kInvalidDrive) {
    record.bytes[0] = kInvalidDrive;
    return record;
  }
  return ReadRecordSector(dos, drive, info.bytesPerSector);
}

BootRecord ReadFat32BootRecord(DosServices& dos, uint8_t drive) {
  BootRecord record;
  record.bytes[0] = kInvalidDrive;
  if (drive >= kDriveCount) return record;
  const DosExtendedAllocation figures = dos.GetExtendedAllocation(static_cast<uint8_t>(drive + 1));
  if (!figures.valid || figures.bytesPerSector == 0 || figures.bytesPerSector > 0xFFFF)
    return record;
  return ReadRecordSector(dos, drive, figures.bytesPerSector);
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
