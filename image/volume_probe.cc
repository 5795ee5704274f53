#include "image/volume_probe.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fs/geometry.h"
#include "host/little_endian.h"

namespace {

constexpr char kReads[] = " (zirore reads FAT12, FAT16, FAT32 and exFAT)";

// The bytes at `at` of the volume, when it has that many.
bool ReadVolume(SectorSource& source, const VolumeExtent& extent, uint64_t at,
                std::vector<uint8_t>& bytes) {
  if (at > extent.length || bytes.size() > extent.length - at) return false;
  return source.ReadAt(extent.offset + at, bytes);
}

std::string ExtKind(std::span<const uint8_t> superblock) {
  const uint32_t compat = LittleEndian32(superblock, 92);
  const uint32_t incompat = LittleEndian32(superblock, 96);
  const uint32_t roCompat = LittleEndian32(superblock, 100);
  // Extents, 64-bit, flex_bg; huge files, group checksums, nlink, extra isize, metadata_csum.
  if ((incompat & (0x40u | 0x80u | 0x200u)) != 0 ||
      (roCompat & (0x08u | 0x10u | 0x20u | 0x40u | 0x400u)) != 0)
    return "ext4";
  if ((compat & 0x04u) != 0) return "ext3";  // a journal
  return "ext2";
}

}  // namespace

std::string ForeignVolume(SectorSource& source, const VolumeExtent& extent) {
  std::vector<uint8_t> boot(512);
  if (ReadVolume(source, extent, 0, boot)) {
    if (std::memcmp(boot.data() + 3, "NTFS    ", 8) == 0)
      return std::string("an NTFS volume") + kReads;
  }
  std::vector<uint8_t> superblock(1024);
  if (ReadVolume(source, extent, 1024, superblock) && superblock[56] == 0x53 &&
      superblock[57] == 0xEF)
    return "an " + ExtKind(superblock) + " volume" + kReads;
  std::vector<uint8_t> descriptor(8);
  if (ReadVolume(source, extent, 32768, descriptor) &&
      std::memcmp(descriptor.data() + 1, "CD001", 5) == 0)
    return std::string("an ISO 9660 volume") + kReads;
  return {};
}

bool ShowsNoFatVolume(SectorSource& source, const VolumeExtent& extent) {
  std::vector<uint8_t> boot(static_cast<size_t>(std::min<uint64_t>(512, extent.length)));
  if (boot.empty() || !ReadVolume(source, extent, 0, boot)) return false;
  const BootSector fields = ReadBootSector(boot);
  return !fields.StartsWithJump() && !DecideGeometry(fields).has_value();
}

bool HoldsExfat(SectorSource& source, const VolumeExtent& extent) {
  std::vector<uint8_t> boot(512);
  return ReadVolume(source, extent, 0, boot) && std::memcmp(boot.data() + 3, "EXFAT   ", 8) == 0;
}

bool AllZeros(SectorSource& source, uint64_t limitBytes) {
  const uint64_t size = source.Size();
  // A volume's first sector is seldom all zeros: the chunks start at one sector and grow, so
  // that telling a volume from a zeroed file reads no more than it must.
  std::vector<uint8_t> chunk(512);
  uint64_t at = 0;
  while (at < size) {
    if (at >= limitBytes) return false;
    uint64_t next = at;
    if (!source.NextData(&next)) return true;  // only holes from here on
    if (next > at) {
      at = next;
      continue;
    }
    const size_t piece =
        static_cast<size_t>(std::min<uint64_t>({chunk.size(), size - at, limitBytes - at}));
    if (!source.ReadAt(at, std::span<uint8_t>(chunk).first(piece))) return false;
    if (std::any_of(chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(piece),
                    [](uint8_t b) { return b != 0; }))
      return false;
    at += piece;
    if (chunk.size() < (1u << 16)) chunk.resize(chunk.size() * 2);
  }
  return true;
}
