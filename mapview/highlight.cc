#include "mapview/highlight.h"

#include <algorithm>

#include "analysis/chain_facts.h"
#include "analysis/lost.h"
#include "analysis/selection.h"
#include "dirtree/drive_tree.h"
#include "fat/cluster_chain.h"
#include "platform/text_console.h"
#include "support/text_utils.h"

void MarkSpecifiedFiles(ViewerState& state) {
  if (!state.fileSpec.empty() && state.fileSpec.back() == '\\')
    state.fileSpec = CutTo(state.fileSpec + "*.*", kMaxFileSpec);
  FatTable& fat = state.fat;
  if (IsDriveSpec(state.fileSpec)) {
    MarkAll(fat, true);
    return;
  }
  const FileTree& tree = state.tree;
  std::vector<uint32_t> nodes;
  if (!SelectSpecified(tree, state.fileSpec, state.searchSubdirs, state.longNames, &nodes)) return;
  ClusterSet clusters;
  {
    const LentTable table(fat);
    clusters = ClustersOf(*table, tree, nodes);
  }
  ShowClusters(fat, clusters);
}

ProgressLine::ProgressLine(TextConsole& console, std::string_view header)
    : console_(console),
      pathColumn_(static_cast<int>(CutTo(header, TextConsole::kColumns).size()) + 1),
      room_(static_cast<uint16_t>(TextConsole::kColumns + 1 - pathColumn_)) {
  console_.SetBiosOutput(true);
  // Row 1 of the screen, whatever window a text screen may have left.
  console_.Window(1, 1, TextConsole::kColumns, TextConsole::kRows);
  console_.GotoXY(1, 1);
  console_.Write(CutTo(header, TextConsole::kColumns));
}

void ProgressLine::Show(std::string_view path) {
  // The new field in a buffer kept between calls: a walk over many directories makes no
  // allocation per path.
  const std::string_view text = path.substr(0, std::min<size_t>(path.size(), room_));
  progressWidth_ = static_cast<uint16_t>(std::max<size_t>(progressWidth_, text.size()));
  padded_.assign(text);
  padded_.resize(progressWidth_, ' ');

  // The field never shrinks, so everything past its old end is new; within it, only the span
  // from the first to the last changed character needs drawing.
  size_t first = 0;
  while (first < field_.size() && padded_[first] == field_[first]) ++first;
  size_t last = padded_.size();
  if (last == field_.size()) {
    while (last > first && padded_[last - 1] == field_[last - 1]) --last;
  }
  if (first < last) {
    console_.GotoXY(pathColumn_ + static_cast<int>(first), 1);
    console_.Write(std::string_view(padded_).substr(first, last - first));
  }
  // Where writing the whole field leaves the cursor: after it, or at the start of row 2 when it
  // filled the row.
  const int end = pathColumn_ + static_cast<int>(padded_.size());
  if (end <= TextConsole::kColumns) {
    console_.GotoXY(end, 1);
  } else {
    console_.GotoXY(1, 2);
  }
  field_.swap(padded_);
}

namespace {

// The entries a selection chose, and the root with them when the same test chooses it: a
// FAT32 root's own chain is shown as a directory's (a fixed root has no chain to show).
std::vector<uint32_t> WithRoot(std::vector<uint32_t> nodes, bool rootChosen) {
  if (rootChosen) nodes.insert(nodes.begin(), FileTree::kRoot);
  return nodes;
}

}  // namespace

void PathProgress::Enter(const FileTree& tree, uint32_t node) {
  path_.resize(lengths_.back());
  path_ += '\\';
  path_ += ShownName(tree, node, longNames_);
  // By 8.3 names the first 79 characters of the whole path, as cutting at every level leaves.
  if (!longNames_ && path_.size() > kMaxPath) path_.resize(kMaxPath);
  lengths_.push_back(path_.size());
  line_.Show(path_);
}

void PathProgress::Back(const FileTree&, uint32_t) {
  if (lengths_.size() > 1) lengths_.pop_back();
  path_.resize(lengths_.back());
  line_.Show(path_);
}

void ShowClusters(FatTable& fat, const ClusterSet& clusters) {
  // A set of the table's own size is taken over whole, word by word.
  if (clusters.Size() == fat.shown.size()) {
    fat.shown = clusters.Bits();
    return;
  }
  for (size_t c = 0; c < fat.shown.size(); ++c)
    fat.SetShown(static_cast<uint32_t>(c), clusters.Has(static_cast<uint32_t>(c)));
}

void HighlightByAttribute(Machine& m, ViewerState& state, uint8_t attributeBit) {
  ProgressLine line(m.console, kSearchingHeader);
  PathProgress progress(line, state.longNames);
  ClusterSet clusters;
  {
    const LentTable table(state.fat);
    const FileTree& tree = state.tree;
    const bool root = !tree.Empty() && attributeBit < 8 &&
                      ((tree[FileTree::kRoot].attr >> attributeBit) & 1) != 0;
    clusters =
        ClustersOf(*table, tree, WithRoot(SelectByAttribute(tree, attributeBit, &progress), root));
  }
  ShowClusters(state.fat, clusters);
}

void HighlightFragmented(Machine& m, ViewerState& state, bool reverseOnly) {
  ProgressLine line(m.console, kSearchingHeader);
  PathProgress progress(line, state.longNames);
  ClusterSet clusters;
  {
    // The gap and backward-step facts of every entry's chain at once, and the chains taken as one
    // union, so that entries cross-linked into long chains cost their clusters once.
    const LentTable table(state.fat);
    const ChainFacts facts(*table, state.tree);
    const FileTree& tree = state.tree;
    const uint32_t rootStart = tree.Empty() ? 0 : tree[FileTree::kRoot].startCluster;
    const bool root = facts.HasGaps(rootStart) && (!reverseOnly || facts.StepsBackwards(rootStart));
    clusters = ClustersOf(*table, tree,
                          WithRoot(SelectFragmented(tree, facts, reverseOnly, &progress), root));
  }
  ShowClusters(state.fat, clusters);
}

void HighlightLost(Machine& m, ViewerState& state) {
  ProgressLine line(m.console, kCheckingHeader);
  PathProgress progress(line, state.longNames);
  ClusterSet clusters;
  {
    const LentTable table(state.fat);
    clusters = LostClusters(*table, OwnedClusters(*table, state.tree, &progress));
  }
  ShowClusters(state.fat, clusters);
}
