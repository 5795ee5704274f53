/*
 * Decides which live and deleted entries a file specification covers. The constructor marks the
 * selected live nodes once, so asking about one is a lookup by node number. Deleted entries are
 * matched on demand against the directory and pattern kept beside the marks. A default-built
 * filter accepts everything.
 */
#include "report/entry_filter.h"

#include <algorithm>
#include <string>

#include "fs/text_utils.h"

EntryFilter::EntryFilter(const FileTree& tree, std::string_view fileSpec, bool subdirectories,
                         bool longNames)
    : whole_(false), named_(tree.Size(), false), subdirectories_(subdirectories) {
  std::vector<uint32_t> nodes;
  // A failed selection leaves no node marked and the directory at kNoNode, so the filter then
  // names nothing.
  if (!SelectSpecified(tree, fileSpec, subdirectories, longNames, &nodes)) return;
  for (const uint32_t node : nodes) named_[node] = true;
  const std::string cut = CutTo(fileSpec, kMaxPath);
  directory_ = FindPath(tree, DirPart(cut), kMaxPath, longNames);
  const size_t at = cut.find_last_of("\\:");
  pattern_.emplace(at == std::string::npos ? cut : cut.substr(at + 1), longNames);
  longNames_ = longNames;
}

bool EntryFilter::Names(uint32_t node) const {
  return whole_ || (node < named_.size() && named_[node]);
}

bool EntryFilter::NamesDeleted(const FileTree& tree, const DeletedEntry& entry) const {
  if (whole_) return true;
  if (directory_ == kNoNode || !pattern_) return false;
  // An entry of a deleted directory lies below the live one that holds it.
  if ((entry.depth > 0 || entry.orphan) && !subdirectories_) return false;
  // Climbs parents until the named directory or the root; without subdirectories the holder itself
  // must be that directory.
  uint32_t at = entry.directory;
  while (at != directory_ && subdirectories_ && at != FileTree::kRoot && at < tree.Size())
    at = tree[at].parent;
  if (at != directory_) return false;
  return pattern_->MatchesShortName(entry.name) ||
         (longNames_ && entry.hasLongName && pattern_->MatchesLongName(entry.longName));
}

bool EntryFilter::NamesAny(const std::vector<uint32_t>& nodes) const {
  return whole_ || std::any_of(nodes.begin(), nodes.end(), [&](uint32_t n) { return Names(n); });
}
