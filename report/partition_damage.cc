/*
 * Reads an image's partition table and turns its inconsistencies into Damage items: first the GPT
 * copies, then each volume against the image's size, then the volumes against one another, sorted
 * by where they start.
 */
#include "report/partition_damage.h"

#include <algorithm>
#include <string>

#include "image/gpt.h"
#include "image/mbr.h"

namespace {

Damage Fault(std::string detail) {
  return {DamageKind::Partition, std::nullopt, std::nullopt, std::move(detail), {}};
}

std::string At(const Partition& p) {
  return "@" + std::to_string(p.number);
}

}  // namespace

std::vector<Damage> PartitionDamage(SectorSource& image) {
  std::vector<Damage> found;
  PartitionTable table;
  std::string ignored;
  if (!ReadPartitions(image, &table, &ignored) || table.kind == TableKind::None) return found;
  if (table.kind == TableKind::Gpt) {
    const GptCopies copies = CheckGptCopies(image);
    if (!copies.primary) found.push_back(Fault("the primary GPT is damaged: the backup is used"));
    if (!copies.backup) found.push_back(Fault("the backup GPT is damaged: the primary is used"));
  }
  std::vector<Partition> volumes;
  for (const Partition& p : table.partitions) {
    // An extended partition encloses its logical ones, so keeping it would report each of them as
    // an overlap; an entry of length 0 covers no bytes.
    if (p.extended || p.length == 0) continue;
    volumes.push_back(p);
    if (p.offset + p.length > image.Size()) {
      found.push_back(Fault("partition " + At(p) + " ends at byte " +
                            std::to_string(p.offset + p.length) + ", past the disk's end at " +
                            std::to_string(image.Size())));
    }
  }
  std::sort(volumes.begin(), volumes.end(),
            [](const Partition& a, const Partition& b) { return a.offset < b.offset; });
  // Each partition against the one reaching furthest of those that start before it.
  for (size_t i = 1, furthest = 0; i < volumes.size(); ++i) {
    // With byte ranges 0-100, 10-20 and 50-60, the third is compared with the first, not with its
    // neighbour 10-20, which it does not touch.
    const Partition& before = volumes[furthest];
    if (volumes[i].offset < before.offset + before.length) {
      found.push_back(Fault("partitions " + At(before) + " and " + At(volumes[i]) + " overlap"));
    }
    if (volumes[i].offset + volumes[i].length > before.offset + before.length) furthest = i;
  }
  return found;
}
