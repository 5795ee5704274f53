#include "fs/exfat_volume.h"

#include <algorithm>

namespace {

constexpr uint32_t kEndOfChain = 0x0FFFFFFF;
// A value of used state that no chain goes on from.
constexpr uint32_t kUsedNoNext = 1;
// The most one read of a stream takes.
constexpr uint64_t kRunBytes = 1u << 20;

uint64_t CeilDiv(uint64_t a, uint64_t b) {
  return (a + b - 1) / b;
}

// A FAT entry that says something of a chain: a next cluster within the heap, or its end.
bool HasChainRole(uint32_t value, uint32_t last) {
  return (value >= 2 && value <= last) || value >= kLastInFileFirst;
}

// Consecutive clusters [first, end) that one stream without a FAT chain claims.
struct Extent {
  uint32_t first;
  uint32_t end;
};

}  // namespace

class ExfatVolume::Reader {
 public:
  Reader(ExfatVolume& v, SectorReader& reader, const Geometry& g, const AllocationTable& fat)
      : v_(v),
        reader_(reader),
        g_(g),
        fat_(fat),
        last_(g.LastCluster()),
        clusterBytes_(g.ClusterBytes()),
        directoryRead_(size_t{last_} + 1, false) {}

  bool Read(std::string* why) {
    std::vector<uint8_t> bytes;
    const std::vector<uint32_t> rootClusters =
        Clusters(g_.rootCluster, kExfatMaxDirectoryBytes / clusterBytes_, false, true);
    if (rootClusters.empty() ||
        !ReadBytes(rootClusters, uint64_t{rootClusters.size()} * clusterBytes_, bytes)) {
      *why = "the root directory cannot be read";
      return false;
    }
    const ExfatDirectory root = ReadExfatDirectory(bytes);
    v_.label_ = root.label;
    v_.upcase_ = root.upcase;
    // The bitmap of the active FAT when there are two; else the one there is.
    const uint32_t active = g_.fatCount == 2 ? g_.activeFat : 0;
    v_.bitmap_ = root.bitmaps[active] ? root.bitmaps[active] : root.bitmaps[active ^ 1];

    TreeNode node;
    node.attr = kAttrDirectoryBit;
    node.startCluster = g_.rootCluster;
    const uint64_t rootBytes = uint64_t{rootClusters.size()} * clusterBytes_;
    AddNode(node, rootBytes, rootBytes, false, "");
    std::vector<Special> specials;
    for (const auto& bitmap : root.bitmaps) {
      if (bitmap) specials.push_back({"$ALLOC_BITMAP", *bitmap});
    }
    if (root.upcase) specials.push_back({"$UPCASE_TABLE", *root.upcase});
    Adopt(FileTree::kRoot, root, rootClusters, specials);

    // Depth first, each directory's subdirectories in list order, on a stack.
    std::vector<uint32_t> pending;
    PushSubdirectories(FileTree::kRoot, pending);
    while (!pending.empty()) {
      const uint32_t directory = pending.back();
      pending.pop_back();
      const uint64_t length = v_.sizes_[directory];
      const uint64_t wanted = CeilDiv(std::min(length, kExfatMaxDirectoryBytes), clusterBytes_);
      const std::vector<uint32_t> clusters =
          Clusters(nodes_[directory].startCluster, wanted, v_.noFatChain_[directory], true);
      // A directory that cannot be read, or whose clusters were read before, is empty.
      if (!clusters.empty() &&
          ReadBytes(clusters, std::min(length, uint64_t{clusters.size()} * clusterBytes_), bytes)) {
        Adopt(directory, ReadExfatDirectory(bytes), clusters, {});
      }
      PushSubdirectories(directory, pending);
    }
    v_.tree_.Assign(std::move(nodes_), std::move(names_));
    return true;
  }

  // The bitmap's bits for clusters 2 to the last, as far as it could be read.
  std::vector<uint8_t> ReadBitmap() {
    std::vector<uint8_t> bits;
    if (!v_.bitmap_) return bits;
    const uint64_t wanted = CeilDiv(g_.clusterCount, 8);
    const uint64_t length = std::min(v_.bitmap_->dataLength, wanted);
    const uint32_t first = v_.bitmap_->firstCluster;
    const std::vector<uint32_t> clusters = Clusters(first, CeilDiv(length, clusterBytes_),
                                                    !HasChainRole(fat_.Entry(first), last_), false);
    if (!ReadBytes(clusters, std::min(length, uint64_t{clusters.size()} * clusterBytes_), bits))
      bits.clear();
    return bits;
  }

 private:
  struct Special {
    const char* name;
    ExfatStream stream;
  };

  // Up to `wanted` clusters of a stream from `first`: consecutive ones without a FAT chain,
  // else its FAT chain, never past the heap. `guard`: a directory's, which stop at a cluster
  // another directory read.
  std::vector<uint32_t> Clusters(uint32_t first, uint64_t wanted, bool noFatChain, bool guard) {
    std::vector<uint32_t> clusters;
    wanted = std::min<uint64_t>(wanted, g_.clusterCount);
    for (uint32_t c = first; c >= 2 && c <= last_ && clusters.size() < wanted;) {
      if (guard) {
        if (directoryRead_[c]) break;
        directoryRead_[c] = true;
      }
      clusters.push_back(c);
      if (noFatChain) {
        ++c;
      } else {
        c = fat_.Next(c);
      }
    }
    return clusters;
  }

  // The first `length` bytes of the clusters, read in runs of consecutive clusters.
  bool ReadBytes(const std::vector<uint32_t>& clusters, uint64_t length,
                 std::vector<uint8_t>& bytes) {
    // A length from the volume that no buffer here can hold (a 32-bit machine, the page) is
    // a read that fails, never a shorter buffer filled to the length.
    if (length > bytes.max_size()) return false;
    bytes.assign(static_cast<size_t>(length), 0);
    const uint32_t runClusters =
        static_cast<uint32_t>(std::max<uint64_t>(1, kRunBytes / clusterBytes_));
    std::vector<uint8_t> run;
    uint64_t at = 0;
    for (size_t i = 0; i < clusters.size() && at < length;) {
      size_t n = 1;
      while (i + n < clusters.size() && n < runClusters && clusters[i + n] == clusters[i] + n) ++n;
      run.resize(static_cast<size_t>(n * clusterBytes_));
      if (!reader_.Read(g_.ClusterSector(clusters[i]),
                        static_cast<uint32_t>(n * g_.sectorsPerCluster), run))
        return false;
      const uint64_t take = std::min<uint64_t>(run.size(), length - at);
      std::copy_n(run.begin(), take, bytes.begin() + static_cast<std::ptrdiff_t>(at));
      at += take;
      i += n;
    }
    return true;
  }

  uint32_t AddNode(TreeNode node, uint64_t size, uint64_t validSize, bool noFatChain,
                   const std::string& name) {
    node.size = static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
    node.longNameAt = static_cast<uint32_t>(names_.size());
    node.longNameLength = static_cast<uint16_t>(name.size());
    names_ += name;
    nodes_.push_back(node);
    v_.sizes_.push_back(size);
    v_.validSizes_.push_back(validSize);
    v_.noFatChain_.push_back(noFatChain);
    return static_cast<uint32_t>(nodes_.size() - 1);
  }

  // A directory's entries as its children: directories first, then by name, side by side.
  // `clusters`: those its entries were read from.
  void Adopt(uint32_t directory, const ExfatDirectory& d, const std::vector<uint32_t>& clusters,
             const std::vector<Special>& specials) {
    for (const uint32_t at : d.badSets) {
      const uint64_t k = uint64_t{at} * kExfatEntrySize / clusterBytes_;
      if (k < clusters.size()) v_.badSets_.push_back({directory, clusters[static_cast<size_t>(k)]});
    }
    for (const ExfatFileSet& f : d.deleted) v_.deleted_.push_back({directory, f});
    struct Child {
      const std::string* name;
      TreeNode node;
      uint64_t size;
      uint64_t validSize;
      bool noFatChain;
    };
    std::vector<Child> children;
    for (const ExfatFileSet& f : d.files) {
      TreeNode n;
      n.parent = directory;
      n.startCluster = f.firstCluster;
      n.attr = static_cast<uint8_t>(f.attributes & ~kAttrVolumeBit);
      n.times = f.times;
      children.push_back({&f.name, n, f.dataLength, f.validDataLength, f.noFatChain});
    }
    std::vector<std::string> specialNames;
    specialNames.reserve(specials.size());
    for (const Special& s : specials) specialNames.emplace_back(s.name);
    for (size_t i = 0; i < specials.size(); ++i) {
      TreeNode n;
      n.parent = directory;
      n.startCluster = specials[i].stream.firstCluster;
      children.push_back({&specialNames[i], n, specials[i].stream.dataLength,
                          specials[i].stream.dataLength,
                          !HasChainRole(fat_.Entry(n.startCluster), last_)});
    }
    std::stable_sort(children.begin(), children.end(), [](const Child& a, const Child& b) {
      if (a.node.IsDirectory() != b.node.IsDirectory()) return a.node.IsDirectory();
      return *a.name < *b.name;
    });
    nodes_[directory].firstChild = static_cast<uint32_t>(nodes_.size());
    nodes_[directory].childCount = static_cast<uint32_t>(children.size());
    for (const Child& c : children) AddNode(c.node, c.size, c.validSize, c.noFatChain, *c.name);
  }

  void PushSubdirectories(uint32_t directory, std::vector<uint32_t>& pending) const {
    const TreeNode& node = nodes_[directory];
    for (uint32_t i = node.childCount; i-- > 0;) {
      if (nodes_[node.firstChild + i].IsDirectory()) pending.push_back(node.firstChild + i);
    }
  }

  ExfatVolume& v_;
  SectorReader& reader_;
  const Geometry& g_;
  const AllocationTable& fat_;
  uint32_t last_;
  uint64_t clusterBytes_;
  ClusterFlags directoryRead_;
  std::vector<TreeNode> nodes_;
  std::string names_;
};

bool ExfatVolume::Load(SectorReader& reader, const Geometry& g, std::string* why) {
  *this = ExfatVolume();
  AllocationTable fat;
  if (g.type != FatType::ExFat || g.ClusterBytes() == 0 || !fat.Load(reader, g)) {
    *why = "the FAT cannot be read";
    return false;
  }
  Reader read(*this, reader, g, fat);
  if (!read.Read(why)) return false;
  const std::vector<uint8_t> bitmap = read.ReadBitmap();
  bitmapWhole_ = uint64_t{bitmap.size()} * 8 >= g.clusterCount;

  const uint32_t last = g.LastCluster();
  const size_t size = size_t{last} + 1;
  ClusterFlags allocated(size, true);
  for (uint32_t c = 2; c <= last && c >= 2; ++c) {
    const uint32_t bit = c - 2;
    if (bit / 8 < bitmap.size() && (bitmap[bit / 8] >> (bit % 8) & 1) == 0) allocated[c] = false;
  }

  // The extents, joined where they share clusters, so that laying them costs no more than the
  // clusters however many of them overlap.
  const uint64_t clusterBytes = g.ClusterBytes();
  std::vector<Extent> extents;
  for (uint32_t n = 0; n < tree_.Size(); ++n) {
    const uint32_t first = tree_[n].startCluster;
    if (!noFatChain_[n] || first < 2 || first > last || sizes_[n] == 0) continue;
    const uint64_t end =
        std::min<uint64_t>(uint64_t{first} + CeilDiv(sizes_[n], clusterBytes), uint64_t{last} + 1);
    extents.push_back({first, static_cast<uint32_t>(end)});
  }
  std::sort(extents.begin(), extents.end(),
            [](const Extent& a, const Extent& b) { return a.first < b.first; });
  std::vector<Extent> runs;
  for (const Extent& e : extents) {
    if (!runs.empty() && e.first < runs.back().end) {
      runs.back().end = std::max(runs.back().end, e.end);
    } else {
      runs.push_back(e);
    }
  }

  TableEntries entries = fat.TakeEntries();
  ClusterFlags laid(size, false);
  for (const Extent& r : runs) {
    for (uint32_t c = r.first; c < r.end; ++c) {
      if (entries[c] == kBadCluster || !allocated[c]) continue;
      laid[c] = true;
      entries[c] = c + 1 < r.end ? c + 1 : kEndOfChain;
    }
  }
  for (uint32_t c = 2; c <= last && c >= 2; ++c) {
    if (laid[c]) continue;
    uint32_t& e = entries[c];
    if (e == kBadCluster) continue;
    if (!allocated[c]) {
      e = 0;
    } else if (!HasChainRole(e, last)) {
      e = kUsedNoNext;
    }
  }
  table_ = AllocationTable(std::move(entries));
  table_.WorkOutRunStates();
  return true;
}
