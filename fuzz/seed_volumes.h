#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
