#include "map/highlight.h"

#include <algorithm>
#include <optional>

#include "analysis/show_keys.h"
#include "fs/text_utils.h"
#include "map/drive_tree.h"
#include "pc/text_console.h"

void MarkSpecifiedFiles(ViewerState& state) {
  state.fileSpec = CompletedSpec(state.fileSpec);
  const std::optional<ClusterSet> clusters = ClustersOfSpec(
      state.fat.table, state.tree, state.fileSpec, state.searchSubdirs, state.longNames);
  if (clusters) ShowClusters(state.fat, *clusters);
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

void ShowByKey(Machine& m, ViewerState& state, ShowKey key) {
  std::optional<ProgressLine> line;
  std::optional<PathProgress> progress;
  if (WalksTree(key)) {
    line.emplace(m.console, key == ShowKey::Lost ? kCheckingHeader : kSearchingHeader);
    progress.emplace(*line, state.longNames);
  }
  state.deleted.reset();
  if (key == ShowKey::Deleted)
    state.deleted = ReadDriveDeleted(m.dos, state.Drive(), state.fat, state.tree);
  const ClusterSet clusters =
      ClustersShownBy(key, state.fat.table, state.tree, progress ? &*progress : nullptr,
                      state.deleted ? &*state.deleted : nullptr);
  ShowClusters(state.fat, clusters);
}
