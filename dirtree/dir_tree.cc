#include "dirtree/dir_tree.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "disk/disk_reader.h"
#include "fat/cluster_chain.h"
#include "fat/fat_table.h"
#include "fs/geometry.h"
#include "support/text_utils.h"

RawDirEntry RawDirEntry::FromBytes(std::span<const uint8_t> bytes) {
  RawDirEntry raw;
  std::memcpy(&raw, bytes.data(), std::min(bytes.size(), sizeof raw));
  return raw;
}

namespace {

// The most bytes of a directory read in one transfer.
constexpr size_t kRunBytes = 64 * 1024;

std::string_view Text(const uint8_t* bytes, size_t length) {
  return std::string_view(reinterpret_cast<const char*>(bytes), length);
}

enum class EntryAction { Stop, Skip, Take };

// The rule for one stored entry, tested in this order.
EntryAction ActionFor(const RawDirEntry& raw, bool subdirectory) {
  if (raw.name[0] == 0x00) return EntryAction::Stop;
  if ((raw.attr & kAttrVolumeBit) != 0) return EntryAction::Skip;    // labels and long names
  if (subdirectory && raw.name[0] == '.') return EntryAction::Skip;  // "." and ".."
  if (raw.name[0] == 0xE5) return EntryAction::Skip;                 // deleted
  return EntryAction::Take;
}

// One reading of the tree: the geometry as the boot record gave it at the start, one cluster
// buffer, and which directory clusters have been read. A cluster is read at most once, so a
// chain that leads back into a directory already read (a loop in the tree, or directories
// cross-linked with each other) ends there, and the whole reading does no more work than the
// volume has clusters.
class TreeReader {
 public:
  TreeReader(DosServices& dos, uint8_t drive, const FatTable& fat)
      : dos_(dos), drive_(drive), fat_(fat) {}

  bool Read(DirList& root) {
    boot_ = fat_.fat32 ? ReadFat32BootRecord(dos_, drive_) : ReadBootRecord(dos_, drive_);
    if (!boot_.StartsWithJump()) return false;
    // A sector or cluster size of 0 leaves nothing that could be read.
    if (boot_.bytesPerSector() == 0 || boot_.sectorsPerCluster() == 0) return false;
    if (fat_.fat32) {
      fat32_ = DecideFat32Geometry(boot_.bytes);
      if (!fat32_) return false;
    }
    readClusters_.assign(size_t{fat_.lastCluster} + 1, false);

    RawDirEntry rootRaw{};
    rootRaw.attr = kAttrDirectoryBit;
    root.rootEntry = MakeDirEntry(rootRaw, nullptr);
    root.rootEntry->subdir = &root;
    root.parent = root.rootEntry.get();
    if (fat32_) {
      // A FAT32 root is a chain of clusters like a subdirectory's, and owns them as one.
      root.rootEntry->startCluster = fat32_->rootCluster;
      if (!ReadChain(*root.rootEntry, root, false)) return false;
    } else if (!ReadRoot(root)) {
      return false;
    }

    // Depth first, each directory's subdirectories in list order; a stack of entries rather
    // than recursion, so that no tree is too deep to read.
    std::vector<DirEntry*> pending;
    PushSubdirectories(root, pending);
    while (!pending.empty()) {
      DirEntry* directory = pending.back();
      pending.pop_back();
      if (!ReadSubdirectory(*directory)) return false;
      PushSubdirectories(*directory->subdir, pending);
    }
    return true;
  }

 private:
  static void PushSubdirectories(DirList& list, std::vector<DirEntry*>& pending) {
    for (auto it = list.entries.rbegin(); it != list.entries.rend(); ++it) {
      if ((*it)->IsDirectory()) pending.push_back(it->get());
    }
  }

  // The root directory in one transfer: (rootEntries * 32) div bytesPerSector whole sectors.
  // Entries of a last, partly filled sector are not read; the buffer is cleared, so they read
  // as the end of the directory.
  bool ReadRoot(DirList& root) {
    const uint32_t rootBytes = uint32_t{boot_.rootEntries()} * kDirEntrySize;
    const uint32_t sectors = rootBytes / boot_.bytesPerSector();
    if (sectors > 0xFFFF) return false;
    buffer_.assign(rootBytes, 0);
    if (sectors > 0 && ReadSectors(dos_, drive_, RootDirStart(boot_),
                                   static_cast<uint16_t>(sectors), buffer_) != 0) {
      return false;
    }
    std::vector<std::unique_ptr<DirEntry>> batch;
    TakeEntries(buffer_, false, false, root, batch);
    root.InsertAll(std::move(batch));
    return true;
  }

  // A subdirectory, one cluster per transfer. A start cluster outside the data area (0, 1,
  // past lastCluster) or already read gives an empty list, as does a chain that leaves the data
  // area or comes back to a cluster already read from the point where it does.
  bool ReadSubdirectory(DirEntry& directory) {
    directory.ownedSubdir = std::make_unique<DirList>();
    directory.subdir = directory.ownedSubdir.get();
    DirList& list = *directory.subdir;
    list.parent = &directory;
    return ReadChain(directory, list, true);
  }

  // The entries of the directory whose chain starts at directory's start cluster, into list.
  bool ReadChain(const DirEntry& directory, DirList& list, bool subdirectory) {
    if (!IsUnreadDataCluster(directory.startCluster)) return true;

    const uint8_t sectorsPerCluster = boot_.sectorsPerCluster();
    const size_t clusterBytes = size_t{sectorsPerCluster} * boot_.bytesPerSector();
    const ClusterList chain = BuildChain(fat_, directory.startCluster);
    std::vector<std::unique_ptr<DirEntry>> batch;
    // Clusters that follow each other on the disk are read in one transfer, up to kRunBytes;
    // a transfer that fails is read again a cluster at a time, so that what is taken and what
    // fails is what reading each cluster on its own would give.
    const size_t runLimit = std::max<size_t>(1, kRunBytes / clusterBytes);
    for (uint32_t i = 1; i <= chain.Count();) {
      const uint32_t first = chain.At(i);
      if (!IsUnreadDataCluster(first)) break;
      const uint32_t firstSector = SectorOf(first);
      uint32_t run = 1;
      while (run < runLimit && i + run <= chain.Count() && chain.At(i + run) == first + run &&
             IsUnreadDataCluster(first + run) &&
             (firstSector & 0xFFFF) + (run + 1) * sectorsPerCluster <= 0x10000) {
        ++run;
      }
      buffer_.assign(run * clusterBytes, 0);
      const bool whole =
          run > 1 && ReadSectors(dos_, drive_, firstSector,
                                 static_cast<uint16_t>(run * sectorsPerCluster), buffer_) == 0;
      for (uint32_t k = 0; k < run; ++k, ++i) {
        const uint32_t cluster = first + k;
        readClusters_[cluster] = true;
        std::span<uint8_t> bytes = std::span(buffer_).subspan(k * clusterBytes, clusterBytes);
        if (!whole && ReadSectors(dos_, drive_, SectorOf(cluster), sectorsPerCluster, bytes) != 0) {
          return false;
        }
        if (!TakeEntries(bytes, subdirectory, fat32_.has_value(), list, batch)) {
          list.InsertAll(std::move(batch));
          return true;
        }
      }
    }
    list.InsertAll(std::move(batch));
    return true;
  }

  uint32_t SectorOf(uint32_t cluster) const {
    return fat32_ ? fat32_->ClusterSector(cluster) : ClusterToSector(cluster, boot_);
  }

  bool IsUnreadDataCluster(uint32_t cluster) const {
    return cluster >= 2 && cluster <= fat_.lastCluster && !readClusters_[cluster];
  }

  // Makes an entry of every stored entry that the rule takes; false when one ends the
  // directory. A FAT32 entry keeps the high word of its start cluster at offset 20.
  static bool TakeEntries(std::span<const uint8_t> bytes, bool subdirectory, bool fat32,
                          DirList& list, std::vector<std::unique_ptr<DirEntry>>& batch) {
    for (size_t at = 0; at + kDirEntrySize <= bytes.size(); at += kDirEntrySize) {
      const RawDirEntry raw = RawDirEntry::FromBytes(bytes.subspan(at));
      switch (ActionFor(raw, subdirectory)) {
        case EntryAction::Stop:
          return false;
        case EntryAction::Skip:
          break;
        case EntryAction::Take:
          batch.push_back(MakeDirEntry(raw, &list));
          if (fat32) {
            const uint32_t high = uint32_t{raw.reserved[8]} | uint32_t{raw.reserved[9]} << 8;
            batch.back()->startCluster |= (high << 16) & 0x0FFFFFFF;
          }
          break;
      }
    }
    return true;
  }

  DosServices& dos_;
  uint8_t drive_;
  const FatTable& fat_;
  BootRecord boot_;
  std::optional<Geometry> fat32_;  // the FAT32 layout, where sectors are counted in 32 bits
  std::vector<bool> readClusters_;
  std::vector<uint8_t> buffer_;
};

}  // namespace

DirList::~DirList() {
  ReleaseDirList(*this);
}

bool DirList::Insert(std::unique_ptr<DirEntry> entry) {
  auto at = std::lower_bound(
      entries.begin(), entries.end(), entry,
      [](const std::unique_ptr<DirEntry>& held, const std::unique_ptr<DirEntry>& added) {
        return CompareEntries(*held, *added) < 0;
      });
  if (at != entries.end() && CompareEntries(**at, *entry) == 0) return false;
  entries.insert(at, std::move(entry));
  return true;
}

void DirList::InsertAll(std::vector<std::unique_ptr<DirEntry>> batch) {
  if (!entries.empty()) {
    for (auto& entry : batch) Insert(std::move(entry));
    return;
  }
  // A stable sort keeps equal entries in the order they came, so the first of each run is the
  // one that insertion one by one would have kept.
  std::stable_sort(batch.begin(), batch.end(),
                   [](const auto& a, const auto& b) { return CompareEntries(*a, *b) < 0; });
  entries.reserve(batch.size());
  for (auto& entry : batch) {
    if (!entries.empty() && CompareEntries(*entries.back(), *entry) == 0) continue;
    entries.push_back(std::move(entry));
  }
}

bool ReadDirList(DosServices& dos, uint8_t drive, const FatTable& fat, DirList& root) {
  ReleaseDirList(root);
  TreeReader reader(dos, drive, fat);
  if (reader.Read(root)) return true;
  ReleaseDirList(root);
  return false;
}

std::unique_ptr<DirEntry> MakeDirEntry(const RawDirEntry& raw, DirList* list) {
  auto entry = std::make_unique<DirEntry>();
  entry->owner = list;
  std::string name =
      TrimBlanks(Text(raw.name, sizeof raw.name)) + "." + TrimBlanks(Text(raw.ext, sizeof raw.ext));
  name = CutTo(name, kMaxName);
  if (!name.empty() && name.back() == '.') name.pop_back();
  entry->attr = raw.attr;
  entry->name = entry->IsDirectory() ? name : LowerCaseStr(name);
  entry->timeDate = uint32_t{raw.time} | uint32_t{raw.date} << 16;
  entry->startCluster = raw.startCluster;
  entry->size = raw.size;
  return entry;
}

int CompareEntries(const DirEntry& a, const DirEntry& b) {
  if (a.IsDirectory() != b.IsDirectory()) return a.IsDirectory() ? -1 : 1;
  // std::string compares its characters as unsigned bytes, a shorter beginning first.
  const int order = a.name.compare(b.name);
  return order < 0 ? -1 : order > 0 ? 1 : 0;
}

void ReleaseDirList(DirList& list) {
  // Lists below are taken out of their entries before anything is freed, so that freeing a
  // deep tree never nests destructors.
  std::vector<std::unique_ptr<DirList>> below;
  auto detach = [&below](std::vector<std::unique_ptr<DirEntry>>& entries) {
    for (auto& entry : entries) {
      if (entry->ownedSubdir) below.push_back(std::move(entry->ownedSubdir));
    }
    entries.clear();
  };
  detach(list.entries);
  list.rootEntry.reset();
  list.parent = nullptr;
  while (!below.empty()) {
    std::unique_ptr<DirList> next = std::move(below.back());
    below.pop_back();
    detach(next->entries);
  }
}
