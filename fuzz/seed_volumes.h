#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/fat_image.h"

// One starting input of the volume fuzzer: a name for its file and the encoded volume.
struct SeedVolume {
  std::string name;
  std::vector<uint8_t> input;
};

// Fixture volumes of both FAT types, laid out byte for byte and encoded as fuzzer inputs: a
// floppy with a tree three levels deep, FAT16 volumes with large clusters, a huge root and
// 4,096-byte sectors, a hard disk behind a partition table, and volumes already damaged the ways
// the fuzzer should explore further (loops, cross-links, a directory inside itself). Only the
// boot sector, the first FAT and the directories are kept: file contents do not matter to the
// program, and short seeds mutate faster.
std::vector<SeedVolume> SeedVolumes();

// sectorsPerCluster 128 with 4,096-byte sectors, the layout of a 2.6 GB FAT16 volume laid out
// as far as its first clusters: directory BIG on cluster 2 holding HUGE.BIN (3, 4, 6), and
// TAIL.BIN (5) in the root. `big` receives the directory. The boot sector declares only those
// clusters; DeclareSectors32 makes the volume as large as wanted.
FatImage BigClusterVolume(FatDir* big);
// The sectors in the 32-bit count: 5,000 clusters of the volume above, the 16-bit count 0.
inline constexpr uint32_t kBigClusterSectors = 1 + 2 * 3 + 4 + 5000 * 128;
void DeclareSectors32(std::vector<uint8_t>& bytes, uint32_t sectors);

// FAT32 volumes laid out byte for byte and encoded as fuzzer inputs: one of 4,000 clusters (as
// mkfs.fat -F 32 makes small ones), one of 66,000 with mirroring off and the second FAT in
// charge, one with the damage FAT32 adds (a root chain that loops, entries with their top
// bits set, broken runs of long-name entries, garbage in FSInfo, a backup boot sector that
// disagrees), and a 32 GiB card of a million clusters whose last directory lies past 4 GiB
// (wide offsets).
std::vector<SeedVolume> Fat32SeedVolumes();
// The volumes themselves, by the seeds' names, for the tests (the card without its far
// directory's contents, which only its input holds).
Fat32Image Fat32SeedImage(const std::string& name);
std::vector<uint8_t> Fat32CardInput();

// The small exFAT volume (tests/fixtures/small_exfat.h) sound, with the whole program run over
// it, and with each of its damages, every other one with the program run too.
std::vector<SeedVolume> ExfatSeedVolumes();
