#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/entry_times.h"
#include "fs/fat_on_demand.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"
#include "host/table_memory.h"

inline constexpr uint8_t kAttrReadOnlyBit = 0x01;
inline constexpr uint8_t kAttrHiddenBit = 0x02;
inline constexpr uint8_t kAttrSystemBit = 0x04;
inline constexpr uint8_t kAttrVolumeBit = 0x08;
inline constexpr uint8_t kAttrDirectoryBit = 0x10;
inline constexpr uint8_t kAttrArchiveBit = 0x20;
inline constexpr uint8_t kAttrLongNameMark = 0x0F;

inline constexpr size_t kDirEntrySize = 32;
// No node: the parent of the root.
inline constexpr uint32_t kNoNode = 0xFFFFFFFF;

// What a subdirectory's first two slots were found to hold, as TreeNode::dotEntries bits.
inline constexpr uint8_t kDotsRead = 0x01;       // its first cluster was read for them
inline constexpr uint8_t kDotMissing = 0x02;     // slot 0 is no "." entry
inline constexpr uint8_t kDotWrong = 0x04;       // "." does not start at the directory's cluster
inline constexpr uint8_t kDotDotMissing = 0x08;  // slot 1 is no ".." entry
inline constexpr uint8_t kDotDotWrong = 0x10;    // ".." does not start at the parent's cluster

// One file or directory of the tree. Its 8.3 name is kept as stored ("NAME.EXT", blanks
// trimmed, the dot left out when the extension is blank); its long name, when a sound run of
// VFAT entries stood before it, lies in the tree's name pool.
struct TreeNode {
  uint32_t parent = kNoNode;  // the directory that holds it; kNoNode for the root
  uint32_t firstChild =
      0;  // a directory's entries: nodes firstChild to firstChild + childCount - 1
  uint32_t childCount = 0;
  uint32_t startCluster = 0;
  uint32_t size = 0;
  StoredTimes times;  // times.modified: the stored time and date of the last write
  uint32_t longNameAt = 0;
  uint16_t longNameLength = 0;  // bytes of UTF-8 in the pool; 0: no long name
  uint8_t attr = 0;
  uint8_t caseFlags = 0;  // stored byte 12: 08h the name, 10h the extension shown in lower case
  uint8_t shortNameLength = 0;
  // A directory some of whose sectors could not be read: its entries are those of the rest.
  bool unreadable = false;
  // A subdirectory's "." and ".." as its first cluster holds them (kDot... bits); 0 until read.
  uint8_t dotEntries = 0;
  std::array<char, 12> shortName{};

  bool IsDirectory() const { return (attr & kAttrDirectoryBit) != 0; }
  std::string_view ShortName() const { return {shortName.data(), shortNameLength}; }
};

// The name the map and the query show: the 8.3 name, a file's letters A to Z in lower case.
std::string DisplayName(const TreeNode& node);
// -1 when a sorts before b, 1 after, 0 equal: directories first, then by display name as
// unsigned bytes. The order of every directory's entries.
int CompareNodes(const TreeNode& a, const TreeNode& b);
// An 8.3 name ("NAME.EXT" as stored) as systems that honour its lower-case flags (stored byte
// 12) show it, in UTF-8: each byte its CP437 character, a first byte 05h standing for the E5h
// that marks deleted entries. What long paths show for a name without long-name entries.
std::string ShortNameAsUnicode(std::string_view stored, uint8_t caseFlags);
// The checksum of an 11-byte 8.3 name that its VFAT entries carry.
uint8_t ShortNameChecksum(std::span<const uint8_t, 11> name);

// A volume's whole directory tree, every entry one node of one array (node 0 is the root), each
// directory's entries side by side in CompareNodes order with no two comparing equal (of equal
// entries the first stored is kept, the others are dropped with everything below them).
// Deleted entries, volume labels, "." and ".." are left out.
class FileTree {
 public:
  static constexpr uint32_t kRoot = 0;

  bool Empty() const { return nodes_.empty(); }
  uint32_t Size() const { return static_cast<uint32_t>(nodes_.size()); }
  const TreeNode& operator[](uint32_t node) const { return nodes_[node]; }
  std::span<const TreeNode> Nodes() const { return nodes_; }
  // The node numbers of a directory's entries.
  std::span<const TreeNode> Children(uint32_t node) const {
    return std::span(nodes_).subspan(nodes_[node].firstChild, nodes_[node].childCount);
  }
  // The long name, "" when it has none.
  std::string_view LongName(const TreeNode& node) const {
    return std::string_view(longNames_).substr(node.longNameAt, node.longNameLength);
  }
  // The display path from the root: "" for the root, else "\" and the display name of each
  // directory down to the node (uncut).
  std::string Path(uint32_t node) const;
  // The path in UTF-8 by long names where there are any (else ShortNameAsUnicode), joined by
  // "/" with no leading "/" (as `fls -p` writes them): "" for the root.
  std::string LongPath(uint32_t node) const;
  // The name LongPath gives the node: its long name, else ShortNameAsUnicode.
  std::string LongPathName(uint32_t node) const;

  // What a directory sector that cannot be read does to the reading.
  enum class ReadErrors {
    kFailTree,       // the tree is given up, as the map's DOS reading does
    kMarkDirectory,  // the directory is marked unreadable and keeps the entries of the rest
  };

  // Reads the tree: the root (FAT12/FAT16: the fixed area, its sectors in one transfer;
  // FAT32: the chain from the root cluster), then every directory below it, depth first, each
  // directory's subdirectories in list order. Every directory cluster is read at most once: a
  // directory whose start cluster was already read, or that is no data cluster, is empty, and a
  // chain that comes back to a cluster already read ends there, so the reading ends on any
  // volume and costs no more than its clusters. With kMarkDirectory a failed transfer is read
  // again a sector (fixed root) or a cluster at a time, and only what still fails is skipped.
  // False, and the tree empty, when the geometry has no sector or cluster size, or, with
  // kFailTree, when a directory cannot be read.
  [[nodiscard]] bool Read(SectorReader& reader, const Geometry& geometry,
                          const AllocationTable& table, ReadErrors errors = ReadErrors::kFailTree);
  // The same tree, the directories' chains followed through a FAT read on demand.
  [[nodiscard]] bool Read(SectorReader& reader, const Geometry& geometry, const FatOnDemand& table,
                          ReadErrors errors = ReadErrors::kFailTree);
  // The directories marked unreadable, in node order.
  const std::vector<uint32_t>& UnreadableDirectories() const { return unreadable_; }
  // Takes a tree that another file system's reader laid out as Read lays it out: node 0 the
  // root, each directory's entries side by side, long names (UTF-8) in `longNames`.
  void Assign(std::vector<TreeNode> nodes, std::string longNames);
  void Clear();

 private:
  template <typename Table>
  class Reader;
  template <typename Table>
  bool ReadWith(SectorReader& reader, const Geometry& geometry, const Table& table,
                ReadErrors errors);
  // A million entries make 48 MB of nodes: as a table, filling them costs a page fault each
  // 2 MiB rather than each 4 KiB.
  std::vector<TreeNode, TableAllocator<TreeNode>> nodes_;
  std::string longNames_;
  // Kept as the reading marks them: a pass over a million nodes to find none costs more.
  std::vector<uint32_t> unreadable_;
};
