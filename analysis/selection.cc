/*
 * Turns names, attribute bits and chain facts into lists of nodes, and node lists or cluster
 * states into cluster sets. Names go two ways: the short name against an 8.3 pattern, and the long
 * name, decoded and case folded, against the whole pattern. Selections collect nodes in tree
 * order, an entry before those below it. The cluster sets are then built by sending the chosen
 * chains through one ChainUnion, so that a cluster shared by several chains counts once.
 */
#include "analysis/selection.h"

#include <algorithm>
#include <span>

#include "fs/cp437.h"
#include "fs/text_utils.h"

namespace {

// Unicode's simple case folding for the letters of Latin-1, Latin Extended-A, Greek and
// Cyrillic, which hold every letter of code page 437; other characters stay as they are.
char32_t FoldCase(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c < 0x80) return c;
  // D7h is the multiplication sign, which sits among the capitals but has no small letter.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0xB5) return 0x3BC;  // the micro sign folds to mu
  if (c >= 0x100 && c <= 0x17F) {
    // These have no partner next to them, so they must leave before the parity test below: 130h is
    // even and would otherwise turn into 131h, and 138h into 139h.
    if (c == 0x130 || c == 0x131 || c == 0x138 || c == 0x149) return c;
    if (c == 0x178) return 0xFF;
    if (c == 0x17F) return 's';
    // Pairs of capital and small letter, the capital even but between 139h and 148h and from
    // 179h on, where it is odd.
    const bool oddCapitals = (c >= 0x139 && c <= 0x148) || c >= 0x179;
    // For example 100h is even and folds to 101h, while 139h is odd in a range of odd capitals and
    // folds to 13Ah; 13Ah itself is even there and stays.
    const bool capital = oddCapitals ? (c & 1) != 0 : (c & 1) == 0;
    return capital ? c + 1 : c;
  }
  // 3A2h is left out because no letter is assigned to it; the capitals on both sides of it lie 20h
  // below their small letters.
  if ((c >= 0x391 && c <= 0x3A1) || (c >= 0x3A3 && c <= 0x3AB)) return c + 0x20;
  if (c == 0x386) return 0x3AC;
  // The accented Greek capitals do not keep the distance of 20h, so each group has its own: 388h
  // becomes 3ADh here, and 38Eh becomes 3CDh below.
  if (c >= 0x388 && c <= 0x38A) return c + 0x25;
  if (c == 0x38C) return 0x3CC;
  if (c == 0x38E || c == 0x38F) return c + 0x3F;
  if (c == 0x3C2) return 0x3C3;  // final sigma
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  return c;
}

std::u32string Folded(std::u32string text) {
  for (char32_t& c : text) c = FoldCase(c);
  return text;
}

// Both case folded: "*" any run of characters, "?" any one. Where a "*" has to take more, the
// match goes back to the last "*" alone, so that it costs at most pattern x text steps.
bool MatchWildcards(std::u32string_view pattern, std::u32string_view text) {
  size_t p = 0;
  size_t t = 0;
  size_t star = std::u32string_view::npos;
  size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      // The "*" first takes nothing: the pattern moves on while the text stays, and both places
      // are kept for a later retry.
      star = p++;
      resume = t;
    } else if (star != std::u32string_view::npos) {
      // Lets the last "*" take one character more and tries the rest of the pattern again. With
      // "a*b" against "axbb", the first "b" matches but leaves text over, so resume goes to 3 and
      // the second "b" ends the match.
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  // The text is used up, so only a pattern used up as well is a match; "ab" against "a" still has
  // its "b" left and fails.
  return p == pattern.size();
}

// The CP437 text as case-folded characters.
std::u32string FoldedCp437(std::string_view cp437) {
  std::u32string text;
  for (const char c : cp437) text.push_back(FoldCase(Cp437ToUnicode(static_cast<uint8_t>(c))));
  return text;
}

// The component of a path after its directory part: after the last "\" or ":".
std::string_view LastComponent(std::string_view path) {
  const size_t at = path.find_last_of("\\:");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

}  // namespace

// The short pattern is put together from the cut name and extension fields, but the long one keeps
// the whole name as given, since a long name may have more characters than 8.3 fields hold.
NamePattern::NamePattern(std::string_view name, bool longNames)
    : shortPattern_(CutTo(NamePart(name) + ExtPart(name), kMaxName)),
      longPattern_(FoldedCp437(name)),
      longNames_(longNames),
      matchesNothing_(name.find(kNoCp437Character) != std::string_view::npos) {}

bool NamePattern::MatchesShortName(std::string_view displayName) const {
  return !matchesNothing_ && MatchFileName(shortPattern_, displayName);
}

bool NamePattern::MatchesLongName(std::string_view utf8) const {
  std::u32string name;
  // The order matters: DecodeUtf8 fills name before Folded reads it, and a long name that does not
  // decode matches nothing.
  return !matchesNothing_ && DecodeUtf8(utf8, &name) && MatchWildcards(longPattern_, Folded(name));
}

bool NamePattern::Matches(const FileTree& tree, const TreeNode& node) const {
  if (MatchesShortName(DisplayName(node))) return true;
  return longNames_ && node.longNameLength != 0 && MatchesLongName(tree.LongName(node));
}

std::vector<uint32_t> SelectByAttribute(const FileTree& tree, uint8_t bit, WalkProgress* progress) {
  std::vector<uint32_t> nodes;
  if (tree.Empty()) return nodes;
  WalkTree(
      tree, FileTree::kRoot,
      [&](uint32_t node) {
        // The bound on bit comes before the shift, which would be undefined for a count as large
        // as the integer's width.
        if (bit < 8 && ((tree[node].attr >> bit) & 1) != 0) nodes.push_back(node);
      },
      progress);
  return nodes;
}

std::vector<uint32_t> SelectFragmented(const FileTree& tree, const ChainFacts& facts,
                                       bool reverseOnly, WalkProgress* progress) {
  std::vector<uint32_t> nodes;
  if (tree.Empty()) return nodes;
  WalkTree(
      tree, FileTree::kRoot,
      [&](uint32_t node) {
        const uint32_t start = tree[node].startCluster;
        // The facts are looked up by the chain's first cluster, so testing an entry here follows
        // no chain.
        if (!facts.HasGaps(start)) return;
        if (reverseOnly && !facts.StepsBackwards(start)) return;
        nodes.push_back(node);
      },
      progress);
  return nodes;
}

std::vector<uint32_t> SelectBySpec(const FileTree& tree, uint32_t directory,
                                   std::string_view pattern, bool subdirectories) {
  return SelectBySpec(tree, directory, NamePattern(pattern, false), subdirectories);
}

std::vector<uint32_t> SelectBySpec(const FileTree& tree, uint32_t directory,
                                   const NamePattern& pattern, bool subdirectories) {
  std::vector<uint32_t> nodes;
  if (tree.Empty() || directory >= tree.Size() || !tree[directory].IsDirectory()) return nodes;
  struct Level {
    uint32_t directory;
    uint32_t next;
  };
  std::vector<Level> stack = {{directory, 0}};
  while (!stack.empty()) {
    Level& level = stack.back();
    if (level.next == tree[level.directory].childCount) {
      stack.pop_back();
      continue;
    }
    // The children of a directory lie next to each other from firstChild on, so a level only needs
    // a counter.
    const uint32_t node = tree[level.directory].firstChild + level.next++;
    if (pattern.Matches(tree, tree[node])) nodes.push_back(node);
    // The push may move the stack's storage and leave the reference level dangling, so it comes
    // last in the turn, after next has been advanced. A directory is entered whether or not its
    // own name matched.
    if (subdirectories && tree[node].IsDirectory()) stack.push_back({node, 0});
  }
  return nodes;
}

bool SelectSpecified(const FileTree& tree, std::string_view fileSpec, bool subdirectories,
                     bool longNames, std::vector<uint32_t>* nodes) {
  // Cleared first, so that a return of false leaves no entries from an earlier call.
  nodes->clear();
  // Cut before it is split, so that the directory part and the name part come from the same text.
  const std::string cut = CutTo(fileSpec, kMaxPath);
  const uint32_t directory = FindPath(tree, DirPart(cut), kMaxPath, longNames);
  if (directory == kNoNode || !tree[directory].IsDirectory()) return false;
  *nodes =
      SelectBySpec(tree, directory, NamePattern(LastComponent(cut), longNames), subdirectories);
  return true;
}

ClusterSet ClustersOf(const AllocationTable& table, const FileTree& tree,
                      const std::vector<uint32_t>& nodes) {
  ChainUnion chains(table);
  for (uint32_t node : nodes)
    chains.Walk(tree[node].startCluster, [](uint32_t, uint32_t) { return true; });
  return chains.Taken();
}

ClusterSet OwnedClusters(const AllocationTable& table, const FileTree& tree,
                         WalkProgress* progress) {
  ChainUnion chains(table);
  if (tree.Empty()) return chains.Taken();
  auto take = [&](uint32_t node) {
    chains.Walk(tree[node].startCluster, [](uint32_t, uint32_t) { return true; });
  };
  // The root is taken by hand because the tree walk hands over only the entries below it.
  take(FileTree::kRoot);
  WalkTree(tree, FileTree::kRoot, take, progress);
  return chains.Taken();
}

ClusterSet ClustersInStates(const AllocationTable& table, uint8_t states) {
  ClusterSet set(table.LastCluster());
  if (table.Empty()) return set;
  // The loop below starts at cluster 2, so these two are added here.
  if ((states >> static_cast<unsigned>(ClusterState::Reserved) & 1) != 0) {
    set.Set(0);
    set.Set(1);
  }
  // A run whose states all lie in `states` is set whole, one with none of them is left: only
  // runs of mixed states are read entry by entry. A table without run states has every run
  // read so.
  const std::span<const uint32_t> entries = table.Entries();
  const std::span<const uint8_t> runs = table.RunStates();
  constexpr size_t kRun = AllocationTable::kRunEntries;
  constexpr uint8_t kEveryState = 0x1F;
  for (size_t first = 2; first < entries.size();) {
    const size_t run = first / kRun;
    // The first run starts at 2 but still ends on a multiple of kRun, which keeps every later
    // piece in step with its byte in runs. The last one ends with the table.
    const size_t end = std::min(entries.size(), (run + 1) * kRun);
    const uint8_t inRun = run < runs.size() ? runs[run] : kEveryState;
    // With states 06h, a run of 02h has no bit outside and is filled, a run of 03h shares a bit
    // but has another outside and is read entry by entry, and a run of 01h is skipped.
    if ((inRun & ~states) == 0) {
      set.Fill(first, end, true);
    } else if ((inRun & states) != 0) {
      for (size_t c = first; c < end; ++c) {
        if ((states >> static_cast<unsigned>(StateOfValue(entries[c])) & 1) != 0)
          set.Set(static_cast<uint32_t>(c));
      }
    }
    first = end;
  }
  return set;
}

uint32_t FindPath(const FileTree& tree, std::string_view path, size_t maxLength, bool longNames) {
  if (tree.Empty()) return kNoNode;
  std::string rest = CutTo(path, maxLength);
  if (rest.find(kNoCp437Character) != std::string::npos) return kNoNode;
  // Any character before the colon is dropped unread, then one leading backslash: "C:\DOS" and
  // "DOS" both leave "DOS".
  if (rest.size() >= 2 && rest[1] == ':') rest.erase(0, 2);
  if (!rest.empty() && rest[0] == '\\') rest.erase(0, 1);
  uint32_t found = FileTree::kRoot;
  bool inDirectory = true;
  while (!rest.empty() && found != kNoNode) {
    // A file has no entries to look the next component up in.
    if (!inDirectory) return kNoNode;
    // Takes one component off the front of rest, which is what brings the loop to its end.
    const std::string component = UpperCaseStr(SplitFirst(rest, "\\"));
    const std::u32string folded = longNames ? FoldedCp437(component) : std::u32string();
    auto longNameIs = [&](const TreeNode& node) {
      std::u32string name;
      return node.longNameLength != 0 && DecodeUtf8(tree.LongName(node), &name) &&
             Folded(std::move(name)) == folded;
    };
    const uint32_t directory = found;
    // Reset before the search, so that a component without a match ends the loop and is returned
    // as kNoNode.
    found = kNoNode;
    const TreeNode& d = tree[directory];
    for (uint32_t i = 0; i < d.childCount; ++i) {
      const TreeNode& entry = tree[d.firstChild + i];
      // The first entry in list order wins by either name, so an earlier entry's long name goes
      // before a later entry's short name.
      if (UpperCaseStr(DisplayName(entry)) == component || (longNames && longNameIs(entry))) {
        found = d.firstChild + i;
        break;
      }
    }
    // A file is a valid result as the last component; the flag only matters when more of the path
    // follows.
    if (found != kNoNode) inDirectory = tree[found].IsDirectory();
  }
  return found;
}
