#pragma once

// What every parser fuzz target gives: a check of one input that returns each promise of the
// parsers it feeds that the input made them break (empty when all were kept), and its starting
// inputs. The entry point (fuzz/target_main.cc) aborts on a problem; the tests replay the
// seeds and the target's regression corpus through the same check.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fs/sector_reader.h"
#include "host/sector_source.h"

struct FuzzSeed {
  std::string name;
  std::vector<uint8_t> input;
};

using FuzzCheck = std::vector<std::string> (*)(std::span<const uint8_t> input);
using FuzzSeeds = std::vector<FuzzSeed> (*)();

#define ZIRORE_FUZZ_TARGET(name)                                           \
  std::vector<std::string> name##Problems(std::span<const uint8_t> input); \
  std::vector<FuzzSeed> name##Seeds();
#include "fuzz/targets.def"
#undef ZIRORE_FUZZ_TARGET

struct FuzzTarget {
  const char* name;
  FuzzCheck check;
  FuzzSeeds seeds;
};

// Every target of fuzz/targets.def, in its order.
std::span<const FuzzTarget> FuzzTargets();

// Collects the broken promises of one input, each with the first few words of what broke.
class Problems {
 public:
  // Records `what` when `kept` is false; returns `kept`. Loops over every entry say
  // `if (!kept) Fail(...)` instead, so that a kept promise costs no text.
  bool Check(bool kept, const std::string& what) {
    if (!kept) Fail(what);
    return kept;
  }
  void Fail(const std::string& what) {
    if (list_.size() < kMaxProblems) list_.push_back(what);
  }
  std::vector<std::string> Take() { return std::move(list_); }

 private:
  // One broken promise usually breaks many more; a few say enough.
  static constexpr size_t kMaxProblems = 16;
  std::vector<std::string> list_;
};

// Little-endian fields of an input, zero past its end, so that any input is a complete one.
uint32_t InputByte(std::span<const uint8_t> input, size_t offset);
uint32_t InputWord(std::span<const uint8_t> input, size_t offset);
uint32_t InputLong(std::span<const uint8_t> input, size_t offset);

// The sectors of a volume in memory, of which some given ones cannot be read (nor any past the
// volume's end). The volume is `sectors` long (0: as long as the bytes), zeros past the bytes.
// It also checks its callers: a buffer shorter than the sectors asked for is a problem, not a
// read.
class FailingSectorReader : public SectorReader {
 public:
  FailingSectorReader(std::span<const uint8_t> image, uint32_t sectorSize,
                      std::vector<uint32_t> failing, Problems& problems, bool concurrent = false,
                      uint64_t sectors = 0)
      : image_(image),
        sectorSize_(sectorSize),
        sectors_(sectors != 0 ? sectors : image.size() / sectorSize),
        failing_(std::move(failing)),
        problems_(problems),
        concurrent_(concurrent) {}
  [[nodiscard]] bool Read(uint32_t first, uint32_t count, std::span<uint8_t> buffer) override;
  bool ConcurrentReads() const override { return concurrent_; }
  // True when sector `sector` can be read.
  bool Readable(uint64_t sector) const;

 private:
  std::span<const uint8_t> image_;
  uint32_t sectorSize_;
  uint64_t sectors_;
  std::vector<uint32_t> failing_;
  Problems& problems_;
  bool concurrent_;
};
