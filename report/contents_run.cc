#include "report/contents_run.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "analysis/deleted_clusters.h"
#include "analysis/deleted_entries.h"
#include "analysis/exfat_deleted.h"
#include "analysis/ownership.h"
#include "host/output_file.h"
#include "host/processors.h"
#include "report/disk_text.h"
#include "report/file_contents.h"
#include "report/safe_names.h"

namespace {

// Numbered names tried after the name itself before the place counts as taken.
constexpr uint32_t kMaxNumbered = 1000;

// Threads writing files' bytes, at most: making the files, which the system does one at a
// time in a directory, is left on one thread, and beyond three the card's extraction gained
// nothing more on four processors (bench/extract_run.sh).
constexpr unsigned kMostFillers = 3;

// A file made and waiting for its bytes.
struct FileJob {
  OutputFile file;
  std::string path;
  std::vector<uint32_t> clusters;
  uint64_t bytes = 0;
  uint64_t validBytes = 0;
  std::optional<struct timespec> modified;
};

// Writes files and directories under one directory, each by a new name. Names are taken on
// the calling thread in the order the files come, so that the same volume always gives the
// same names; with `fillers` threads the files' bytes are then written on those, in batches
// of files made (see HandOver).
class Writer {
 public:
  Writer(ReportVolume& volume, bool progress, std::ostream& err, unsigned fillers)
      : v_(volume), progress_(progress), err_(err) {
    for (unsigned k = 0; k < fillers; ++k) {
      try {
        fillers_.emplace_back([this] { FillWaiting(); });
      } catch (const std::system_error&) {
        break;  // the threads made, or this one alone, write the files all the same
      }
    }
  }
  ~Writer() { StopFillers(); }
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;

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
    if (Stopped()) return std::nullopt;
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
  // `validBytes`; false once a file could not be written (told by End when it was not here).
  bool File(const std::string& parent, const std::string& name, std::vector<uint32_t> clusters,
            uint64_t bytes, uint64_t validBytes, const StoredTimes& times) {
    if (Stopped()) return false;
    std::string reason;
    if (held_.Path() != parent && !OutputDirectory::Open(parent, &held_, &reason))
      return Failed(parent, reason);
    const std::string safe = SafeFileName(name);
    FileJob job;
    OutputStatus opened = OutputStatus::Refused;
    for (uint32_t n = 1; n <= kMaxNumbered && opened == OutputStatus::Refused; ++n) {
      const std::string tried = n == 1 ? safe : NumberedName(safe, n);
      job.path = parent + "/" + tried;
      opened = OutputFile::OpenNewIn(held_, tried, job.path, &job.file, &reason);
    }
    if (opened != OutputStatus::Written) return Failed(job.path, reason);
    job.clusters = std::move(clusters);
    job.bytes = bytes;
    job.validBytes = validBytes;
    job.modified = ModifiedTime(times);
    if (fillers_.empty()) {
      if (!Fill(job, buffer_, &reason)) return Failed(job.path, reason);
    } else {
      madeBatch_.push_back(std::move(job));
      if (madeBatch_.size() == kBatch && !HandOver()) return false;
    }
    ++made_;
    if (progress_ && made_ % 64 == 0) ShowProgress();
    return true;
  }

  // Waits for the files still being written; false when one could not be, which it tells.
  bool End() {
    if (!madeBatch_.empty()) HandOver();
    StopFillers();
    if (failure_ && !told_) Failed(failure_->first, failure_->second);
    if (progress_ && made_ > 0 && !told_) {
      ShowProgress();
      err_ << '\n';
    }
    return !told_;
  }

 private:
  // Files are handed to the fillers this many at a time, so that a thread is woken once for
  // many files; no more than kMostWaiting batches wait, each file holding a descriptor.
  static constexpr size_t kBatch = 16;
  static constexpr size_t kMostWaiting = 4;
  using Batch = std::vector<FileJob>;

  // Gives the files made to the fillers; when as many wait as may, this thread writes the
  // oldest batch itself rather than wait. False once a file could not be written.
  bool HandOver() {
    Batch own;
    {
      const std::lock_guard lock(mutex_);
      if (failure_) return false;
      waiting_.push_back(std::move(madeBatch_));
      if (waiting_.size() > kMostWaiting) {
        own = std::move(waiting_.front());
        waiting_.pop_front();
      }
    }
    jobWaiting_.notify_one();
    madeBatch_ = Batch();
    madeBatch_.reserve(kBatch);
    return own.empty() || FillBatch(own, buffer_);
  }
  // Writes the files of a batch in turn; after a failure (here or on another thread) the rest
  // are given up and removed. False when a file could not be written.
  bool FillBatch(Batch& batch, std::vector<uint8_t>& buffer) {
    for (FileJob& job : batch) {
      std::string reason;
      if (failed_.load(std::memory_order_relaxed)) break;
      if (Fill(job, buffer, &reason)) continue;
      const std::lock_guard lock(mutex_);
      if (!failure_) failure_.emplace(job.path, reason);
      failed_.store(true, std::memory_order_relaxed);
      break;
    }
    batch.clear();
    return !failed_.load(std::memory_order_relaxed);
  }

  // Writes a made file's bytes and time; false with the reason, the file then removed.
  bool Fill(FileJob& job, std::vector<uint8_t>& buffer, std::string* reason) {
    std::string readReason;
    OutputFile& file = job.file;
    const bool copied = CopyFile(
        v_.reader(), v_.geometry(), job.clusters, job.bytes, job.validBytes,
        [&](std::span<const uint8_t> chunk) {
          bytesWritten_.fetch_add(chunk.size(), std::memory_order_relaxed);
          return file.Write(chunk, reason);
        },
        buffer, &readReason,
        kernelCopies_.load(std::memory_order_relaxed)
            ? RunSink([&](const FileRun& from, uint64_t runBytes, uint64_t* done) {
                const KernelCopy copy = file.CopyFrom(from.fd, from.offset, runBytes, done, reason);
                bytesWritten_.fetch_add(*done, std::memory_order_relaxed);
                if (copy == KernelCopy::Unsupported)
                  kernelCopies_.store(false, std::memory_order_relaxed);
                return copy != KernelCopy::Failed;
              })
            : RunSink());
    if (!copied) {
      if (!readReason.empty()) *reason = readReason;
      return false;
    }
    if (job.modified) file.SetModifiedTime(*job.modified);
    if (file.Commit(reason) != OutputStatus::Written) return false;
    files_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  // A filler thread: the waiting batches in turn, until told to stop.
  void FillWaiting() {
    std::vector<uint8_t> buffer;
    std::unique_lock lock(mutex_);
    for (;;) {
      jobWaiting_.wait(lock, [&] { return !waiting_.empty() || stopping_; });
      if (waiting_.empty()) return;
      Batch batch = std::move(waiting_.front());
      waiting_.pop_front();
      lock.unlock();
      FillBatch(batch, buffer);
      lock.lock();
    }
  }
  void StopFillers() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    jobWaiting_.notify_all();
    for (std::thread& filler : fillers_) filler.join();
    fillers_.clear();
  }
  bool Stopped() const { return told_ || failed_.load(std::memory_order_relaxed); }
  bool Failed(const std::string& path, const std::string& reason) {
    if (shown_) err_ << '\n';
    shown_ = false;
    err_ << "zirore: cannot write " << Utf8ForTerminal(path) << ": " << reason << '\n';
    told_ = true;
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
    shown_ = true;
    err_ << "\rzirore: " << files_.load(std::memory_order_relaxed) << " files, "
         << (bytesWritten_.load(std::memory_order_relaxed) >> 20) << " MiB written" << std::flush;
  }

  ReportVolume& v_;
  bool progress_;
  std::ostream& err_;
  std::string base_;
  bool told_ = false;               // a failure was told: nothing more is written
  bool shown_ = false;              // a progress line stands unfinished
  uint64_t made_ = 0;               // files made by name
  std::atomic<uint64_t> files_{0};  // files written whole
  std::atomic<uint64_t> bytesWritten_{0};
  std::vector<uint8_t> buffer_;
  // The directory files are being made in.
  OutputDirectory held_;
  // Until the kernel says it cannot copy from the image to these files.
  std::atomic<bool> kernelCopies_{true};
  // The stored fields a modified time is made of.
  using ModifiedFields = std::tuple<uint32_t, uint8_t, uint8_t, TimeLayout>;
  std::optional<ModifiedFields> lastFields_;
  std::optional<struct timespec> lastModified_;
  Batch madeBatch_;  // made here, not yet handed over
  // Between this thread and the fillers.
  std::mutex mutex_;
  std::condition_variable jobWaiting_;
  std::deque<Batch> waiting_;
  bool stopping_ = false;
  std::optional<std::pair<std::string, std::string>> failure_;  // the first file and why
  std::atomic<bool> failed_{false};                             // failure_ is set
  std::vector<std::thread> fillers_;
};

// How many threads write the files' bytes beside the one that makes them: one fewer than the
// processors this process may run on, up to kMostFillers, where the image may be read from
// several threads; none on one processor.
unsigned FillerThreads(ReportVolume& v) {
  if (!v.reader().ConcurrentReads()) return 0;
  return std::min(UsableProcessors() - 1, kMostFillers);
}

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

int Extract(ReportVolume& v, const std::string& dir, bool progress, std::ostream& err) {
  Writer writer(v, progress, err, FillerThreads(v));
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
    std::vector<uint32_t> clusters =
        FileClusters(v.table(), n.startCluster, v.Size(node), v.geometry().ClusterBytes(), &seen);
    ok = parent && writer.File(*parent, tree.LongPathName(node), std::move(clusters), v.Size(node),
                               v.ValidSize(node), n.times);
    return ok;
  });
  ok = writer.End() && ok;
  return ok ? 0 : 1;
}

int ExtractDeleted(ReportVolume& v, const std::string& dir, bool progress, std::ostream& err) {
  Writer writer(v, progress, err, FillerThreads(v));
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
      std::vector<uint32_t> clusters = ExfatPredictedClusters(v.table(), e.set, clusterBytes);
      const uint32_t size = static_cast<uint32_t>(std::min<uint64_t>(e.set.dataLength, UINT32_MAX));
      const Recovery recovery = RecoveryOf(v.table(), clusters, size, false);
      if (recovery != Recovery::Recoverable && recovery != Recovery::PartlyOverwritten) continue;
      const std::optional<std::string> parent = directoryFor(e.directory, e.depth, e.orphan);
      ok = parent && writer.File(*parent, e.set.name, std::move(clusters), e.set.dataLength,
                                 e.set.validDataLength, e.set.times);
      if (!ok) break;
    }
    ok = writer.End() && ok;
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
        std::vector<uint32_t> clusters = PredictedClusters(v.table(), e.startCluster, e.size, false,
                                                           v.geometry().ClusterBytes());
        const Recovery recovery = RecoveryOf(v.table(), clusters, e.size, false);
        if (recovery != Recovery::Recoverable && recovery != Recovery::PartlyOverwritten) return;
        const std::optional<std::string> parent = directoryFor(e.directory, e.depth, e.orphan);
        ok = parent && writer.File(*parent, name, std::move(clusters), e.size, e.size, e.times);
      });
  ok = writer.End() && ok;
  if (ok && !allRead) {
    err << "zirore: " << v.facts().image
        << ": a directory could not be read again for deleted entries\n";
  }
  return ok && allRead ? 0 : 1;
}

}  // namespace

int RunContents(const ReportOptions& options, ReportVolume& volume, bool progress,
                std::ostream& out, std::ostream& err) {
  if (options.catGiven) {
    if (const int code = Cat(volume, options.catPath, out, err); code != 0) return code;
  }
  if (!options.extractDir.empty()) {
    if (const int code = Extract(volume, options.extractDir, progress, err); code != 0) return code;
  }
  if (!options.extractDeletedDir.empty())
    return ExtractDeleted(volume, options.extractDeletedDir, progress, err);
  return 0;
}
