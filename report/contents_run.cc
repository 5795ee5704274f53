#include "report/contents_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <tuple>
#include <vector>

#include "analysis/deleted_clusters.h"
#include "analysis/deleted_entries.h"
#include "analysis/exfat_deleted.h"
#include "analysis/ownership.h"
#include "host/output_file.h"
#include "report/disk_text.h"
#include "report/file_contents.h"
#include "report/safe_names.h"

namespace {

// Numbered names tried after the name itself before the place counts as taken.
constexpr uint32_t kMaxNumbered = 1000;

// Writes files and directories under one directory, each by a new name.
class Writer {
 public:
  Writer(ReportVolume& volume, std::span<const FileIdentity> reading, bool progress,
         std::ostream& err)
      : v_(volume), reading_(reading), progress_(progress), err_(err) {}

  // The extraction directory: made when it does not exist; false when it cannot be, or is no
  // directory.
  bool Begin(const std::string& dir) {
    base_ = dir;
    while (base_.size() > 1 && base_.back() == '/') base_.pop_back();
    struct stat status {};
    if (::stat(base_.c_str(), &status) == 0) {
      if (S_ISDIR(status.st_mode)) return true;
      return Failed(base_, "not a directory");
    }
    std::string reason;
    if (CreateNewDirectory(base_, &reason) != OutputStatus::Written) return Failed(base_, reason);
    return true;
  }

  const std::string& Base() const { return base_; }

  // A new directory in `parent` by `name` made safe (numbered when taken); its path, or none
  // after the failure is told.
  std::optional<std::string> Directory(const std::string& parent, const std::string& name) {
    const std::string safe = SafeFileName(name);
    std::string reason;
    for (uint32_t n = 1; n <= kMaxNumbered; ++n) {
      const std::string path = parent + "/" + (n == 1 ? safe : NumberedName(safe, n));
      const OutputStatus made = CreateNewDirectory(path, &reason);
      if (made == OutputStatus::Written) return path;
      if (made == OutputStatus::Failed) {
        Failed(path, reason);
        return std::nullopt;
      }
    }
    Failed(parent + "/" + safe, reason);
    return std::nullopt;
  }

  // A new file in `parent` holding the first `bytes` bytes of the clusters, zeros past
  // `validBytes`.
  bool File(const std::string& parent, const std::string& name, std::span<const uint32_t> clusters,
            uint64_t bytes, uint64_t validBytes, const StoredTimes& times) {
    const std::string safe = SafeFileName(name);
    OutputFile file;
    std::string path;
    std::string reason;
    OutputStatus opened = OutputStatus::Refused;
    for (uint32_t n = 1; n <= kMaxNumbered && opened == OutputStatus::Refused; ++n) {
      path = parent + "/" + (n == 1 ? safe : NumberedName(safe, n));
      opened = OutputFile::OpenNew(path, reading_, &file, &reason);
    }
    if (opened != OutputStatus::Written) return Failed(path, reason);
    std::string readReason;
    const bool copied = CopyFile(
        v_.reader(), v_.geometry(), clusters, bytes, validBytes,
        [&](std::span<const uint8_t> chunk) {
          bytesWritten_ += chunk.size();
          return file.Write(chunk, &reason);
        },
        buffer_, &readReason);
    if (!copied) return Failed(path, readReason.empty() ? reason : readReason);
    if (const std::optional<struct timespec> modified = ModifiedTime(times))
      file.SetModifiedTime(*modified);
    if (file.Commit(&reason) != OutputStatus::Written) return Failed(path, reason);
    ++files_;
    if (progress_ && files_ % 64 == 0) ShowProgress();
    return true;
  }

  void End() {
    if (progress_ && files_ > 0) {
      ShowProgress();
      err_ << '\n';
    }
  }

 private:
  bool Failed(const std::string& path, const std::string& reason) {
    if (progress_ && files_ > 0) err_ << '\n';
    err_ << "zirore: cannot write " << Utf8ForTerminal(path) << ": " << reason << '\n';
    return false;
  }
  // The C library looks at the time zone file again on every conversion; files written
  // together share their stored time, so the last conversion is kept.
  std::optional<struct timespec> ModifiedTime(const StoredTimes& times) {
    const ModifiedFields fields{times.modified, times.modified10ms, times.modifiedUtcOffset,
                                times.layout};
    if (!lastFields_ || *lastFields_ != fields) {
      lastFields_ = fields;
      lastModified_ = ::ModifiedTime(times);
    }
    return lastModified_;
  }
  void ShowProgress() {
    err_ << "\rzirore: " << files_ << " files, " << (bytesWritten_ >> 20) << " MiB written"
         << std::flush;
  }

  ReportVolume& v_;
  std::span<const FileIdentity> reading_;
  bool progress_;
  std::ostream& err_;
  std::string base_;
  uint64_t files_ = 0;
  uint64_t bytesWritten_ = 0;
  std::vector<uint8_t> buffer_;
  // The stored fields a modified time is made of.
  using ModifiedFields = std::tuple<uint32_t, uint8_t, uint8_t, TimeLayout>;
  std::optional<ModifiedFields> lastFields_;
  std::optional<struct timespec> lastModified_;
};

// The directories of the tree made under the writer's base as they are first needed, by long
// names: node -> its path.
class LiveDirectories {
 public:
  LiveDirectories(const FileTree& tree, Writer& writer)
      : tree_(tree), writer_(writer), paths_(tree.Size()) {
    if (!tree.Empty()) paths_[FileTree::kRoot] = writer.Base();
  }

  std::optional<std::string> PathOf(uint32_t node) {
    // The directories up to one made already, made from the top down: a tree may be as deep
    // as it has clusters.
    std::vector<uint32_t> up;
    for (uint32_t at = node; at < paths_.size() && !paths_[at]; at = tree_[at].parent)
      up.push_back(at);
    for (auto it = up.rbegin(); it != up.rend(); ++it) {
      const std::optional<std::string>& parent = paths_[tree_[*it].parent];
      paths_[*it] = writer_.Directory(*parent, tree_.LongPathName(*it));
      if (!paths_[*it]) return std::nullopt;
    }
    return paths_[node];
  }

 private:
  const FileTree& tree_;
  Writer& writer_;
  std::vector<std::optional<std::string>> paths_;
};

int Cat(ReportVolume& v, const std::string& path, std::ostream& out, std::ostream& err) {
  const std::optional<uint32_t> node = FindNode(v.tree(), path);
  if (!node || *node == FileTree::kRoot || v.tree()[*node].IsDirectory()) {
    err << "zirore: " << v.facts().image << ": no file " << Utf8ForTerminal(path) << '\n';
    return 1;
  }
  const TreeNode& n = v.tree()[*node];
  const std::vector<uint32_t> clusters =
      FileClusters(v.table(), n.startCluster, v.Size(*node), v.geometry().ClusterBytes());
  std::string readReason;
  std::vector<uint8_t> buffer;
  const bool copied = CopyFile(
      v.reader(), v.geometry(), clusters, v.Size(*node), v.ValidSize(*node),
      [&](std::span<const uint8_t> chunk) {
        out.write(reinterpret_cast<const char*>(chunk.data()),
                  static_cast<std::streamsize>(chunk.size()));
        return static_cast<bool>(out);
      },
      buffer, &readReason);
  if (!copied && !readReason.empty()) {
    err << "zirore: " << v.facts().image << ": " << Utf8ForTerminal(path) << ": " << readReason
        << '\n';
    return 1;
  }
  return 0;
}

int Extract(ReportVolume& v, const std::string& dir, std::span<const FileIdentity> reading,
            bool progress, std::ostream& err) {
  Writer writer(v, reading, progress, err);
  if (!writer.Begin(dir)) return 1;
  const FileTree& tree = v.tree();
  LiveDirectories directories(tree, writer);
  ClusterSet seen(v.table().LastCluster());
  bool ok = true;
  ForEachInTreeOrder(tree, [&](uint32_t node) {
    if (node == FileTree::kRoot) return true;
    const TreeNode& n = tree[node];
    if (n.IsDirectory()) {
      ok = directories.PathOf(node).has_value();
      return ok;
    }
    const std::optional<std::string> parent = directories.PathOf(n.parent);
    const std::vector<uint32_t> clusters =
        FileClusters(v.table(), n.startCluster, v.Size(node), v.geometry().ClusterBytes(), &seen);
    ok = parent && writer.File(*parent, tree.LongPathName(node), clusters, v.Size(node),
                               v.ValidSize(node), n.times);
    return ok;
  });
  writer.End();
  return ok ? 0 : 1;
}

int ExtractDeleted(ReportVolume& v, const std::string& dir, std::span<const FileIdentity> reading,
                   bool progress, std::ostream& err) {
  Writer writer(v, reading, progress, err);
  if (!writer.Begin(dir)) return 1;
  const FileTree& tree = v.tree();
  LiveDirectories directories(tree, writer);
  // The deleted directories the walk is in, one a depth: their names and, once a file below
  // them is written, their paths.
  struct DeletedDirectory {
    std::string name;
    std::optional<std::string> path;
  };
  std::vector<DeletedDirectory> inside;
  uint32_t insideOf = kNoNode;  // the live directory they lie in
  bool ok = true;
  // The folder the orphans go to, under the top, as TSK lists them; made with the first.
  std::optional<std::string> orphans;
  auto directoryFor = [&](uint32_t directory, uint32_t depth,
                          bool orphan = false) -> std::optional<std::string> {
    std::optional<std::string> path = directories.PathOf(directory);
    if (orphan && path) {
      if (!orphans) orphans = writer.Directory(*path, "$OrphanFiles");
      path = orphans;
    }
    for (size_t k = 0; k < depth && path; ++k) {
      if (!inside[k].path) inside[k].path = writer.Directory(*path, inside[k].name);
      path = inside[k].path;
    }
    return path;
  };
  // Where an entry `depth` deleted directories below a live one lies: the deleted directories
  // above it kept, those of other branches dropped.
  auto enter = [&](uint32_t directory, uint32_t depth) {
    if (depth == 0 || directory != insideOf) inside.clear();
    insideOf = directory;
    inside.resize(std::min<size_t>(inside.size(), depth));
  };
  if (const ExfatVolume* exfat = v.exfat()) {
    const uint32_t clusterBytes = v.geometry().ClusterBytes();
    for (const ExfatDeletedEntry& e :
         ExfatDeletedEntries(v.reader(), v.geometry(), v.table(), exfat->Deleted())) {
      enter(e.directory, e.depth);
      if (e.set.IsDirectory()) {
        inside.resize(e.depth);
        inside.push_back({e.set.name, std::nullopt});
        continue;
      }
      const std::vector<uint32_t> clusters = ExfatPredictedClusters(v.table(), e.set, clusterBytes);
      const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(e.set.dataLength, UINT32_MAX));
      const Recovery recovery = RecoveryOf(v.table(), clusters, size, false);
      if (recovery != Recovery::Recoverable && recovery != Recovery::PartlyOverwritten) continue;
      const std::optional<std::string> parent = directoryFor(e.directory, e.depth);
      ok = parent && writer.File(*parent, e.set.name, clusters, e.set.dataLength,
                                 e.set.validDataLength, e.set.times);
      if (!ok) break;
    }
    writer.End();
    return ok ? 0 : 1;
  }
  const bool allRead =
      ForEachDeletedEntry(v.reader(), v.geometry(), v.table(), tree, [&](const DeletedEntry& e) {
        if (!ok) return;
        enter(e.directory, e.depth);
        const std::string name = RecoveredName(e);
        if (e.IsDirectory()) {
          inside.resize(e.depth);
          inside.push_back({name, std::nullopt});
          return;
        }
        const std::vector<uint32_t> clusters = PredictedClusters(
            v.table(), e.startCluster, e.size, false, v.geometry().ClusterBytes());
        const Recovery recovery = RecoveryOf(v.table(), clusters, e.size, false);
        if (recovery != Recovery::Recoverable && recovery != Recovery::PartlyOverwritten) return;
        const std::optional<std::string> parent = directoryFor(e.directory, e.depth, e.orphan);
        ok = parent && writer.File(*parent, name, clusters, e.size, e.size, e.times);
      });
  writer.End();
  if (ok && !allRead) {
    err << "zirore: " << v.facts().image
        << ": a directory could not be read again for deleted entries\n";
  }
  return ok && allRead ? 0 : 1;
}

}  // namespace

int RunContents(const ReportOptions& options, ReportVolume& volume,
                std::span<const FileIdentity> reading, bool progress, std::ostream& out,
                std::ostream& err) {
  if (options.catGiven) {
    if (const int code = Cat(volume, options.catPath, out, err); code != 0) return code;
  }
  if (!options.extractDir.empty()) {
    if (const int code = Extract(volume, options.extractDir, reading, progress, err); code != 0)
      return code;
  }
  if (!options.extractDeletedDir.empty())
    return ExtractDeleted(volume, options.extractDeletedDir, reading, progress, err);
  return 0;
}
