// exFAT volumes: an input is a small volume's bytes behind a control byte, read by the core
// through a sector reader with failing sectors and by the map through DOS. The checks: the
// table has an entry a cluster and bad clusters where the FAT says so, the tree holds together,
// names are whole UTF-8 of at most 255 UTF-16 units, every chain and owner stays in the heap,
// and the map's blocks of k are the most telling states of their clusters.
//
//   byte 0   bit 0 the main boot region's checksum written again (so that mutations of its
//            fields get past it), bit 1 the backup's, bit 2 every entry set's checksum in
//            the heap written again, bits 3-4 the number of failing sectors
//   then     the failing sectors (2 bytes each), then the volume from its sector 0; sectors
//            past the input read as zeros up to the volume's length.

#include <algorithm>
#include <cstring>
#include <memory>

#include "analysis/chain_facts.h"
#include "analysis/cross_links.h"
#include "analysis/deleted_entries.h"
#include "analysis/exfat_deleted.h"
#include "analysis/lost.h"
#include "analysis/ownership.h"
#include "fs/chain.h"
#include "fs/exfat_boot.h"
#include "fs/exfat_volume.h"
#include "fuzz/fuzz_target.h"
#include "host/sector_source.h"
#include "map/block_states.h"
#include "map/drive_tree.h"
#include "map/exfat_drive.h"
#include "pc/dos_services.h"
#include "tests/fixtures/small_exfat.h"

namespace {

// Larger volumes cost the fuzzer time and memory for nothing new: their entries are read the
// same way.
constexpr uint32_t kMaxClusters = 1u << 16;
constexpr size_t kMaxNameBytes = 255 * 3;

struct ExfatInput {
  std::vector<uint32_t> failing;
  std::vector<uint8_t> image;
};

uint32_t Long(const std::vector<uint8_t>& b, size_t at) {
  return at + 4 <= b.size() ? static_cast<uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) |
                                  static_cast<uint32_t>(b[at + 3]) << 24
                            : 0;
}

void Put(std::vector<uint8_t>& b, size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes && at + i < b.size(); ++i) b[at + i] = static_cast<uint8_t>(v >> 8 * i);
}

uint32_t BootChecksum(const std::vector<uint8_t>& b, size_t base, size_t sector) {
  uint32_t sum = 0;
  for (size_t i = 0; i < 11 * sector && base + i < b.size(); ++i) {
    if (i == 106 || i == 107 || i == 112) continue;
    sum = ((sum & 1) != 0 ? 0x80000000u : 0) + (sum >> 1) + b[base + i];
  }
  return sum;
}

ExfatInput DecodeExfatInput(std::span<const uint8_t> input) {
  ExfatInput in;
  const uint32_t control = InputByte(input, 0);
  size_t at = 1;
  for (uint32_t i = 0; i < (control >> 3 & 3); ++i, at += 2)
    in.failing.push_back(InputWord(input, at));
  in.image.assign(input.begin() + static_cast<std::ptrdiff_t>(std::min(at, input.size())),
                  input.end());
  std::vector<uint8_t>& b = in.image;
  const uint32_t shift = b.size() > 108 ? b[108] : 9;
  const size_t sector = shift >= 9 && shift <= 12 ? size_t{1} << shift : 512;
  for (const uint32_t region : {0u, 12u}) {
    if ((control & (region == 0 ? 1 : 2)) == 0) continue;
    const size_t base = region * sector;
    if (base + 12 * sector > b.size()) continue;
    const uint32_t sum = BootChecksum(b, base, sector);
    for (size_t i = 0; i < sector; i += 4) Put(b, base + 11 * sector + i, sum, 4);
  }
  if ((control & 4) != 0) {
    const size_t heap = size_t{Long(b, 88)} * sector;
    for (size_t s = heap; s + 32 <= b.size(); s += 32) {
      if ((b[s] & 0x7F) != 0x05) continue;
      const size_t bytes = (size_t{b[s + 1]} + 1) * 32;
      if (s + bytes > b.size()) continue;
      Put(b, s + 2, SmallExfatSetChecksum(b.data() + s, bytes), 2);
    }
  }
  return in;
}

bool WholeUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<uint8_t>(s[i]);
    const size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<uint8_t>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

void CheckTree(const ExfatVolume& v, uint32_t last, Problems& problems) {
  const FileTree& tree = v.tree();
  std::vector<uint8_t> seen(tree.Size(), 0);
  for (uint32_t n = 0; n < tree.Size(); ++n) {
    const TreeNode& node = tree[n];
    if (uint64_t{node.firstChild} + node.childCount > tree.Size()) {
      problems.Fail("node " + std::to_string(n) + "'s entries lie past the tree");
      continue;
    }
    for (uint32_t i = 0; i < node.childCount; ++i) {
      const uint32_t child = node.firstChild + i;
      if (child <= n || tree[child].parent != n || seen[child]++ != 0)
        problems.Fail("node " + std::to_string(n) + "'s entry is not its own alone");
    }
    const std::string name = tree.LongPathName(n);
    if (!WholeUtf8(name) || name.size() > kMaxNameBytes)
      problems.Fail("node " + std::to_string(n) + "'s name is no whole name");
    if (ChainLength(v.table(), node.startCluster) > last)
      problems.Fail("node " + std::to_string(n) + "'s chain is longer than the heap");
    (void)ShownPath(tree, n, true);
  }
  for (uint32_t n = 1; n < tree.Size(); ++n)
    if (seen[n] != 1) problems.Fail("node " + std::to_string(n) + " is in no directory");
  for (const ExfatDeletedSet& d : v.Deleted()) {
    if (d.directory >= tree.Size() || !tree[d.directory].IsDirectory())
      problems.Fail("a deleted set in no directory");
    if (!WholeUtf8(d.set.name) || d.set.name.size() > kMaxNameBytes)
      problems.Fail("a deleted set's name is no whole name");
  }
}

void CheckTable(const ExfatInput& in, const Geometry& g, const FailingSectorReader& reader,
                const AllocationTable& t, Problems& problems) {
  if (!problems.Check(t.LastCluster() == g.LastCluster(), "a table of another size")) return;
  const uint32_t perSector = g.bytesPerSector / 4;
  for (uint32_t c = 2; c <= t.LastCluster(); ++c) {
    const uint64_t sector =
        uint64_t{g.reservedSectors} + uint64_t{g.activeFat} * g.sectorsPerFat + c / perSector;
    if (!reader.Readable(sector)) continue;
    const uint32_t raw =
        Long(in.image, static_cast<size_t>(sector * g.bytesPerSector) + size_t{c % perSector} * 4);
    if ((raw == 0xFFFFFFF7u) != (t.State(c) == ClusterState::Bad))
      problems.Fail("cluster " + std::to_string(c) + " bad against its FAT entry");
  }
}

void CheckAnalysis(const AllocationTable& t, const FileTree& tree, Problems& problems) {
  const ChainFacts facts(t, tree);
  (void)CrossLinks(t, tree);
  const ClusterSet lost = LostClusters(t, tree);
  std::vector<uint32_t> spread;
  for (uint32_t c = 0; c <= t.LastCluster(); c += 1 + t.LastCluster() / 64) spread.push_back(c);
  const std::vector<Owner> owners = FindOwners(t, tree, spread);
  for (size_t i = 0; i < spread.size(); ++i) {
    if (!owners[i].Found()) continue;
    const std::vector<uint32_t> chain = FollowChain(t, tree[owners[i].node].startCluster);
    if (owners[i].index >= chain.size() || chain[owners[i].index] != spread[i])
      problems.Fail("cluster " + std::to_string(spread[i]) + "'s owner does not hold it");
    if (lost.Has(spread[i])) problems.Fail("an owned cluster counted lost");
  }
}

// The map's own load, through DOS, and its blocks of k against the states one by one.
void CheckMap(const ExfatInput& in, Problems& problems) {
  DosServices dos;
  dos.Mount(0, std::make_shared<MemorySource>(in.image), 0, 0);
  if (!IsExfatDrive(dos, 0)) return;
  FatTable fat;
  FileTree tree;
  ExfatDrive exfat;
  if (!LoadExfatDrive(dos, 0, fat, tree, exfat)) return;
  if (!problems.Check(fat.Holds(fat.lastCluster) && fat.shown.size() == fat.table.Entries().size(),
                      "the map's table is short"))
    return;
  problems.Check(fat.table.RunStates().size() == (fat.lastCluster + uint64_t{64}) / 64,
                 "the map's table without the states of its runs");
  const uint32_t end = fat.lastCluster + 1;
  for (const uint32_t k : {2u, 8u, 64u, 128u}) {
    std::vector<ClusterState> states((end + k - 1) / k);
    BlockStates(fat, 0, end, k, states);
    for (size_t b = 0; b < states.size(); ++b) {
      uint8_t bits = 0;
      for (uint64_t c = b * k; c < std::min<uint64_t>(uint64_t{b + 1} * k, end); ++c) {
        const ClusterState s = c < 2 ? ClusterState::Reserved
                                     : StateOfValue(fat.table.Entries()[static_cast<size_t>(c)]);
        bits = static_cast<uint8_t>(bits | 1u << static_cast<unsigned>(s));
      }
      if (states[b] != MostTellingState(bits)) {
        problems.Fail("block " + std::to_string(b) + " of " + std::to_string(k));
        break;
      }
    }
  }
  const DeletedClusterMap deleted = ExfatDeletedClusters(fat, tree, exfat);
  problems.Check(deleted.Clusters().LastCluster() == fat.lastCluster, "deleted clusters sized");
}

// The deleted sets, what deleted directories still hold and the orphans in free space: whole
// names, orphans under their folder, no more than the bound and the sets found before.
void CheckDeleted(SectorReader& reader, const Geometry& g, const ExfatVolume& v,
                  Problems& problems) {
  bool cut = false;
  const std::vector<ExfatDeletedEntry> entries =
      ExfatDeletedEntries(reader, g, v.table(), v.Deleted(), &cut);
  size_t orphans = 0;
  for (const ExfatDeletedEntry& e : entries) {
    if (!WholeUtf8(e.set.name) || e.set.name.size() > kMaxNameBytes)
      problems.Fail("a deleted entry's name is no whole name");
    if (!e.orphan) continue;
    if (e.depth == 0) ++orphans;
    if (e.directory != FileTree::kRoot || e.insidePath.rfind("$OrphanFiles/", 0) != 0)
      problems.Fail("an orphan outside its folder");
  }
  problems.Check(orphans <= kMaxOrphans, "more orphans than the bound");
}

}  // namespace

std::vector<std::string> exfatProblems(std::span<const uint8_t> input) {
  Problems problems;
  const ExfatInput in = DecodeExfatInput(input);
  MemorySource source(in.image);
  ExfatBoot boot;
  if (ReadExfatBoot(source, 0, in.image.size(), &boot) != ExfatBootStatus::Sound)
    return problems.Take();
  if (boot.clusterCount > kMaxClusters) return problems.Take();
  const Geometry g = ExfatGeometry(boot);
  FailingSectorReader reader(in.image, g.bytesPerSector, in.failing, problems, false,
                             boot.volumeLength);
  ExfatVolume v;
  std::string why;
  if (!v.Load(reader, g, &why)) {
    problems.Check(!why.empty(), "a failed load without its reason");
    return problems.Take();
  }
  CheckTable(in, g, reader, v.table(), problems);
  CheckTree(v, g.clusterCount, problems);
  CheckAnalysis(v.table(), v.tree(), problems);
  CheckDeleted(reader, g, v, problems);
  if (in.failing.empty()) CheckMap(in, problems);
  return problems.Take();
}

namespace {

// The input of a volume: the control byte, no failing sectors, the volume's bytes to the last
// that is not zero.
std::vector<uint8_t> ExfatSeed(const SmallExfat& volume, uint8_t control = 0,
                               std::vector<uint16_t> failing = {}) {
  std::vector<uint8_t> input = {static_cast<uint8_t>(control | failing.size() << 3)};
  for (const uint16_t s : failing) {
    input.push_back(static_cast<uint8_t>(s));
    input.push_back(static_cast<uint8_t>(s >> 8));
  }
  const std::vector<uint8_t> bytes = volume.Trimmed();
  input.insert(input.end(), bytes.begin(), bytes.end());
  return input;
}

}  // namespace

std::vector<FuzzSeed> exfatSeeds() {
  std::vector<FuzzSeed> seeds;
  const SmallExfat sound;
  seeds.push_back({"sound", ExfatSeed(sound)});
  seeds.push_back({"sound_resealed", ExfatSeed(sound, 7)});
  seeds.push_back({"failing_fat_and_root", ExfatSeed(sound, 0, {24, 34})});
  // A free cluster of orphan sets: a file, a directory holding the cluster after it (another
  // file's set), and a set that runs past the cluster.
  SmallExfat orphans;
  std::vector<uint8_t>& b = orphans.Bytes();
  auto lay = [&](size_t at, uint16_t attributes, uint32_t first, char name) {
    b[at] = 0x05;
    b[at + 1] = 2;
    b[at + 4] = static_cast<uint8_t>(attributes);
    for (const size_t stamp : {11u, 15u, 19u}) b[at + stamp] = 0x58;
    b[at + 32] = 0x40;
    b[at + 33] = 3;
    b[at + 35] = 1;
    b[at + 41] = 2;  // 512 bytes
    b[at + 52] = static_cast<uint8_t>(first);
    b[at + 57] = 2;
    b[at + 64] = 0x41;
    b[at + 66] = static_cast<uint8_t>(name);
  };
  lay(orphans.ClusterAt(21), 0x20, 23, 'f');
  lay(orphans.ClusterAt(21) + 96, 0x10, 22, 'd');
  lay(orphans.ClusterAt(22), 0x20, 24, 'g');
  b[orphans.ClusterAt(21) + 480] = 0x05;
  b[orphans.ClusterAt(21) + 481] = 18;
  b[orphans.ClusterAt(21) + 491] = 0x58;
  seeds.push_back({"orphans", ExfatSeed(orphans)});
  for (const ExfatDamage& d : ExfatDamages()) {
    SmallExfat damaged;
    d.apply(damaged);
    seeds.push_back({d.name, ExfatSeed(damaged)});
  }
  return seeds;
}
