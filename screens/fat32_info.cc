/*
 * Writes the figures of a FAT32 volume as text lines, and the counted statistics in a form that
 * other volumes can share. The callers bring the counts, the DOS figures and the boot sector;
 * apart from the clusters per drive, which are worked out here from the boot fields, the functions
 * only format what they are given. Each function starts at the cursor where the one before it
 * stopped, so the order of the calls sets the layout.
 */
#include "screens/fat32_info.h"

#include <functional>
#include <string>
#include <string_view>

#include "fs/chain.h"
#include "fs/geometry.h"
#include "fs/text_utils.h"
#include "pc/text_console.h"

namespace {

// The width lines the figures up: 6 for the main figures, 13 for the breakdown set further right,
// and 0 for a figure that directly follows its label.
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

// WriteNumber is given signed values here; a count would have to reach 2^63 before this cast
// turned it negative.
int64_t Signed(uint64_t value) {
  return static_cast<int64_t>(value);
}

}  // namespace

// Ten lines when underFree writes one line, nine when it is empty. A callback that writes more
// pushes the total, and whatever the caller puts below it, further down.
void WriteCountedStatistics(TextConsole& console, const VolumeCounts& c, uint64_t lostClusters,
                            const std::function<void()>& underFree) {
  NumberLine(console, Signed(c.Used()), 6, " clusters used");
  NumberLine(console, Signed(c.dirClusters), 13, " by directories");
  NumberLine(console, Signed(c.fileClusters), 13, " by files");
  NumberLine(console, Signed(lostClusters), 13, " in lost clusters");
  NumberLine(console, Signed(c.Count(ClusterState::Reserved)), 6, " clusters reserved");
  NumberLine(console, Signed(c.Count(ClusterState::Bad)), 6, " clusters bad");
  NumberLine(console, Signed(c.Count(ClusterState::Free)), 6, " clusters free");
  if (underFree) underFree();
  console.WriteLn("------");
  NumberLine(console, Signed(c.Total()), 6, " clusters total");
}

void WriteFat32Statistics(TextConsole& console, const VolumeCounts& c, uint64_t lostClusters,
                          std::optional<uint32_t> fsInfoFree) {
  // The lambda holds references to this call's parameters. That is enough because it is run before
  // WriteCountedStatistics returns and is not stored there.
  WriteCountedStatistics(console, c, lostClusters, [&] {
    if (fsInfoFree) {
      NumberLine(console, *fsInfoFree, 13, " free by FSInfo");
    } else {
      // Four blanks and the nine characters of "(unknown)" make 13, the width of the number this
      // text replaces.
      console.WriteLn("    (unknown) free by FSInfo");
    }
  });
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

void WriteExtendedBootRecord(TextConsole& console, const ExtendedBootRecord& e) {
  Field(console, "Drive #:          ", e.driveNumber);
  // The signature byte is written as a character, not as a number: 29h appears as a closing
  // parenthesis.
  TextField(console, "Extended Boot:    ", BytesToStr(std::span(&e.signature, 1), 1));
  // Shown as a signed 32-bit number, so serial FFFFFFFFh appears as -1.
  Field(console, "Volume ID:        ", static_cast<int32_t>(e.serial));
  TextField(console, "Volume Label:     ", BytesToStr(e.label, 11));
  TextField(console, "FAT ID:           ", BytesToStr(e.fsType, 8));
}

bool IsFat32BootSector(const BootSector& boot) {
  // The order matters: the layout is judged only once the FAT32 fields are known to be there.
  return boot.HasFat32Fields() && boot.IsFat32Layout();
}

std::optional<int64_t> Fat32ClustersPerDrive(const BootSector& b) {
  if (!b.HasFat32Fields()) return std::nullopt;
  const uint64_t total = b.TotalSectors();
  if (total == 0 || b.bytesPerSector == 0 || b.sectorsPerCluster == 0) return std::nullopt;
  // Worked out in signed 64 bits, so that reserved sectors and FATs larger than the volume give a
  // negative figure instead of a huge one. With 1000000 sectors, 32 reserved, 2 FATs of 976 and 8
  // sectors per cluster, 998016 data sectors remain, which is 124752 clusters. A remainder is
  // dropped.
  const int64_t data = static_cast<int64_t>(total) - b.reservedSectors -
                       static_cast<int64_t>(b.fatCount) * b.sectorsPerFat32;
  return data / b.sectorsPerCluster;
}

void WriteFat32BootRecord(TextConsole& console, const BootSector& b) {
  // Without the FAT32 fields nothing is written, not even the common fields.
  if (!b.HasFat32Fields()) return;
  std::string signature;
  for (const uint8_t byte : b.jump) signature += HexStr(byte, 2) + " ";
  TextField(console, "Signature:        ", signature);
  // The names on the disk are bytes, shown as the console shows any byte.
  TextField(console, "OEM:              ", BytesToStr(b.oem, 8));
  Field(console, "Bytes/Sector:     ", b.bytesPerSector);
  Field(console, "Sectors/Cluster:  ", b.sectorsPerCluster);
  Field(console, "Reserved Sectors: ", b.reservedSectors);
  Field(console, "# of FATs:        ", b.fatCount);
  TextField(console, "Media ID:         ", HexStr(b.media, 2));
  Field(console, "Sectors/Track:    ", b.sectorsPerTrack);
  Field(console, "Heads:            ", b.heads);
  Field(console, "Hidden Sectors:   ", b.hiddenSectors);
  Field(console, "Sectors/Volume:   ", b.totalSectors32);
  Field(console, "Sectors/FAT32:    ", b.sectorsPerFat32);
  TextField(console, "Ext. Flags:       ", HexStr(b.extFlags, 4));
  Field(console, "Root Cluster:     ", b.rootCluster);
  Field(console, "FSInfo Sector:    ", b.fsInfoSector);
  Field(console, "Backup Boot:      ", b.backupBootSector);
  if (b.fat32Extended.signature == kExtendedBootSignature)
    WriteExtendedBootRecord(console, b.fat32Extended);
  // The label leaves its line open; both branches below finish it.
  console.Write("Clusters/Drive:   ");
  if (const std::optional<int64_t> clusters = Fat32ClustersPerDrive(b)) {
    NumberLine(console, *clusters, 0, "");
  } else {
    console.WriteLn("(undefined)");
  }
}
