#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "analysis/chain_facts.h"
#include "analysis/tree_walk.h"
#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/file_tree.h"

// Choices of entries, each a list of nodes in tree order, and the clusters their chains hold.

// The entries below the root whose attribute bit `bit` (0 to 7) is set; none for a bit above 7.
std::vector<uint32_t> SelectByAttribute(const FileTree& tree, uint8_t bit,
                                        WalkProgress* progress = nullptr);
// The entries below the root whose chains have a gap; with reverseOnly only those whose chains
// also step backwards.
std::vector<uint32_t> SelectFragmented(const FileTree& tree, const ChainFacts& facts,
                                       bool reverseOnly, WalkProgress* progress = nullptr);

// The name part of a file specification, in CP437, and the names it matches: an 8.3 name as DOS
// compares it (the pattern cut to its 8.3 fields, "*" ending its own field, the case of a-z
// alone ignored); with long names also a long name, whole, "*" any run of characters and "?"
// any one, without regard to case (simple case folding). A pattern that holds
// kNoCp437Character matches nothing.
class NamePattern {
 public:
  NamePattern(std::string_view name, bool longNames);
  bool Matches(const FileTree& tree, const TreeNode& node) const;
  bool MatchesShortName(std::string_view displayName) const;
  bool MatchesLongName(std::string_view utf8) const;

 private:
  std::string shortPattern_;    // 8.3 fields with their dot, at most 12 characters
  std::u32string longPattern_;  // case folded
  bool longNames_ = false;
  bool matchesNothing_ = false;
};

// The entries of directory `directory` (and with subdirectories of every directory below it)
// whose display names match the 8.3 pattern with wildcards, directories too.
std::vector<uint32_t> SelectBySpec(const FileTree& tree, uint32_t directory,
                                   std::string_view pattern, bool subdirectories);
// The same for the names `pattern` matches.
std::vector<uint32_t> SelectBySpec(const FileTree& tree, uint32_t directory,
                                   const NamePattern& pattern, bool subdirectories);
// The entries the full file specification `fileSpec` names ("C:\DOS\*.COM", not a bare drive;
// a trailing "\" already completed by "*.*"): its directory part found by FindPath, its name
// part a NamePattern. False, and no entries, when the directory part names no directory.
bool SelectSpecified(const FileTree& tree, std::string_view fileSpec, bool subdirectories,
                     bool longNames, std::vector<uint32_t>* nodes);

// The clusters the chains of `nodes` hold, each chain as FollowChain gives it.
ClusterSet ClustersOf(const AllocationTable& table, const FileTree& tree,
                      const std::vector<uint32_t>& nodes);
// The clusters the chains of every node of the tree hold (the root's too), walking the tree
// with progress.
ClusterSet OwnedClusters(const AllocationTable& table, const FileTree& tree,
                         WalkProgress* progress = nullptr);
// The clusters in a state of `states` (bit s for ClusterState s), clusters 0 and 1 counting as
// Reserved.
ClusterSet ClustersInStates(const AllocationTable& table, uint8_t states);

// The node that a path names, from the root whatever the path's start ("", "\", "C:" and
// "C:\" name the root); names compared without regard to the case of a-z, only the first
// `maxLength` characters of the path count; with long names a component names an entry by its
// long name too, without regard to case. kNoNode when a component is missing or a component
// before the last names a file.
uint32_t FindPath(const FileTree& tree, std::string_view path, size_t maxLength = 79,
                  bool longNames = false);
