/*
 * Works out a volume's layout from an already loaded FAT and passes it, with a sector reader and
 * the table, to the core, which builds the directory tree or predicts deleted clusters. The naming
 * helpers then work from that tree alone, without disk access.
 */
#include "map/drive_tree.h"

#include <optional>
#include <vector>

#include "fs/cp437.h"
#include "fs/geometry.h"
#include "fs/text_utils.h"
#include "map/disk_reader.h"

namespace {

// The drive's layout from the boot sector its FAT was loaded with.
std::optional<Geometry> DriveGeometry(const FatTable& fat) {
  const BootSector& boot = fat.boot;
  // lastCluster is the cluster count plus one, so 2848 gives 2847 below; at 0 that subtraction
  // would wrap.
  if (!boot.StartsWithJump() || fat.lastCluster < 1) return std::nullopt;
  if (fat.fat32) return DecideFat32Geometry(boot);
  return GeometryFor(boot, fat.lastCluster - 1);
}

}  // namespace

bool ReadDriveTree(DosServices& dos, uint8_t drive, const FatTable& fat, FileTree& tree) {
  // Cleared before the layout check, so a failure there cannot leave an earlier drive's tree
  // behind.
  tree.Clear();
  const std::optional<Geometry> geometry = DriveGeometry(fat);
  if (!geometry) return false;
  DosSectorReader reader(dos, drive);
  return tree.Read(reader, *geometry, fat.table);
}

DeletedClusterMap ReadDriveDeleted(DosServices& dos, uint8_t drive, const FatTable& fat,
                                   const FileTree& tree) {
  const std::optional<Geometry> geometry = DriveGeometry(fat);
  if (!geometry) return DeletedClusterMap();
  DosSectorReader reader(dos, drive);
  return DeletedClusterMap::Read(reader, *geometry, fat.table, tree);
}

std::string ShownName(const FileTree& tree, uint32_t node, bool longNames) {
  return longNames ? Utf8ToCp437(tree.LongPathName(node)) : DisplayName(tree[node]);
}

std::string ShownPath(const FileTree& tree, uint32_t node, bool longNames) {
  if (!longNames) return CutTo(tree.Path(node), kMaxPath);
  std::vector<uint32_t> up;
  // Parent links lead upward, so the nodes are collected deepest first and joined in reverse.
  for (uint32_t at = node; at != FileTree::kRoot && at != kNoNode; at = tree[at].parent)
    up.push_back(at);
  std::string path;
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    path += '\\';
    path += ShownName(tree, *it, true);
  }
  return path;
}
