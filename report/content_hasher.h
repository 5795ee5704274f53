#pragma once

#include <cstdint>
#include <iosfwd>
#include <span>
#include <string>
#include <vector>

#include "fs/chain.h"
#include "report/file_digests.h"
#include "report/report_volume.h"

// The clusters of a live node's contents and their bytes, as HashNode reads them: a file's size
// along its chain; a FAT directory's whole chain, whose size field is 0; an exFAT directory's
// data length.
// `seen`: FileClusters' set, kept from node to node.
std::vector<uint32_t> NodeContents(const ReportVolume& volume, uint32_t node, uint64_t* bytes,
                                   ClusterSet& seen);

// The digests of files on one volume: each file's bytes read once along its clusters, in large
// transfers, and fed to every digest asked for. With `progress` (standard error is a terminal)
// a line on `err` counts the files and bytes hashed, rewritten as the work goes on, and ended
// by End; without it nothing is written there.
class ContentHasher {
 public:
  ContentHasher(ReportVolume& volume, std::span<const DigestKind> kinds, bool progress,
                std::ostream& err);

  // The digests of the first `bytes` bytes of the clusters, zeros past `validBytes`. False,
  // with `reason`, when a cluster cannot be read or the digest library fails.
  [[nodiscard]] bool Hash(std::span<const uint32_t> clusters, uint64_t bytes, uint64_t validBytes,
                          std::vector<FileDigest>* digests, std::string* reason);
  // The digests of a live node's contents: a file's size along its chain; a directory's whole
  // chain (or, on exFAT, its data length).
  [[nodiscard]] bool HashNode(uint32_t node, std::vector<FileDigest>* digests, std::string* reason);
  // NodeContents with the hasher's own set.
  std::vector<uint32_t> NodeClusters(uint32_t node, uint64_t* bytes) {
    return NodeContents(v_, node, bytes, seen_);
  }
  // Ends the progress line.
  void End();

 private:
  void ShowProgress();

  ReportVolume& v_;
  FileDigests digests_;
  bool progress_;
  std::ostream& err_;
  std::vector<uint8_t> buffer_;
  ClusterSet seen_;
  uint64_t files_ = 0;
  uint64_t bytesHashed_ = 0;
  uint64_t shownAt_ = 0;  // bytesHashed_ when the line was last written
};
