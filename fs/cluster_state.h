#pragma once

#include <cstdint>
#include <iterator>
#include <span>

// What a FAT entry says about its cluster.
enum class ClusterState : uint8_t {
  Free = 0,
  Reserved = 1,
  Bad = 2,
  LastInFile = 3,
  Used = 4,
  NotShown = 5,  // for display only; never produced by the classification
};

// The states from the most telling to the least: a block of many clusters, on the map or in
// the picture, shows the first of these that one of its shown clusters has, so that a bad
// cluster never disappears at any size; NotShown when none is shown.
inline constexpr ClusterState kMostTellingFirst[] = {ClusterState::Bad, ClusterState::Reserved,
                                                     ClusterState::Used, ClusterState::LastInFile,
                                                     ClusterState::Free};

// How much a state tells on a block of many clusters, by kMostTellingFirst: higher wins,
// NotShown least.
constexpr int StateWeight(ClusterState state) {
  int weight = static_cast<int>(std::size(kMostTellingFirst));
  for (const ClusterState s : kMostTellingFirst) {
    if (s == state) return weight;
    --weight;
  }
  return 0;
}

// The most telling of a set of states (bit s for state s, as StatesOfValues gives them), by
// kMostTellingFirst; NotShown for the empty set. The rule of a block in the form that takes a
// whole run's states at once.
constexpr ClusterState MostTellingState(uint8_t states) {
  for (const ClusterState s : kMostTellingFirst) {
    if ((states & 1u << static_cast<unsigned>(s)) != 0) return s;
  }
  return ClusterState::NotShown;
}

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

// StateOfValue as a set of one: bit s for state s. Without a branch, so that a loop over many
// values becomes vector instructions.
inline uint8_t StateBitOfValue(uint32_t v) {
  return static_cast<uint8_t>(
      static_cast<uint32_t>(v == 0) << static_cast<unsigned>(ClusterState::Free) |
      static_cast<uint32_t>(v - kReservedFirst <= kReservedLast - kReservedFirst)
          << static_cast<unsigned>(ClusterState::Reserved) |
      static_cast<uint32_t>(v == kBadCluster) << static_cast<unsigned>(ClusterState::Bad) |
      static_cast<uint32_t>(v >= kLastInFileFirst)
          << static_cast<unsigned>(ClusterState::LastInFile) |
      static_cast<uint32_t>(v - 1 < kReservedFirst - 1)
          << static_cast<unsigned>(ClusterState::Used));
}

// The states of a run of normalised entry values as a set: bit s is set when some value has
// state s (StateOfValue). Each state gathers its own all-ones-or-zero mask, without a branch
// per value, so that the compiler makes one vector pass of a long run.
inline uint8_t StatesOfValues(std::span<const uint32_t> values) {
  uint32_t free = 0;
  uint32_t reserved = 0;
  uint32_t bad = 0;
  uint32_t last = 0;
  uint32_t used = 0;
  for (const uint32_t v : values) {
    free |= 0u - static_cast<uint32_t>(v == 0);
    reserved |= 0u - static_cast<uint32_t>(v - kReservedFirst <= kReservedLast - kReservedFirst);
    bad |= 0u - static_cast<uint32_t>(v == kBadCluster);
    last |= 0u - static_cast<uint32_t>(v >= kLastInFileFirst);
    used |= 0u - static_cast<uint32_t>(v - 1 < kReservedFirst - 1);
  }
  auto bit = [](uint32_t mask, ClusterState s) { return mask & 1u << static_cast<unsigned>(s); };
  return static_cast<uint8_t>(bit(free, ClusterState::Free) |
                              bit(reserved, ClusterState::Reserved) | bit(bad, ClusterState::Bad) |
                              bit(last, ClusterState::LastInFile) | bit(used, ClusterState::Used));
}
