#include "fs/fat32_boot.h"

#include <algorithm>
#include <vector>

#include "host/little_endian.h"

namespace {

constexpr size_t kFat32BootBytes = 90;

}  // namespace

std::optional<Fat32BootFields> ReadFat32BootFields(std::span<const uint8_t> bootSector) {
  if (bootSector.size() < kFat32BootBytes) return std::nullopt;
  Fat32BootFields f;
  f.sectorsPerFat32 = LittleEndian32(bootSector, 36);
  f.extFlags = static_cast<uint16_t>(LittleEndian16(bootSector, 40));
  f.fsVersion = static_cast<uint16_t>(LittleEndian16(bootSector, 42));
  f.rootCluster = LittleEndian32(bootSector, 44);
  f.fsInfoSector = static_cast<uint16_t>(LittleEndian16(bootSector, 48));
  f.backupBootSector = static_cast<uint16_t>(LittleEndian16(bootSector, 50));
  f.driveNumber = bootSector[64];
  f.extBootSignature = bootSector[66];
  f.volumeId = LittleEndian32(bootSector, 67);
  std::copy_n(bootSector.begin() + 71, f.volumeLabel.size(), f.volumeLabel.begin());
  std::copy_n(bootSector.begin() + 82, f.fatId.size(), f.fatId.begin());
  return f;
}

FsInfo ReadFsInfo(SectorReader& reader, const Geometry& geometry, uint32_t sector) {
  FsInfo info;
  // The fields lie at fixed offsets of a 512-byte structure.
  if (sector == 0 || sector >= geometry.reservedSectors || geometry.bytesPerSector < 512)
    return info;
  std::vector<uint8_t> bytes(geometry.bytesPerSector);
  if (!reader.Read(sector, 1, bytes)) return info;
  info.read = true;
  info.valid = LittleEndian32(bytes, 0) == kFsInfoLeadSignature &&
               LittleEndian32(bytes, 484) == kFsInfoStructSignature;
  info.freeClusters = LittleEndian32(bytes, 488);
  info.nextFree = LittleEndian32(bytes, 492);
  return info;
}
