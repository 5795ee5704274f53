#include "screens/disk_info.h"

#include <span>
#include <string_view>
#include <vector>

#include "analysis/chain_facts.h"
#include "analysis/lost.h"
#include "fs/fat32_boot.h"
#include "fs/geometry.h"
#include "fs/text_utils.h"
#include "map/keyboard.h"
#include "map/map_view.h"
#include "pc/graphics.h"
#include "pc/text_console.h"
#include "screens/exfat_info.h"
#include "screens/fat32_info.h"

namespace {

// Moves the cursor to the window's first column and blanks the row, so that what is written
// next replaces a counting or reading line.
void ClearLine(TextConsole& console) {
  console.GotoXY(1, console.WhereY());
  console.ClrEol();
}

void NumberLine(TextConsole& console, int64_t value, int width, std::string_view text) {
  console.WriteNumber(value, width);
  console.WriteLn(text);
}

void WriteStatistics(TextConsole& console, const DiskCounters& c) {
  NumberLine(console, c.Used(), 6, " clusters used");
  NumberLine(console, c.DirClusters(), 13, " by directories");
  NumberLine(console, c.FileClusters(), 13, " by files");
  NumberLine(console, c.Lost(), 13, " in lost clusters");
  NumberLine(console, c.Count(ClusterState::Reserved), 6, " clusters reserved");
  NumberLine(console, c.Count(ClusterState::Bad), 6, " clusters bad");
  NumberLine(console, c.Count(ClusterState::Free), 6, " clusters free");
  console.WriteLn("------");
  NumberLine(console, c.Total(), 6, " clusters total");
  console.WriteLn();
}

void WriteEntryCounts(TextConsole& console, const DiskCounters& c) {
  NumberLine(console, c.DirCount(), 6, " directories");
  NumberLine(console, c.FraggedDirCount(), 6, " fragged dirs");
  NumberLine(console, c.FileCount(), 6, " files");
  NumberLine(console, c.FraggedFileCount(), 6, " fragged files");
}

void Field(TextConsole& console, std::string_view label, int64_t value) {
  console.Write(label);
  NumberLine(console, value, 0, "");
}

void WriteDosInfo(TextConsole& console, const DriveAllocInfo& info) {
  Field(console, "Sectors/Cluster: ", info.sectorsPerCluster);
  Field(console, "Bytes/Sector:    ", info.bytesPerSector);
  Field(console, "Clusters/Drive:  ", info.clusterCount);
}

void TextField(TextConsole& console, std::string_view label, std::string_view text) {
  console.Write(label);
  console.WriteLn(text);
}

void WriteBootRecord(TextConsole& console, const BootSector& boot) {
  std::string signature;
  for (const uint8_t byte : boot.jump) signature += HexStr(byte, 2) + " ";
  TextField(console, "Signature:        ", signature);
  // The names on the disk are bytes, shown as the console shows any byte.
  TextField(console, "OEM:              ", BytesToStr(boot.oem, 8));
  Field(console, "Bytes/Sector:     ", boot.bytesPerSector);
  Field(console, "Sectors/Cluster:  ", boot.sectorsPerCluster);
  Field(console, "Reserved Sectors: ", boot.reservedSectors);
  Field(console, "# of FATs:        ", boot.fatCount);
  Field(console, "Root Dir Entries: ", boot.rootEntries);
  Field(console, "Sectors/Disk:     ", boot.totalSectors16);
  TextField(console, "Media ID:         ", HexStr(boot.media, 2));
  Field(console, "Sectors/FAT:      ", boot.sectorsPerFat16);
  Field(console, "Sectors/Track:    ", boot.sectorsPerTrack);
  Field(console, "Heads:            ", boot.heads);
  Field(console, "Hidden Sectors:   ", static_cast<int32_t>(boot.hiddenSectors));
  const ExtendedBootRecord& e = boot.extended;
  if (e.signature == kExtendedBootSignature) {
    Field(console, "Sectors/Volume:   ", static_cast<int32_t>(boot.totalSectors32));
    WriteExtendedBootRecord(console, e);
  }
  console.Write("Clusters/Drive:   ");
  if (const std::optional<int32_t> clusters = BootClustersPerDrive(boot)) {
    NumberLine(console, *clusters, 0, "");
  } else {
    console.WriteLn("(undefined)");
  }
}

}  // namespace

void CountClusterStates(const FatTable& fat, DiskCounters& counters) {
  // The table's own form reads its run states; a released table holds no entries for the
  // clusters DOS still counts.
  if (fat.lastCluster == fat.table.LastCluster() && !fat.Empty()) {
    CountStates(fat.table, counters.counts);
  } else {
    CountStates(fat.table.Entries(), fat.lastCluster, counters.counts);
  }
}

void CountTree(const AllocationTable& table, const FileTree& tree, DiskCounters& counters) {
  // Every chain's length at once: a cross-linked tree costs its clusters, not entries times
  // chain length.
  CountEntries(tree, ChainFacts(table, tree), counters.counts);
}

std::optional<int32_t> BootClustersPerDrive(const BootSector& boot) {
  uint32_t total = boot.totalSectors16;
  if (boot.extended.signature == kExtendedBootSignature && total == 0) total = boot.totalSectors32;
  if (total == 0 || boot.bytesPerSector == 0 || boot.sectorsPerCluster == 0) return {};
  const auto fatSectors = static_cast<uint16_t>(boot.fatCount * boot.sectorsPerFat16);
  const auto rootSectors =
      static_cast<uint16_t>(static_cast<uint16_t>(boot.rootEntries * 32u) / boot.bytesPerSector);
  // 32-bit signed arithmetic as the figure was always formed: a damaged record whose system
  // areas exceed the total gives a negative count. The subtraction wraps rather than overflows.
  const auto dataSectors =
      static_cast<int32_t>(total - boot.reservedSectors - fatSectors - rootSectors);
  return dataSectors / static_cast<int32_t>(boot.sectorsPerCluster);
}

namespace {

// The clusters' states and the tree's entries, in one walk over the tree; on FAT32 the root's
// own chain lies in the data area, among the directories' clusters.
DiskCounters CountDrive(const ViewerState& state) {
  DiskCounters counters;
  CountClusterStates(state.fat, counters);
  CountTree(state.fat.table, state.tree, counters);
  return counters;
}

// The FSInfo sector's free count, when it is there and plausible.
std::optional<uint32_t> Fat32FsInfoFree(DosServices& dos, uint8_t drive, const BootSector& boot) {
  const std::optional<Geometry> geometry = DecideFat32Geometry(boot);
  if (!geometry || !boot.HasFat32Fields()) return std::nullopt;
  DosSectorReader reader(dos, drive);
  return ReadFsInfo(reader, *geometry, boot.fsInfoSector).FreeCount(geometry->clusterCount);
}

// The screen of a FAT32 or exFAT drive: the same halves and rows, with the figures of its own
// kind.
void ShowLargeInfo(Machine& machine, ViewerState& state) {
  TextConsole& console = machine.console;
  const uint8_t drive = state.Drive();
  const DosExtendedAllocation figures =
      drive < 26 ? machine.dos.GetExtendedAllocation(static_cast<uint8_t>(drive + 1))
                 : DosExtendedAllocation{};
  const BootSector boot = ReadDriveBootSector(machine.dos, drive, true);

  console.Window(1, 1, 40, 25);
  console.WriteLn("Cluster distribution:");
  console.Window(5, 3, 40, 25);
  console.Write("Counting cluster distribution...");
  const DiskCounters counters = CountDrive(state);
  // Counted, as L shows them: a FAT32 screen has no 16-bit figure for the design's subtraction
  // to wrap in.
  const uint64_t lost = LostClusters(state.fat.table, state.tree).Count();
  ClearLine(console);
  if (state.exfat) {
    WriteCountedStatistics(console, counters.counts, lost, {});
    // The entry counts stand on the rows they take on the other screens.
    console.WriteLn();
  } else {
    WriteFat32Statistics(console, counters.counts, lost, Fat32FsInfoFree(machine.dos, drive, boot));
  }

  console.Write("Counting dirs & files...");
  ClearLine(console);
  WriteFat32EntryCounts(console, counters.counts);

  console.Window(1, 18, 40, 25);
  console.WriteLn("Disk info from DOS:");
  console.Window(5, 20, 40, 25);
  console.Write("Reading DOS disk info...");
  ClearLine(console);
  WriteFat32DosInfo(console, figures);

  console.Window(41, 1, 80, 25);
  console.WriteLn("Boot sector info:");
  // exFAT's values run longer (a 64-bit volume length): two columns more, so that the widest
  // line ends before the last column, where the console would wrap.
  console.Window(state.exfat ? 43 : 45, 3, 80, 25);
  console.Write("Reading boot record...");
  ClearLine(console);
  if (state.exfat) {
    WriteExfatBootRegion(console, *state.exfat);
  } else if (IsFat32BootSector(boot)) {
    WriteFat32BootRecord(console, boot);
  }
}

// The screen of a FAT12/FAT16 drive, as designed.
void ShowFatInfo(Machine& machine, ViewerState& state) {
  TextConsole& console = machine.console;
  const uint8_t drive = state.Drive();
  console.Window(1, 1, 40, 25);
  console.WriteLn("Cluster distribution:");
  console.Window(5, 3, 40, 25);
  console.Write("Counting cluster distribution...");
  // The entries are counted in the same walk as their clusters; the second line stands as it
  // always did.
  const DiskCounters counters = CountDrive(state);
  ClearLine(console);
  WriteStatistics(console, counters);

  console.Write("Counting dirs & files...");
  ClearLine(console);
  WriteEntryCounts(console, counters);

  console.Window(1, 18, 40, 25);
  console.WriteLn("Disk info from DOS:");
  console.Window(5, 20, 40, 25);
  console.Write("Reading DOS disk info...");
  const DriveAllocInfo info = GetDriveAllocInfo(machine.dos, drive);
  ClearLine(console);
  WriteDosInfo(console, info);

  console.Window(41, 1, 80, 25);
  console.WriteLn("Boot sector info:");
  console.Window(45, 3, 80, 25);
  console.Write("Reading boot record...");
  const BootSector boot = ReadBootRecord(machine.dos, drive).Fields();
  ClearLine(console);
  WriteBootRecord(console, boot);
}

}  // namespace

void ShowDiskInfo(Machine& machine, ViewerState& state, MapView& view) {
  TextConsole& console = machine.console;
  machine.graphics.RestoreCrtMode();
  console.TextColor(7);
  if (state.fat.fat32 || state.exfat) {
    ShowLargeInfo(machine, state);
  } else {
    ShowFatInfo(machine, state);
  }

  console.Window(1, 1, 80, 25);
  console.GotoXY(1, 25);
  console.Write("Press any key to continue...");
  machine.keyboard.WaitForKey();

  machine.graphics.SetGraphMode(state.graphMode);
  DrawMap(machine.graphics, state.fat, state.monochrome, view, false);
}
