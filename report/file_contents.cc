/*
 * Turns an entry's cluster chain into bytes, and resolves paths and stored times for such entries.
 * FileClusters walks the allocation table into a list of clusters, which CopyFile or CopyClusters
 * can then read in order and pass to the caller's sink. CopyFile relies on CopyClusters for the
 * written bytes and adds the zeros itself. A false result with the read reason untouched means
 * that a sink stopped the copy.
 */
#include "report/file_contents.h"

#include <algorithm>
#include <limits>

#include "fs/chain.h"
#include "fs/cp437.h"

namespace {

constexpr uint64_t kTransferBytes = uint64_t{8} << 20;

// Folds only A to Z, so bytes from 80h up must match exactly, in CP437 and UTF-8 alike.
bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
           };
           return lower(x) == lower(y);
         });
}

}  // namespace

bool CopyClusters(SectorReader& reader, const Geometry& geometry,
                  std::span<const uint32_t> clusters, uint64_t bytes, const ByteSink& sink,
                  std::vector<uint8_t>& buffer, std::string* readReason, const RunSink& runs) {
  const uint64_t clusterBytes = geometry.ClusterBytes();
  if (clusterBytes == 0) return true;
  const uint64_t perTransfer = std::max<uint64_t>(1, kTransferBytes / clusterBytes);
  uint64_t left = bytes;
  for (size_t i = 0; i < clusters.size() && left > 0;) {
    size_t run = 1;
    // A run grows while cluster numbers are consecutive and bytes are still wanted. With 4096-byte
    // clusters 5, 6, 7, 9 and 10000 bytes, it stops at three clusters: 12288 bytes are transferred
    // and 10000 taken.
    while (i + run < clusters.size() && run < perTransfer &&
           clusters[i + run] == clusters[i + run - 1] + 1 && run * clusterBytes < left) {
      ++run;
    }
    const auto transferBytes = static_cast<size_t>(run * clusterBytes);  // one transfer at most
    const auto take = static_cast<size_t>(std::min<uint64_t>(left, transferBytes));
    const uint32_t sector = geometry.ClusterSector(clusters[i]);
    const auto sectors = static_cast<uint32_t>(run * geometry.sectorsPerCluster);
    uint64_t copied = 0;
    FileRun from;
    // The run sink is offered the transfer first. Without one, or where the sectors have no run in
    // a file, `copied` stays 0 and the whole transfer is read below.
    if (runs && reader.FileRunOf(sector, sectors, &from) && !runs(from, take, &copied))
      return false;
    if (copied < take) {
      // The buffer only grows: one of the largest transfer serves every file.
      if (buffer.size() < transferBytes) buffer.resize(transferBytes);
      const std::span<uint8_t> transfer = std::span(buffer).first(transferBytes);
      if (!reader.Read(sector, sectors, transfer)) {
        *readReason = "cluster " + std::to_string(clusters[i]) + " cannot be read";
        return false;
      }
      // Skips what the run sink already took, since the read starts again at the transfer's first
      // sector.
      if (!sink(transfer.subspan(static_cast<size_t>(copied), take - static_cast<size_t>(copied))))
        return false;
    }
    left -= take;
    i += run;
  }
  return true;
}

bool CopyFile(SectorReader& reader, const Geometry& geometry, std::span<const uint32_t> clusters,
              uint64_t bytes, uint64_t validBytes, const ByteSink& sink,
              std::vector<uint8_t>& buffer, std::string* readReason, const RunSink& runs) {
  validBytes = std::min(validBytes, bytes);
  // Fewer clusters than the written bytes need give what they hold, and no zeros after.
  const uint64_t held = uint64_t{clusters.size()} * geometry.ClusterBytes();
  if (held < validBytes || validBytes == bytes)
    return CopyClusters(reader, geometry, clusters, validBytes, sink, buffer, readReason, runs);
  if (!CopyClusters(reader, geometry, clusters, validBytes, sink, buffer, readReason, runs))
    return false;
  // With three 4096-byte clusters, 10000 bytes and 5000 of them valid, 5000 zeros follow; with two
  // clusters only 8192 - 5000 = 3192 do.
  uint64_t zeros = std::min(bytes, held) - validBytes;
  const std::vector<uint8_t> zeroBytes(static_cast<size_t>(std::min<uint64_t>(zeros, 64 << 10)));
  while (zeros > 0) {
    const auto take = static_cast<size_t>(std::min<uint64_t>(zeros, zeroBytes.size()));
    if (!sink(std::span(zeroBytes).first(take))) return false;
    zeros -= take;
  }
  return true;
}

std::vector<uint32_t> FileClusters(const AllocationTable& table, uint32_t first, uint64_t size,
                                   uint32_t clusterBytes, ClusterSet* seen) {
  std::vector<uint32_t> clusters;
  if (clusterBytes == 0) return clusters;
  // Rounds up without adding to `size`, which could overflow near the top of 64 bits: 10000 bytes
  // in 4096-byte clusters want 2 + 1 = 3.
  const uint64_t wanted = size / clusterBytes + (size % clusterBytes != 0 ? 1 : 0);
  ClusterSet own;
  // A set sized for another table is not used; a local one takes its place.
  if (seen == nullptr || seen->LastCluster() != table.LastCluster()) {
    own = ClusterSet(table.LastCluster());
    seen = &own;
  }
  for (uint32_t c = first; table.IsDataCluster(c) && !seen->Has(c) && clusters.size() < wanted;
       c = table.Next(c)) {
    seen->Set(c);
    clusters.push_back(c);
  }
  // Clears just the marks made here, which costs the chain's length and not the volume's.
  for (const uint32_t c : clusters) seen->Set(c, false);
  return clusters;
}

std::optional<uint32_t> FindNode(const FileTree& tree, std::string_view path) {
  if (tree.Empty()) return std::nullopt;
  uint32_t node = FileTree::kRoot;
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find_first_of("\\/", at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    at = end + 1;
    if (part.empty()) continue;
    // A file has nothing below it; the root passes even if its node is not flagged as a directory.
    if (!tree[node].IsDirectory() && node != FileTree::kRoot) return std::nullopt;
    const std::string stored = Utf8ToCp437(part);
    std::optional<uint32_t> found;
    const TreeNode& dir = tree[node];
    for (uint32_t child = dir.firstChild; child < dir.firstChild + dir.childCount; ++child) {
      const TreeNode& n = tree[child];
      // The 8.3 name is tried against the part in CP437 and as given, then the long name; the
      // first child that matches wins.
      if (SameIgnoringCase(n.ShortName(), stored) || SameIgnoringCase(n.ShortName(), part) ||
          tree.LongPathName(child) == part || SameIgnoringCase(tree.LongPathName(child), part)) {
        found = child;
        break;
      }
    }
    if (!found) return std::nullopt;
    node = *found;
  }
  return node;
}

std::optional<struct timespec> ModifiedTime(const StoredTimes& stored) {
  const std::optional<EntryTime> t = DecodeEntryTimes(stored).modified;
  if (!t) return std::nullopt;
  if (const std::optional<int64_t> utc = UtcSeconds(*t)) {
    // A time past what a 32-bit time_t holds (2038 on) is given no time rather than a wrong one.
    if (*utc < std::numeric_limits<time_t>::min() || *utc > std::numeric_limits<time_t>::max())
      return std::nullopt;
    return timespec{static_cast<time_t>(*utc), 0};
  }
  struct tm local {};
  local.tm_year = t->year - 1900;
  local.tm_mon = t->month - 1;
  local.tm_mday = t->day;
  local.tm_hour = t->hour;
  local.tm_min = t->minute;
  local.tm_sec = t->second;
  // -1 lets mktime work out whether daylight saving time applied on that date.
  local.tm_isdst = -1;
  const time_t seconds = std::mktime(&local);
  // mktime reports failure as -1, so that value gives no time.
  if (seconds == static_cast<time_t>(-1)) return std::nullopt;
  return timespec{seconds, 0};
}
