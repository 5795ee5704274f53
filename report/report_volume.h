#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/boot_sector.h"
#include "fs/exfat_boot.h"
#include "fs/exfat_volume.h"
#include "fs/fat32_boot.h"
#include "fs/fat_on_demand.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "host/sector_source.h"
#include "report/report_items.h"

// One volume read for the reports: its geometry, FAT and tree, read once through the
// file-system core, and the facts of its boot sector. It owns a reader of the source; nothing
// is ever written.
class ReportVolume {
 public:
  // Where a volume is read from, and what the answers tell about where it came from.
  struct Place {
    std::shared_ptr<SectorSource> source;
    uint64_t offset = 0;       // where the volume starts in `source`
    uint64_t length = 0;       // its bytes there
    std::string image;         // the image file as named on the command line
    uint64_t imageOffset = 0;  // where the volume starts in that file
    std::optional<int> partition;
    std::string container = "raw";  // what the image comes in
  };
  // Reads the volume. False with one line for standard error (beginning with "zirore: ") when
  // it cannot be read; a directory that cannot be read is only marked in the tree.
  // How the FAT is read: whole, or, on a FAT32 volume, on demand (for answers that follow only
  // the chains of the tree); FAT12, FAT16 and exFAT are always read whole.
  enum class FatReading { kWhole, kOnDemand };
  [[nodiscard]] bool Load(const Place& place, std::string* error,
                          FatReading fat = FatReading::kWhole);
  // The FAT read on demand; null when it was read whole. table() is empty while there is one.
  const FatOnDemand* fatOnDemand() const { return onDemand_.get(); }
  // Reads the whole FAT of a volume loaded with its FAT on demand, which then goes; the tree
  // stays as it was read, from the same entries.
  void LoadWholeTable();

  const Geometry& geometry() const { return geometry_; }
  const AllocationTable& table() const { return table_; }
  const FileTree& tree() const { return tree_; }
  const VolumeFacts& facts() const { return facts_; }
  SectorReader& reader() { return *reader_; }
  // The exFAT reading's own facts; null on FAT.
  const ExfatVolume* exfat() const { return exfat_.get(); }
  const std::optional<ExfatBoot>& exfatBoot() const { return exfatBoot_; }
  // A node's size: exFAT's 64-bit data length, else the entry's.
  uint64_t Size(uint32_t node) const {
    return exfat_ ? exfat_->Size(node) : uint64_t{tree_[node].size};
  }
  // The bytes of a node written: exFAT's valid data length, else its size.
  uint64_t ValidSize(uint32_t node) const {
    return exfat_ ? exfat_->ValidSize(node) : uint64_t{tree_[node].size};
  }
  // The volume's bytes in its source, which may end before the volume does.
  uint64_t length() const { return length_; }
  // FAT32's boot sector; none on FAT12, FAT16 and exFAT.
  const std::optional<BootSector>& fat32() const { return fat32_; }

  // Byte offset in the image file of the first byte of a data cluster.
  uint64_t ClusterOffset(uint32_t cluster) const {
    return facts_.offset + uint64_t{geometry_.dataStart} * geometry_.bytesPerSector +
           uint64_t{cluster - 2} * geometry_.ClusterBytes();
  }
  // A chain as runs of consecutive clusters, each with its place in the image file.
  std::vector<ReportExtent> Extents(const std::vector<uint32_t>& chain) const;
  // The 8.3 path of a node as stored: "\" and each name from the root ("\" for the root). exFAT
  // has no 8.3 names: its long names, joined the same way.
  std::string StoredPath(uint32_t node) const;
  // The name a node's StoredPath ends in.
  std::string_view StoredName(uint32_t node) const {
    return exfat_ ? tree_.LongName(tree_[node]) : tree_[node].ShortName();
  }

 private:
  [[nodiscard]] bool LoadExfat(const Place& place, std::string* error);

  std::shared_ptr<SectorSource> source_;
  std::unique_ptr<VolumeSectorReader> reader_;
  Geometry geometry_;
  AllocationTable table_;
  std::unique_ptr<FatOnDemand> onDemand_;
  FileTree tree_;
  VolumeFacts facts_;
  std::unique_ptr<ExfatVolume> exfat_;
  std::optional<ExfatBoot> exfatBoot_;
  uint64_t length_ = 0;
  std::optional<BootSector> fat32_;
};
