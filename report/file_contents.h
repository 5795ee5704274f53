#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/entry_times.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"

// The bytes of files on a volume, read in large transfers of consecutive clusters.

// Takes the bytes as they are read; false stops the copy (the sink tells why).
using ByteSink = std::function<bool(std::span<const uint8_t>)>;

// Takes a run of the bytes where it stands in an open file, for the kernel to copy: false when
// writing failed (the sink tells why); `*copied` says how many of the `bytes` it took, fewer
// when the rest is to be read and given to the ByteSink.
using RunSink = std::function<bool(const FileRun& from, uint64_t bytes, uint64_t* copied)>;

// Copies the first `bytes` bytes of the clusters (in order) to `sink`, each run of consecutive
// clusters read in transfers of up to 8 MiB into `buffer` (grown as needed, kept by the caller
// from file to file); fewer clusters than the bytes need give what they
// hold. False when the sink stops the copy, or when a read fails (`readReason` says which).
// With `runs`, a transfer that stands as it is in the image file goes to it first.
[[nodiscard]] bool CopyClusters(SectorReader& reader, const Geometry& geometry,
                                std::span<const uint32_t> clusters, uint64_t bytes,
                                const ByteSink& sink, std::vector<uint8_t>& buffer,
                                std::string* readReason, const RunSink& runs = nullptr);

// CopyClusters for a file of `bytes` bytes of which the first `validBytes` are written (exFAT's
// valid data length): the rest reaches the sink as zeros, as a reader of the file gets them,
// whatever the clusters hold there.
[[nodiscard]] bool CopyFile(SectorReader& reader, const Geometry& geometry,
                            std::span<const uint32_t> clusters, uint64_t bytes, uint64_t validBytes,
                            const ByteSink& sink, std::vector<uint8_t>& buffer,
                            std::string* readReason, const RunSink& runs = nullptr);

// The clusters of a file's chain from `first` that its `size` bytes take, each once: fewer
// where the chain ends, loops or leaves the data area first. `seen`, for a caller that asks
// for many files: a clear set of the table's clusters, left clear again, so that no file pays
// for a set of the whole volume.
std::vector<uint32_t> FileClusters(const AllocationTable& table, uint32_t first, uint64_t size,
                                   uint32_t clusterBytes, ClusterSet* seen = nullptr);

// The node a path names, as the reports print paths: 8.3 names or long names (ASCII letters
// in either case), "\" or "/" between them, a leading one or none; none when nothing matches.
std::optional<uint32_t> FindNode(const FileTree& tree, std::string_view path);

// An entry's last write as a file's modified time: with its UTC offset (exFAT) that instant,
// else read as the machine's local time; none where the stored field is no time.
std::optional<struct timespec> ModifiedTime(const StoredTimes& stored);
