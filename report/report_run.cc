#include "report/report_run.h"

#include <algorithm>
#include <memory>
#include <ostream>

#include "analysis/chain_extents.h"
#include "analysis/chain_facts.h"
#include "analysis/counts.h"
#include "analysis/cross_links.h"
#include "analysis/lost.h"
#include "analysis/ownership.h"
#include "analysis/selection.h"
#include "analysis/show_keys.h"
#include "fs/chain.h"
#include "fs/text_utils.h"
#include "host/output_file.h"
#include "host/png_writer.h"
#include "image/mbr.h"
#include "image/volume_choice.h"
#include "pc/graphics.h"
#include "report/deleted_entries.h"
#include "report/disk_text.h"
#include "report/json_report_writer.h"
#include "report/report_volume.h"
#include "report/spec_filter.h"
#include "report/text_report_writer.h"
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
    stored += tree[node].ShortName();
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

std::optional<ReportState> StateOf(const AllocationTable& table, uint32_t cluster) {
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

bool InUse(const AllocationTable& table, uint32_t cluster) {
  const ClusterState s = table.State(cluster);
  return cluster >= 2 && (s == ClusterState::Used || s == ClusterState::LastInFile);
}

// The number of the partition that starts `offset` bytes into the image, when the run did not
// name one; none for a volume of its own.
std::optional<int> PartitionAt(SectorSource& image, int given, uint64_t offset) {
  if (given != 0) return given;
  PartitionTable table;
  std::string ignored;
  if (offset == 0 || !ReadPartitions(image, &table, &ignored)) return std::nullopt;
  for (const Partition& p : table.partitions) {
    if (!p.extended && p.offset == offset) return p.number;
  }
  return std::nullopt;
}

class Answers {
 public:
  Answers(ReportVolume& volume, ReportWriter& writer, SpecFilter filter)
      : v_(volume), w_(writer), filter_(std::move(filter)) {}

  void Summary() {
    const VolumeCounts counts = CountVolume(v_.table(), v_.tree());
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
    s.crossLinked = CrossLinkedClusters(v_.table(), v_.tree());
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
      item.size = n.size;
      item.firstCluster = n.startCluster;
      item.clusters = facts.Length(n.startCluster);
      item.fragments = facts.Fragments(n.startCluster);
      item.reverse = facts.StepsBackwards(n.startCluster);
      item.crossLinked = crossLinked[node];
      item.extents.clear();
      for (const ChainExtent& e : extents.Of(n.startCluster))
        item.extents.push_back({e.first, e.clusters, v_.ClusterOffset(e.first)});
      w_.File(item);
      return true;
    });
    w_.EndList();
  }

  void LostChainsAnswer() {
    const ClusterSet& lost = Lost();
    const std::vector<LostChain> chains = LostChains(v_.table(), lost);
    w_.BeginLost(lost.Count(), chains.size());
    std::vector<uint32_t> clusters;
    for (const LostChain& chain : chains) {
      // A lost chain's clusters are the first `clusters` ones its walk from `first` meets.
      clusters.clear();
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
    CrossLinkMap(v_.table(), v_.tree()).ForEachLink([&](const CrossLink& link) {
      if (!filter_.NamesAny(link.owners)) return;
      CrossLinkItem item{link.first, link.clusters, {}};
      for (const uint32_t node : link.owners) item.owners.push_back(v_.StoredPath(node));
      w_.CrossLink(item);
    });
    w_.EndList();
  }

  void Bad() {
    w_.BeginList(ReportKind::Bad);
    const AllocationTable& table = v_.table();
    const uint32_t last = table.LastCluster();
    for (uint32_t c = 2; c <= last && c >= 2; ++c) {
      if (table.State(c) != ClusterState::Bad) continue;
      uint32_t end = c;
      while (end < last && table.State(end + 1) == ClusterState::Bad) ++end;
      w_.BadRun({c, uint64_t{end} - c + 1, v_.ClusterOffset(c)});
      if (end == last) break;
      c = end;
    }
    w_.EndList();
  }

  [[nodiscard]] bool Deleted() {
    w_.BeginList(ReportKind::Deleted);
    const FileTree& tree = v_.tree();
    // The owners of the entries' first clusters, found together in one walk of the chains:
    // the directories are read once for the clusters, then again for the answer.
    std::vector<uint32_t> firsts;
    static_cast<void>(ForEachDeletedEntry(
        v_.reader(), v_.geometry(), v_.table(), tree,
        [&](const DeletedEntry& e) {
          if (v_.table().IsDataCluster(e.startCluster)) firsts.push_back(e.startCluster);
        },
        false));
    std::sort(firsts.begin(), firsts.end());
    firsts.erase(std::unique(firsts.begin(), firsts.end()), firsts.end());
    const std::vector<Owner> owners = FindOwners(v_.table(), tree, firsts);
    auto ownerOf = [&](uint32_t c) {
      const auto it = std::lower_bound(firsts.begin(), firsts.end(), c);
      if (it != firsts.end() && *it == c) return owners[static_cast<size_t>(it - firsts.begin())];
      // A directory that could be read only the second time.
      return FindOwner(v_.table(), tree, c);
    };
    DirectoryPaths paths(v_);
    const bool allRead = ForEachDeletedEntry(
        v_.reader(), v_.geometry(), v_.table(), tree, [&](const DeletedEntry& e) {
          if (!filter_.NamesDeleted(tree, e)) return;
          DeletedItem item;
          const std::string& directory = paths.Stored(e.directory);
          item.path = (directory == "\\" ? "" : directory) + "\\" + e.name;
          const std::string& longDirectory = paths.Long(e.directory);
          item.longPath = longDirectory.empty() ? e.longName : longDirectory + "/" + e.longName;
          item.directory = (e.attr & kAttrDirectoryBit) != 0;
          item.size = e.size;
          item.firstCluster = e.startCluster;
          if (v_.table().IsDataCluster(e.startCluster)) {
            item.firstClusterState = StateOf(v_.table(), e.startCluster);
            const Owner owner = ownerOf(e.startCluster);
            if (owner.Found()) item.firstClusterOwner = v_.StoredPath(owner.node);
          }
          w_.Deleted(item);
        });
    w_.EndList();
    return allRead;
  }

  void OwnersAnswer(const std::vector<OwnerQuery>& queries) {
    std::vector<OwnerAnswer> answers;
    std::vector<uint32_t> clusters;  // of the answers in the data area, in order
    for (const OwnerQuery& q : queries) {
      answers.push_back(Answer(q));
      if (answers.back().area == ReportArea::Data) clusters.push_back(*answers.back().cluster);
    }
    const std::vector<Owner> owners = FindOwners(v_.table(), v_.tree(), clusters);
    // The other owners of a cross-linked cluster are gathered only when one is asked about.
    std::unique_ptr<CrossLinkMap> links;
    size_t next = 0;
    w_.BeginOwners();
    for (OwnerAnswer& a : answers) {
      if (a.area == ReportArea::Data) {
        SetOwner(a, owners[next++]);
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
    std::string spec = start.fileSpec;
    if (!spec.empty() && !IsDriveSpec(spec)) spec = CutTo(dos.ExpandPath(spec), kMaxPath);
    std::optional<ClusterSet> shown =
        ClustersOfSpec(table, v_.tree(), spec, start.searchSubdirs, longNames);
    if (!shown) {
      // The map starts from the entries that could be read.
      shown.emplace(table.LastCluster());
      for (uint32_t c = 0; c <= table.LastCluster() && !table.Empty(); ++c)
        shown->Set(c, table.WasRead(c));
    }
    *monochrome = start.monochrome;
    for (const char key : keys) {
      if (key == 'M') *monochrome = !*monochrome;
      if (const std::optional<ShowKey> show = ShowKeyOf(key))
        *shown = ClustersShownBy(*show, table, v_.tree());
    }
    return std::move(*shown);
  }

 private:
  // The answer to a query but its owner, which a data cluster's answer gets from SetOwner.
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
    const auto c = static_cast<uint32_t>(*cluster);
    a.cluster = c;
    a.area = ReportArea::Data;
    a.state = StateOf(v_.table(), c);
    return a;
  }

  void SetOwner(OwnerAnswer& a, const Owner& owner) const {
    if (owner.Found()) {
      a.owner = v_.StoredPath(owner.node);
      a.longPath = v_.tree().LongPath(owner.node);
      a.index = owner.index;
      a.owners = {*a.owner};
      a.longPaths = {*a.longPath};
    } else {
      a.lost = InUse(v_.table(), *a.cluster);
    }
  }

  const ChainFacts& Facts() {
    if (!facts_) facts_ = std::make_unique<ChainFacts>(v_.table(), v_.tree());
    return *facts_;
  }
  const ClusterSet& Lost() {
    if (!lost_) lost_ = std::make_unique<ClusterSet>(LostClusters(v_.table(), v_.tree()));
    return *lost_;
  }

  ReportVolume& v_;
  ReportWriter& w_;
  const SpecFilter filter_;
  std::unique_ptr<ChainFacts> facts_;
  std::unique_ptr<ClusterSet> lost_;
};

[[nodiscard]] OutputStatus ExportMap(Answers& answers, ReportVolume& volume,
                                     const StartArguments& start, const DosServices& dos,
                                     const ReportOptions& options, bool longNames, OutputFile& file,
                                     std::string* reason) {
  bool monochrome = false;
  const ClusterSet shown = answers.Shown(start, dos, options.highlightKeys, longNames, &monochrome);
  const AllocationTable& table = volume.table();
  std::vector<uint8_t> states(size_t{table.LastCluster()} + 1);
  for (uint32_t c = 0; c < states.size(); ++c) {
    states[c] = shown.Has(c) ? static_cast<uint8_t>(table.State(c))
                             : static_cast<uint8_t>(ClusterState::NotShown);
  }
  const PictureLegend legend{volume.facts().label, volume.facts().fatType,
                             volume.geometry().ClusterBytes()};
  const VolumePicture picture = DrawVolumePicture(states, monochrome, legend);
  std::vector<uint8_t> png;
  if (!PngWriter::EncodeIndexed(picture.width, picture.height, picture.pixels, kStandardPalette,
                                &png, reason) ||
      !file.Write(png, reason)) {
    return OutputStatus::Failed;
  }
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
    if (std::unique_ptr<FileSource> file = FileSource::Open(place.image, &reason)) {
      place.partition = PartitionAt(*file, mounted->Choice().partition, place.imageOffset);
    }
  }
  ReportVolume volume;
  std::string error;
  if (!volume.Load(place, &error)) {
    err << error << '\n';
    return 1;
  }
  for (const uint32_t node : volume.tree().UnreadableDirectories()) {
    err << "zirore: " << place.image << ": the directory "
        << DiskTextForTerminal(volume.StoredPath(node)) << " cannot be read\n";
  }

  std::unique_ptr<ReportWriter> writer;
  JsonReportWriter* json = nullptr;
  if (options.json) {
    auto document = std::make_unique<JsonReportWriter>(out);
    json = document.get();
    writer = std::move(document);
  } else {
    writer = std::make_unique<TextReportWriter>(out);
  }
  const std::string fileSpec = FullFileSpec(start, dos);
  SpecFilter filter;
  if (!fileSpec.empty() && !IsDriveSpec(fileSpec))
    filter = SpecFilter(volume.tree(), fileSpec, start.searchSubdirs, launch.longNames);
  Answers answers(volume, *writer, std::move(filter));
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
        ExportMap(answers, volume, start, dos, options, launch.longNames, picture, &reason);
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
  return 0;
}
