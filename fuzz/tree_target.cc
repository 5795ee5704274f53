// Directories and long names: an input gives a small volume (its layout, a few FAT links and the
// bytes of its root and first clusters), whose tree is read through a sector reader with failing
// sectors. The tree's shape is checked, and every entry is found again among the stored entries
// of its directory by a reading of its own, long name and checksum included.
//
//   byte 0   bits 0-1 the type (0 FAT12, 1 FAT16, else FAT32), bit 2 128-byte sectors (else
//            512), bits 3-4 log2 of the sectors per cluster
//   1        FAT12/FAT16 root entries / 16, less one      2-3  data clusters (12 bits, 0 as 1)
//   4-5      FAT32 root cluster
//   6        failing sectors (low 2 bits)                 7    FAT links (low 6 bits)
//   then     the failing sectors (2 bytes each), the links (cluster and entry, 2 bytes each: an
//            entry of FFF0h or more is widened as FAT16's), the root area (FAT12/FAT16) and the
//            clusters from 2, zeros past the input's end. Unlinked entries are free.

#include <algorithm>

#include "analysis/chain_facts.h"
#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"
#include "fuzz/fuzz_target.h"
#include "host/sector_source.h"
#include "map/drive_tree.h"
#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/fat_image.h"
#include "tests/fixtures/utf8_text.h"

namespace {

constexpr uint32_t kMaxSlots = 20;
constexpr size_t kCharsPerSlot = 13;
constexpr size_t kCharOffsets[kCharsPerSlot] = {1, 3, 5, 7, 9, 14, 16, 18, 20, 22, 24, 28, 30};

struct TreeInput {
  Geometry geometry;
  std::vector<uint32_t> failing;
  std::vector<uint32_t> entries;
  std::vector<uint8_t> image;  // the volume's sectors as far as the input goes
  uint64_t sectors = 0;        // the whole volume's
};

TreeInput DecodeTreeInput(std::span<const uint8_t> input) {
  TreeInput in;
  Geometry& g = in.geometry;
  const uint32_t control = InputByte(input, 0);
  g.type = (control & 3) == 0   ? FatType::Fat12
           : (control & 3) == 1 ? FatType::Fat16
                                : FatType::Fat32;
  g.bytesPerSector = (control & 4) != 0 ? 128 : 512;
  g.sectorsPerCluster = 1u << (control >> 3 & 3);
  g.reservedSectors = 1;
  g.fatCount = 1;
  g.sectorsPerFat = 1;
  g.clusterCount = std::max<uint32_t>(1, InputWord(input, 2) & 0xFFF);
  if (g.type == FatType::Fat32) {
    g.rootCluster = InputWord(input, 4);
    g.dataStart = 2;
  } else {
    g.rootEntries = 16 * (InputByte(input, 1) + 1);
    g.rootStart = 2;
    g.rootSectors = g.rootEntries * 32 / g.bytesPerSector;
    g.dataStart = g.rootStart + g.rootSectors;
  }
  size_t at = 8;
  for (uint32_t i = 0; i < (InputByte(input, 6) & 3); ++i, at += 2)
    in.failing.push_back(InputWord(input, at));
  in.entries.assign(size_t{g.LastCluster()} + 1, 0);
  for (uint32_t i = 0; i < (InputByte(input, 7) & 63); ++i, at += 4) {
    const uint32_t cluster = InputWord(input, at);
    const uint32_t value = InputWord(input, at + 2);
    if (cluster < in.entries.size())
      in.entries[cluster] = value >= 0xFFF0 ? value | 0x0FFF0000 : value;
  }
  in.sectors = g.dataStart + uint64_t{g.clusterCount} * g.sectorsPerCluster;
  const std::span<const uint8_t> data = input.subspan(std::min(at, input.size()));
  const size_t dataAt = size_t{g.rootStart != 0 ? g.rootStart : g.dataStart} * g.bytesPerSector;
  in.image.assign(dataAt + std::min<size_t>(data.size(), in.sectors * g.bytesPerSector - dataAt),
                  0);
  std::copy_n(data.begin(), in.image.size() - dataAt,
              in.image.begin() + static_cast<std::ptrdiff_t>(dataAt));
  return in;
}

// One stored entry as this reading sees it.
struct Stored {
  std::string shortName;
  uint32_t startCluster = 0;
  uint32_t size = 0;
  uint8_t attr = 0;
  bool hasLongName = false;
  std::string longName;
};

uint8_t Checksum(const uint8_t* name) {
  uint8_t sum = 0;
  for (int i = 0; i < 11; ++i) sum = static_cast<uint8_t>((sum >> 1 | (sum & 1) << 7) + name[i]);
  return sum;
}

std::string Trimmed(const uint8_t* raw) {
  auto part = [](const uint8_t* text, size_t length) {
    std::string s(reinterpret_cast<const char*>(text), length);
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return std::string();
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
  };
  const std::string name = part(raw, 8);
  const std::string ext = part(raw + 8, 3);
  return ext.empty() ? name : name + "." + ext;
}

// The entries of a directory's bytes, each with the long name of the sound run of slots before
// it: slots counting down from one marked last to 1, all with the checksum of its 8.3 name.
std::vector<Stored> StoredEntries(std::span<const uint8_t> bytes, bool subdirectory, bool fat32) {
  std::vector<Stored> out;
  uint32_t expected = 0;  // the next slot's number; 0: no run, or a run complete
  bool run = false;
  uint8_t sum = 0;
  std::vector<uint16_t> chars;
  for (size_t at = 0; at + 32 <= bytes.size(); at += 32) {
    const uint8_t* raw = bytes.data() + at;
    if (raw[0] == 0) break;
    const uint8_t attr = raw[11];
    if (attr == 0x0F && raw[0] != 0xE5) {
      const uint32_t order = raw[0] & 0x1F;
      if ((raw[0] & 0x40) != 0) {
        run = order >= 1 && order <= kMaxSlots;
        expected = order;
        sum = raw[13];
        chars.assign(order * kCharsPerSlot, 0xFFFF);
      }
      if (!run || expected == 0 || order != expected || raw[13] != sum) {
        run = false;
        continue;
      }
      for (size_t i = 0; i < kCharsPerSlot; ++i)
        chars[(order - 1) * kCharsPerSlot + i] =
            static_cast<uint16_t>(raw[kCharOffsets[i]] | raw[kCharOffsets[i] + 1] << 8);
      --expected;
      continue;
    }
    if ((attr & 0x08) != 0 || raw[0] == 0xE5 || (subdirectory && raw[0] == '.')) {
      run = false;
      continue;
    }
    Stored s;
    s.shortName = Trimmed(raw);
    s.attr = attr;
    s.startCluster = static_cast<uint32_t>(raw[26] | raw[27] << 8);
    if (fat32) s.startCluster |= static_cast<uint32_t>(raw[20] | raw[21] << 8) << 16;
    s.size = static_cast<uint32_t>(raw[28] | raw[29] << 8 | raw[30] << 16) |
             static_cast<uint32_t>(raw[31]) << 24;
    const bool sound = run && expected == 0 && sum == Checksum(raw);
    for (size_t i = 0; sound && i < chars.size() && chars[i] != 0; ++i) {
      uint32_t c = chars[i];
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < chars.size() && chars[i + 1] >= 0xDC00 &&
          chars[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (chars[++i] - 0xDC00u);
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        c = 0xFFFD;
      }
      AppendUtf8Of(s.longName, c);
    }
    // A sound run whose name ends at once names nothing.
    s.hasLongName = !s.longName.empty();
    run = false;
    out.push_back(std::move(s));
  }
  return out;
}

// The bytes of a directory as stored: the fixed root, or the clusters of its chain.
std::vector<uint8_t> DirectoryBytes(const TreeInput& in, const AllocationTable& table,
                                    uint32_t node, uint32_t startCluster) {
  const Geometry& g = in.geometry;
  std::vector<uint8_t> bytes;
  auto append = [&](uint64_t sector, uint64_t count) {
    const uint64_t from = sector * g.bytesPerSector;
    const uint64_t length = count * g.bytesPerSector;
    const size_t at = bytes.size();
    bytes.resize(at + length, 0);
    if (from < in.image.size())
      std::copy_n(in.image.begin() + static_cast<std::ptrdiff_t>(from),
                  std::min<uint64_t>(length, in.image.size() - from),
                  bytes.begin() + static_cast<std::ptrdiff_t>(at));
  };
  if (node == FileTree::kRoot && g.type != FatType::Fat32) {
    append(g.rootStart, g.rootSectors);
    return bytes;
  }
  for (const uint32_t c : FollowChain(table, startCluster))
    append(g.ClusterSector(c), g.sectorsPerCluster);
  return bytes;
}

void CheckShape(const FileTree& tree, Problems& problems) {
  std::vector<uint8_t> seen(tree.Size(), 0);
  seen[FileTree::kRoot] = 1;
  problems.Check(tree[FileTree::kRoot].parent == kNoNode, "the root has a parent");
  for (uint32_t n = 0; n < tree.Size(); ++n) {
    const TreeNode& node = tree[n];
    auto fail = [&](const char* what) { problems.Fail("node " + std::to_string(n) + what); };
    if (uint64_t{node.firstChild} + node.childCount > tree.Size()) {
      fail("'s entries lie past the tree");
      continue;
    }
    if (node.childCount != 0 && n != FileTree::kRoot && !node.IsDirectory())
      fail(" is a file with entries");
    if (node.shortNameLength > 12) fail("'s 8.3 name is too long");
    const std::span<const TreeNode> children = tree.Children(n);
    for (size_t i = 0; i < children.size(); ++i) {
      const uint32_t child = node.firstChild + static_cast<uint32_t>(i);
      if (child <= n || children[i].parent != n) fail("'s entry is not its own");
      if (i > 0 && CompareNodes(children[i - 1], children[i]) >= 0)
        fail("'s entries are not in order");
      if (child < seen.size() && seen[child]++ != 0) fail("'s entry is another's too");
    }
  }
  for (uint32_t n = 0; n < tree.Size(); ++n)
    if (seen[n] != 1) problems.Fail("node " + std::to_string(n) + " is in no directory");
}

void CheckEntries(const TreeInput& in, const AllocationTable& table, const FileTree& tree,
                  Problems& problems) {
  const bool fat32 = in.geometry.type == FatType::Fat32;
  std::vector<uint32_t> readStarts;  // of directories with entries
  for (uint32_t n = 0; n < tree.Size(); ++n) {
    const TreeNode& dir = tree[n];
    if (dir.childCount == 0) continue;
    const uint32_t start = n == FileTree::kRoot ? in.geometry.rootCluster : dir.startCluster;
    if (n != FileTree::kRoot || fat32) readStarts.push_back(start);
    const std::vector<Stored> stored =
        StoredEntries(DirectoryBytes(in, table, n, start), n != FileTree::kRoot, fat32);
    for (const TreeNode& node : tree.Children(n)) {
      const bool found = std::any_of(stored.begin(), stored.end(), [&](const Stored& s) {
        return s.shortName == node.ShortName() && s.startCluster == node.startCluster &&
               s.size == node.size && s.attr == node.attr &&
               s.hasLongName == (node.longNameLength != 0) &&
               (!s.hasLongName || s.longName == tree.LongName(node));
      });
      if (!found)
        problems.Fail("\"" + std::string(node.ShortName()) + "\" in node " + std::to_string(n) +
                      " is no stored entry with that long name");
    }
  }
  std::sort(readStarts.begin(), readStarts.end());
  problems.Check(std::adjacent_find(readStarts.begin(), readStarts.end()) == readStarts.end(),
                 "a directory cluster read twice");
}

void CheckNames(const AllocationTable& table, const FileTree& tree, Problems& problems) {
  const ChainFacts facts(table, tree);
  for (uint32_t n = 0; n < tree.Size(); ++n) {
    const TreeNode& node = tree[n];
    if (facts.Length(node.startCluster) != ChainLength(table, node.startCluster))
      problems.Fail("node " + std::to_string(n) + "'s chain facts differ");
    if (node.longNameLength != 0)
      problems.Check(tree.LongPathName(n) == tree.LongName(node), "a long path without its name");
    const std::string path = tree.Path(n);
    problems.Check(n == FileTree::kRoot || path.ends_with(DisplayName(node)), "a path of another");
    problems.Check(ShownPath(tree, n, false).size() <= 79, "an 8.3 path longer than DOS's");
    (void)ShownPath(tree, n, true);
    (void)ShownName(tree, n, true);
    (void)tree.LongPath(n);
  }
}

}  // namespace

std::vector<std::string> treeProblems(std::span<const uint8_t> input) {
  Problems problems;
  const TreeInput in = DecodeTreeInput(input);
  FailingSectorReader reader(in.image, in.geometry.bytesPerSector, in.failing, problems, false,
                             in.sectors);
  const AllocationTable table(in.entries);
  FileTree tree;
  const bool read = tree.Read(reader, in.geometry, table);
  bool anyFailing = false;
  for (const uint32_t s : in.failing) anyFailing = anyFailing || s < in.sectors;
  if (!read) {
    problems.Check(anyFailing, "a tree not read though every sector reads");
    problems.Check(tree.Empty(), "a tree left after a failed read");
    return problems.Take();
  }
  if (!problems.Check(!tree.Empty(), "a tree without its root")) return problems.Take();
  problems.Check(uint64_t{tree.Size()} <= 1 + in.sectors * in.geometry.bytesPerSector / 32,
                 "more entries than the volume has room for");
  CheckShape(tree, problems);
  if (!problems.Take().empty()) return {"the tree's shape is broken"};
  CheckEntries(in, table, tree, problems);
  CheckNames(table, tree, problems);
  return problems.Take();
}

namespace {

// The input that gives the tree of a whole image: its geometry (512-byte sectors, one sector a
// cluster, FAT16's root sizes in steps of 16 entries), its links, its root and its clusters up to
// the last one that holds anything.
std::vector<uint8_t> TreeSeed(const std::vector<uint8_t>& image,
                              std::vector<uint16_t> failing = {}) {
  const Geometry g = *DecideGeometry(ReadBootSector(image));
  MemorySource source(image);
  VolumeSectorReader reader(source, 0, 0, g.bytesPerSector);
  AllocationTable table;
  if (!table.Load(reader, g)) return {};
  const uint8_t type = g.type == FatType::Fat12 ? 0 : g.type == FatType::Fat16 ? 1 : 2;
  std::vector<uint8_t> input = {type,
                                static_cast<uint8_t>(g.rootEntries / 16 - 1),
                                static_cast<uint8_t>(g.clusterCount),
                                static_cast<uint8_t>(g.clusterCount >> 8 & 0x0F),
                                static_cast<uint8_t>(g.rootCluster),
                                static_cast<uint8_t>(g.rootCluster >> 8),
                                static_cast<uint8_t>(failing.size()),
                                0};
  auto word = [&](uint32_t v) {
    input.push_back(static_cast<uint8_t>(v));
    input.push_back(static_cast<uint8_t>(v >> 8));
  };
  for (const uint16_t s : failing) word(s);
  uint8_t links = 0;
  for (uint32_t c = 2; c <= table.LastCluster() && links < 63; ++c) {
    const uint32_t e = table.Entry(c);
    if (e == 0) continue;
    word(c);
    word(e >= 0x0FFFFFF0 ? 0xFFF0 | (e & 0xF) : e);
    ++links;
  }
  input[7] = links;
  const size_t from =
      size_t{g.type == FatType::Fat32 ? g.dataStart : g.rootStart} * g.bytesPerSector;
  size_t end = image.size();
  while (end > from && image[end - 1] == 0) --end;
  input.insert(input.end(), image.begin() + static_cast<std::ptrdiff_t>(from),
               image.begin() + static_cast<std::ptrdiff_t>(end));
  return input;
}

}  // namespace

std::vector<FuzzSeed> treeSeeds() {
  std::vector<FuzzSeed> seeds;
  {
    FatImage image = FatImage::WithClusters(60);
    const FatDir dir = image.MakeDir(FatImage::Root(), "DIR", {2, 3});
    image.MakeFile(dir, "FILE.TXT", {4, 5});
    const FatDir deep = image.MakeDir(dir, "DEEP", {6});
    image.MakeFile(deep, "A", {7});
    image.MakeFile(FatImage::Root(), "ROOT.BIN", {8});
    std::vector<uint8_t> bytes = image.Bytes();
    seeds.push_back({"fat12", TreeSeed(bytes)});
    seeds.push_back({"fat12_failing", TreeSeed(bytes, {4})});
  }
  {
    FatImage image = FatImage::WithClusters(40);
    const FatDir loop = image.MakeDir(FatImage::Root(), "LOOP", {2});
    image.MakeDir(loop, "SELF", {2});  // the directory inside itself
    image.SetEntryAt(FatImage::Root(), 1, RawEntry{"\xE5GONE", "TXT", kAttrArchive, 3, 10});
    image.MakeFile(FatImage::Root(), "AFTER", {4});
    seeds.push_back({"fat12_loop", TreeSeed(image.Bytes())});
  }
  {
    Fat32Image image(200);
    const Fat32Image::Dir root = image.Root();
    image.AddFile(root, "COMMAND.COM", "", {3, 4}, 1000);
    const Fat32Image::Dir docs = image.AddDir(root, "DOCUME~1", "Documents and Settings", {5});
    image.AddFile(docs, "REPORT~1.TXT", "Report for the year 2024.txt", {6, 7}, 2000);
    image.AddFile(docs, "CAFE~1.TXT", "caf\xC3\xA9 \xF0\x9F\x98\x80.txt", {8}, 10);
    const Fat32Image::Dir deep = image.AddDir(docs, "DEEP", "", {9});
    image.AddFile(deep, "EMPTY.TXT", "empty.txt", {}, 0);
    // A slot with the wrong checksum, one out of order.
    std::vector<uint8_t> slot(32, 0);
    slot[0] = 0x41;
    slot[11] = 0x0F;
    slot[13] = 0x99;
    slot[1] = 'x';
    image.AddRawEntry(root, slot);
    image.AddFile(root, "BADSUM.TXT", "", {10}, 10);
    slot[0] = 0x42;
    slot[13] = Fat32Image::Checksum(Fat32Image::StoredName("ORDER.TXT"));
    image.AddRawEntry(root, slot);
    slot[0] = 0x03;
    image.AddRawEntry(root, slot);
    image.AddFile(root, "ORDER.TXT", "", {11}, 10);
    seeds.push_back({"fat32_long_names", TreeSeed(image.Bytes())});
    // The root's chain comes back to itself.
    image.SetEntry(2, 12);
    image.SetEntry(12, 2);
    seeds.push_back({"fat32_root_loops", TreeSeed(image.Bytes())});
  }
  return seeds;
}
