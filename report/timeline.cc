#include "report/timeline.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "analysis/deleted_entries.h"
#include "analysis/exfat_deleted.h"
#include "analysis/ownership.h"
#include "fs/chain.h"
#include "fs/entry_times.h"

namespace {

// One line at a time into a buffer that is written when it grows large.
class BodyFile {
 public:
  BodyFile(std::ostream& out, const TimeZone& zone) : out_(out), clock_(zone) {}
  ~BodyFile() { Flush(); }

  // `unnamed`: an entry no directory names (an orphan at the top of `$OrphanFiles`), whose
  // name's type TSK does not know.
  void Line(const std::string& name, bool deleted, bool directory, uint8_t attr, uint64_t size,
            const StoredTimes& stored, bool unnamed = false) {
    const EntryTimes t = DecodeEntryTimes(stored);
    buffer_ += "0|/";
    for (const char c : name) {
      const auto byte = static_cast<unsigned char>(c);
      buffer_ += byte < 0x20 || byte == 0x7F || c == '|' ? '^' : c;
    }
    if (deleted) buffer_ += " (deleted)";
    buffer_ += "|0|";
    // As TSK gives FAT's attributes: every permission, but no writing to a read-only entry.
    buffer_ += unnamed ? '-' : directory ? 'd' : 'r';
    buffer_ += directory ? "/d" : "/r";
    buffer_ += (attr & kAttrReadOnlyBit) != 0 ? "r-xr-xr-x" : "rwxrwxrwx";
    buffer_ += "|0|0|";
    buffer_ += std::to_string(size);
    const std::optional<EntryTime> none;
    for (const std::optional<EntryTime>* time : {&t.accessed, &t.modified, &none, &t.created}) {
      buffer_ += '|';
      buffer_ += std::to_string(Seconds(*time));
    }
    buffer_ += '\n';
    if (buffer_.size() >= kFlushBytes) Flush();
  }

 private:
  static constexpr size_t kFlushBytes = 1 << 16;

  int64_t Seconds(const std::optional<EntryTime>& time) const {
    if (!time) return 0;
    if (const std::optional<int64_t> utc = UtcSeconds(*time)) return *utc;
    return clock_
        .Seconds(time->year, time->month, time->day, time->hour, time->minute, time->second)
        .value_or(0);
  }
  void Flush() {
    out_.write(buffer_.data(), static_cast<std::streamsize>(buffer_.size()));
    buffer_.clear();
  }

  std::ostream& out_;
  ZoneClock clock_;
  std::string buffer_;
};

}  // namespace

bool WriteTimeline(ReportVolume& v, const EntryFilter& filter, const TimeZone& zone,
                   std::ostream& out) {
  const FileTree& tree = v.tree();
  const AllocationTable& table = v.table();
  const uint64_t clusterBytes = v.geometry().ClusterBytes();
  const bool exfat = v.exfat() != nullptr;
  BodyFile body(out, zone);
  // The long paths of the directories met so far; tree order meets a directory before its
  // entries.
  std::unordered_map<uint32_t, std::string> directories = {{FileTree::kRoot, ""}};
  auto pathOf = [&](uint32_t directory, const std::string& name) {
    const std::string& above = directories[directory];
    return above.empty() ? name : above + "/" + name;
  };
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    if (node == FileTree::kRoot) return true;
    const TreeNode& n = tree[node];
    std::string path = pathOf(n.parent, tree.LongPathName(node));
    if (filter.Names(node)) {
      // FAT stores no size for a directory: TSK gives its clusters' bytes.
      const uint64_t size = n.IsDirectory() && !exfat
                                ? uint64_t{ChainLength(table, n.startCluster)} * clusterBytes
                                : v.Size(node);
      body.Line(path, false, n.IsDirectory(), n.attr, size, n.times);
    }
    if (n.IsDirectory()) directories[node] = std::move(path);
    return true;
  });

  if (exfat) {
    for (const ExfatDeletedEntry& d :
         ExfatDeletedEntries(v.reader(), v.geometry(), table, v.exfat()->Deleted())) {
      body.Line(pathOf(d.directory, d.insidePath + d.set.name), true, d.set.IsDirectory(),
                static_cast<uint8_t>(d.set.attributes), d.set.dataLength, d.set.times);
    }
    return true;
  }
  // The deleted directories the walk is in, one a depth, by the names they are written with.
  std::vector<std::string> inside;
  uint32_t insideOf = kNoNode;
  return ForEachDeletedEntry(v.reader(), v.geometry(), table, tree, [&](const DeletedEntry& e) {
    if (e.depth == 0 || e.directory != insideOf) inside.clear();
    insideOf = e.directory;
    inside.resize(std::min<size_t>(inside.size(), e.depth));
    const std::string name = RecoveredName(e);
    std::string path = e.orphan ? std::string("$OrphanFiles") : directories[e.directory];
    for (const std::string& above : inside) path += (path.empty() ? "" : "/") + above;
    path += (path.empty() ? "" : "/") + name;
    if (e.IsDirectory()) {
      inside.resize(e.depth);
      inside.push_back(name);
    }
    if (!filter.NamesDeleted(tree, e)) return;
    // A deleted directory's chain is gone from the FAT: TSK takes it as one cluster.
    const uint64_t size =
        e.IsDirectory() ? (table.IsDataCluster(e.startCluster) ? clusterBytes : 0) : e.size;
    body.Line(path, true, e.IsDirectory(), e.attr, size, e.times, e.orphan && e.depth == 0);
  });
}
