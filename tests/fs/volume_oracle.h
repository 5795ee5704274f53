#pragma once

// mkfs.fat/mtools images read by the file-system core, and what the independent tools
// (sleuthkit's fls and istat, fsck.fat) say about them, for the fs and analysis tests.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "fs/allocation_table.h"
#include "fs/file_tree.h"
#include "fs/geometry.h"
#include "fs/sector_reader.h"
#include "host/sector_source.h"
#include "tests/fixtures/external_tools.h"

// An image file read through the core: geometry, table and tree.
struct CoreVolume {
  std::unique_ptr<FileSource> source;
  Geometry geometry;
  AllocationTable table;
  FileTree tree;
  std::string error;  // why it could not be read

  static CoreVolume Read(const std::string& path, bool fat32 = false);
  // The node of a long path ("DOS/F5.TXT"); kNoNode when none.
  uint32_t NodeOf(const std::string& longPath) const;
};

// One entry as `fls -r -p` lists it (deleted entries, labels and virtual files left out).
struct FlsEntry {
  bool directory = false;
  uint64_t inode = 0;
};
// Long path -> entry.
std::map<std::string, FlsEntry> ListWithFls(const std::string& image, const std::string& type);
// The data clusters `istat` gives for an inode, in order.
std::vector<uint32_t> ClustersWithIstat(const std::string& image, const std::string& type,
                                        uint64_t inode, const Geometry& geometry);

// Makes the golden images (tests/golden/make_images.sh) into `dir` once per test run.
std::string GoldenImage(const ScratchDir& dir, const std::string& name);
