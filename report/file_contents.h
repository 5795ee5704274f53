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
#include "fs/entry_times.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"

// The bytes of files on a volume, read in large transfers of consecutive clusters.

// Takes the bytes as they are read; false stops the copy (the sink tells why).
using ByteSink = std::function<bool(std::span<const uint8_t>)>;

// Copies the first `bytes` bytes of the clusters (in order) to `sink`, each run of consecutive
// clusters read in transfers of up to 8 MiB into `buffer` (grown as needed, kept by the caller
// from file to file); fewer clusters than the bytes need give what they
// hold. False when the sink stops the copy, or when a read fails (`readReason` says which).
[[nodiscard]] bool CopyClusters(SectorReader& reader, const Geometry& geometry,
                                std::span<const uint32_t> clusters, uint64_t bytes,
                                const ByteSink& sink, std::vector<uint8_t>& buffer,
                                std::string* readReason);

// The clusters of a file's chain from `first` that its `size` bytes take, each once: fewer
// where the chain ends, loops or leaves the data area first.
std::vector<uint32_t> FileClusters(const AllocationTable& table, uint32_t first, uint32_t size,
                                   uint32_t clusterBytes);

// The node a path names, as the reports print paths: 8.3 names or long names (ASCII letters
// in either case), "\" or "/" between them, a leading one or none; none when nothing matches.
std::optional<uint32_t> FindNode(const FileTree& tree, std::string_view path);

// An entry's last write as a file's modified time: with its UTC offset (exFAT) that instant,
// else read as the machine's local time; none where the stored field is no time.
std::optional<struct timespec> ModifiedTime(const StoredTimes& stored);
