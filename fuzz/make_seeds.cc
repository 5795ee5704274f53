// Writes the fuzz targets' starting inputs, one file each: the volume fuzzer's into
// DIRECTORY/volume, each parser target's into DIRECTORY/NAME.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "fuzz/fuzz_target.h"
#include "fuzz/seed_volumes.h"

namespace {

// Stores each seed as one raw file. main joins the three lists of volume seeds, then asks each
// FuzzTarget for its own. Write makes the folder when needed and replaces a file of the same name;
// the first failure ends the run with status 1.
bool Write(const std::filesystem::path& folder, const std::string& name,
           const std::vector<uint8_t>& input) {
  // The error is not looked at here: a folder that cannot be made shows as a file that cannot be
  // opened.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  const std::filesystem::path path = folder / name;
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(input.data()),
             static_cast<std::streamsize>(input.size()));
  if (file) return true;
  std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_fuzz_seeds DIRECTORY\n");
    return 2;
  }
  const std::filesystem::path root(argv[1]);
  std::vector<SeedVolume> volumes = SeedVolumes();
  for (SeedVolume& seed : Fat32SeedVolumes()) volumes.push_back(std::move(seed));
  for (SeedVolume& seed : ExfatSeedVolumes()) volumes.push_back(std::move(seed));
  for (const SeedVolume& seed : volumes)
    if (!Write(root / "volume", seed.name, seed.input)) return 1;
  for (const FuzzTarget& target : FuzzTargets())
    for (const FuzzSeed& seed : target.seeds())
      if (!Write(root / target.name, seed.name, seed.input)) return 1;
  return 0;
}
