#include "report/report_run.h"

#include <algorithm>
#include <memory>
#include <ostream>

#include "analysis/chain_extents.h"
#include "analysis/chain_facts.h"
#include "analysis/counts.h"
#include "analysis/cross_links.h"
#include "analysis/damage.h"
#include "analysis/deleted_clusters.h"
#include "analysis/deleted_entries.h"
#include "analysis/deleted_map.h"
#include "analysis/exfat_damage.h"
#include "analysis/exfat_deleted.h"
#include "analysis/lost.h"
#include "analysis/ownership.h"
#include "analysis/selection.h"
#include "analysis/show_keys.h"
#include "fs/chain.h"
#include "fs/fat_copies.h"
#include "fs/text_utils.h"
#include "host/output_file.h"
#include "host/png_writer.h"
#include "host/standard_output.h"
#include "image/gpt.h"
#include "image/mbr.h"
#include "image/volume_choice.h"
#include "map/block_states.h"
#include "pc/graphics.h"
#include "report/content_hasher.h"
#include "report/contents_run.h"
#include "report/dfxml_report.h"
#include "report/disk_text.h"
#include "report/entry_filter.h"
#include "report/json_report_writer.h"
#include "report/partition_damage.h"
#include "report/report_volume.h"
#include "report/text_report_writer.h"
#include "report/timeline.h"
#include "report/volume_picture.h"

namespace {

// The paths of the directory whose entries are being answered, kept while the entries come
// from it, as they do in tree order: an entry's path is then its directory's and its name,
// not a walk from the root and a new string each time.
class DirectoryPaths {
 public:
  explicit DirectoryPaths(const ReportVolume& volume) : v_(volume) {}
  // StoredPath and LongPath of a directory.
  const std::string& Stored(uint32_t directory) { return Of(directory).stored; }
  const std::string& Long(uint32_t directory) { return Of(directory).longPath; }
  // StoredPath and LongPath of a node other than the root, written over `stored` and `longPath`.
  void OfEntry(uint32_t node, std::string& stored, std::string& longPath) {
    const FileTree& tree = v_.tree();
    const uint32_t directory = tree[node].parent;
    const Paths& paths = Of(directory);
    stored.clear();
    if (directory != FileTree::kRoot) stored = paths.stored;
    stored += '\\';
    stored += v_.StoredName(node);
    longPath = paths.longPath;
    if (!longPath.empty()) longPath += '/';
    longPath += tree.LongPathName(node);
  }

 private:
  struct Paths {
    uint32_t directory = kNoNode;
    std::string stored;
    std::string longPath;
  };
  const Paths& Of(uint32_t directory) {
    if (directory != last_.directory) {
      last_.directory = directory;
      last_.stored = v_.StoredPath(directory);
      last_.longPath = v_.tree().LongPath(directory);
    }
    return last_;
  }

  const ReportVolume& v_;
  Paths last_;
};

// What the program's own arguments say for the picture, read as start-up reads them.
struct StartArguments {
  std::string fileSpec;  // as given, upper case; empty: the whole current drive
  bool searchSubdirs = false;
  bool monochrome = false;
};

// Switches are exactly two characters long, so "/s" and "-M" count, while "/SM" is taken as a file
// specification. Two-character switches other than S and M are skipped. Of several file
// specifications the last one wins.
StartArguments ReadStartArguments(const std::vector<std::string>& arguments) {
  StartArguments start;
  for (const std::string& argument : arguments) {
    const std::string upper = UpperCaseStr(argument);
    if (upper.size() == 2 && (upper[0] == '/' || upper[0] == '-')) {
      if (upper[1] == 'S') start.searchSubdirs = true;
      if (upper[1] == 'M') start.monochrome = true;
      continue;
    }
    start.fileSpec = CutTo(upper, 79);
  }
  // Searching below a directory means nothing without a specification, so the switch is dropped.
  if (start.fileSpec.empty()) start.searchSubdirs = false;
  return start;
}

// The file specification as start-up completes it: full, a trailing "\" completed by "*.*";
// empty or a bare drive for the whole drive.
std::string FullFileSpec(const StartArguments& start, const DosServices& dos) {
  std::string wanted = start.fileSpec;
  if (!wanted.empty() && !IsDriveSpec(wanted)) wanted = CutTo(dos.ExpandPath(wanted), 79);
  if (!wanted.empty() && wanted.back() == '\\') wanted = CutTo(wanted + "*.*", 79);
  return wanted;
}

template <typename Table>
std::optional<ReportState> StateOf(const Table& table, uint32_t cluster) {
  switch (table.State(cluster)) {
    case ClusterState::Free:
      return ReportState::Free;
    case ClusterState::Reserved:
      return ReportState::Reserved;
    case ClusterState::Bad:
      return ReportState::Bad;
    case ClusterState::LastInFile:
      return ReportState::LastInFile;
    case ClusterState::Used:
      return ReportState::Used;
    case ClusterState::NotShown:
      break;
  }
  return std::nullopt;
}

template <typename Table>
bool InUse(const Table& table, uint32_t cluster) {
  const ClusterState s = table.State(cluster);
  return cluster >= 2 && (s == ClusterState::Used || s == ClusterState::LastInFile);
}

// The number of the partition that starts `offset` bytes into the image, when the run did not
// name one; none for a volume of its own.
std::optional<int> PartitionAt(SectorSource& image, int given, uint64_t offset) {
  if (given != 0) return given;
  PartitionTable table;
  std::string ignored;
  // A volume at byte 0 has no partition table in front of it, so none is read. A table that cannot
  // be read counts as no number, and its error text is dropped, since the number is only told in
  // the answers.
  if (offset == 0 || !ReadPartitions(image, &table, &ignored)) return std::nullopt;
  for (const Partition& p : table.partitions) {
    // An extended partition is a container for others, so it must not match even when its offset
    // does.
    if (!p.extended && p.offset == offset) return p.number;
  }
  return std::nullopt;
}

class Answers {
 public:
  // `tablePath`: the image file that holds the volume, whose partition table the damage report
  // checks; empty for a volume that came from no image file.
  // `hasher`: with --hash, what digests the files; none without it.
  // `container`: what the image comes in, whose reads that failed the damage report names;
  // none for a volume that came from no image file.
  Answers(ReportVolume& volume, ReportWriter& writer, EntryFilter filter, std::string tablePath,
          const ContainerSource* container, ContentHasher* hasher, std::ostream& err)
      : v_(volume),
        w_(writer),
        filter_(std::move(filter)),
        tablePath_(std::move(tablePath)),
        container_(container),
        hasher_(hasher),
        err_(err) {}

  // Some file asked to be hashed could not be read; each was told on standard error.
  bool HashFailed() const { return hashFailed_; }

  void Summary() {
    VolumeCounts counts;
    CountStates(v_.table(), counts);
    CountEntries(v_.tree(), Facts(), counts);
    // Before the lost clusters, which then come from the clusters its walk took.
    const CrossLinkMap& links = Links();
    SummaryCounts s;
    s.free = counts.Count(ClusterState::Free);
    s.used = counts.Used();
    s.reserved = counts.Count(ClusterState::Reserved);
    s.bad = counts.Count(ClusterState::Bad);
    const ClusterSet& lost = Lost();
    s.lost = lost.Count();
    s.lostChains = LostChains(v_.table(), lost).size();
    s.byDirectories = counts.dirClusters;
    s.byFiles = counts.fileClusters;
    s.directories = counts.directories;
    s.files = counts.files;
    s.fragmentedDirectories = counts.fragmentedDirectories;
    s.fragmentedFiles = counts.fragmentedFiles;
    s.crossLinked = links.SharedCount();
    s.damage = DamageFound().size();
    s.fatCopiesDiffer = CopiesCompared().differing;
    w_.Summary(s);
  }

  void Files(bool fragmentedOnly) {
    w_.BeginList(fragmentedOnly ? ReportKind::Fragmented : ReportKind::Files);
    const FileTree& tree = v_.tree();
    const ChainFacts& facts = Facts();
    const std::vector<bool> crossLinked = CrossLinkedNodes(v_.table(), tree);
    ChainExtents extents(v_.table(), tree);
    DirectoryPaths paths(v_);
    FileItem item;
    ForEachInTreeOrder(tree, [&](uint32_t node) {
      if (node == FileTree::kRoot) return true;
      const TreeNode& n = tree[node];
      if (fragmentedOnly && !facts.HasGaps(n.startCluster)) return true;
      if (!filter_.Names(node)) return true;
      paths.OfEntry(node, item.path, item.longPath);
      item.directory = n.IsDirectory();
      item.attributes = n.attr;
      item.size = v_.Size(node);
      item.times = DecodeEntryTimes(n.times);
      item.firstCluster = n.startCluster;
      item.clusters = facts.Length(n.startCluster);
      item.fragments = facts.Fragments(n.startCluster);
      item.reverse = facts.StepsBackwards(n.startCluster);
      item.crossLinked = crossLinked[node];
      item.extents.clear();
      for (const ChainExtent& e : extents.Of(n.startCluster))
        item.extents.push_back({e.first, e.clusters, v_.ClusterOffset(e.first)});
      if (hasher_) {
        item.hashes.emplace();
        if (!n.IsDirectory())
          HashInto(item.path, &*item.hashes,
                   [&](auto* d, auto* why) { return hasher_->HashNode(node, d, why); });
      }
      w_.File(item);
      return true;
    });
    w_.EndList();
    if (hasher_) hasher_->End();
  }

  void LostChainsAnswer() {
    const ClusterSet& lost = Lost();
    const std::vector<LostChain> chains = LostChains(v_.table(), lost);
    w_.BeginLost(lost.Count(), chains.size());
    std::vector<uint32_t> clusters;
    for (const LostChain& chain : chains) {
      // A lost chain's clusters are the first `clusters` ones its walk from `first` meets.
      clusters.clear();
      // The count also ends a walk that loops. With first 5, clusters 3 and links from 5 to 6, 6
      // to 7 and 7 back to 6, it collects 5, 6, 7 and stops instead of going round.
      for (uint32_t at = chain.first; at != kNoCluster && clusters.size() < chain.clusters;
           at = v_.table().Next(at)) {
        clusters.push_back(at);
      }
      w_.LostChain({chain.first, chain.clusters, v_.Extents(clusters)});
    }
    w_.EndList();
  }

  void CrossLinksAnswer() {
    w_.BeginList(ReportKind::CrossLinks);
    Links().ForEachLink([&](const CrossLink& link) {
      if (!filter_.NamesAny(link.owners)) return;
      CrossLinkItem item{link.first, link.clusters, {}};
      for (const uint32_t node : link.owners) item.owners.push_back(v_.StoredPath(node));
      w_.CrossLink(item);
    });
    w_.EndList();
  }

  // Joins neighbouring bad clusters into runs. If 5, 6, 7 and 9 are bad, the answer is a run of 3
  // from 5 and a run of 1 from 9.
  void Bad() {
    w_.BeginList(ReportKind::Bad);
    const AllocationTable& table = v_.table();
    const uint32_t last = table.LastCluster();
    // The second condition catches a wrap: if the last cluster were the highest 32-bit number, ++c
    // would go to 0 and the first condition alone would never end the loop.
    for (uint32_t c = 2; c <= last && c >= 2; ++c) {
      if (table.State(c) != ClusterState::Bad) continue;
      uint32_t end = c;
      while (end < last && table.State(end + 1) == ClusterState::Bad) ++end;
      w_.BadRun({c, uint64_t{end} - c + 1, v_.ClusterOffset(c)});
      if (end == last) break;
      // The loop's own ++c then moves past the run: after 5 to 7 it goes on at 8.
      c = end;
    }
    w_.EndList();
  }

  [[nodiscard]] bool Deleted() {
    if (v_.exfat() != nullptr) {
      DeletedSets(*v_.exfat());
      return true;
    }
    w_.BeginList(ReportKind::Deleted);
    const FileTree& tree = v_.tree();
    const AllocationTable& table = v_.table();
    const uint32_t clusterBytes = v_.geometry().ClusterBytes();
    auto predicted = [&](const DeletedEntry& e) {
      return PredictedClusters(table, e.startCluster, e.size, e.IsDirectory(), clusterBytes);
    };
    // The owners of the entries' first clusters and of their predicted clusters that are taken,
    // found together in one walk of the chains: the directories are read once for the
    // clusters, then again for the answer.
    std::vector<uint32_t> wanted;
    OrphanSearchMemo orphans;  // searched once for both walks
    static_cast<void>(ForEachDeletedEntry(
        v_.reader(), v_.geometry(), table, tree,
        [&](const DeletedEntry& e) {
          if (table.IsDataCluster(e.startCluster)) wanted.push_back(e.startCluster);
          for (const uint32_t c : predicted(e)) {
            if (table.State(c) != ClusterState::Free) wanted.push_back(c);
          }
        },
        false, &orphans));
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const std::vector<Owner> owners = FindOwners(table, tree, wanted);
    auto ownerOf = [&](uint32_t c) {
      const auto it = std::lower_bound(wanted.begin(), wanted.end(), c);
      if (it != wanted.end() && *it == c) return owners[static_cast<size_t>(it - wanted.begin())];
      // A directory that could be read only the second time.
      return FindOwner(table, tree, c);
    };
    auto ownerPath = [&](uint32_t c) -> std::optional<std::string> {
      const Owner owner = ownerOf(c);
      if (!owner.Found()) return std::nullopt;
      return v_.StoredPath(owner.node);
    };
    DirectoryPaths paths(v_);
    const bool allRead = ForEachDeletedEntry(
        v_.reader(), v_.geometry(), table, tree,
        [&](const DeletedEntry& e) {
          if (!filter_.NamesDeleted(tree, e)) return;
          DeletedItem item;
          const std::string& directory = paths.Stored(e.directory);
          item.path = (directory == "\\" ? "" : directory) + e.insidePath + "\\" + e.name;
          const std::string& longDirectory = paths.Long(e.directory);
          item.longPath =
              (longDirectory.empty() ? "" : longDirectory + "/") + e.insideLongPath + e.longName;
          item.directory = e.IsDirectory();
          item.size = e.size;
          item.times = DecodeEntryTimes(e.times);
          item.firstCluster = e.startCluster;
          if (table.IsDataCluster(e.startCluster)) {
            item.firstClusterState = StateOf(table, e.startCluster);
            item.firstClusterOwner = ownerPath(e.startCluster);
          }
          const std::vector<uint32_t> clusters = predicted(e);
          Predicted(item, clusters, e.size, e.IsDirectory(), ownerPath);
          if (hasher_) {
            item.hashes.emplace();
            if (item.recoverable && !item.directory &&
                uint64_t{clusters.size()} * clusterBytes >= e.size) {
              HashInto(item.path, &*item.hashes, [&](auto* d, auto* why) {
                return hasher_->Hash(clusters, e.size, e.size, d, why);
              });
            }
          }
          w_.Deleted(item);
        },
        true, &orphans);
    w_.EndList();
    if (hasher_) hasher_->End();
    if (orphans.cut) OrphansCut();
    return allRead;
  }

  // A deleted entry's predicted clusters, what they hold now and who took those not free.
  template <typename OwnerPath>
  void Predicted(DeletedItem& item, const std::vector<uint32_t>& clusters, uint32_t size,
                 bool directory, const OwnerPath& ownerPath) {
    const AllocationTable& table = v_.table();
    item.extents = v_.Extents(clusters);
    const Recovery recovery = RecoveryOf(table, clusters, size, directory);
    item.state = RecoveryName(recovery);
    item.recoverable = recovery == Recovery::Recoverable;
    for (const uint32_t c : clusters) {
      if (table.State(c) == ClusterState::Free) continue;
      std::vector<std::string> takenBy;
      if (std::optional<std::string> path = ownerPath(c)) takenBy.push_back(std::move(*path));
      CrossLinkItem* run = item.overwritten.empty() ? nullptr : &item.overwritten.back();
      if (run && uint64_t{run->firstCluster} + run->clusters == c && run->owners == takenBy) {
        ++run->clusters;
      } else {
        item.overwritten.push_back({c, 1, std::move(takenBy)});
      }
    }
  }

  // exFAT's deleted entry sets, gathered when the directories were read, and what the deleted
  // directories among them still hold; their names survive the deletion whole.
  void DeletedSets(const ExfatVolume& exfat) {
    w_.BeginList(ReportKind::Deleted);
    const FileTree& tree = v_.tree();
    const AllocationTable& table = v_.table();
    const uint32_t clusterBytes = v_.geometry().ClusterBytes();
    bool orphansCut = false;
    const std::vector<ExfatDeletedEntry> entries =
        ExfatDeletedEntries(v_.reader(), v_.geometry(), table, exfat.Deleted(), &orphansCut);
    std::vector<std::vector<uint32_t>> predicted;
    predicted.reserve(entries.size());
    std::vector<uint32_t> wanted;
    for (const ExfatDeletedEntry& d : entries) {
      predicted.push_back(ExfatPredictedClusters(table, d.set, clusterBytes));
      if (table.IsDataCluster(d.set.firstCluster)) wanted.push_back(d.set.firstCluster);
      for (const uint32_t c : predicted.back()) {
        if (table.State(c) != ClusterState::Free) wanted.push_back(c);
      }
    }
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    const std::vector<Owner> owners = FindOwners(table, tree, wanted);
    auto ownerPath = [&](uint32_t c) -> std::optional<std::string> {
      const auto it = std::lower_bound(wanted.begin(), wanted.end(), c);
      if (it == wanted.end() || *it != c) return std::nullopt;
      const Owner& owner = owners[static_cast<size_t>(it - wanted.begin())];
      if (!owner.Found()) return std::nullopt;
      return v_.StoredPath(owner.node);
    };
    for (size_t k = 0; k < entries.size(); ++k) {
      const ExfatDeletedEntry& d = entries[k];
      DeletedItem item;
      std::string inside = d.insidePath;
      std::replace(inside.begin(), inside.end(), '/', '\\');
      const std::string directory = v_.StoredPath(d.directory);
      item.path = (directory == "\\" ? "" : directory) + "\\" + inside + d.set.name;
      const std::string longDirectory = tree.LongPath(d.directory);
      item.longPath =
          (longDirectory.empty() ? "" : longDirectory + "/") + d.insidePath + d.set.name;
      item.directory = d.set.IsDirectory();
      item.size = d.set.dataLength;
      item.times = DecodeEntryTimes(d.set.times);
      item.firstCluster = d.set.firstCluster;
      if (table.IsDataCluster(d.set.firstCluster)) {
        item.firstClusterState = StateOf(table, d.set.firstCluster);
        item.firstClusterOwner = ownerPath(d.set.firstCluster);
      }
      Predicted(item, predicted[k],
                static_cast<uint32_t>(std::min<uint64_t>(d.set.dataLength, UINT32_MAX)),
                d.set.IsDirectory(), ownerPath);
      if (hasher_) {
        // Hashed from the clusters a recovery would read, when they are all still free.
        item.hashes.emplace();
        const std::vector<uint32_t>& clusters = predicted[k];
        // Nor when they hold less than the file (the volume ends first).
        if (item.recoverable && !d.set.IsDirectory() && d.set.dataLength > 0 &&
            uint64_t{clusters.size()} * clusterBytes >= d.set.dataLength) {
          HashInto(item.path, &*item.hashes, [&](auto* digests, auto* why) {
            return hasher_->Hash(clusters, d.set.dataLength, d.set.validDataLength, digests, why);
          });
        }
      }
      w_.Deleted(item);
    }
    w_.EndList();
    if (hasher_) hasher_->End();
    if (orphansCut) OrphansCut();
  }

  void OrphansCut() {
    err_ << "zirore: " << v_.facts().image
         << ": the search for orphan entries stopped short: it reads at most "
         << (kOrphanSearchBytes >> 20) << " MiB of free space and keeps at most " << kMaxOrphans
         << " entries\n";
  }

  [[nodiscard]] bool Timeline(const TimeZone& zone, std::ostream& out) {
    return WriteTimeline(v_, filter_, zone, out);
  }

  void DamageAnswer() {
    w_.BeginList(ReportKind::Damage);
    for (const Damage& d : DamageFound()) {
      DamageItem item{std::string(DamageKindName(d.kind)), std::nullopt, d.cluster, d.detail};
      if (d.node) item.path = v_.StoredPath(*d.node);
      for (const uint32_t other : d.others) item.detail += "  " + v_.StoredPath(other);
      w_.DamageFound(item);
    }
    w_.EndList();
  }

  void FatCopiesAnswer() {
    w_.BeginList(ReportKind::FatCopies);
    for (const FatCopyRun& run : CopiesCompared().runs)
      w_.FatCopies({run.firstCluster, run.clusters, run.values});
    w_.EndList();
  }

  void OwnersAnswer(const std::vector<OwnerQuery>& queries) {
    // A volume whose FAT is read on demand is answered from the chains the search follows;
    // where a cluster asked about is cross-linked, its other owners come from the whole table.
    if (const FatOnDemand* fat = v_.fatOnDemand()) {
      if (OwnersOnDemand(*fat, queries)) return;
      v_.LoadWholeTable();
    }
    std::vector<OwnerAnswer> answers = OwnedAnswers(v_.table(), queries);
    // The other owners of a cross-linked cluster are gathered only when one is asked about.
    std::unique_ptr<CrossLinkMap> links;
    w_.BeginOwners();
    for (OwnerAnswer& a : answers) {
      if (a.area == ReportArea::Data) {
        if (a.owner && !links) links = std::make_unique<CrossLinkMap>(v_.table(), v_.tree());
        std::vector<uint32_t> nodes;
        if (links) nodes = links->OwnersOf(*a.cluster);
        a.crossLinked = !nodes.empty();
        if (a.crossLinked) {
          a.owners.clear();
          a.longPaths.clear();
          for (const uint32_t node : nodes) {
            a.owners.push_back(v_.StoredPath(node));
            a.longPaths.push_back(v_.tree().LongPath(node));
          }
        }
      }
      w_.Owner(a);
    }
    w_.EndList();
  }

  // The map's shown clusters after the file specification and the keys, as start-up and the
  // map's commands leave them; `monochrome` toggled by M.
  ClusterSet Shown(const StartArguments& start, const DosServices& dos, const std::string& keys,
                   bool longNames, bool* monochrome) {
    const AllocationTable& table = v_.table();
    std::string expanded = start.fileSpec;
    if (!expanded.empty() && !IsDriveSpec(expanded))
      expanded = CutTo(dos.ExpandPath(expanded), kMaxPath);
    std::optional<ClusterSet> shown =
        ClustersOfSpec(table, v_.tree(), expanded, start.searchSubdirs, longNames);
    if (!shown) {
      // The map starts from the entries that could be read.
      shown.emplace(table.LastCluster());
      for (uint32_t c = 0; c <= table.LastCluster() && !table.Empty(); ++c)
        shown->Set(c, table.WasRead(c));
    }
    *monochrome = start.monochrome;
    for (const char key : keys) {
      if (key == 'M') *monochrome = !*monochrome;
      if (const std::optional<ShowKey> show = ShowKeyOf(key)) {
        std::optional<DeletedClusterMap> deleted;
        if (*show == ShowKey::Deleted && v_.exfat() != nullptr) {
          deleted = DeletedClusterMap::OfExfatSets(
              table, v_.exfat()->Deleted(), v_.geometry().ClusterBytes(),
              [this](uint32_t directory) { return v_.StoredPath(directory); });
        } else if (*show == ShowKey::Deleted) {
          deleted = DeletedClusterMap::Read(v_.reader(), v_.geometry(), table, v_.tree());
        }
        *shown = ClustersShownBy(*show, table, v_.tree(), nullptr, deleted ? &*deleted : nullptr);
      }
    }
    return std::move(*shown);
  }

 private:
  // Digests by `hash` into `digests`; a file that cannot be read is told once and keeps none.
  template <typename Hash>
  void HashInto(const std::string& path, std::vector<FileDigest>* digests, Hash hash) {
    std::string reason;
    if (hash(digests, &reason)) return;
    digests->clear();
    hashFailed_ = true;
    hasher_->End();
    err_ << "zirore: " << v_.facts().image << ": "
         << (v_.facts().utf8Names ? Utf8ForTerminal(path) : DiskTextForTerminal(path)) << ": "
         << reason << '\n';
  }

  // The answers to the queries with their owners, each as if no chain were cross-linked.
  template <typename Table>
  std::vector<OwnerAnswer> OwnedAnswers(const Table& table,
                                        const std::vector<OwnerQuery>& queries) {
    std::vector<OwnerAnswer> answers;
    std::vector<uint32_t> clusters;  // of the answers in the data area, in order
    for (const OwnerQuery& q : queries) {
      answers.push_back(Answer(q));
      OwnerAnswer& a = answers.back();
      if (a.area != ReportArea::Data) continue;
      a.state = StateOf(table, *a.cluster);
      clusters.push_back(*a.cluster);
    }
    const std::vector<Owner> owners = FindOwners(table, v_.tree(), clusters);
    size_t next = 0;
    for (OwnerAnswer& a : answers) {
      if (a.area == ReportArea::Data) SetOwner(table, a, owners[next++]);
    }
    return answers;
  }

  // The answers from a FAT read on demand; false, and nothing written, when a cluster asked
  // about is cross-linked. The joins of the chains are looked for only when some cluster asked
  // about has an owner: an owned cluster is cross-linked where a join reaches it.
  bool OwnersOnDemand(const FatOnDemand& fat, const std::vector<OwnerQuery>& queries) {
    const std::vector<OwnerAnswer> answers = OwnedAnswers(fat, queries);
    const bool owned = std::any_of(answers.begin(), answers.end(), [](const OwnerAnswer& a) {
      return a.area == ReportArea::Data && a.owner;
    });
    if (owned) {
      const ClusterSet shared = ReachedFromJoins(fat, ChainJoins(fat, v_.tree()));
      for (const OwnerAnswer& a : answers) {
        if (a.area == ReportArea::Data && a.owner && shared.Has(*a.cluster)) return false;
      }
    }
    w_.BeginOwners();
    for (const OwnerAnswer& a : answers) w_.Owner(a);
    w_.EndList();
    return true;
  }

  // The answer to a query but its state and owner, which a data cluster's answer gets from
  // OwnedAnswers.
  OwnerAnswer Answer(const OwnerQuery& q) {
    const Geometry& g = v_.geometry();
    const VolumeFacts& f = v_.facts();
    OwnerAnswer a;
    a.query = q.text;
    const uint64_t fatEnd = uint64_t{g.reservedSectors} + uint64_t{g.fatCount} * g.sectorsPerFat;
    const uint64_t dataEnd = uint64_t{g.dataStart} + uint64_t{g.clusterCount} * g.sectorsPerCluster;
    std::optional<uint64_t> cluster;
    switch (q.form) {
      case OwnerQuery::Form::Cluster:
        cluster = q.value;
        break;
      case OwnerQuery::Form::Sector:
        a.sector = q.value;
        break;
      case OwnerQuery::Form::ImageOffset:
        if (q.value >= f.offset) a.sector = (q.value - f.offset) / g.bytesPerSector;
        break;
    }
    if (cluster) {
      if (*cluster < 2) {
        // Clusters 0 and 1 hold no sectors: their entries carry the media byte and marks.
        a.cluster = static_cast<uint32_t>(*cluster);
        a.area = ReportArea::Fat;
        a.state = ReportState::Reserved;
        return a;
      }
      if (*cluster > g.LastCluster()) {
        // Past the last cluster the volume has no such cluster and no sector for it, whatever
        // the number's size.
        a.area = ReportArea::Beyond;
        return a;
      }
      a.sector = g.dataStart + (*cluster - 2) * g.sectorsPerCluster;
    } else if (!a.sector) {
      a.area = ReportArea::Beyond;  // before the volume in its image
      return a;
    } else if (*a.sector < g.reservedSectors) {
      a.area = ReportArea::Boot;
      return a;
    } else if (*a.sector < fatEnd) {
      a.area = ReportArea::Fat;
      return a;
    } else if (*a.sector < g.dataStart && g.type == FatType::ExFat) {
      a.area = ReportArea::Fat;  // the alignment before the cluster heap: no root lies there
      return a;
    } else if (*a.sector < g.dataStart) {
      a.area = ReportArea::Root;
      a.owner = "\\";
      a.longPath = "";
      a.owners = {*a.owner};
      a.longPaths = {*a.longPath};
      return a;
    } else if (*a.sector >= dataEnd) {
      a.area = ReportArea::Beyond;
      return a;
    } else {
      cluster = 2 + (*a.sector - g.dataStart) / g.sectorsPerCluster;
    }
    a.cluster = static_cast<uint32_t>(*cluster);
    a.area = ReportArea::Data;
    return a;
  }

  template <typename Table>
  void SetOwner(const Table& table, OwnerAnswer& a, const Owner& owner) const {
    if (owner.Found()) {
      a.owner = v_.StoredPath(owner.node);
      a.longPath = v_.tree().LongPath(owner.node);
      a.index = owner.index;
      a.owners = {*a.owner};
      a.longPaths = {*a.longPath};
    } else {
      a.lost = InUse(table, *a.cluster);
    }
  }

  const ChainFacts& Facts() {
    if (!facts_) facts_ = std::make_unique<ChainFacts>(v_.table(), v_.tree());
    return *facts_;
  }
  // The other FAT copies are read only for the answers that compare them.
  struct CopyComparison {
    std::vector<FatCopyRun> runs;
    uint64_t differing = 0;
  };
  const CopyComparison& CopiesCompared() {
    if (!copies_) {
      copies_ = std::make_unique<CopyComparison>();
      copies_->differing = CompareFatCopies(
          v_.reader(), v_.geometry(), [&](const FatCopyRun& r) { copies_->runs.push_back(r); });
    }
    return *copies_;
  }
  // Every fault of the volume: its place in the image first, then its FATs, then its chains
  // and tree.
  const std::vector<Damage>& DamageFound() {
    if (damage_) return *damage_;
    damage_ = std::make_unique<std::vector<Damage>>();
    std::vector<Damage>& found = *damage_;
    const Geometry& g = v_.geometry();
    std::string ignored;
    if (!tablePath_.empty()) {
      if (std::unique_ptr<ContainerSource> image = ContainerSource::Open(tablePath_, &ignored))
        found = PartitionDamage(*image);
    }
    if (container_ != nullptr) {
      const uint64_t data = v_.ClusterOffset(2);
      const uint64_t clusterBytes = g.ClusterBytes();
      for (const ContainerSource::Run& run : container_->Unreadable()) {
        std::optional<uint32_t> cluster;
        const uint64_t from = std::max(run.offset, data);
        if (clusterBytes != 0 && from < run.offset + run.bytes &&
            (from - data) / clusterBytes <= uint64_t{g.LastCluster()} - 2)
          cluster = static_cast<uint32_t>(2 + (from - data) / clusterBytes);
        found.push_back(
            ContainerDamage(ContainerName(container_->Kind()), run.offset, run.bytes, cluster));
      }
    }
    if (const auto cut = TruncationDamage(v_.facts().totalSectors, v_.length() / g.bytesPerSector))
      found.push_back(*cut);
    for (const FatCopyRun& run : CopiesCompared().runs) found.push_back(FatCopiesDamage(run));
    if (v_.fat32()) {
      const FsInfo info = ReadFsInfo(v_.reader(), g, v_.fat32()->fsInfoSector);
      uint64_t free = 0;
      const std::span<const uint32_t> entries = v_.table().Entries();
      for (size_t c = 2; c < entries.size(); ++c) free += entries[c] == 0 ? 1 : 0;
      if (const auto wrong = FsInfoDamage(info, free, v_.table().LastCluster()))
        found.push_back(*wrong);
    }
    const CrossLinkMap& links = Links();
    std::vector<Damage> chains =
        FindChainAndTreeDamage(v_.table(), v_.tree(), Facts(), links, g.ClusterBytes(), Lost());
    if (const ExfatVolume* exfat = v_.exfat()) {
      const bool dirty = v_.exfatBoot() && v_.exfatBoot()->Dirty();
      chains = FindExfatDamage(*exfat, v_.table(), v_.tree(), dirty, v_.reader(), g,
                               std::move(chains), Lost());
    }
    found.insert(found.end(), std::make_move_iterator(chains.begin()),
                 std::make_move_iterator(chains.end()));
    return found;
  }
  // Made once for the answers that need them: each is a walk over every entry and chain.
  const CrossLinkMap& Links() {
    if (!links_) links_ = std::make_unique<CrossLinkMap>(v_.table(), v_.tree());
    return *links_;
  }
  // From the clusters the cross-links' walk took, when it was made already; else by a walk of
  // their own, cheaper than the cross-links where many chains join.
  const ClusterSet& Lost() {
    if (!lost_) {
      lost_ = std::make_unique<ClusterSet>(links_ ? LostClusters(v_.table(), links_->Held())
                                                  : LostClusters(v_.table(), v_.tree()));
    }
    return *lost_;
  }

  ReportVolume& v_;
  ReportWriter& w_;
  const EntryFilter filter_;
  const std::string tablePath_;
  const ContainerSource* const container_;
  ContentHasher* hasher_;
  std::ostream& err_;
  bool hashFailed_ = false;
  std::unique_ptr<ChainFacts> facts_;
  std::unique_ptr<CrossLinkMap> links_;
  std::unique_ptr<ClusterSet> lost_;
  std::unique_ptr<CopyComparison> copies_;
  std::unique_ptr<std::vector<Damage>> damage_;
};

[[nodiscard]] OutputStatus ExportMap(Answers& answers, ReportVolume& volume,
                                     const StartArguments& start, const DosServices& dos,
                                     const ReportOptions& options, bool longNames, OutputFile& file,
                                     std::string* reason) {
  bool monochrome = false;
  const ClusterSet shown = answers.Shown(start, dos, options.highlightKeys, longNames, &monochrome);
  const AllocationTable& table = volume.table();
  const PictureLegend legend{volume.facts().label, volume.facts().fatType,
                             volume.geometry().ClusterBytes()};
  // A strip at a time, each written as it is drawn: the picture of a large volume is held
  // neither whole nor as a file, nor are its clusters' states beside the table.
  VolumePictureStrips picture(table.LastCluster(), ShownStateCounts(table, shown.Bits()),
                              monochrome, legend);
  const BlockStateSource states = TableBlockStates(table, shown.Bits(), picture.Layout());
  PngRowWriter png(
      picture.Width(), picture.Height(), kStandardPalette,
      [&file](std::span<const uint8_t> bytes, std::string* why) { return file.Write(bytes, why); });
  std::vector<uint8_t> strip;
  for (int top = 0; top < picture.Height(); top += kPictureStripRows) {
    const int rows = std::min(kPictureStripRows, picture.Height() - top);
    strip.resize(static_cast<size_t>(rows) * static_cast<size_t>(picture.Width()));
    picture.Draw(top, strip, states);
    if (!png.WriteRows(strip, reason)) return OutputStatus::Failed;
  }
  if (!png.Finish(reason)) return OutputStatus::Failed;
  return file.Commit(reason);
}

}  // namespace

int RunReports(const ReportOptions& options, const ReportLaunch& launch, const DosServices& dos,
               std::ostream& out, std::ostream& err) {
  // The picture's file is looked at before anything is read: a file that is not the
  // program's to write is a usage error, and nothing is answered.
  OutputFile picture;
  std::string reason;
  if (!options.exportMap.empty()) {
    const OutputStatus opened =
        OutputFile::Open(options.exportMap, dos.FilesRead(), &picture, &reason);
    if (opened != OutputStatus::Written) {
      err << "zirore: cannot write the picture " << options.exportMap << ": " << reason << '\n';
      return opened == OutputStatus::Refused ? 2 : 1;
    }
  }
  const StartArguments start = ReadStartArguments(launch.programArguments);
  uint8_t drive = dos.CurrentDrive();
  if (start.fileSpec.size() >= 2 && start.fileSpec[1] == ':' && start.fileSpec[0] >= 'A' &&
      start.fileSpec[0] <= 'Z') {
    drive = static_cast<uint8_t>(start.fileSpec[0] - 'A');
  }
  const char letter = static_cast<char>('A' + drive);
  std::shared_ptr<SectorSource> source;
  uint64_t offset = 0;
  uint64_t length = 0;
  if (!dos.MountedVolume(drive, &source, &offset, &length)) {
    err << "zirore: drive " << letter << ": has no volume mounted (zirore --drive " << letter
        << "=IMAGE --report ...)\n";
    return 1;
  }
  ReportVolume::Place place{source, offset, length, std::string(1, letter) + ":", offset, {}};
  // An image file mounted by the launcher: the volume lies at an offset in it, which the
  // answers' byte offsets count from the file's start.
  if (const auto* mounted = dynamic_cast<const ImageVolume*>(source.get())) {
    place.image = mounted->Choice().path;
    place.imageOffset = mounted->Extent().offset + offset;
    place.container = ContainerName(mounted->Container());
    if (std::unique_ptr<ContainerSource> file = ContainerSource::Open(place.image, &reason)) {
      place.partition = PartitionAt(*file, mounted->Choice().partition, place.imageOffset);
    }
  }
  ReportVolume volume;
  std::string error;
  // Owner queries alone follow only the tree's chains: a FAT32 FAT is read where they lead.
  const bool ownersOnly = options.kinds.empty() && !options.owners.empty() &&
                          options.exportMap.empty() && !options.WantsContents() &&
                          options.digests.empty();
  const auto fatReading =
      ownersOnly ? ReportVolume::FatReading::kOnDemand : ReportVolume::FatReading::kWhole;
  if (!volume.Load(place, &error, fatReading)) {
    err << error << '\n';
    return 1;
  }
  for (const uint32_t node : volume.tree().UnreadableDirectories()) {
    err << "zirore: " << place.image << ": the directory "
        << DiskTextForTerminal(volume.StoredPath(node)) << " cannot be read\n";
  }

  const bool progress = StandardErrorIsTerminal();
  if (!options.kinds.empty() && options.kinds.front() == ReportKind::Dfxml)
    return WriteDfxml(volume, options.digests, progress, out, err);

  std::unique_ptr<ReportWriter> writer;
  JsonReportWriter* json = nullptr;
  if (options.json) {
    auto document = std::make_unique<JsonReportWriter>(out);
    json = document.get();
    writer = std::move(document);
  } else {
    writer = std::make_unique<TextReportWriter>(out, options.digests);
  }
  const std::string fileSpec = FullFileSpec(start, dos);
  // exFAT's names are long names only.
  const bool longNames = launch.longNames || volume.exfat() != nullptr;
  EntryFilter filter;
  if (!fileSpec.empty() && !IsDriveSpec(fileSpec))
    filter = EntryFilter(volume.tree(), fileSpec, start.searchSubdirs, longNames);
  const auto* mounted = dynamic_cast<const ImageVolume*>(source.get());
  std::optional<ContentHasher> hasher;
  if (!options.digests.empty()) hasher.emplace(volume, options.digests, progress, err);
  Answers answers(volume, *writer, std::move(filter), mounted ? place.image : std::string(),
                  mounted ? &mounted->File() : nullptr, hasher ? &*hasher : nullptr, err);
  const bool anyAnswer = !options.kinds.empty() || !options.owners.empty();
  bool allRead = true;
  if (anyAnswer) {
    writer->Begin(volume.facts());
    for (const ReportKind kind : options.kinds) {
      switch (kind) {
        case ReportKind::Summary:
          answers.Summary();
          break;
        case ReportKind::Files:
          answers.Files(false);
          break;
        case ReportKind::Fragmented:
          answers.Files(true);
          break;
        case ReportKind::Lost:
          answers.LostChainsAnswer();
          break;
        case ReportKind::CrossLinks:
          answers.CrossLinksAnswer();
          break;
        case ReportKind::Bad:
          answers.Bad();
          break;
        case ReportKind::Deleted:
          allRead = answers.Deleted() && allRead;
          break;
        case ReportKind::Damage:
          answers.DamageAnswer();
          break;
        case ReportKind::FatCopies:
          answers.FatCopiesAnswer();
          break;
        case ReportKind::Timeline:
          allRead = answers.Timeline(options.timeZone, out) && allRead;
          break;
        case ReportKind::Dfxml:
          break;
      }
      // A document that lacks what could not be read must not look whole: it ends here. Text
      // has no end to leave out; it goes on, and the line on standard error tells.
      if (!allRead && json) break;
    }
    if (!allRead && json) {
      json->CutShort();
    } else {
      if (!options.owners.empty()) answers.OwnersAnswer(options.owners);
      writer->End();
    }
  }
  if (!options.exportMap.empty()) {
    const OutputStatus written =
        ExportMap(answers, volume, start, dos, options, longNames, picture, &reason);
    if (written != OutputStatus::Written) {
      err << "zirore: cannot write the picture " << options.exportMap << ": " << reason << '\n';
      // A file that is not the program's to write is a usage error; a failing disk is not.
      return written == OutputStatus::Refused ? 2 : 1;
    }
  }
  if (!allRead) {
    err << "zirore: " << place.image
        << ": a directory could not be read again for deleted entries\n";
    return 1;
  }
  if (options.WantsContents()) return RunContents(options, volume, progress, out, err);
  return answers.HashFailed() ? 1 : 0;
}
