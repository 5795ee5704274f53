#include "fuzz/volume_walk.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <sstream>
#include <string_view>
#include <utility>

#include "analysis/chain_facts.h"
#include "analysis/cross_links.h"
#include "analysis/damage.h"
#include "analysis/lost.h"
#include "analysis/ownership.h"
#include "analysis/selection.h"
#include "analysis/show_keys.h"
#include "display/headless_driver.h"
#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/fat_on_demand.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "fs/text_utils.h"
#include "image/mbr.h"
#include "map/cluster_chain.h"
#include "map/cluster_query.h"
#include "map/disk_reader.h"
#include "map/drive_tree.h"
#include "map/fat_table.h"
#include "map/highlight.h"
#include "map/keyboard.h"
#include "map/map_view.h"
#include "map/viewer_state.h"
#include "map/walkabout_box.h"
#include "pc/bios_keyboard.h"
#include "pc/clock.h"
#include "pc/graphics.h"
#include "pc/key_script.h"
#include "pc/text_console.h"
#include "pc/video.h"
#include "screens/disk_info.h"
#include "shell/main_loop.h"
#include "shell/startup.h"

// The largest volume the walk checks cluster by cluster: the 32 GiB card seed fits.
constexpr uint32_t kWalkedClusters = uint32_t{1} << 21;
// The largest FAT32 table the walk loads: one of hundreds of millions of entries (a 128 GiB
// layout of 512-byte clusters, its FAT a gigabyte of holes) takes longer to load and release
// under instrumentation than the fuzzer's time limit. The tests and benchmarks read such
// volumes whole; the walk loads the 1 TiB layout of 33.5 million.
constexpr uint32_t kLoadedClusters = uint32_t{1} << 26;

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
void CheckChain(const AllocationTable& table, uint32_t start, Checker& check) {
  const std::vector<uint32_t> chain = FollowChain(table, start);
  const uint32_t lastCluster = table.LastCluster();
  if (start < 2 || start > lastCluster) {
    check.Expect(chain.empty(), "chain not empty from", start);
    return;
  }
  check.Expect(!chain.empty() && chain.front() == start, "chain does not begin at", start);
  std::vector<bool> seen(size_t{lastCluster} + 1, false);
  for (size_t i = 0; i < chain.size(); ++i) {
    const uint32_t cluster = chain[i];
    if (cluster < 2 || cluster > lastCluster) {
      check.Expect(false, "chain leaves the table from", start);
      return;
    }
    check.Expect(!seen[cluster], "chain holds a cluster twice from", start);
    seen[cluster] = true;
    if (i > 0) check.Expect(table.Entry(chain[i - 1]) == cluster, "chain skips a link from", start);
  }
  if (chain.empty()) return;
  const uint32_t next = table.Entry(chain.back());
  const bool endsHere =
      StateOfValue(next) != ClusterState::Used || next < 2 || next > lastCluster || seen[next];
  check.Expect(endsHere, "chain stops early from", start);
}

// The clusters the walk asks about: both ends, the numbers just outside the table, and a few
// in between.
std::vector<uint32_t> SpreadOfClusters(uint32_t lastCluster) {
  const auto last = static_cast<uint32_t>(lastCluster);
  std::vector<uint32_t> clusters = {0, 1, 2, lastCluster, static_cast<uint32_t>(last + 1)};
  for (uint32_t k = 1; k < 4; ++k) clusters.push_back(static_cast<uint32_t>(last * k / 4));
  return clusters;
}

// Every directory's entries sorted strictly and linked back to it, every node's children
// inside the tree; counts the entries and checks the chains and paths of the first ones.
// `ordered`: each directory's entries in CompareNodes order, as FAT's are (exFAT's are by long
// name).
void CheckTree(const FatTable& fat, const FileTree& tree, bool ordered, WalkReport& report,
               Checker& check) {
  check.Expect(!tree.Empty() && tree[FileTree::kRoot].parent == kNoNode &&
                   tree[FileTree::kRoot].IsDirectory(),
               "no root node");
  if (tree.Empty()) return;
  std::vector<uint32_t> checkedNodes;
  for (uint32_t node = 0; node < tree.Size(); ++node) {
    const TreeNode& n = tree[node];
    check.Expect(n.shortNameLength <= kMaxName, "name longer than 12:", DisplayName(n));
    check.Expect(uint64_t{n.firstChild} + n.childCount <= tree.Size(),
                 "children outside the tree of", node);
    if (uint64_t{n.firstChild} + n.childCount > tree.Size()) return;
    for (uint32_t i = 0; i < n.childCount; ++i) {
      const uint32_t child = n.firstChild + i;
      check.Expect(child > node && tree[child].parent == node, "child not linked back:", child);
      if (i > 0 && ordered)
        check.Expect(CompareNodes(tree[child - 1], tree[child]) < 0, "list out of order at",
                     DisplayName(tree[child]));
    }
    if (node == FileTree::kRoot) continue;
    if (n.IsDirectory()) {
      ++report.directories;
    } else {
      ++report.files;
      check.Expect(n.childCount == 0, "file with entries:", DisplayName(n));
    }
    if (checkedNodes.size() < kEntriesChecked) checkedNodes.push_back(node);
  }
  const ChainFacts facts(fat.table, tree);
  for (uint32_t node : checkedNodes) {
    const TreeNode& n = tree[node];
    const std::string path = CutTo(tree.Path(node), kMaxPath);
    check.Expect(!path.empty() && path[0] == '\\', "bad path:", path);
    FindPath(tree, path);
    FindPath(tree, "A:" + path + "\\");
    ShownPath(tree, node, true);
    const std::vector<uint32_t> chain = FollowChain(fat.table, n.startCluster);
    bool gaps = false;
    for (size_t k = 1; k < chain.size(); ++k) gaps = gaps || chain[k] != chain[k - 1] + 1;
    check.Expect(facts.HasGaps(n.startCluster) == gaps, "gap test wrong for", DisplayName(n));
    check.Expect(facts.Length(n.startCluster) == chain.size(), "chain length wrong for",
                 DisplayName(n));
    for (uint32_t c : chain)
      check.Expect(c >= 2 && c <= fat.lastCluster, "chain leaves the table from", n.startCluster);
    // The end the facts tell is the chain's own: its last cluster, or where it comes back.
    if (!chain.empty()) {
      const ChainFacts::Ending end = facts.EndOf(n.startCluster);
      const bool atLast = end.cluster == chain.back();
      const bool onChain = std::find(chain.begin(), chain.end(), end.cluster) != chain.end();
      check.Expect(end.how == ChainFacts::End::Loop ? onChain : atLast, "chain end wrong for",
                   DisplayName(n));
    }
  }
  // Every fault named belongs to an entry of the tree and a cluster of the table, or to none.
  for (const Damage& d :
       FindChainAndTreeDamage(fat.table, tree, facts, 512, LostClusters(fat.table, tree))) {
    check.Expect(!d.node || *d.node < tree.Size(), "damage of no entry:", d.detail);
    const bool start = d.kind == DamageKind::BadStart || d.kind == DamageKind::Directory;
    check.Expect(!d.cluster || start || (*d.cluster >= 2 && *d.cluster <= fat.lastCluster),
                 "damage outside the table:", d.detail);
  }
}

void CheckOwners(const FatTable& fat, const FileTree& tree, Checker& check) {
  for (uint32_t cluster : SpreadOfClusters(fat.lastCluster)) {
    const Owner owner = FindOwner(fat.table, tree, cluster);
    if (cluster < 2 || cluster > fat.lastCluster) {
      check.Expect(!owner.Found(), "owner found outside the table for", cluster);
    } else if (owner.Found()) {
      const std::vector<uint32_t> chain = FollowChain(fat.table, tree[owner.node].startCluster);
      check.Expect(owner.index < chain.size() && chain[owner.index] == cluster,
                   "owner does not hold", cluster);
      ShownPath(tree, owner.node, false);
    }
  }
}

// The FAT32 FAT read on demand gives the tree, the owners and the cross-linked clusters of the
// whole table: what --owner alone answers from.
void CheckOnDemand(SectorReader& reader, const Geometry& geometry, const AllocationTable& table,
                   const FileTree& tree, const std::vector<uint32_t>& spread,
                   const std::vector<Owner>& found, Checker& check) {
  const FatOnDemand onDemand(reader, geometry);
  FileTree read;
  if (!read.Read(reader, geometry, onDemand, FileTree::ReadErrors::kMarkDirectory)) {
    check.Expect(false, "the tree read on demand failed");
    return;
  }
  FileTree whole;
  check.Expect(whole.Read(reader, geometry, table, FileTree::ReadErrors::kMarkDirectory),
               "the tree read whole failed");
  check.Expect(read.Size() == whole.Size(), "the tree read on demand has another size");
  for (uint32_t node = 0; node < std::min(read.Size(), whole.Size()); ++node) {
    const TreeNode& a = read[node];
    const TreeNode& b = whole[node];
    if (a.ShortName() != b.ShortName() || a.startCluster != b.startCluster ||
        a.parent != b.parent || a.childCount != b.childCount || a.unreadable != b.unreadable) {
      check.Expect(false, "the tree read on demand differs at node", node);
      return;
    }
  }
  check.Expect(FindOwners(onDemand, tree, spread) == found, "owners on demand differ");
  const ClusterSet shared = ReachedFromJoins(table, ChainJoins(table, tree));
  const ClusterSet sharedOnDemand = ReachedFromJoins(onDemand, ChainJoins(onDemand, tree));
  check.Expect(shared == sharedOnDemand, "cross-linked clusters on demand differ");
}

// The core read on its own, through the same DOS: the same entries and the same tree, node by
// node, as the program read through its drive adapter; and lost clusters exactly where no chain
// goes.
void CheckCore(DosServices& dos, const FatTable& fat, const FileTree* programTree, Checker& check) {
  const BootSector boot = ReadDriveBootSector(dos, 0, fat.fat32);
  const std::optional<Geometry> fat32 = fat.fat32 ? DecideFat32Geometry(boot) : std::nullopt;
  if (fat.fat32 && !fat32) {
    check.Expect(false, "the core refused a FAT32 layout the program read");
    return;
  }
  const Geometry geometry = fat32 ? *fat32 : GeometryFor(boot, fat.lastCluster - 1u);
  DosSectorReader reader(dos, 0);
  AllocationTable table;
  if (!table.Load(reader, geometry)) {
    check.Expect(false, "the core refused a FAT the program read");
    return;
  }
  check.Expect(table.LastCluster() == fat.lastCluster, "core table of another length");
  for (uint32_t c = 2; c <= fat.lastCluster; ++c) {
    // An entry the core could not read is 0, as the program's is (its shown bits are the marks'
    // by now).
    if (table.Entry(c) != fat.GetEntry(c) || (!table.WasRead(c) && table.Entry(c) != 0)) {
      check.Expect(false, "core entry differs at", c);
      break;
    }
  }
  FileTree tree;
  const bool read = tree.Read(reader, geometry, table);
  check.Expect(read == (programTree != nullptr), "core tree read differs");
  if (!read || programTree == nullptr) return;
  check.Expect(tree.Size() == programTree->Size(), "core tree has another number of entries");
  for (uint32_t node = 0; node < std::min(tree.Size(), programTree->Size()); ++node) {
    const TreeNode& a = tree[node];
    const TreeNode& b = (*programTree)[node];
    if (a.ShortName() != b.ShortName() || a.startCluster != b.startCluster || a.attr != b.attr ||
        a.parent != b.parent || a.firstChild != b.firstChild || a.childCount != b.childCount ||
        tree.LongName(a) != programTree->LongName(b)) {
      check.Expect(false, "core tree differs at node", node);
      break;
    }
  }
  const ClusterSet lost = LostClusters(table, tree);
  uint64_t inChains = 0;
  for (const LostChain& chain : LostChains(table, lost)) inChains += chain.clusters;
  check.Expect(inChains == lost.Count(), "lost chains do not hold the lost clusters");
  const OwnerMap owners(table, tree);
  const std::vector<uint32_t> spread = SpreadOfClusters(fat.lastCluster);
  const std::vector<Owner> found = FindOwners(table, tree, spread);
  for (size_t i = 0; i < spread.size(); ++i) {
    const uint32_t cluster = spread[i];
    const Owner owner = FindOwner(table, tree, cluster);
    check.Expect(owner == owners.Of(cluster), "owner map differs from the search for", cluster);
    check.Expect(found[i] == owner, "owners found together differ from the search for", cluster);
    const ClusterState state = table.State(cluster);
    const bool inUse = state == ClusterState::Used || state == ClusterState::LastInFile;
    check.Expect(lost.Has(cluster) ==
                     (inUse && !owner.Found() && cluster >= 2 && cluster <= fat.lastCluster),
                 "core lost set wrong at", cluster);
  }
  if (fat32) CheckOnDemand(reader, geometry, table, tree, spread, found, check);
}

// The keys that show clusters by state, each checked against the states.
void CheckStateKeys(const AllocationTable& table, Checker& check) {
  const std::pair<ShowKey, uint8_t> keys[] = {
      {ShowKey::Used, 0x18}, {ShowKey::Free, 0x01}, {ShowKey::Bad, 0x04}};
  for (const auto& [key, states] : keys) {
    const ClusterSet shown = ClustersShownBy(key, table, FileTree());
    for (uint32_t c = 0; c <= table.LastCluster(); ++c) {
      const bool wanted = (states >> static_cast<unsigned>(table.State(c)) & 1) != 0;
      if (shown.Has(c) != wanted) {
        check.Expect(false, "key by state wrong for states", states);
        break;
      }
    }
  }
}

// The machine the commands run on: the graphics library on the off-screen driver in a small
// mode, the text console, and a keyboard whose every wait is answered by Esc.
struct Rig {
  explicit Rig(DosServices& dos, bool monochrome)
      : video(&driver, GraphicsMode{160, 100, monochrome ? 2 : 16}, &sink, &sink),
        console(video.console()),
        graphics(video.graphics()),
        bios(driver, clock, nullptr),
        keyboard(bios, clock),
        machine{dos, graphics, console, keyboard} {
    keyboard.InitKeyboard();
  }

  std::ostringstream sink;
  HeadlessDriver driver;
  Video video;
  TextConsole& console;
  Graphics& graphics;
  VirtualClock clock{12u * 3600u * 1000u};
  BiosKeyboard bios;
  Keyboard keyboard;
  Machine machine;
  // Once a wait finds no key given, the keys have ended and every wait is answered by Esc.
  bool KeysMissing() const { return bios.Ended(); }
};

std::vector<bool> ShownBits(const FatTable& fat) {
  std::vector<bool> shown(size_t{fat.lastCluster} + 1);
  for (uint32_t c = 0; c <= fat.lastCluster; ++c) shown[c] = fat.IsShown(static_cast<uint32_t>(c));
  return shown;
}

// The commands that choose the shown clusters, each checked where a check is cheap: L shows
// exactly the clusters in use that no entry owns, R shows a part of what G shows, a
// file specification naming no directory leaves the bits alone, a bare drive shows everything.
void CheckHighlights(Rig& rig, ViewerState& state, Checker& check) {
  FatTable& fat = state.fat;
  // D shows the root's own chain (FAT32) as a directory's.
  ShowByKey(rig.machine, state, ShowKey::Directories);
  const std::vector<uint32_t> rootChain =
      FollowChain(fat.table, state.tree[FileTree::kRoot].startCluster);
  for (uint32_t c : rootChain) {
    if (!fat.IsShown(c)) {
      check.Expect(false, "D leaves a cluster of the root's chain hidden:", c);
      break;
    }
  }
  for (const ShowKey key : {ShowKey::System, ShowKey::Hidden, ShowKey::ReadOnly})
    ShowByKey(rig.machine, state, key);
  ShowByKey(rig.machine, state, ShowKey::Gaps);
  const std::vector<bool> gapped = ShownBits(fat);
  ShowByKey(rig.machine, state, ShowKey::Reverse);
  const std::vector<bool> reversed = ShownBits(fat);
  for (size_t c = 0; c < gapped.size(); ++c) {
    if (reversed[c] && !gapped[c]) {
      check.Expect(false, "R shows a cluster G does not:", static_cast<uint32_t>(c));
      break;
    }
  }
  ShowByKey(rig.machine, state, ShowKey::Lost);
  for (uint32_t cluster : SpreadOfClusters(fat.lastCluster)) {
    if (cluster > fat.lastCluster) continue;
    const ClusterState s = StateOf(fat, cluster);
    const bool inUse = s == ClusterState::Used || s == ClusterState::LastInFile;
    const bool lost = inUse && !FindOwner(fat.table, state.tree, cluster).Found();
    check.Expect(fat.IsShown(cluster) == lost, "L and the owner search disagree on", cluster);
  }

  std::vector<std::string> fileSpecs = {"A:\\*.*", "A:\\", "A:\\*.TXT", "A:\\?????.??"};
  for (const TreeNode& entry : state.tree.Children(FileTree::kRoot)) {
    if (fileSpecs.size() >= 8) break;
    fileSpecs.push_back("A:\\" + DisplayName(entry));
    if (entry.IsDirectory()) fileSpecs.push_back("A:\\" + DisplayName(entry) + "\\*.*");
  }
  for (bool subdirs : {false, true}) {
    state.searchSubdirs = subdirs;
    for (const std::string& fileSpec : fileSpecs) {
      state.fileSpec = fileSpec;
      MarkSpecifiedFiles(state);
    }
  }
  const std::vector<bool> before = ShownBits(fat);
  state.fileSpec = "A:\\NO SUCH\\*.*";
  MarkSpecifiedFiles(state);
  check.Expect(ShownBits(fat) == before, "a missing directory changed the shown bits");
  state.fileSpec = "A:";
  MarkSpecifiedFiles(state);
  for (uint32_t c = 0; c <= fat.lastCluster; ++c) {
    if (!fat.IsShown(static_cast<uint32_t>(c))) {
      check.Expect(false, "a bare drive leaves a cluster hidden:", c);
      break;
    }
  }
}

// The information screen's counts add up, whatever the tree holds.
void CheckCounters(ViewerState& state, const WalkReport& report, Checker& check) {
  DiskCounters counters;
  CountClusterStates(state.fat, counters);
  CountTree(state.fat.table, state.tree, counters);
  check.Expect(counters.Total() == static_cast<uint16_t>(state.fat.lastCluster - 1),
               "cluster total is not lastCluster - 1:", counters.Total());
  check.Expect(counters.DirCount() == static_cast<uint16_t>(report.directories) &&
                   counters.FileCount() == static_cast<uint16_t>(report.files),
               "entry counts differ from the tree's");
  check.Expect(counters.FraggedDirCount() <= counters.DirCount() &&
                   counters.FraggedFileCount() <= counters.FileCount(),
               "more fragged entries than entries");
}

// The map at a few block sizes, from the top and from the end, with the walkabout box drawn
// and taken away again in both corners, and the cluster query in the corners.
void CheckMap(Rig& rig, ViewerState& state, Checker& check) {
  Graphics& graphics = rig.graphics;
  const FatTable& fat = state.fat;
  const std::pair<int16_t, int16_t> sizes[] = {{1, 1}, {1, 4}, {9, 9}};
  for (auto [width, height] : sizes) {
    for (uint32_t first : {uint32_t{0}, fat.lastCluster}) {
      MapView view;
      view.blockWidth = width;
      view.blockHeight = height;
      view.firstCluster = first;
      DrawMap(graphics, fat, state.monochrome, view, first == 0);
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
      QueryBoxedCluster(rig.machine, state, view);
      view.boxX = 0;
      view.boxY = 0;
      QueryBoxedCluster(rig.machine, state, view);
      check.Expect(std::equal(before.begin(), before.end(), graphics.Pixels().begin()),
                   "cluster query left pixels behind");
    }
  }
}

// The program itself from start-up: the command line, the disk read again, graphics, the
// initial marking, then the main loop with keys for every command, the change dialog with a
// new file specification and a re-read among them, and the shut-down.
void RunProgramOn(DosServices& dos, bool monochrome, Checker& check) {
  static const char kKeys[] =
      "PgDn End PgUp Home Down Right Up Left GreyDown GreyRight 1 9 z 3 5 m m a u f b d s h w g r "
      "l Enter Esc Right Enter Esc ? Esc F1 x Esc P text:*.* Enter Y Y PgDn Enter Esc q";
  std::vector<KeyScriptItem> keys;
  std::string error;
  if (!ParseKeyScript(kKeys, &keys, &error)) {
    check.Fail("key script: " + error);
    return;
  }
  Rig rig(dos, monochrome);
  rig.bios.SetScript(std::move(keys));
  dos.SetCommandLine({"A:\\*.*", "/S"}, "/usr/bin/zirore");
  ViewerState state;
  if (!StartUp(rig.machine, state)) return;
  if (state.continueRun && RunMainLoop(rig.machine, state) != 0) return;
  check.Expect(!rig.KeysMissing(), "the main loop asked for keys past Q");
  ShutDown(rig.machine, state);
  check.Expect(state.fat.Empty() && state.tree.Empty(), "shut-down kept the disk model");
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
    check.Expect(boot.bytes[0] == 0xFF, "boot record of an invalid drive");
  }
  check.Expect(ReadBootRecord(*dos, 1).bytes[0] == 0xFF, "boot record of a drive not mounted");

  ViewerState state;
  FatTable& fat = state.fat;
  FileTree& tree = state.tree;
  // An exFAT drive's table and tree come in one load.
  const bool exfat = IsExfatDrive(*dos, 0);
  if (exfat) {
    ExfatDrive facts;
    report.fatLoaded = LoadExfatDrive(*dos, 0, fat, tree, facts);
    if (report.fatLoaded) state.exfat = std::move(facts);
  } else {
    const BootSector sector0 = ReadDriveBootSector(*dos, 0, true);
    const std::optional<Geometry> fat32 = sector0.StartsWithJump() && sector0.IsFat32Layout()
                                              ? DecideFat32Geometry(sector0)
                                              : std::nullopt;
    if (fat32 && fat32->LastCluster() > kLoadedClusters) return report;
    report.fatLoaded = LoadFat(*dos, 0, fat);
  }
  if (!report.fatLoaded) {
    check.Expect(fat.Empty(), "failed load kept pages");
    return report;
  }
  report.lastCluster = fat.lastCluster;
  check.Expect(fat.lastCluster >= 1 && fat.Holds(fat.lastCluster), "table too short");
  // The walk's own checks loop over every cluster many times; on a FAT32 layout of tens of
  // millions of clusters that alone outlasts the fuzzer's time limit under instrumentation. Such
  // volumes are loaded and released here; the tests and benchmarks read them whole.
  if (fat.lastCluster > kWalkedClusters) {
    ReleaseFat(fat);
    check.Expect(fat.Empty(), "table not released");
    return report;
  }
  for (uint32_t cluster : SpreadOfClusters(fat.lastCluster)) CheckChain(fat.table, cluster, check);
  CheckStateKeys(fat.table, check);

  // The exFAT core reads its tree with its table; its own fuzz target checks that reading.
  report.treeRead = exfat;
  if (!exfat) {
    report.treeRead = ReadDriveTree(*dos, 0, fat, tree);
    check.Expect(fat.Holds(fat.lastCluster), "the tree's reading kept the FAT's entries");
  }
  if (report.treeRead) {
    CheckTree(fat, tree, !exfat, report, check);
    CheckOwners(fat, tree, check);
    if (!exfat) CheckCore(*dos, fat, &tree, check);
    for (const char* path : {"", "\\", "A:", "A:\\", "A:\\NOSUCH\\", "\\.\\..", "A:\\\\\\"})
      FindPath(tree, path);
  } else {
    CheckCore(*dos, fat, nullptr, check);
    check.Expect(tree.Empty(), "failed read kept a tree");
  }

  state.monochrome = input.Monochrome();
  state.fileSpec = "A:\\*.*";
  Rig rig(*dos, state.monochrome);
  int graphDriver = kDetect;
  int graphMode = 0;
  rig.graphics.InitGraph(&graphDriver, &graphMode, "");
  if (rig.graphics.GraphResult() != kGrOk) {
    check.Expect(false, "graphics did not start");
    return report;
  }
  state.graphMode = static_cast<int16_t>(graphMode);
  if (report.treeRead) {
    CheckHighlights(rig, state, check);
    CheckCounters(state, report, check);
    BootClustersPerDrive(boot.Fields());
    MapView view;
    ShowDiskInfo(rig.machine, state, view);
  }
  MarkAll(fat, true);
  CheckMap(rig, state, check);
  rig.graphics.CloseGraph();
  if (report.treeRead && input.WholeProgram()) RunProgramOn(*dos, state.monochrome, check);

  tree.Clear();
  check.Expect(tree.Empty(), "tree not released");
  ReleaseFat(fat);
  check.Expect(fat.Empty(), "table not released");
  return report;
}
