/*
 * Splits each chain into runs between key clusters once, so that a query only strings runs
 * together. The constructor finds the keys, links each run to the key it leads into and stores its
 * pieces or leaves them out. Of then follows those links from a start, and AppendRun adds each
 * run's extents. The table is held by reference and read again by Of, so it must outlive the
 * object and stay unchanged.
 */
#include "analysis/chain_extents.h"

#include <algorithm>

#include "fs/chain.h"
#include "fs/cluster_flags.h"

namespace {

void Append(std::vector<ChainExtent>& out, uint32_t c) {
  // The sum is taken in 64 bits so that it cannot wrap round to a low cluster number.
  if (!out.empty() && uint64_t{out.back().first} + out.back().clusters == c) {
    ++out.back().clusters;
  } else {
    out.push_back({c, 1});
  }
}

}  // namespace

// As in ChainFacts: a chain comes back to a cluster of its own only at a key (where its walk
// into a loop first came round, or its start), so a chain ends where its runs come back to a
// key it passed.
ChainExtents::ChainExtents(const AllocationTable& table, const FileTree& tree) : table_(table) {
  if (table_.Empty()) return;
  const uint32_t last = table_.LastCluster();
  ClusterFlags reached(size_t{last} + 1, false);
  ClusterFlags key(size_t{last} + 1, false);
  auto addKey = [&](uint32_t c) {
    if (key[c]) return;
    key[c] = true;
    keys_.push_back(c);
  };
  for (uint32_t node = 0; node < tree.Size(); ++node) {
    const uint32_t start = tree[node].startCluster;
    if (!table_.IsDataCluster(start)) continue;
    addKey(start);
    for (uint32_t at = start; at != kNoCluster; at = table_.Next(at)) {
      // Stopping at a reached cluster keeps the walks linear. With 5 -> 6 -> 7 -> 6, cluster 6
      // becomes a key, giving the runs 5 and 6-7, the second leading into itself.
      if (reached[at]) {
        if (at != start) addKey(at);
        break;
      }
      reached[at] = true;
    }
  }
  reached = {};
  // Sorted before any index is taken, since runs_ and seen_ go by place in keys_.
  std::sort(keys_.begin(), keys_.end());
  runs_.resize(keys_.size());
  // A run's pieces are counted first, then kept when they are few.
  for (uint32_t k = 0; k < keys_.size(); ++k) {
    Run& run = runs_[k];
    uint32_t count = 1;
    uint32_t at = keys_[k];
    for (uint32_t next = table_.Next(at); next != kNoCluster; at = next, next = table_.Next(at)) {
      if (key[next]) {
        run.next = static_cast<uint32_t>(std::lower_bound(keys_.begin(), keys_.end(), next) -
                                         keys_.begin());
        break;
      }
      ++run.length;
      count += next == at + 1 ? 0 : 1;
    }
    // Leaves piecesFrom at kNone, which tells AppendRun to walk the table. Three pieces over 20
    // clusters are dropped (24 > 20), over 24 they are kept.
    if (count > 1 && uint64_t{count} * 8 > run.length) continue;
    run.piecesFrom = static_cast<uint32_t>(pieces_.size());
    at = keys_[k];
    for (uint32_t i = 0; i < run.length; ++i, at = table_.Next(at)) {
      // The size check keeps a run's first piece from growing the last piece of the run before.
      if (pieces_.size() > run.piecesFrom && pieces_.back().first + pieces_.back().clusters == at) {
        ++pieces_.back().clusters;
      } else {
        pieces_.push_back({at, 1});
      }
    }
    run.piecesTo = static_cast<uint32_t>(pieces_.size());
  }
  seen_.assign(keys_.size(), 0);
}

void ChainExtents::AppendRun(uint32_t k, std::vector<ChainExtent>& out) const {
  const Run& run = runs_[k];
  if (run.piecesFrom == kNone) {
    uint32_t at = keys_[k];
    for (uint32_t i = 0; i < run.length; ++i, at = table_.Next(at)) Append(out, at);
    return;
  }
  for (uint32_t i = run.piecesFrom; i < run.piecesTo; ++i) {
    const ChainExtent& piece = pieces_[i];
    if (!out.empty() && uint64_t{out.back().first} + out.back().clusters == piece.first) {
      out.back().clusters += piece.clusters;
    } else {
      out.push_back(piece);
    }
  }
}

std::vector<ChainExtent> ChainExtents::Of(uint32_t start) {
  std::vector<ChainExtent> out;
  if (!table_.IsDataCluster(start)) return out;
  const auto it = std::lower_bound(keys_.begin(), keys_.end(), start);
  // A start that is no key has no run of its own, so its chain is followed cluster by cluster.
  if (it == keys_.end() || *it != start) {
    for (const uint32_t c : FollowChain(table_, start)) Append(out, c);
    return out;
  }
  // A new stamp unmarks every key without clearing seen_. Stamp 0 means never passed, so when the
  // counter wraps the old stamps are wiped.
  if (++asked_ == 0) {
    std::fill(seen_.begin(), seen_.end(), 0);
    asked_ = 1;
  }
  for (auto k = static_cast<uint32_t>(it - keys_.begin()); k != kNone && seen_[k] != asked_;
       k = runs_[k].next) {
    seen_[k] = asked_;
    AppendRun(k, out);
  }
  return out;
}
