/*
 * Builds FAT volumes in which the expected state of each cluster is known, and stores images as
 * files. MakePatternVolume sets each FAT entry together with its state, so a test can compare what
 * is drawn with the list, passed through ShownOnly when only some states are displayed.
 */
#include "tests/e2e/test_volumes.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

PatternVolume MakePatternVolume(uint32_t clusterCount) {
  PatternVolume v{FatImage::WithClusters(clusterCount), {}};
  const bool fat12 = v.image.Type() == FatType::Fat12;
  const uint32_t last = v.image.LastCluster();
  // Entries 0 and 1 keep this state, since the loop starts at cluster 2.
  v.states.assign(last + 1, MapState::Reserved);
  for (uint32_t n = 2; n <= last; ++n) {
    // A multiplicative hash, so that no state repeats with the period of a screen row.
    const uint32_t h = (n * 2654435761u) >> 24;
    // Sixteenths: 4 free, 2 reserved, 2 bad, 3 last in file, 5 used. Cluster 2 hashes to h = 60,
    // so pick is 12 and the entry is a used one with value 1.
    const uint32_t pick = h % 16;
    uint16_t value;
    MapState state;
    if (pick < 4) {
      state = MapState::Free;
      value = 0;
    } else if (pick < 6) {
      state = MapState::Reserved;
      value = fat12 ? static_cast<uint16_t>(0xFF1 + h % 6) : (h & 32 ? 0xFFF0 : 0xFFF6);
    } else if (pick < 8) {
      state = MapState::Bad;
      value = fat12 ? 0xFF7 : 0xFFF7;
    } else if (pick < 11) {
      state = MapState::LastInFile;
      value = static_cast<uint16_t>((fat12 ? 0xFF8 : 0xFFF8) + h % 8);
    } else {
      state = MapState::Used;
      switch (h % 4) {
        case 0:
          value = 1;
          break;
        case 1:
          value = fat12 ? 0xFF0 : 0xFFEF;
          break;
        default:
          // A link to the next cluster; the last cluster has none and points back to 2.
          value = static_cast<uint16_t>(n < last && n + 1 < 0xFFF0 ? n + 1 : 2);
          break;
      }
    }
    v.image.SetEntry(n, value);
    v.states[n] = state;
  }
  return v;
}

std::vector<MapState> ShownOnly(const std::vector<MapState>& states, std::vector<MapState> shown) {
  std::vector<MapState> drawn = states;
  for (MapState& s : drawn)
    if (std::find(shown.begin(), shown.end(), s) == shown.end()) s = MapState::NotShown;
  return drawn;
}

std::string WriteVolume(const ScratchDir& dir, const std::string& name, const FatImage& image) {
  const std::vector<uint8_t>& bytes = image.Bytes();
  // Trailing zeros are not written: resize_file below extends the file to its full length, and the
  // added part reads as zeros. The inner block closes the stream before that.
  size_t used = bytes.size();
  while (used > 0 && bytes[used - 1] == 0) --used;
  const std::filesystem::path path = dir.Path() / name;
  {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(used));
    if (!out) return "";
  }
  std::error_code error;
  std::filesystem::resize_file(path, bytes.size(), error);
  return error ? "" : path.string();
}
