#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/entry_times.h"

// The values the reports print, one item at a time, so that a writer never holds more than the
// item in hand. Texts from the disk's directory entries and boot sector (8.3 paths, the OEM
// name, the label) are the bytes as stored, in code page 437; long paths are UTF-8.

// A run of consecutive clusters and where its first byte lies in the image file.
struct ReportExtent {
  uint32_t cluster = 0;
  uint32_t clusters = 0;
  uint64_t offset = 0;
};

// The volume answered for: where it is, and the fields of its boot sector.
struct VolumeFacts {
  std::string image;              // the path as given on the command line
  std::string container = "raw";  // what the image comes in, as ContainerName gives it
  uint64_t offset = 0;            // bytes into the image
  std::optional<int> partition;
  std::string fatType;             // "FAT12", "FAT16", "FAT32", "exFAT"
  std::string oem;                 // 8 bytes as stored
  std::string label;               // as stored, trailing blanks cut
  std::optional<uint32_t> serial;  // the volume ID, when the boot sector has one
  uint32_t bytesPerSector = 0;
  uint32_t sectorsPerCluster = 0;
  uint32_t reservedSectors = 0;
  uint32_t fats = 0;
  uint32_t sectorsPerFat = 0;
  std::optional<uint32_t> rootEntries;  // FAT12/FAT16's fixed root; none on FAT32 and exFAT
  std::optional<uint32_t> rootCluster;  // FAT32 only
  uint64_t totalSectors = 0;
  uint64_t firstDataSector = 0;
  uint32_t clusters = 0;     // data clusters
  uint32_t lastCluster = 0;  // clusters + 1
  // exFAT: paths and the label are UTF-8 (it has no 8.3 names), not code page 437.
  bool utf8Names = false;
};

// The true counts of the information screen's figures, and what it does not count.
struct SummaryCounts {
  uint64_t free = 0;
  uint64_t used = 0;  // Used or LastInFile
  uint64_t reserved = 0;
  uint64_t bad = 0;
  uint64_t lost = 0;  // in use, on no entry's chain
  uint64_t lostChains = 0;
  uint64_t byDirectories = 0;
  uint64_t byFiles = 0;
  uint64_t directories = 0;
  uint64_t files = 0;
  uint64_t fragmentedDirectories = 0;
  uint64_t fragmentedFiles = 0;
  uint64_t crossLinked = 0;      // clusters reached by more than one entry
  uint64_t damage = 0;           // the items of the damage report
  uint64_t fatCopiesDiffer = 0;  // entries the FAT copies disagree on
};

// The attribute bits as the reports name them, in the order RHSVDA.
inline constexpr uint8_t kAttributeBits[6] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20};
inline constexpr char kAttributeLetters[6] = {'R', 'H', 'S', 'V', 'D', 'A'};

// One entry of the tree (files and fragmented).
struct FileItem {
  std::string path;      // 8.3, "\" separated, from the root
  std::string longPath;  // long names joined by "/", no leading "/"
  bool directory = false;
  uint8_t attributes = 0;
  uint64_t size = 0;  // exFAT's data length is 64-bit
  uint32_t firstCluster = 0;
  uint64_t clusters = 0;  // of its chain as followed
  uint64_t fragments = 0;
  bool reverse = false;
  bool crossLinked = false;
  EntryTimes times;
  std::vector<ReportExtent> extents;  // in chain order
};

// Lost clusters followed from one that no other lost cluster points to.
struct LostChainItem {
  uint32_t firstCluster = 0;
  uint64_t clusters = 0;
  std::vector<ReportExtent> extents;
};

// A run of consecutive clusters with the same owners, reached by two or more entries.
struct CrossLinkItem {
  uint32_t firstCluster = 0;
  uint64_t clusters = 0;
  std::vector<std::string> owners;  // 8.3 paths, in tree order
};

// A run of bad clusters.
struct BadRunItem {
  uint32_t firstCluster = 0;
  uint64_t clusters = 0;
  uint64_t offset = 0;
};

// The state of a cluster as the reports name it.
enum class ReportState { Free, Reserved, Bad, LastInFile, Used };

// A directory entry marked deleted.
struct DeletedItem {
  std::string path;  // 8.3; the name's first character is "?"
  std::string longPath;
  bool directory = false;
  uint64_t size = 0;
  uint32_t firstCluster = 0;
  EntryTimes times;
  std::optional<ReportState> firstClusterState;  // none when the cluster lies outside the FAT
  std::optional<std::string> firstClusterOwner;  // 8.3 path of the entry whose chain holds it
  std::vector<ReportExtent> extents;             // its predicted clusters, in order
  // "recoverable", "partly overwritten", "overwritten", "empty".
  std::string state;
  bool recoverable = false;  // its predicted clusters all still free
  // The runs of its predicted clusters that are no longer free, with their owners' 8.3 paths
  // (none for lost clusters).
  std::vector<CrossLinkItem> overwritten;
};

// One fault the damage report names.
struct DamageItem {
  std::string kind;                 // "loop", "leaves_volume", ...
  std::optional<std::string> path;  // 8.3 path of the entry it belongs to
  std::optional<uint32_t> cluster;
  std::string detail;  // the program's words; paths in it as stored
};

// A run of FAT entries where the copies differ.
struct FatCopiesItem {
  uint32_t firstCluster = 0;
  uint64_t clusters = 0;
  std::vector<uint32_t> values;  // the run's first entry as each copy stores it
};

// Where an --owner query falls.
enum class ReportArea { Boot, Fat, Root, Data, Beyond };

// The answer to one --owner.
struct OwnerAnswer {
  std::string query;
  std::optional<uint32_t> cluster;
  std::optional<uint64_t> sector;
  ReportArea area = ReportArea::Beyond;
  std::optional<ReportState> state;  // none outside the data area
  std::optional<std::string> owner;  // 8.3 path; "\" for the root directory
  std::optional<std::string> longPath;
  std::optional<uint64_t> index;  // position in the owner's chain, from 0
  bool lost = false;
  bool crossLinked = false;  // two or more chains hold the cluster
  // Every entry whose chain holds the cluster, in tree order (owner first), with long paths.
  std::vector<std::string> owners;
  std::vector<std::string> longPaths;
};

const char* ReportStateName(ReportState state);  // "free", ..., "last_in_file", "used"
const char* ReportAreaName(ReportArea area);     // "boot", "fat", "root", "data", "beyond"
// The letters of RHSVDA that are set.
std::string AttributeLetters(uint8_t attributes);
