#include "fs/file_tree.h"

#include <algorithm>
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

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The trimmed 8.3 name of a stored entry.
void SetShortName(const uint8_t* raw, TreeNode& node) {
  auto trim = [](const uint8_t* text, size_t length, size_t& first, size_t& end) {
    first = 0;
    end = length;
    while (first < end && text[first] == ' ') ++first;
    while (end > first && text[end - 1] == ' ') --end;
  };
  size_t first, end;
  size_t n = 0;
  trim(raw, 8, first, end);
  for (size_t i = first; i < end; ++i) node.shortName[n++] = static_cast<char>(raw[i]);
  trim(raw + 8, 3, first, end);
  if (first < end) {
    node.shortName[n++] = '.';
    for (size_t i = first; i < end; ++i) node.shortName[n++] = static_cast<char>(raw[8 + i]);
  }
  node.shortNameLength = static_cast<uint8_t>(n);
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
class FileTree::Reader {
 public:
  Reader(FileTree& tree, SectorReader& reader, const Geometry& g, const AllocationTable& table,
         ReadErrors errors)
      : tree_(tree),
        reader_(reader),
        g_(g),
        table_(table),
        markOnly_(errors == ReadErrors::kMarkDirectory),
        read_(table.LastCluster()) {}

  bool Read() {
    if (g_.bytesPerSector == 0 || g_.sectorsPerCluster == 0) return false;
    TreeNode root;
    root.attr = kAttrDirectoryBit;
    root.startCluster = g_.type == FatType::Fat32 ? g_.rootCluster : 0;
    tree_.nodes_.push_back(root);
    if (g_.type == FatType::Fat32) {
      if (!ReadChain(g_.rootCluster, false, kRoot)) return false;
    } else if (!ReadFixedRoot()) {
      return false;
    }
    Adopt(kRoot);
    // Depth first, each directory's subdirectories in list order, on a stack of node numbers
    // rather than by recursion, so that no tree is too deep to read.
    std::vector<uint32_t> pending;
    PushSubdirectories(kRoot, pending);
    while (!pending.empty()) {
      const uint32_t directory = pending.back();
      pending.pop_back();
      if (!ReadChain(tree_.nodes_[directory].startCluster, true, directory)) return false;
      Adopt(directory);
      PushSubdirectories(directory, pending);
    }
    return true;
  }

 private:
  void PushSubdirectories(uint32_t directory, std::vector<uint32_t>& pending) const {
    const TreeNode& node = tree_.nodes_[directory];
    for (uint32_t i = node.childCount; i-- > 0;) {
      if (tree_.nodes_[node.firstChild + i].IsDirectory()) pending.push_back(node.firstChild + i);
    }
  }

  bool ReadFixedRoot() {
    const size_t rootBytes = size_t{g_.rootEntries} * kDirEntrySize;
    const uint32_t sectors = g_.rootSectors;
    if (sectors > 0xFFFF) return false;
    // A last, partly filled sector is read whole; only the entries the root declares are taken.
    buffer_.assign(size_t{sectors} * g_.bytesPerSector, 0);
    if (sectors == 0 || reader_.Read(g_.rootStart, sectors, buffer_)) {
      Take(std::span(buffer_).first(rootBytes), false);
      return true;
    }
    if (!markOnly_) return false;
    for (uint32_t i = 0; i < sectors; ++i) {
      const std::span<uint8_t> sector =
          std::span(buffer_).subspan(size_t{i} * g_.bytesPerSector, g_.bytesPerSector);
      if (!reader_.Read(g_.rootStart + i, 1, sector)) {
        tree_.nodes_[kRoot].unreadable = true;
        continue;
      }
      const size_t before = size_t{i} * g_.bytesPerSector;
      if (!Take(sector.first(std::min(sector.size(), rootBytes - before)), false)) break;
    }
    return true;
  }

  // A directory's chain from an unread data cluster; nothing when the start is no such cluster.
  // Adjacent clusters are read in one transfer of up to kRunBytes, never across a multiple of
  // 65,536 sectors (where a DOS with 16-bit sector numbers wraps), so that what is read is what
  // reading a cluster at a time reads. A run that fails is read again a cluster at a time: only
  // a cluster the directory reaches can fail the tree.
  bool ReadChain(uint32_t start, bool subdirectory, uint32_t directory) {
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
      const bool whole =
          reader_.Read(first, static_cast<uint32_t>(run * g_.sectorsPerCluster), buffer_);
      for (size_t i = 0; i < run; ++i) {
        const uint32_t cluster = chain[at + i];
        read_.Set(cluster);
        std::span<uint8_t> bytes = std::span(buffer_).subspan(i * clusterBytes, clusterBytes);
        if (!whole && !reader_.Read(g_.ClusterSector(cluster), g_.sectorsPerCluster, bytes)) {
          if (!markOnly_) return false;
          tree_.nodes_[directory].unreadable = true;
          continue;
        }
        if (subdirectory && at + i == 0) CheckDots(bytes, directory);
        if (!Take(bytes, subdirectory)) return true;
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

  bool IsUnread(uint32_t cluster) const {
    return table_.IsDataCluster(cluster) && !read_.Has(cluster);
  }

  // Makes a node of every stored entry the rules take; false when one ends the directory.
  bool Take(std::span<const uint8_t> bytes, bool subdirectory) {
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
      TreeNode node;
      SetShortName(raw, node);
      node.attr = attr;
      node.caseFlags = raw[12];
      node.timeDate = Word(raw + 22) | Word(raw + 24) << 16;
      node.startCluster = Word(raw + 26);
      if (g_.type == FatType::Fat32) node.startCluster |= Word(raw + 20) << 16;
      node.size = Word(raw + 28) | Word(raw + 30) << 16;
      TakeLongName(raw, node);
      batch_.push_back(node);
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
      AppendUtf8(pool, c);
    }
    node.longNameAt = static_cast<uint32_t>(at);
    node.longNameLength = static_cast<uint16_t>(pool.size() - at);
  }

  // Sorts the entries read for `directory`, drops those equal to one before them, and appends
  // them to the tree as its children. A stable sort keeps equal entries in the order they came.
  void Adopt(uint32_t directory) {
    std::stable_sort(batch_.begin(), batch_.end(),
                     [](const TreeNode& a, const TreeNode& b) { return CompareNodes(a, b) < 0; });
    std::vector<TreeNode>& nodes = tree_.nodes_;
    const auto first = static_cast<uint32_t>(nodes.size());
    for (TreeNode& node : batch_) {
      if (nodes.size() > first && CompareNodes(nodes.back(), node) == 0) continue;
      node.parent = directory;
      nodes.push_back(node);
    }
    nodes[directory].firstChild = first;
    nodes[directory].childCount = static_cast<uint32_t>(nodes.size() - first);
    batch_.clear();
    longSlots_ = 0;
  }

  FileTree& tree_;
  SectorReader& reader_;
  const Geometry& g_;
  const AllocationTable& table_;
  bool markOnly_;
  ClusterSet read_;
  std::vector<uint8_t> buffer_;
  std::vector<TreeNode> batch_;
  std::vector<uint16_t> longChars_;
  uint32_t longSlots_ = 0;
  uint32_t expected_ = 0;
  uint8_t checksum_ = 0;
};

bool FileTree::Read(SectorReader& reader, const Geometry& geometry, const AllocationTable& table,
                    ReadErrors errors) {
  Clear();
  Reader r(*this, reader, geometry, table, errors);
  if (r.Read()) return true;
  Clear();
  return false;
}

std::vector<uint32_t> FileTree::UnreadableDirectories() const {
  std::vector<uint32_t> unreadable;
  for (uint32_t node = 0; node < Size(); ++node)
    if (nodes_[node].unreadable) unreadable.push_back(node);
  return unreadable;
}

void FileTree::Clear() {
  nodes_ = {};
  longNames_ = {};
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
