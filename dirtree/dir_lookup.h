#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "dirtree/dir_tree.h"

struct FatTable;

// Questions about the tree and the chains of its entries. None changes the tree or the FAT, and
// none recurses, so that a tree of any depth is safe to ask about.

// The entry that `path` names, looked up from the root whatever the path's start; the root
// entry for "", "\", "C:" and "C:\". Only the first 79 characters count; names are compared
// without regard to the case of a-z. None when a component is missing, or when a component
// before the last names a file.
const DirEntry* FindPath(const DirList& root, std::string_view path);

// The path of the directory whose entries `list` holds: "" for the root, else \DIR\SUB,
// cut to its first 79 characters.
std::string ListPath(const DirList& list);
// The path of the entry from the root: "" for the root entry, else its list's path, "\" and
// its name, cut to its first 79 characters.
std::string EntryPath(const DirEntry& entry);

// The first entry at or below `list` whose chain holds `cluster`, depth first in list order,
// an entry's own chain before the entries below it; none when no chain holds it.
const DirEntry* FindOwner(const FatTable& fat, const DirList& list, uint32_t cluster);
// True when the entry's chain holds `cluster`; an entry with start cluster 0 holds none.
bool ChainContains(const FatTable& fat, const DirEntry& entry, uint32_t cluster);
// True when the chain has two or more clusters and one of them is not its predecessor plus 1.
bool HasGaps(const FatTable& fat, const DirEntry& entry);
