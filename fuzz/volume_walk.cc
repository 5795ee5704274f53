#include "fuzz/volume_walk.h"

#include <algorithm>
#include <memory>
#include <sstream>
#include <string_view>
#include <utility>

#include "dirtree/dir_lookup.h"
#include "dirtree/dir_tree.h"
#include "disk/disk_reader.h"
#include "fat/cluster_chain.h"
#include "fat/fat_table.h"
#include "mapview/map_view.h"
#include "mapview/walkabout_box.h"
#include "platform/graphics.h"
#include "platform/headless_driver.h"
#include "platform/mbr.h"
#include "platform/text_console.h"
#include "support/text_utils.h"

namespace {

// Entries whose chains are looked at one by one; the owner searches walk every entry anyway.
constexpr uint32_t kEntriesChecked = 64;

// Collects the broken promises of one walk. The text is made only when a promise is broken,
// since the checks sit in the walk's innermost loops.
class Checker {
 public:
  explicit Checker(WalkReport& report) : report_(report) {}
  void Expect(bool condition, std::string_view what, uint32_t number) {
    if (!condition) Fail(std::string(what) + " " + std::to_string(number));
  }
  void Expect(bool condition, std::string_view what, const std::string& name = {}) {
    if (!condition) Fail(std::string(what) + " " + name);
  }
  void Fail(const std::string& what) {
    if (report_.problems.size() < 32) report_.problems.push_back(what);
  }

 private:
  WalkReport& report_;
};

// A chain holds each cluster once, every one a cluster of the table, each the successor of the
// one before it in the FAT, and it stops only where the FAT gives no further cluster to take.
void CheckChain(const FatTable& fat, uint16_t start, Checker& check) {
  const ClusterList chain = BuildChain(fat, start);
  if (start < 2 || start > fat.lastCluster) {
    check.Expect(chain.Count() == 0, "chain not empty from", start);
    return;
  }
  check.Expect(chain.Count() >= 1 && chain.At(1) == start, "chain does not begin at", start);
  std::vector<bool> seen(size_t{fat.lastCluster} + 1, false);
  for (uint32_t i = 1; i <= chain.Count(); ++i) {
    const uint16_t cluster = chain.At(static_cast<uint16_t>(i));
    if (cluster < 2 || cluster > fat.lastCluster) {
      check.Expect(false, "chain leaves the table from", start);
      return;
    }
    check.Expect(!seen[cluster], "chain holds a cluster twice from", start);
    seen[cluster] = true;
    if (i > 1) {
      const uint16_t previous = chain.At(static_cast<uint16_t>(i - 1));
      check.Expect(fat.GetEntry(previous) == cluster, "chain skips a link from", start);
    }
  }
  if (chain.Count() == 0) return;
  const uint16_t last = chain.At(chain.Count());
  const uint16_t next = fat.GetEntry(last);
  const bool endsHere =
      ClassifyEntry(next) != ClusterState::Used || next < 2 || next > fat.lastCluster || seen[next];
  check.Expect(endsHere, "chain stops early from", start);
}

// The clusters the walk asks about: both ends, the numbers just outside the table, and a few
// in between.
std::vector<uint16_t> SpreadOfClusters(uint16_t lastCluster) {
  std::vector<uint16_t> clusters = {0,
                                    1,
                                    2,
                                    3,
                                    lastCluster,
                                    static_cast<uint16_t>(lastCluster - 1),
                                    static_cast<uint16_t>(lastCluster + 1),
                                    0xFFFF};
  for (uint32_t k = 1; k < 8; ++k) clusters.push_back(static_cast<uint16_t>(lastCluster * k / 8));
  return clusters;
}

// Every list sorted strictly, every entry held by its list, every directory with its own list
// linked back to it; counts the entries and checks the chains and paths of the first ones.
void CheckTree(const FatTable& fat, const DirList& root, WalkReport& report, Checker& check) {
  check.Expect(
      root.parent != nullptr && root.parent->subdir == &root && root.parent->owner == nullptr,
      "root list not linked to the root entry");
  std::vector<const DirList*> pending = {&root};
  uint32_t checked = 0;
  while (!pending.empty()) {
    const DirList* list = pending.back();
    pending.pop_back();
    for (size_t i = 0; i < list->entries.size(); ++i) {
      const DirEntry& entry = *list->entries[i];
      check.Expect(entry.owner == list, "entry not owned by its list:", entry.name);
      check.Expect(entry.name.size() <= kMaxName, "name longer than 12:", entry.name);
      if (i > 0) {
        check.Expect(CompareEntries(*list->entries[i - 1], entry) < 0, "list out of order at",
                     entry.name);
      }
      if (entry.IsDirectory()) {
        ++report.directories;
        check.Expect(entry.subdir != nullptr && entry.subdir->parent == &entry,
                     "directory without its list:", entry.name);
        if (entry.subdir != nullptr) pending.push_back(entry.subdir);
      } else {
        ++report.files;
        check.Expect(entry.subdir == nullptr, "file with a list:", entry.name);
      }
      if (checked++ >= kEntriesChecked) continue;

      const std::string path = EntryPath(entry);
      check.Expect(!path.empty() && path.size() <= kMaxPath && path[0] == '\\', "bad path:", path);
      FindPath(root, path);
      FindPath(root, "A:" + path + "\\");
      ListPath(*list);
      CheckChain(fat, entry.startCluster, check);
      const ClusterList chain = BuildChain(fat, entry.startCluster);
      bool gaps = false;
      for (uint32_t k = 2; k <= chain.Count(); ++k) {
        gaps = gaps || chain.At(static_cast<uint16_t>(k)) !=
                           static_cast<uint16_t>(chain.At(static_cast<uint16_t>(k - 1)) + 1);
      }
      check.Expect(HasGaps(fat, entry) == gaps, "gap test wrong for", entry.name);
      if (chain.Count() > 0) {
        check.Expect(ChainContains(fat, entry, chain.At(chain.Count())),
                     "chain misses its own last cluster:", entry.name);
      }
      check.Expect(!ChainContains(fat, entry, 0) && !ChainContains(fat, entry, 1),
                   "chain holds cluster 0 or 1:", entry.name);
    }
  }
}

void CheckOwners(const FatTable& fat, const DirList& root, Checker& check) {
  for (uint16_t cluster : SpreadOfClusters(fat.lastCluster)) {
    const DirEntry* owner = FindOwner(fat, root, cluster);
    if (cluster < 2 || cluster > fat.lastCluster) {
      check.Expect(owner == nullptr, "owner found outside the table for", cluster);
    } else if (owner != nullptr) {
      check.Expect(ChainContains(fat, *owner, cluster), "owner does not hold", cluster);
      EntryPath(*owner);
    }
  }
}

// The pairs of mark operations the commands use, each checked against the states.
void CheckMarks(FatTable& fat, Checker& check) {
  const StateMask masks[] = {0x18, 0x01, 0x04, 0x02, 0x07};
  for (StateMask mask : masks) {
    MarkAll(fat, false);
    MarkByState(fat, mask, true);
    for (uint32_t c = 0; c <= fat.lastCluster; ++c) {
      const auto cluster = static_cast<uint16_t>(c);
      const bool wanted = (mask & StateBit(StateOf(fat, cluster))) != 0;
      if (fat.IsShown(cluster) != wanted) {
        check.Expect(false, "mark by state wrong for mask", mask);
        break;
      }
    }
  }
  MarkAll(fat, true);
  for (uint16_t start : SpreadOfClusters(fat.lastCluster)) {
    MarkChain(fat, start, false);
    MarkChain(fat, start, true);
  }
}

// The map at a few block sizes, from the top and from the end, with the walkabout box drawn
// and taken away again in both corners.
void CheckMap(const FatTable& fat, bool monochrome, Checker& check) {
  std::ostringstream sink;
  TextConsole console(&sink, &sink);
  HeadlessDriver driver;
  Graphics graphics(&driver, GraphicsMode{160, 100, monochrome ? 2 : 16}, &console);
  int graphDriver = kDetect;
  int graphMode = 0;
  graphics.InitGraph(&graphDriver, &graphMode, "");
  if (graphics.GraphResult() != kGrOk) {
    check.Expect(false, "graphics did not start");
    return;
  }
  const std::pair<int16_t, int16_t> sizes[] = {{1, 1}, {1, 4}, {9, 9}};
  for (auto [width, height] : sizes) {
    for (uint16_t first : {uint16_t{0}, fat.lastCluster}) {
      MapView view;
      view.blockWidth = width;
      view.blockHeight = height;
      view.firstCluster = first;
      DrawMap(graphics, fat, monochrome, view, first == 0);
      check.Expect(view.columns > 0 && view.rows > 0 && view.firstCluster <= first &&
                       view.firstCluster % view.columns == 0,
                   "map view wrong after drawing from", first);
      if (view.columns <= 0 || view.rows <= 0) continue;
      view.boxX = static_cast<uint16_t>((view.columns - 1) * width);
      view.boxY = static_cast<uint16_t>((view.rows - 1) * height);
      const std::vector<uint8_t> before(graphics.Pixels().begin(), graphics.Pixels().end());
      DrawBox(graphics, view);
      DrawBox(graphics, view);
      check.Expect(std::equal(before.begin(), before.end(), graphics.Pixels().begin()),
                   "walkabout box left pixels behind");
    }
  }
  graphics.CloseGraph();
}

}  // namespace

WalkReport WalkVolume(std::span<const uint8_t> data) {
  return WalkVolume(DecodeVolume(data));
}

WalkReport WalkVolume(const VolumeInput& input) {
  WalkReport report;
  Checker check(report);

  VolumeExtent extent;
  std::string error;
  report.located = LocateVolume(*input.source, input.Partition(), &extent, &error);
  if (!report.located) return report;
  check.Expect(extent.offset <= input.source->Size() &&
                   extent.length <= input.source->Size() - extent.offset,
               "volume reaches past its image");

  std::unique_ptr<DosServices> dos;
  if (input.SkewedDos()) {
    dos = std::make_unique<SkewedDos>(input.skewedAllocation, input.source, extent.offset,
                                      extent.length);
  } else {
    dos = std::make_unique<DosServices>();
  }
  dos->Mount(0, input.source, extent.offset, extent.length);
  dos->SetVersion(input.OldDos() ? DosVersion{3, 30} : DosVersion{6, 22});

  const DriveAllocInfo info = GetDriveAllocInfo(*dos, 0);
  const BootRecord boot = ReadBootRecord(*dos, 0);
  if (info.sectorsPerCluster == 0xFF) {
    check.Expect(boot.Byte(0) == 0xFF, "boot record of an invalid drive");
  }
  check.Expect(ReadBootRecord(*dos, 1).Byte(0) == 0xFF, "boot record of a drive not mounted");

  FatTable fat;
  report.fatLoaded = LoadFat(*dos, 0, fat);
  if (!report.fatLoaded) {
    check.Expect(fat.pages.empty(), "failed load kept pages");
    return report;
  }
  report.lastCluster = fat.lastCluster;
  check.Expect(fat.lastCluster >= 1 && fat.Holds(fat.lastCluster), "table too short");
  for (uint16_t cluster : SpreadOfClusters(fat.lastCluster)) CheckChain(fat, cluster, check);
  CheckMarks(fat, check);

  DirList root;
  report.treeRead = ReadDirList(*dos, 0, fat, root);
  if (report.treeRead) {
    CheckTree(fat, root, report, check);
    CheckOwners(fat, root, check);
    for (const char* path : {"", "\\", "A:", "A:\\", "A:\\NOSUCH\\", "\\.\\..", "A:\\\\\\"})
      FindPath(root, path);
  } else {
    check.Expect(root.entries.empty() && root.rootEntry == nullptr, "failed read kept a tree");
  }

  MarkAll(fat, true);
  CheckMap(fat, input.Monochrome(), check);

  ReleaseDirList(root);
  check.Expect(root.entries.empty() && root.rootEntry == nullptr, "tree not released");
  ReleaseFat(fat);
  check.Expect(fat.pages.empty(), "table not released");
  return report;
}
