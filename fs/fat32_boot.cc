/*
 * Decodes a volume's FSInfo sector into an FsInfo, which keeps its defaults, both counts
 * FFFFFFFFh, when the sector number is refused or the read fails.
 */
#include "fs/fat32_boot.h"

#include <vector>

#include "host/little_endian.h"

FsInfo ReadFsInfo(SectorReader& reader, const Geometry& geometry, uint32_t sector) {
  FsInfo info;
  // The fields lie at fixed offsets of a 512-byte structure.
  if (sector == 0 || sector >= geometry.reservedSectors || geometry.bytesPerSector < 512)
    return info;
  std::vector<uint8_t> bytes(geometry.bytesPerSector);
  if (!reader.Read(sector, 1, bytes)) return info;
  info.read = true;
  // The counts below are copied whether or not this holds; FreeCount is what tests it.
  info.valid = LittleEndian32(bytes, 0) == kFsInfoLeadSignature &&
               LittleEndian32(bytes, 484) == kFsInfoStructSignature;
  info.freeClusters = LittleEndian32(bytes, 488);
  info.nextFree = LittleEndian32(bytes, 492);
  return info;
}
