#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "analysis/deleted_map.h"
#include "fs/exfat_boot.h"
#include "fs/exfat_volume.h"
#include "fs/file_tree.h"
#include "map/fat_table.h"

class DosServices;

// What the map keeps of an exFAT drive beside its table and tree: the boot region's fields,
// where the bitmap and up-case table lie, and the deleted entry sets its directories held.
struct ExfatDrive {
  ExfatBoot boot;
  std::optional<ExfatStream> bitmap;
  std::optional<ExfatStream> upcase;
  std::vector<ExfatDeletedSet> deleted;
  uint32_t badSets = 0;
};

// True when drive (0 = A:) holds a sound exFAT volume, as DOS names its file system; nothing is
// read.
bool IsExfatDrive(DosServices& dos, uint8_t drive);

// Reads the exFAT volume of drive: its boot region (as DOS found it, the backup when the main
// one fails) from the mounted volume, its FAT, bitmap and directories through DOS's absolute
// reads, in one walk. `fat` takes the core's table over, every cluster shown; `tree` is the
// volume's tree with "$ALLOC_BITMAP" and "$UPCASE_TABLE". False, and both empty, when the boot
// region, the FAT or the root cannot be read.
[[nodiscard]] bool LoadExfatDrive(DosServices& dos, uint8_t drive, FatTable& fat, FileTree& tree,
                                  ExfatDrive& exfat);

// The predicted clusters of the drive's deleted entry sets, as FAT's are predicted, each free
// one answering with the set's long path in the screen's code page.
DeletedClusterMap ExfatDeletedClusters(const FatTable& fat, const FileTree& tree,
                                       const ExfatDrive& exfat);
