#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/show_keys.h"
#include "analysis/tree_walk.h"
#include "fs/chain.h"
#include "map/viewer_state.h"

class TextConsole;

// The commands that choose which clusters the map shows. Each asks the analysis layer which
// clusters they are and shows exactly those, rewriting the shown bits of the whole table; none
// reads the disk or changes the tree. The ones that walk the tree write a progress line at the
// top of the graphics screen.

// The headers of the progress line: D, S, H, W, G and R search, L checks.
inline constexpr std::string_view kSearchingHeader = "Searching ";
inline constexpr std::string_view kCheckingHeader = "Checking ";

// The initial marking: shows the clusters that the file specification state.fileSpec names
// (with state.searchSubdirs, in every directory below its own), as ClustersOfSpec gives them;
// a fileSpec ending in "\" first gets "*.*". No screen output.
void MarkSpecifiedFiles(ViewerState& state);

// A key of the map that chooses the clusters it shows: shows exactly ClustersShownBy(key).
// The keys that walk the tree write their progress on a line headed kCheckingHeader for L,
// kSearchingHeader for the others.
void ShowByKey(Machine& m, ViewerState& state, ShowKey key);

// The progress line of one tree walk on row 1 of the console, drawn onto the graphics screen
// through the BIOS character service. Constructing it switches the console to that service
// (the switch is never undone), puts the cursor at column 1 of row 1 and writes the header.
//
// A path longer than the room the header leaves on the row (80 columns minus the header) is
// cut to that room, so that the line never wraps onto row 2; the field width counts the cut
// text. Only the characters that differ from what the field already shows are drawn, which
// keeps a walk over many directories cheap; the row ends up exactly as if the whole padded
// field had been written, and so does the cursor.
class ProgressLine {
 public:
  ProgressLine(TextConsole& console, std::string_view header);

  // Writes `path` from the column after the header, padded with blanks to the widest path
  // shown so far in this walk.
  void Show(std::string_view path);

  int PathColumn() const { return pathColumn_; }
  uint16_t ProgressWidth() const { return progressWidth_; }

 private:
  TextConsole& console_;
  int pathColumn_;
  uint16_t room_;
  uint16_t progressWidth_ = 0;
  std::string field_;   // what the path field shows now
  std::string padded_;  // the next field, built in place
};

// A walk's progress on a progress line: each time the walk goes into a directory or comes back
// to one, that directory's path (ShownPath; by long names with --long-names), built as the walk
// goes so that a tree of any depth costs the same per directory. For walks from the root.
class PathProgress : public WalkProgress {
 public:
  PathProgress(ProgressLine& line, bool longNames) : line_(line), longNames_(longNames) {}
  void Enter(const FileTree& tree, uint32_t node) override;
  void Back(const FileTree& tree, uint32_t node) override;

 private:
  ProgressLine& line_;
  bool longNames_;
  std::string path_;
  std::vector<size_t> lengths_ = {0};  // the path's length at each level, the root's first
};

// Shows exactly the clusters of `clusters`: every other cluster of the table is not shown.
void ShowClusters(FatTable& fat, const ClusterSet& clusters);
