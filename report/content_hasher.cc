/*
 * Computes the digests of a volume's files, reading each file once, and shows how far the work has
 * come. HashNode finds a node's clusters and sizes and passes them to Hash, which begins the
 * digests, feeds them through CopyFile and finishes them. Counts kept from file to file decide
 * when the progress line is rewritten.
 */
#include "report/content_hasher.h"

#include <ostream>

#include "report/file_contents.h"

namespace {

// The line is rewritten every so many files or bytes: often enough to see it move on a large
// card, seldom enough to cost nothing beside the reading.
constexpr uint64_t kFilesPerLine = 256;
constexpr uint64_t kBytesPerLine = uint64_t{64} << 20;

}  // namespace

std::vector<uint32_t> NodeContents(const ReportVolume& volume, uint32_t node, uint64_t* bytes,
                                   ClusterSet& seen) {
  const TreeNode& n = volume.tree()[node];
  const uint32_t clusterBytes = volume.geometry().ClusterBytes();
  // No stored size bounds a FAT directory, so the limit is UINT64_MAX and the bytes follow from
  // the chain: 3 clusters of 4096 make 12288.
  if (n.IsDirectory() && volume.exfat() == nullptr) {
    std::vector<uint32_t> clusters =
        FileClusters(volume.table(), n.startCluster, UINT64_MAX, clusterBytes, &seen);
    *bytes = uint64_t{clusters.size()} * clusterBytes;
    return clusters;
  }
  *bytes = volume.Size(node);
  return FileClusters(volume.table(), n.startCluster, *bytes, clusterBytes, &seen);
}

ContentHasher::ContentHasher(ReportVolume& volume, std::span<const DigestKind> kinds, bool progress,
                             std::ostream& err)
    : v_(volume),
      digests_(kinds),
      progress_(progress),
      err_(err),
      seen_(volume.table().LastCluster()) {}

bool ContentHasher::Hash(std::span<const uint32_t> clusters, uint64_t bytes, uint64_t validBytes,
                         std::vector<FileDigest>* digests, std::string* reason) {
  // Emptied first, so a failure before Finish does not leave the previous file's digests.
  digests->clear();
  if (!digests_.Begin()) {
    *reason = "the digest library failed";
    return false;
  }
  const bool read = CopyFile(
      v_.reader(), v_.geometry(), clusters, bytes, validBytes,
      [&](std::span<const uint8_t> chunk) {
        digests_.Update(chunk);
        bytesHashed_ += chunk.size();
        return true;
      },
      buffer_, reason);
  if (!read) return false;
  if (!digests_.Finish(digests)) {
    *reason = "the digest library failed";
    return false;
  }
  ++files_;
  // Tested only after a whole file, so one file of 200 MiB moves the line once, at its end.
  if (progress_ && (files_ % kFilesPerLine == 0 || bytesHashed_ - shownAt_ >= kBytesPerLine))
    ShowProgress();
  return true;
}

bool ContentHasher::HashNode(uint32_t node, std::vector<FileDigest>* digests, std::string* reason) {
  uint64_t bytes = 0;
  const std::vector<uint32_t> clusters = NodeClusters(node, &bytes);
  // A directory is read in full, with no tail replaced by zeros.
  const uint64_t valid = v_.tree()[node].IsDirectory() ? bytes : v_.ValidSize(node);
  return Hash(clusters, bytes, valid, digests, reason);
}

void ContentHasher::End() {
  if (progress_ && files_ > 0) {
    ShowProgress();
    err_ << '\n' << std::flush;
  }
  // Keeps a second End from writing another line.
  files_ = 0;
}

void ContentHasher::ShowProgress() {
  shownAt_ = bytesHashed_;
  err_ << "\rzirore: " << files_ << " files, " << (bytesHashed_ >> 20) << " MiB hashed"
       << std::flush;
}
