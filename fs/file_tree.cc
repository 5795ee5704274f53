#include "fs/file_tree.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>
#include <string_view>

#include "fs/chain.h"
#include "fs/cp437.h"

namespace {

constexpr uint8_t kDeletedMark = 0xE5;
// A name whose first character is E5h stores 05h there.
constexpr uint8_t kDeletedMarkStandIn = 0x05;
constexpr uint8_t kLowerCaseName = 0x08;
constexpr uint8_t kLowerCaseExtension = 0x10;
constexpr uint8_t kLastLongSlot = 0x40;
constexpr uint32_t kMaxLongSlots = 20;  // 20 x 13 = 260 characters at most
constexpr size_t kCharsPerSlot = 13;
// The most nodes the tree is sized for ahead of those read, however many the directories found
// could hold: room reserved is never touched until used, but is not given for nothing.
constexpr size_t kMaxNodesAhead = size_t{1} << 22;
// The most a directory read takes in one transfer.
constexpr size_t kRunBytes = 64 * 1024;
// Where a VFAT entry holds its 13 UCS-2 characters.
constexpr size_t kLongCharOffsets[kCharsPerSlot] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

char LowerCase(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

uint32_t Word(const uint8_t* b) {
  return static_cast<uint32_t>(b[0] | b[1] << 8);
}

constexpr uint64_t kEachByte = 0x0101010101010101;
constexpr uint64_t kLow7Bits = 0x7F * kEachByte;

// The high bit of each byte of x that is not zero.
uint64_t NonZeroBytes(uint64_t x) {
  return (((x & kLow7Bits) + kLow7Bits) | x) & ~kLow7Bits;
}

// The bytes of `word` (`count` of them, little-endian) with leading and trailing blanks cut,
// moved down to byte 0; their number in `length`.
uint64_t TrimBlanks(uint64_t word, size_t count, size_t& length) {
  const uint64_t filled = count == 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * count) - 1;
  const uint64_t kept = NonZeroBytes((word ^ ' ' * kEachByte) & filled);
  if (kept == 0) {
    length = 0;
    return 0;
  }
  const size_t first = static_cast<size_t>(std::countr_zero(kept)) / 8;
  const size_t end = (63 - static_cast<size_t>(std::countl_zero(kept))) / 8 + 1;
  length = end - first;
  return (word >> 8 * first) & (length == 8 ? ~uint64_t{0} : (uint64_t{1} << 8 * length) - 1);
}

// A's to Z's of the bytes of x in lower case, the other bytes as they are.
uint64_t LowerCaseBytes(uint64_t x) {
  const uint64_t low = x & kLow7Bits;
  const uint64_t atLeastA = low + (0x80 - 'A') * kEachByte;
  const uint64_t pastZ = low + (0x80 - 'Z' - 1) * kEachByte;
  return x | (atLeastA & ~pastZ & ~x & ~kLow7Bits) >> 2;
}

uint64_t LittleEndianWord(const uint8_t* b, size_t count) {
  uint64_t word = 0;
  for (size_t i = count; i-- > 0;) word = word << 8 | b[i];
  return word;
}

// CompareNodes as one comparison of two words: the directory bit, the name's bytes (a file's
// in lower case) padded with zeros, then its length, which orders a name before a longer one
// it begins.
struct SortKey {
  uint64_t high = 0;
  uint64_t low = 0;
  auto operator<=>(const SortKey&) const = default;
};

// The key of a name whose bytes 0-7 are `low` and 8-11 `high` (little-endian, zeros past its
// length).
SortKey KeyOfName(uint64_t low, uint64_t high, size_t length, bool directory) {
  if (!directory) {
    low = LowerCaseBytes(low);
    high = LowerCaseBytes(high);
  }
  // Big-endian, so that comparing the words compares the bytes in order.
  const uint64_t first = __builtin_bswap64(low);
  const uint64_t rest = __builtin_bswap32(static_cast<uint32_t>(high));
  return {(directory ? 0 : uint64_t{1} << 56) | first >> 8,
          (first & 0xFF) << 56 | rest << 24 | uint64_t{length} << 16};
}

// Sets the node's trimmed 8.3 name ("NAME.EXT", the dot left out when the extension is blank,
// zeros after it) from a stored entry and returns its key. A word at a time rather than a byte:
// this is most of the work of reading a tree of a million entries.
SortKey SetShortName(const uint8_t* raw, TreeNode& node) {
  size_t nameLength, extensionLength;
  const uint64_t name = TrimBlanks(LittleEndianWord(raw, 8), 8, nameLength);
  const uint64_t extension = TrimBlanks(LittleEndianWord(raw + 8, 3), 3, extensionLength);
  // Bytes 0-7 of the whole name in `low`, 8-11 in `high`.
  uint64_t low = name, high = 0;
  size_t length = nameLength;
  if (extensionLength != 0) {
    const uint64_t dotted = '.' | extension << 8;
    low |= nameLength < 8 ? dotted << 8 * nameLength : 0;
    high = nameLength > 4 ? dotted >> (64 - 8 * nameLength) : 0;
    length += 1 + extensionLength;
  }
  for (size_t i = 0; i < 8; ++i) node.shortName[i] = static_cast<char>(low >> 8 * i);
  for (size_t i = 0; i < 4; ++i) node.shortName[8 + i] = static_cast<char>(high >> 8 * i);
  node.shortNameLength = static_cast<uint8_t>(length);
  return KeyOfName(low, high, length, (raw[11] & kAttrDirectoryBit) != 0);
}

// The key of a node's name as SetShortName made it.
SortKey KeyOf(const TreeNode& node) {
  const auto* name = reinterpret_cast<const uint8_t*>(node.shortName.data());
  return KeyOfName(LittleEndianWord(name, 8), LittleEndianWord(name + 8, 4), node.shortNameLength,
                   node.IsDirectory());
}

}  // namespace

std::string DisplayName(const TreeNode& node) {
  std::string name(node.ShortName());
  if (!node.IsDirectory()) std::transform(name.begin(), name.end(), name.begin(), LowerCase);
  return name;
}

int CompareNodes(const TreeNode& a, const TreeNode& b) {
  if (a.IsDirectory() != b.IsDirectory()) return a.IsDirectory() ? -1 : 1;
  const bool lower = !a.IsDirectory();
  const size_t n = std::min(a.shortNameLength, b.shortNameLength);
  for (size_t i = 0; i < n; ++i) {
    const auto x = static_cast<uint8_t>(lower ? LowerCase(a.shortName[i]) : a.shortName[i]);
    const auto y = static_cast<uint8_t>(lower ? LowerCase(b.shortName[i]) : b.shortName[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.shortNameLength == b.shortNameLength) return 0;
  return a.shortNameLength < b.shortNameLength ? -1 : 1;
}

std::string ShortNameAsUnicode(std::string_view stored, uint8_t caseFlags) {
  std::string name(stored);
  const size_t dot = name.find('.');
  for (size_t i = 0; i < name.size(); ++i) {
    const bool lower = (caseFlags & (i < dot ? kLowerCaseName : kLowerCaseExtension)) != 0;
    name[i] = lower ? LowerCase(name[i]) : name[i];
  }
  if (!name.empty() && static_cast<uint8_t>(name[0]) == kDeletedMarkStandIn)
    name[0] = static_cast<char>(kDeletedMark);
  return Cp437ToUtf8(name);
}

uint8_t ShortNameChecksum(std::span<const uint8_t, 11> name) {
  uint8_t sum = 0;
  for (uint8_t byte : name) sum = static_cast<uint8_t>(((sum & 1) << 7) + (sum >> 1) + byte);
  return sum;
}

// One reading of the tree, with one guard: the directory clusters read so far.
template <typename Table>
class FileTree::Reader {
 public:
  Reader(FileTree& tree, SectorReader& reader, const Geometry& g, const Table& table,
         ReadErrors errors)
      : tree_(tree),
        reader_(reader),
        g_(g),
        table_(table),
        markOnly_(errors == ReadErrors::kMarkDirectory),
        read_(table.LastCluster()),
        found_(table) {}

  bool Read() {
    if (g_.bytesPerSector == 0 || g_.sectorsPerCluster == 0) return false;
    TreeNode root;
    root.attr = kAttrDirectoryBit;
    root.startCluster = g_.type == FatType::Fat32 ? g_.rootCluster : 0;
    tree_.nodes_.push_back(root);
    if (g_.type == FatType::Fat32) {
      Found(g_.rootCluster);
      if (!ReadChain(g_.rootCluster, kRoot)) return false;
    } else if (!ReadFixedRoot()) {
      return false;
    }
    Adopt(kRoot, 1);
    // Depth first, each directory's subdirectories in list order, on a stack of node numbers
    // rather than by recursion, so that no tree is too deep to read.
    std::vector<uint32_t> pending;
    PushSubdirectories(kRoot, pending);
    while (!pending.empty()) {
      const uint32_t directory = pending.back();
      pending.pop_back();
      const auto first = static_cast<uint32_t>(tree_.nodes_.size());
      if (!ReadChain(tree_.nodes_[directory].startCluster, directory)) return false;
      Adopt(directory, first);
      PushSubdirectories(directory, pending);
    }
    // Room reserved for directories that held less than they could is given back.
    auto& nodes = tree_.nodes_;
    if (nodes.capacity() - nodes.size() > nodes.size() / 4 + 1024) nodes.shrink_to_fit();
    std::sort(tree_.unreadable_.begin(), tree_.unreadable_.end());
    return true;
  }

 private:
  void PushSubdirectories(uint32_t directory, std::vector<uint32_t>& pending) {
    const TreeNode& node = tree_.nodes_[directory];
    // Its directories come first: the files after them need not be looked at.
    uint32_t directories = 0;
    while (directories < node.childCount &&
           tree_.nodes_[node.firstChild + directories].IsDirectory())
      ++directories;
    for (uint32_t i = directories; i-- > 0;) {
      const TreeNode& child = tree_.nodes_[node.firstChild + i];
      pending.push_back(node.firstChild + i);
      Found(child.startCluster);
    }
  }

  // Counts the unread clusters of a directory found, each cluster once however many chains
  // hold it: the most nodes left to read are these clusters' entries.
  void Found(uint32_t start) {
    found_.Walk(start, [&](uint32_t cluster, uint32_t) {
      if (!read_.Has(cluster)) ++clustersAhead_;
      return true;
    });
  }

  void MarkRead(uint32_t cluster) {
    read_.Set(cluster);
    if (found_.Taken().Has(cluster) && clustersAhead_ > 0) --clustersAhead_;
  }

  // Room for `entries` more nodes. The tree grows at once to what the directories found can
  // hold, rather than by doubling, which would move every node read so far each time.
  void MakeRoom(size_t entries) {
    auto& nodes = tree_.nodes_;
    if (nodes.size() + entries <= nodes.capacity()) return;
    const size_t ahead = std::max<size_t>(
        entries, static_cast<size_t>(std::min<uint64_t>(
                     clustersAhead_ * (g_.ClusterBytes() / kDirEntrySize), kMaxNodesAhead)));
    nodes.reserve(std::max(nodes.size() + ahead, 2 * nodes.capacity()));
  }

  bool ReadFixedRoot() {
    const size_t rootBytes = size_t{g_.rootEntries} * kDirEntrySize;
    const uint32_t sectors = g_.rootSectors;
    if (sectors > 0xFFFF) return false;
    // A last, partly filled sector is read whole; only the entries the root declares are taken.
    buffer_.assign(size_t{sectors} * g_.bytesPerSector, 0);
    MakeRoom(g_.rootEntries);
    if (sectors == 0 || reader_.Read(g_.rootStart, sectors, buffer_)) {
      Take(std::span(buffer_).first(rootBytes), kRoot);
      return true;
    }
    if (!markOnly_) return false;
    for (uint32_t i = 0; i < sectors; ++i) {
      const std::span<uint8_t> sector =
          std::span(buffer_).subspan(size_t{i} * g_.bytesPerSector, g_.bytesPerSector);
      if (!reader_.Read(g_.rootStart + i, 1, sector)) {
        MarkUnreadable(kRoot);
        continue;
      }
      const size_t before = size_t{i} * g_.bytesPerSector;
      if (!Take(sector.first(std::min(sector.size(), rootBytes - before)), kRoot)) break;
    }
    return true;
  }

  // A directory's chain from an unread data cluster; nothing when the start is no such cluster.
  // Adjacent clusters are read in one transfer of up to kRunBytes, never across a multiple of
  // 65,536 sectors (where a DOS with 16-bit sector numbers wraps), so that what is read is what
  // reading a cluster at a time reads. A run that fails is read again a cluster at a time: only
  // a cluster the directory reaches can fail the tree.
  bool ReadChain(uint32_t start, uint32_t directory) {
    if (!IsUnread(start)) return true;
    const std::vector<uint32_t> chain = FollowChain(table_, start);
    const size_t clusterBytes = g_.ClusterBytes();
    const size_t maxRun = std::max<size_t>(1, kRunBytes / clusterBytes);
    for (size_t at = 0; at < chain.size() && IsUnread(chain[at]);) {
      const uint32_t first = g_.ClusterSector(chain[at]);
      size_t run = 1;
      while (at + run < chain.size() && run < maxRun && chain[at + run] == chain[at] + run &&
             IsUnread(chain[at + run]) &&
             (first + (run + 1) * g_.sectorsPerCluster - 1) >> 16 == first >> 16)
        ++run;
      buffer_.resize(run * clusterBytes);
      MakeRoom(buffer_.size() / kDirEntrySize);
      const bool whole =
          reader_.Read(first, static_cast<uint32_t>(run * g_.sectorsPerCluster), buffer_);
      for (size_t i = 0; i < run; ++i) {
        const uint32_t cluster = chain[at + i];
        MarkRead(cluster);
        std::span<uint8_t> bytes = std::span(buffer_).subspan(i * clusterBytes, clusterBytes);
        if (!whole && !reader_.Read(g_.ClusterSector(cluster), g_.sectorsPerCluster, bytes)) {
          if (!markOnly_) return false;
          MarkUnreadable(directory);
          continue;
        }
        if (directory != kRoot && at + i == 0) CheckDots(bytes, directory);
        if (!Take(bytes, directory)) return true;
      }
      at += run;
    }
    return true;
  }

  // A checker's test of a subdirectory's first two slots: "." starting at the directory's own
  // cluster, ".." at its parent's (0 for the root, whose cluster FAT32 systems also write).
  void CheckDots(std::span<const uint8_t> first, uint32_t directory) {
    TreeNode& node = tree_.nodes_[directory];
    node.dotEntries = kDotsRead;
    // The start cluster of slot `index` when it holds the directory entry `name`.
    auto start = [&](size_t index, std::string_view name) -> std::optional<uint32_t> {
      const size_t at = index * kDirEntrySize;
      if (first.size() < at + kDirEntrySize) return std::nullopt;
      const uint8_t* raw = first.data() + at;
      if (std::string_view(reinterpret_cast<const char*>(raw), 11) != name ||
          (raw[11] & kAttrDirectoryBit) == 0)
        return std::nullopt;
      return Word(raw + 26) | (g_.type == FatType::Fat32 ? Word(raw + 20) << 16 : 0);
    };
    const std::optional<uint32_t> dot = start(0, ".          ");
    if (!dot) node.dotEntries |= kDotMissing;
    if (dot && *dot != node.startCluster) node.dotEntries |= kDotWrong;
    const std::optional<uint32_t> dotDot = start(1, "..         ");
    const uint32_t parentStart = tree_.nodes_[node.parent].startCluster;
    const bool parentIsRoot = node.parent == kRoot;
    if (!dotDot) node.dotEntries |= kDotDotMissing;
    if (dotDot && *dotDot != (parentIsRoot ? 0 : parentStart) &&
        !(parentIsRoot && *dotDot == parentStart))
      node.dotEntries |= kDotDotWrong;
  }

  // A directory's number is settled once it is read, as its parent's entries are sorted then.
  void MarkUnreadable(uint32_t directory) {
    TreeNode& node = tree_.nodes_[directory];
    if (node.unreadable) return;
    node.unreadable = true;
    tree_.unreadable_.push_back(directory);
  }

  bool IsUnread(uint32_t cluster) const {
    return table_.IsDataCluster(cluster) && !read_.Has(cluster);
  }

  // Makes a node of every stored entry the rules take; false when one ends the directory.
  bool Take(std::span<const uint8_t> bytes, uint32_t directory) {
    const bool subdirectory = directory != kRoot;
    const bool fat32 = g_.type == FatType::Fat32;
    for (size_t at = 0; at + kDirEntrySize <= bytes.size(); at += kDirEntrySize) {
      const uint8_t* raw = bytes.data() + at;
      const uint8_t attr = raw[11];
      if (raw[0] == 0x00) return false;
      if ((attr & kAttrVolumeBit) != 0) {
        // Labels and long names are no entries of their own; a long name's slots are kept.
        if (attr == kAttrLongNameMark && raw[0] != kDeletedMark) {
          TakeLongSlot(raw);
        } else {
          longSlots_ = 0;
        }
        continue;
      }
      if ((subdirectory && raw[0] == '.') || raw[0] == kDeletedMark) {
        longSlots_ = 0;
        continue;
      }
      const auto index = static_cast<uint32_t>(tree_.nodes_.size());
      TreeNode& node = tree_.nodes_.emplace_back();
      node.parent = directory;
      const SortKey key = SetShortName(raw, node);
      node.attr = attr;
      node.caseFlags = raw[12];
      SetFatStoredTimes(std::span<const uint8_t, kDirEntrySize>(raw, kDirEntrySize), node.times);
      node.startCluster = Word(raw + 26);
      if (fat32) node.startCluster |= Word(raw + 20) << 16;
      node.size = Word(raw + 28) | Word(raw + 30) << 16;
      TakeLongName(raw, node);
      // Most directories are stored in order with no two entries equal: each key is held
      // against the one before, and only a directory out of order keeps its keys to sort by.
      if (outOfOrder_) {
        keys_.push_back({key, index});
      } else if (index > batchFirst_ && !(lastKey_ < key)) {
        outOfOrder_ = true;
        for (uint32_t n = batchFirst_; n < index; ++n) keys_.push_back({KeyOf(tree_.nodes_[n]), n});
        keys_.push_back({key, index});
      }
      lastKey_ = key;
    }
    return true;
  }

  // One VFAT slot: the run must start with its last slot, count down to 1 and carry one
  // checksum; anything else drops the run.
  void TakeLongSlot(const uint8_t* raw) {
    const uint32_t order = raw[0] & 0x1F;
    if ((raw[0] & kLastLongSlot) != 0) {
      longSlots_ = order >= 1 && order <= kMaxLongSlots ? order : 0;
      expected_ = longSlots_;
      checksum_ = raw[13];
      longChars_.assign(size_t{longSlots_} * kCharsPerSlot, 0xFFFF);
    }
    if (longSlots_ == 0 || expected_ == 0 || order != expected_ || raw[13] != checksum_) {
      longSlots_ = 0;
      return;
    }
    for (size_t i = 0; i < kCharsPerSlot; ++i)
      longChars_[(order - 1) * kCharsPerSlot + i] =
          static_cast<uint16_t>(Word(raw + kLongCharOffsets[i]));
    --expected_;
  }

  void TakeLongName(const uint8_t* raw, TreeNode& node) {
    const bool sound = longSlots_ != 0 && expected_ == 0 &&
                       checksum_ == ShortNameChecksum(std::span<const uint8_t, 11>(raw, 11));
    longSlots_ = 0;
    if (!sound) return;
    std::string& pool = tree_.longNames_;
    const size_t at = pool.size();
    for (size_t i = 0; i < longChars_.size() && longChars_[i] != 0; ++i) {
      uint32_t c = longChars_[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < longChars_.size() && longChars_[i + 1] >= 0xDC00 &&
          longChars_[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (longChars_[++i] - 0xDC00);
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      AppendUtf8(static_cast<char32_t>(c), &pool);
    }
    node.longNameAt = static_cast<uint32_t>(at);
    node.longNameLength = static_cast<uint16_t>(pool.size() - at);
  }

  // Sorts the nodes read for `directory` (from `first` on), drops those equal to one before
  // them, and makes the rest its children. Equal nodes keep the order they came in, so the
  // first stored is kept; a directory already in order is only checked.
  void Adopt(uint32_t directory, uint32_t first) {
    auto& nodes = tree_.nodes_;
    if (outOfOrder_) {
      std::sort(keys_.begin(), keys_.end(), [](const Keyed& a, const Keyed& b) {
        if (a.key.high != b.key.high) return a.key.high < b.key.high;
        return a.key.low != b.key.low ? a.key.low < b.key.low : a.node < b.node;
      });
      batch_.assign(nodes.begin() + first, nodes.end());
      nodes.resize(first);
      for (size_t i = 0; i < keys_.size(); ++i) {
        if (i > 0 && keys_[i].key == keys_[i - 1].key) continue;
        nodes.push_back(batch_[keys_[i].node - first]);
      }
    }
    nodes[directory].firstChild = first;
    nodes[directory].childCount = static_cast<uint32_t>(nodes.size() - first);
    keys_.clear();
    outOfOrder_ = false;
    batchFirst_ = static_cast<uint32_t>(nodes.size());
    longSlots_ = 0;
  }

  FileTree& tree_;
  SectorReader& reader_;
  const Geometry& g_;
  const Table& table_;
  bool markOnly_;
  ClusterSet read_;
  ChainUnion<Table> found_;     // the clusters of the directories found so far
  uint64_t clustersAhead_ = 0;  // those of them not read yet
  std::vector<uint8_t> buffer_;
  // A node's key and its place, to sort by: far smaller than the node, and the sort stable.
  struct Keyed {
    SortKey key;
    uint32_t node = 0;
  };
  std::vector<Keyed> keys_;
  // The directory being read: its first node, its last node's key, whether some key was not
  // above the one before it (then keys_ holds every key of its nodes).
  uint32_t batchFirst_ = 1;
  SortKey lastKey_;
  bool outOfOrder_ = false;
  std::vector<TreeNode> batch_;
  std::vector<uint16_t> longChars_;
  uint32_t longSlots_ = 0;
  uint32_t expected_ = 0;
  uint8_t checksum_ = 0;
};

template <typename Table>
bool FileTree::ReadWith(SectorReader& reader, const Geometry& geometry, const Table& table,
                        ReadErrors errors) {
  Clear();
  Reader<Table> r(*this, reader, geometry, table, errors);
  if (r.Read()) return true;
  Clear();
  return false;
}

bool FileTree::Read(SectorReader& reader, const Geometry& geometry, const AllocationTable& table,
                    ReadErrors errors) {
  return ReadWith(reader, geometry, table, errors);
}

bool FileTree::Read(SectorReader& reader, const Geometry& geometry, const FatOnDemand& table,
                    ReadErrors errors) {
  return ReadWith(reader, geometry, table, errors);
}

void FileTree::Assign(std::vector<TreeNode> nodes, std::string longNames) {
  nodes_.assign(nodes.begin(), nodes.end());
  longNames_ = std::move(longNames);
  unreadable_.clear();
  for (uint32_t node = 0; node < Size(); ++node)
    if (nodes_[node].unreadable) unreadable_.push_back(node);
}

void FileTree::Clear() {
  nodes_ = {};
  longNames_ = {};
  unreadable_ = {};
}

std::string FileTree::Path(uint32_t node) const {
  std::vector<uint32_t> up;
  for (uint32_t at = node; at != kRoot && at != kNoNode; at = nodes_[at].parent) up.push_back(at);
  std::string path;
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    path += '\\';
    path += DisplayName(nodes_[*it]);
  }
  return path;
}

std::string FileTree::LongPathName(uint32_t node) const {
  const TreeNode& n = nodes_[node];
  return n.longNameLength != 0 ? std::string(LongName(n))
                               : ShortNameAsUnicode(n.ShortName(), n.caseFlags);
}

std::string FileTree::LongPath(uint32_t node) const {
  std::vector<uint32_t> up;
  for (uint32_t at = node; at != kRoot && at != kNoNode; at = nodes_[at].parent) up.push_back(at);
  std::string path;
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += LongPathName(*it);
  }
  return path;
}
