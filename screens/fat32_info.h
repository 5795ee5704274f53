#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "analysis/counts.h"
#include "fs/boot_sector.h"
#include "pc/dos_services.h"

class TextConsole;

// The parts of the disk information screen that differ on a FAT32 volume, in the screen's own
// two-column style and within 80 x 25. Each writes into the console's current window from its
// cursor, one line per figure, every line ended. The counts are true 64-bit counts (a FAT32
// volume's do not wrap), the 32-bit boot fields unsigned.

// Rows 3 to 12 of the left half: the cluster distribution as on FAT12/FAT16, with the FSInfo
// sector's free count (or "(unknown)") under the counted free clusters, in the breakdown's
// column; the entry counts follow on the next row. The lost figure is `lostClusters`, the lost
// clusters counted, not the FAT12/FAT16 screen's used minus owned, which cross-links make
// negative.
void WriteFat32Statistics(TextConsole& console, const VolumeCounts& counts, uint64_t lostClusters,
                          std::optional<uint32_t> fsInfoFree);
// The same rows with `underFree` (when given) writing what stands under the free clusters in
// place of the FSInfo line: an exFAT volume has no FSInfo sector.
void WriteCountedStatistics(TextConsole& console, const VolumeCounts& counts, uint64_t lostClusters,
                            const std::function<void()>& underFree);
// The four entry counts, as on FAT12/FAT16.
void WriteFat32EntryCounts(TextConsole& console, const VolumeCounts& counts);
// "Disk info from DOS": what a FAT32-aware DOS's extended free-space service reports.
void WriteFat32DosInfo(TextConsole& console, const DosExtendedAllocation& figures);
// "Boot sector info" of a FAT32 boot sector (read from at least 90 bytes): the common fields
// but the three a FAT32 volume keeps 0 (root entries, 16-bit sector count, 16-bit FAT size),
// then the FAT32 fields, the extended ones when their signature is 29h, and the clusters per
// drive the record gives. At most 22 lines.
void WriteFat32BootRecord(TextConsole& console, const BootSector& boot);

// The lines of an extended boot record whose signature is there, as both screens write them:
// drive number, signature, serial (signed), label and type text.
void WriteExtendedBootRecord(TextConsole& console, const ExtendedBootRecord& record);

// The data clusters a FAT32 boot sector gives: (sectors - reserved - FATs x sectors per FAT)
// div sectors per cluster; none when it gives no sectors, sector size or cluster size.
std::optional<int64_t> Fat32ClustersPerDrive(const BootSector& boot);

// True when the boot sector is one that WriteFat32BootRecord takes.
bool IsFat32BootSector(const BootSector& boot);
