#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <vector>

class DosServices;

inline constexpr uint32_t kEntriesPerPage = 128;

// The entries of cluster numbers 128k to 128k + 127 and their shown bits.
struct FatPage {
  std::array<uint16_t, kEntriesPerPage> entries{};
  std::bitset<kEntriesPerPage> shown;
};

// The program's copy of the first FAT: one 16-bit entry per cluster number from 0 to
// lastCluster (FAT12 widened), each with a shown bit, in pages of 128, each page its own
// allocation. Empty (no pages) until loaded and after release.
struct FatTable {
  std::vector<std::unique_ptr<FatPage>> pages;
  uint16_t lastCluster = 0;

  // The four entry operations take cluster numbers whose page exists.
  uint16_t GetEntry(uint16_t cluster) const { return pages[cluster >> 7]->entries[cluster & 127]; }
  void SetEntry(uint16_t cluster, uint16_t value) {
    FatPage& page = *pages[cluster >> 7];
    page.entries[cluster & 127] = value;
    page.shown.set(cluster & 127);
  }
  bool IsShown(uint16_t cluster) const { return pages[cluster >> 7]->shown.test(cluster & 127); }
  void SetShown(uint16_t cluster, bool shown) {
    pages[cluster >> 7]->shown.set(cluster & 127, shown);
  }
  // True when cluster's page exists.
  bool Holds(uint32_t cluster) const { return (cluster >> 7) < pages.size(); }
};

// Fills `fat` from the first FAT copy of drive (0 = A:), FAT12 or FAT16 as DOS's cluster count
// decides. False (and no pages) for an invalid drive or an unusable boot sector.
bool LoadFat(DosServices& dos, uint8_t drive, FatTable& fat);
void ReleaseFat(FatTable& fat);
