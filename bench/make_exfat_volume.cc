// Lays FILES files (half stored without a FAT chain, half chained in two pieces) into 40
// directories of an exFAT image that mkfs.exfat made. Usage: zirore_make_exfat IMAGE FILES
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/fixtures/exfat_image.h"

// Makes the directories first, then deals the files out to them in turn. Returns 2 for a wrong
// number of arguments, 1 when the image cannot be opened or closed.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: zirore_make_exfat IMAGE FILES\n");
    return 2;
  }
  ExfatImage image;
  if (!image.Open(argv[1])) {
    std::fprintf(stderr, "zirore_make_exfat: %s: no exFAT volume\n", argv[1]);
    return 1;
  }
  const int files = std::atoi(argv[2]);
  const uint32_t cb = image.ClusterBytes();
  std::vector<uint32_t> directories;
  for (int d = 0; d < 40; ++d) {
    std::u32string name = U"dir ";
    for (const char c : std::to_string(d)) name += static_cast<char32_t>(c);
    directories.push_back(image.AddDirectory(image.RootCluster(), name));
  }
  for (int f = 0; f < files; ++f) {
    std::u32string name = U"file ";
    for (const char c : std::to_string(f)) name += static_cast<char32_t>(c);
    name += U".bin";
    // From 1 to 481 clusters in steps of 5: file 0 takes 1, file 96 takes 481, and file 97 starts
    // over at 1.
    const uint32_t clusters = 1 + static_cast<uint32_t>(f % 97) * 5;
    const uint32_t directory = directories[static_cast<size_t>(f) % directories.size()];
    const uint32_t first = image.Take(clusters);
    // Zero ends the filling early, but Close still runs.
    if (first == 0) break;
    const bool chained = f % 2 == 1;
    if (chained) {
      std::vector<uint32_t> chain;
      // The second half comes first: file 1, with 6 clusters from 100 on, gets 103, 104, 105, 100,
      // 101, 102. A single cluster, as in file 97, stays one piece, since its half is 0.
      for (uint32_t c = clusters / 2; c < clusters; ++c) chain.push_back(first + c);
      for (uint32_t c = 0; c < clusters / 2; ++c) chain.push_back(first + c);
      image.Chain(chain);
      image.Add(directory, {name, 0x20, chain.front(), uint64_t{clusters} * cb, false, false});
    } else {
      // Seven bytes short of full, so the last cluster is only partly used.
      image.Add(directory, {name, 0x20, first, uint64_t{clusters} * cb - 7, true, false});
    }
  }
  return image.Close() ? 0 : 1;
}
