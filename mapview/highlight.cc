#include "mapview/highlight.h"

#include <unordered_set>
#include <utility>
#include <vector>

#include "dirtree/dir_lookup.h"
#include "fat/cluster_chain.h"
#include "platform/text_console.h"
#include "support/text_utils.h"

namespace {

constexpr StateMask kFreeReservedBad =
    StateBit(ClusterState::Free) | StateBit(ClusterState::Reserved) | StateBit(ClusterState::Bad);

// The lists a walk has entered. The reader makes a proper tree, but a list linked in twice (or
// back onto itself) must not be walked again, so that every walk ends.
class VisitedLists {
 public:
  // True the first time `list` is offered.
  bool Enter(const DirList* list) { return list != nullptr && seen_.insert(list).second; }

 private:
  std::unordered_set<const DirList*> seen_;
};

// Depth first in list order, an entry's own test before its contents; `descend` decides
// whether a directory's contents are walked.
template <typename Test, typename Descend>
void WalkEntries(const DirList& start, Test test, Descend descend) {
  VisitedLists visited;
  visited.Enter(&start);
  std::vector<std::pair<const DirList*, size_t>> stack = {{&start, 0}};
  while (!stack.empty()) {
    auto& [list, next] = stack.back();
    if (next == list->entries.size()) {
      stack.pop_back();
      continue;
    }
    const DirEntry& entry = *list->entries[next++];
    test(entry);
    if (entry.IsDirectory() && descend(entry) && visited.Enter(entry.subdir))
      stack.emplace_back(entry.subdir, 0);
  }
}

}  // namespace

void MarkSpecifiedFiles(ViewerState& state) {
  if (!state.fileSpec.empty() && state.fileSpec.back() == '\\')
    state.fileSpec = CutTo(state.fileSpec + "*.*", kMaxFileSpec);
  FatTable& fat = state.fat;
  if (IsDriveSpec(state.fileSpec)) {
    MarkAll(fat, true);
    return;
  }
  const DirEntry* directory = FindPath(state.rootDir, DirPart(state.fileSpec));
  if (directory == nullptr || directory->subdir == nullptr) return;

  MarkAll(fat, false);
  const std::string pattern = CutTo(NamePart(state.fileSpec) + ExtPart(state.fileSpec), kMaxName);
  const bool searchSubdirs = state.searchSubdirs;
  // Chains marked as one union: cross-linked entries cost their clusters once.
  TableChainUnion chains(fat);
  WalkEntries(
      *directory->subdir,
      [&](const DirEntry& entry) {
        if (MatchFileName(pattern, entry.name)) chains.Mark(fat, entry.startCluster, true);
      },
      [searchSubdirs](const DirEntry&) { return searchSubdirs; });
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

void WalkTreeWithProgress(ProgressLine& line, const DirList& root, const EntryTest& test) {
  // Each level: its list, the position reached in it and the length of the list's own path in
  // `path`, which holds the path of the deepest level. Cutting the parent's path and then the
  // whole gives the first 79 characters of the full path, as EntryPath does; one buffer for all
  // of them keeps a walk over many directories free of allocations per directory.
  struct Level {
    const DirList* list;
    size_t next;
    size_t pathLength;
  };
  VisitedLists visited;
  visited.Enter(&root);
  std::string path = ListPath(root);
  std::vector<Level> stack;
  stack.push_back({&root, 0, path.size()});
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == level.list->entries.size()) {
      stack.pop_back();
      // Back in the list that holds the directory just walked.
      if (!stack.empty()) {
        path.resize(stack.back().pathLength);
        line.Show(path);
      }
      continue;
    }
    const DirEntry& entry = *level.list->entries[level.next++];
    test(entry);
    if (!entry.IsDirectory()) continue;
    const size_t parentLength = level.pathLength;
    path.resize(parentLength);
    path += '\\';
    path += entry.name;
    if (path.size() > kMaxPath) path.resize(kMaxPath);
    line.Show(path);
    if (visited.Enter(entry.subdir)) {
      stack.push_back({entry.subdir, 0, path.size()});
    } else {
      path.resize(parentLength);
      line.Show(path);
    }
  }
}

void HighlightByAttribute(Machine& m, ViewerState& state, uint8_t attributeBit) {
  ProgressLine line(m.console, kSearchingHeader);
  FatTable& fat = state.fat;
  MarkAll(fat, false);
  TableChainUnion chains(fat);
  WalkTreeWithProgress(line, state.rootDir, [&](const DirEntry& entry) {
    if (attributeBit < 8 && ((entry.attr >> attributeBit) & 1) != 0)
      chains.Mark(fat, entry.startCluster, true);
  });
}

void HighlightFragmented(Machine& m, ViewerState& state, bool reverseOnly) {
  ProgressLine line(m.console, kSearchingHeader);
  FatTable& fat = state.fat;
  MarkAll(fat, false);
  // The gap and backward-step tests of every chain at once, and the chains marked as one union,
  // so that entries cross-linked into long chains cost their clusters once.
  const TableChainFacts facts(fat);
  TableChainUnion chains(fat);
  WalkTreeWithProgress(line, state.rootDir, [&](const DirEntry& entry) {
    if (!facts.HasGaps(entry.startCluster)) return;
    if (reverseOnly && !facts.StepsBackwards(entry.startCluster)) return;
    chains.Mark(fat, entry.startCluster, true);
  });
}

void HighlightLost(Machine& m, ViewerState& state) {
  ProgressLine line(m.console, kCheckingHeader);
  FatTable& fat = state.fat;
  MarkAll(fat, true);
  MarkByState(fat, kFreeReservedBad, false);
  TableChainUnion chains(fat);
  // A FAT32 root owns its own chain; elsewhere the root entry's start cluster is 0.
  if (const DirEntry* root = state.rootDir.rootEntry.get();
      root != nullptr && root->startCluster != 0)
    chains.Mark(fat, root->startCluster, false);
  WalkTreeWithProgress(line, state.rootDir,
                       [&](const DirEntry& entry) { chains.Mark(fat, entry.startCluster, false); });
}
