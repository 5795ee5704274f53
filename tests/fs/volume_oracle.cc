/*
 * Gives tests two accounts of the same image to compare: the core's own reading and the output of
 * outside tools parsed into plain values. The core's side runs from boot sector to geometry, then
 * table, then tree, each step needing the ones before. On the tools' side, an inode found by
 * ListWithFls can be passed to ClustersWithIstat.
 */
#include "tests/fs/volume_oracle.h"

#include <sstream>

// Without a file, a boot sector or a geometry it returns early, with `error` set and the table and
// tree unread.
CoreVolume CoreVolume::Read(const std::string& path, bool fat32) {
  CoreVolume v;
  v.source = FileSource::Open(path, &v.error);
  if (!v.source) return v;
  std::vector<uint8_t> boot(512);
  if (!v.source->ReadAt(0, boot)) {
    v.error = "no boot sector";
    return v;
  }
  const BootSector fields = ReadBootSector(boot);
  const std::optional<Geometry> g = fat32 ? DecideFat32Geometry(fields) : DecideGeometry(fields);
  if (!g) {
    v.error = "no geometry";
    return v;
  }
  v.geometry = *g;
  VolumeSectorReader reader(*v.source, 0, 0, g->bytesPerSector);
  if (!v.table.Load(reader, v.geometry)) v.error = "no FAT";
  if (!v.tree.Read(reader, v.geometry, v.table)) v.error = "no tree";
  return v;
}

// A linear search that starts at node 1, so node 0 is never the answer.
uint32_t CoreVolume::NodeOf(const std::string& longPath) const {
  for (uint32_t n = 1; n < tree.Size(); ++n)
    if (tree.LongPath(n) == longPath) return n;
  return kNoNode;
}

std::map<std::string, FlsEntry> ListWithFls(const std::string& image, const std::string& type) {
  std::map<std::string, FlsEntry> entries;
  const ToolResult r = RunTool("fls -r -p -f " + type + " " + ShellQuote(image));
  std::istringstream lines(r.output);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t tab = line.find('\t');
    if (tab == std::string::npos || line.find(" * ") != std::string::npos) continue;
    const std::string path = line.substr(tab + 1);
    if (line[0] == 'v' || line[0] == 'V' || path.find("(Volume Label Entry)") != std::string::npos)
      continue;
    FlsEntry e;
    e.directory = line[0] == 'd';
    // The inode starts after the four characters of type and blank and ends at the colon: "d/d 4:"
    // gives 4.
    e.inode = std::stoull(line.substr(4, line.find(':') - 4));
    entries[path] = e;
  }
  return entries;
}

std::vector<uint32_t> ClustersWithIstat(const std::string& image, const std::string& type,
                                        uint64_t inode, const Geometry& g) {
  const ToolResult r =
      RunTool("istat -f " + type + " " + ShellQuote(image) + " " + std::to_string(inode));
  std::vector<uint32_t> clusters;
  const size_t at = r.output.find("Sectors:");
  if (at == std::string::npos) return clusters;
  std::istringstream sectors(r.output.substr(at + 8));
  uint64_t sector;
  while (sectors >> sector) {
    // Only a cluster's first sector is turned into a number. With dataStart 100 and 4 sectors per
    // cluster, sector 104 gives cluster 3 and 105 to 107 are passed over.
    if (sector < g.dataStart || (sector - g.dataStart) % g.sectorsPerCluster != 0) continue;
    clusters.push_back(static_cast<uint32_t>((sector - g.dataStart) / g.sectorsPerCluster + 2));
  }
  return clusters;
}

std::string GoldenImage(const ScratchDir& dir, const std::string& name) {
  const std::string path = (dir.Path() / (name + ".img")).string();
  // The script runs only while the wanted image is missing, so later calls with the same directory
  // reuse it.
  if (!std::filesystem::exists(path)) {
    RunTool("bash " + ShellQuote(std::string(ZIRORE_SOURCE_DIR) + "/tests/golden/make_images.sh") +
            " " + ShellQuote(dir.Path().string()) + " >/dev/null");
  }
  return path;
}
