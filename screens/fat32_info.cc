#include "screens/fat32_info.h"

#include <string>
#include <string_view>

#include "fs/chain.h"
#include "fs/geometry.h"
#include "fs/text_utils.h"
#include "host/little_endian.h"
#include "pc/text_console.h"

namespace {

constexpr uint8_t kExtendedBootMark = 0x29;
constexpr size_t kFat32BootBytes = 90;

void NumberLine(TextConsole& console, int64_t value, int width, std::string_view text) {
  console.WriteNumber(value, width);
  console.WriteLn(text);
}

void Field(TextConsole& console, std::string_view label, int64_t value) {
  console.Write(label);
  NumberLine(console, value, 0, "");
}

void TextField(TextConsole& console, std::string_view label, std::string_view text) {
  console.Write(label);
  console.WriteLn(text);
}

int64_t Signed(uint64_t value) {
  return static_cast<int64_t>(value);
}

}  // namespace

void WriteFat32Statistics(TextConsole& console, const VolumeCounts& c, uint64_t lostClusters,
                          std::optional<uint32_t> fsInfoFree) {
  NumberLine(console, Signed(c.Used()), 6, " clusters used");
  NumberLine(console, Signed(c.dirClusters), 13, " by directories");
  NumberLine(console, Signed(c.fileClusters), 13, " by files");
  NumberLine(console, Signed(lostClusters), 13, " in lost clusters");
  NumberLine(console, Signed(c.Count(ClusterState::Reserved)), 6, " clusters reserved");
  NumberLine(console, Signed(c.Count(ClusterState::Bad)), 6, " clusters bad");
  NumberLine(console, Signed(c.Count(ClusterState::Free)), 6, " clusters free");
  if (fsInfoFree) {
    NumberLine(console, *fsInfoFree, 13, " free by FSInfo");
  } else {
    console.WriteLn("    (unknown) free by FSInfo");
  }
  console.WriteLn("------");
  NumberLine(console, Signed(c.Total()), 6, " clusters total");
}

void WriteFat32EntryCounts(TextConsole& console, const VolumeCounts& c) {
  NumberLine(console, Signed(c.directories), 6, " directories");
  NumberLine(console, Signed(c.fragmentedDirectories), 6, " fragged dirs");
  NumberLine(console, Signed(c.files), 6, " files");
  NumberLine(console, Signed(c.fragmentedFiles), 6, " fragged files");
}

void WriteFat32DosInfo(TextConsole& console, const DosExtendedAllocation& figures) {
  Field(console, "Sectors/Cluster: ", figures.sectorsPerCluster);
  Field(console, "Bytes/Sector:    ", figures.bytesPerSector);
  Field(console, "Clusters/Drive:  ", figures.clusters);
}

bool IsFat32BootSector(std::span<const uint8_t> bootSector) {
  return bootSector.size() >= kFat32BootBytes && IsFat32Layout(bootSector);
}

std::optional<int64_t> Fat32ClustersPerDrive(std::span<const uint8_t> b) {
  if (b.size() < kFat32BootBytes) return std::nullopt;
  const uint64_t total = LittleEndian16(b, 19) != 0 ? LittleEndian16(b, 19) : LittleEndian32(b, 32);
  if (total == 0 || LittleEndian16(b, 11) == 0 || b[13] == 0) return std::nullopt;
  const int64_t data = static_cast<int64_t>(total) - LittleEndian16(b, 14) -
                       static_cast<int64_t>(b[16]) * LittleEndian32(b, 36);
  return data / b[13];
}

void WriteFat32BootRecord(TextConsole& console, std::span<const uint8_t> b) {
  if (b.size() < kFat32BootBytes) return;
  std::string signature;
  for (size_t i = 0; i < 3; ++i) signature += HexStr(b[i], 2) + " ";
  TextField(console, "Signature:        ", signature);
  // The names on the disk are bytes, shown as the console shows any byte.
  TextField(console, "OEM:              ", BytesToStr(b.subspan(3), 8));
  Field(console, "Bytes/Sector:     ", LittleEndian16(b, 11));
  Field(console, "Sectors/Cluster:  ", b[13]);
  Field(console, "Reserved Sectors: ", LittleEndian16(b, 14));
  Field(console, "# of FATs:        ", b[16]);
  TextField(console, "Media ID:         ", HexStr(b[21], 2));
  Field(console, "Sectors/Track:    ", LittleEndian16(b, 24));
  Field(console, "Heads:            ", LittleEndian16(b, 26));
  Field(console, "Hidden Sectors:   ", LittleEndian32(b, 28));
  Field(console, "Sectors/Volume:   ", LittleEndian32(b, 32));
  Field(console, "Sectors/FAT32:    ", LittleEndian32(b, 36));
  TextField(console, "Ext. Flags:       ", HexStr(static_cast<uint16_t>(LittleEndian16(b, 40)), 4));
  Field(console, "Root Cluster:     ", LittleEndian32(b, 44));
  Field(console, "FSInfo Sector:    ", LittleEndian16(b, 48));
  Field(console, "Backup Boot:      ", LittleEndian16(b, 50));
  if (b[66] == kExtendedBootMark) {
    Field(console, "Drive #:          ", b[64]);
    TextField(console, "Extended Boot:    ", BytesToStr(b.subspan(66), 1));
    Field(console, "Volume ID:        ", static_cast<int32_t>(LittleEndian32(b, 67)));
    TextField(console, "Volume Label:     ", BytesToStr(b.subspan(71), 11));
    TextField(console, "FAT ID:           ", BytesToStr(b.subspan(82), 8));
  }
  console.Write("Clusters/Drive:   ");
  if (const std::optional<int64_t> clusters = Fat32ClustersPerDrive(b)) {
    NumberLine(console, *clusters, 0, "");
  } else {
    console.WriteLn("(undefined)");
  }
}
