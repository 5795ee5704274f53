#include "map/drive_tree.h"

#include <optional>
#include <vector>

#include "fs/cp437.h"
#include "fs/geometry.h"
#include "fs/text_utils.h"
#include "map/disk_reader.h"

bool ReadDriveTree(DosServices& dos, uint8_t drive, FatTable& fat, FileTree& tree) {
  tree.Clear();
  const BootSector& boot = fat.boot;
  if (!boot.StartsWithJump() || fat.lastCluster < 1) return false;
  std::optional<Geometry> geometry;
  if (fat.fat32) {
    geometry = DecideFat32Geometry(boot);
  } else {
    geometry = GeometryFor(boot, fat.lastCluster - 1);
  }
  if (!geometry) return false;
  DosSectorReader reader(dos, drive);
  const LentTable table(fat);
  return tree.Read(reader, *geometry, *table);
}

std::string ShownName(const FileTree& tree, uint32_t node, bool longNames) {
  return longNames ? Utf8ToCp437(tree.LongPathName(node)) : DisplayName(tree[node]);
}

std::string ShownPath(const FileTree& tree, uint32_t node, bool longNames) {
  if (!longNames) return CutTo(tree.Path(node), kMaxPath);
  std::vector<uint32_t> up;
  for (uint32_t at = node; at != FileTree::kRoot && at != kNoNode; at = tree[at].parent)
    up.push_back(at);
  std::string path;
  for (auto it = up.rbegin(); it != up.rend(); ++it) {
    path += '\\';
    path += ShownName(tree, *it, true);
  }
  return path;
}
