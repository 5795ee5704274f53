/*
 * Loads one volume, FAT or exFAT, into a geometry, an allocation table, a directory tree and a set
 * of facts, and answers questions about cluster runs and paths from them. Load must succeed first,
 * since it fills the members the other methods read. It hands exFAT volumes to LoadExfat, which
 * fills the same geometry, table, tree and facts, so later code needs no second path. A FAT volume
 * can instead be served on demand, leaving the table empty until LoadWholeTable fills it.
 */
#include "report/report_volume.h"

#include <array>

#include "fs/boot_sector.h"

namespace {

constexpr size_t kBootBytes = 512;

// Only the tail is cut, so leading and inner blanks stay: "MY DISK    " gives "MY DISK", and a
// field of nothing but spaces and NULs gives an empty string.
std::string TrimmedBytes(std::span<const uint8_t> bytes) {
  std::string text(bytes.begin(), bytes.end());
  while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
  return text;
}

const char* FatTypeName(FatType type) {
  switch (type) {
    case FatType::Fat12:
      return "FAT12";
    case FatType::Fat16:
      return "FAT16";
    case FatType::Fat32:
      return "FAT32";
    case FatType::ExFat:
      return "exFAT";
  }
  return "";
}

}  // namespace

// Returns false with one line in `error`. Members set before the failing step keep their values,
// so a failed object is not an empty one.
bool ReportVolume::Load(const Place& place, std::string* error, FatReading fat) {
  source_ = place.source;
  const uint64_t offset = place.offset;
  const uint64_t length = place.length;
  const std::string& image = place.image;
  std::array<uint8_t, kBootBytes> bytes{};
  // The length is tested first, so a place shorter than one boot sector is never read past its
  // end.
  if (length < bytes.size() || !source_->ReadAt(offset, bytes)) {
    *error = "zirore: " + image + ": the boot sector cannot be read";
    return false;
  }
  // This comes before the FAT parsing because an exFAT boot sector keeps zeros where FAT stores
  // its layout fields, and no geometry could be decided from them.
  if (HasExfatName(bytes)) return LoadExfat(place, error);
  const BootSector boot = ReadBootSector(bytes);
  const std::optional<Geometry> geometry = DecideGeometry(boot);
  if (!geometry) {
    // The launcher has refused what shows nothing of a FAT volume: this is a damaged one.
    *error =
        "zirore: " + image + ": the boot sector cannot be used (no FAT12, FAT16 or FAT32 layout)";
    return false;
  }
  geometry_ = *geometry;
  length_ = length;
  if (geometry_.type == FatType::Fat32) fat32_ = boot;
  reader_ =
      std::make_unique<VolumeSectorReader>(*source_, offset, length, geometry_.bytesPerSector);
  constexpr auto kMark = FileTree::ReadErrors::kMarkDirectory;
  // Exactly one source of FAT entries is set up here: with `onDemand_` set, `table_` is not
  // loaded, and the tree read below picks its source by the same pointer.
  if (fat == FatReading::kOnDemand && FatOnDemand::Serves(geometry_)) {
    onDemand_ = std::make_unique<FatOnDemand>(*reader_, geometry_);
  } else if (!table_.Load(*reader_, geometry_)) {
    *error = "zirore: " + image + ": the FAT cannot be read";
    return false;
  }
  // A directory that cannot be read is marked and the rest answered, as an unreadable FAT
  // sector leaves only its own entries unread.
  const bool treeRead = onDemand_ ? tree_.Read(*reader_, geometry_, *onDemand_, kMark)
                                  : tree_.Read(*reader_, geometry_, table_, kMark);
  if (!treeRead) {
    *error = "zirore: " + image + ": a directory cannot be read";
    return false;
  }

  VolumeFacts& f = facts_;
  f.image = image;
  f.offset = place.imageOffset;
  f.partition = place.partition;
  f.container = place.container;
  f.fatType = FatTypeName(geometry_.type);
  f.oem = std::string(boot.oem.begin(), boot.oem.end());
  const ExtendedBootRecord& extended = boot.ExtendedFor(geometry_.type);
  // Without the signature the serial and label bytes mean nothing, so both facts keep their
  // defaults.
  if (extended.signature == kExtendedBootSignature) {
    f.serial = extended.serial;
    f.label = TrimmedBytes(extended.label);
  }
  f.bytesPerSector = geometry_.bytesPerSector;
  f.sectorsPerCluster = geometry_.sectorsPerCluster;
  f.reservedSectors = geometry_.reservedSectors;
  f.fats = geometry_.fatCount;
  f.sectorsPerFat = geometry_.sectorsPerFat;
  f.rootEntries = geometry_.rootEntries;
  // FAT12 and FAT16 keep the root in a fixed area before the data, so they have no root cluster to
  // report.
  if (geometry_.type == FatType::Fat32) f.rootCluster = geometry_.rootCluster;
  f.totalSectors = boot.TotalSectors();
  f.firstDataSector = geometry_.dataStart;
  f.clusters = geometry_.clusterCount;
  f.lastCluster = geometry_.LastCluster();
  return true;
}

// Does nothing when Load already read the table, for exFAT, or on a second call, as `onDemand_` is
// empty in each case.
void ReportVolume::LoadWholeTable() {
  if (!onDemand_) return;
  onDemand_.reset();
  // The geometry served the FAT on demand, so it gives a FAT to load.
  static_cast<void>(table_.Load(*reader_, geometry_));
}

bool ReportVolume::LoadExfat(const Place& place, std::string* error) {
  const std::string prefix = "zirore: " + place.image + ": an exFAT volume ";
  ExfatBoot boot;
  switch (ReadExfatBoot(*source_, place.offset, place.length, &boot)) {
    case ExfatBootStatus::Sound:
      break;
    case ExfatBootStatus::NotExfat:
    case ExfatBootStatus::BadChecksum:
      *error = prefix + "whose boot region fails its checksum in both copies";
      return false;
    case ExfatBootStatus::BadGeometry:
      *error = prefix + "whose boot sector places its FAT or cluster heap past the volume";
      return false;
    case ExfatBootStatus::TooLarge:
      *error = prefix + "with more clusters or sectors than zirore's 32-bit numbers reach";
      return false;
  }
  geometry_ = ExfatGeometry(boot);
  exfatBoot_ = boot;
  length_ = place.length;
  reader_ = std::make_unique<VolumeSectorReader>(*source_, place.offset, place.length,
                                                 geometry_.bytesPerSector);
  exfat_ = std::make_unique<ExfatVolume>();
  std::string why;
  if (!exfat_->Load(*reader_, geometry_, &why)) {
    *error = "zirore: " + place.image + ": " + why;
    return false;
  }
  // Table and tree move out only after a successful load; `exfat_` stays alive and still supplies
  // the label.
  table_ = exfat_->TakeTable();
  tree_ = exfat_->TakeTree();

  VolumeFacts& f = facts_;
  f.image = place.image;
  f.offset = place.imageOffset;
  f.partition = place.partition;
  f.fatType = FatTypeName(geometry_.type);
  f.oem = "EXFAT   ";
  f.utf8Names = true;
  f.serial = boot.serial;
  f.label = exfat_->Label();
  f.bytesPerSector = geometry_.bytesPerSector;
  f.sectorsPerCluster = geometry_.sectorsPerCluster;
  // The sectors before the first FAT are what FAT volumes call reserved.
  f.reservedSectors = boot.fatOffset;
  f.fats = boot.fatCount;
  f.sectorsPerFat = boot.fatLength;
  f.rootCluster = boot.rootCluster;
  f.totalSectors = boot.volumeLength;
  f.firstDataSector = boot.clusterHeapOffset;
  f.clusters = geometry_.clusterCount;
  f.lastCluster = geometry_.LastCluster();
  return true;
}

// Joins neighbours in chain order without sorting: 5, 6, 7, 10, 11, 9 gives runs of 3 at 5, 2 at
// 10 and 1 at 9. An empty chain gives no extents.
std::vector<ReportExtent> ReportVolume::Extents(const std::vector<uint32_t>& chain) const {
  std::vector<ReportExtent> extents;
  for (const uint32_t c : chain) {
    // The sum is taken in 64 bits, since a run ending at 0xFFFFFFFF would wrap to 0 in 32 bits and
    // seem to continue at cluster 0.
    if (!extents.empty() && uint64_t{extents.back().cluster} + extents.back().clusters == c) {
      ++extents.back().clusters;
    } else {
      extents.push_back({c, 1, ClusterOffset(c)});
    }
  }
  return extents;
}

// The root and an index outside the tree both give a lone backslash.
std::string ReportVolume::StoredPath(uint32_t node) const {
  if (node == FileTree::kRoot || node >= tree_.Size()) return "\\";
  std::vector<uint32_t> up;
  for (uint32_t at = node; at != FileTree::kRoot && at < tree_.Size(); at = tree_[at].parent) {
    up.push_back(at);
    // Parents that form a loop would never reach the root; this ends the walk once it holds more
    // entries than the tree has nodes.
    if (up.size() > tree_.Size()) break;  // a tree is never deeper than its nodes
  }
  std::string path;
  // The walk collected the node first and its topmost directory last, so reading it backwards puts
  // the path in order.
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    path += '\\';
    path += StoredName(*it);
  }
  return path;
}
