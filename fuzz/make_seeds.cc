// Writes the volume fuzzer's starting inputs, one file each, into the directory given.

#include <cstdio>
#include <fstream>
#include <string>

#include "fuzz/seed_volumes.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  std::vector<SeedVolume> seeds = SeedVolumes();
  // The temporary vector lives until the loop ends, so its seeds can be moved out.
  for (SeedVolume& seed : Fat32SeedVolumes()) seeds.push_back(std::move(seed));
  for (const SeedVolume& seed : seeds) {
    const std::string path = std::string(argv[1]) + "/" + seed.name;
    // An older file of the same name is replaced, but a missing directory is not created.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(seed.input.data()),
               static_cast<std::streamsize>(seed.input.size()));
    // Catches a failed open too, since the stream then stays failed; seeds already written remain.
    if (!file) {
      std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
