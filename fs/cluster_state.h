#pragma once

#include <cstdint>

// What a FAT entry says about its cluster.
enum class ClusterState : uint8_t {
  Free = 0,
  Reserved = 1,
  Bad = 2,
  LastInFile = 3,
  Used = 4,
  NotShown = 5,  // for display only; never produced by the classification
};

// Entry values as every FAT width is normalised to (FAT12 and FAT16 ranges widened, FAT32's top
// four bits dropped): 0 free, kReservedFirst..kReservedLast reserved, kBadCluster bad,
// kLastInFileFirst and above last in file, anything else the number of the next cluster.
inline constexpr uint32_t kReservedFirst = 0x0FFFFFF0;
inline constexpr uint32_t kReservedLast = 0x0FFFFFF6;
inline constexpr uint32_t kBadCluster = 0x0FFFFFF7;
inline constexpr uint32_t kLastInFileFirst = 0x0FFFFFF8;

// The state of a normalised entry value.
constexpr ClusterState StateOfValue(uint32_t value) {
  if (value == 0) return ClusterState::Free;
  if (value >= kReservedFirst && value <= kReservedLast) return ClusterState::Reserved;
  if (value == kBadCluster) return ClusterState::Bad;
  if (value >= kLastInFileFirst) return ClusterState::LastInFile;
  return ClusterState::Used;
}
