// FAT decoding and chains: an input gives a FAT layout and the sectors after the boot sector,
// some of which cannot be read; the active copy is loaded through the sector reader, each entry
// held to a decoding of its own bytes, and chains are followed from a spread of starts.
//
//   byte 0   bits 0-1 the width (0 FAT12, 1 FAT16, else FAT32), bit 2 128-byte sectors (else
//            512), bits 3-4 FAT copies less one, bits 5-6 the active copy (modulo the copies),
//            bit 7 a reader that allows several threads
//   1-2      sectors per FAT      3-5  data clusters (13 bits kept)
//   6        failing sectors (low 3 bits), then that many 2-byte sector numbers
//   then     sector 1 onwards: the FAT copies and anything after them

#include <algorithm>
#include <optional>

#include "analysis/chain_facts.h"
#include "fs/allocation_table.h"
#include "fs/chain.h"
#include "fs/fat_codec.h"
#include "fuzz/fuzz_target.h"
#include "map/cluster_chain.h"
#include "map/fat_table.h"
#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/fat_image.h"

namespace {

// Holds a FAT loader to a second, plainer reckoning. fatProblems turns the input into a geometry
// and a sector image, loads an AllocationTable from them through a FailingSectorReader and gathers
// the differences in one Problems. CheckCodec needs just the input bytes, so it runs before the
// load is judged; CheckEntries and CheckChains need a loaded table of the right length and come
// after those tests. FatSeed writes the byte layout that DecodeFatInput reads, so the two have to
// change together.
constexpr uint32_t kClusterMask = 0x1FFF;
// Every cluster's facts cost a pass over the table: worked out for small tables, so that large
// ones stay fast to fuzz.
constexpr uint32_t kEveryFactsClusters = 2048;
constexpr uint32_t kChainStarts = 32;

struct FatInput {
  Geometry geometry;
  std::vector<uint32_t> failing;
  std::vector<uint8_t> image;  // from sector 0, whole sectors
  bool concurrent = false;
};

// Brings each field into range instead of refusing the input. Control byte 0x2A, for example,
// gives FAT32 (low bits 2), 512-byte sectors (bit 2 clear), two copies (bits 3-4 hold 1) and the
// second copy active (bits 5-6 hold 1, modulo 2).
FatInput DecodeFatInput(std::span<const uint8_t> input) {
  FatInput in;
  const uint32_t control = InputByte(input, 0);
  Geometry& g = in.geometry;
  const uint32_t width = control & 3;
  g.type = width == 0 ? FatType::Fat12 : width == 1 ? FatType::Fat16 : FatType::Fat32;
  g.bytesPerSector = (control & 4) != 0 ? 128 : 512;
  g.sectorsPerCluster = 1;
  g.reservedSectors = 1;
  g.fatCount = (control >> 3 & 3) + 1;
  g.activeFat = (control >> 5 & 3) % g.fatCount;
  g.sectorsPerFat = InputWord(input, 1);
  // The shift binds before the OR and the mask comes last, so counts stop at 8191 and byte 5,
  // shifted to bit 16 and up, adds nothing.
  g.clusterCount = (InputWord(input, 3) | InputByte(input, 5) << 16) & kClusterMask;
  g.dataStart = g.reservedSectors + g.fatCount * g.sectorsPerFat;
  g.rootCluster = 2;
  in.concurrent = (control & 0x80) != 0;
  const uint32_t failing = InputByte(input, 6) & 7;
  size_t at = 7;
  // `at` ends on the first byte after the list: two failing sectors fill bytes 7 to 10, and the
  // FAT copies start at byte 11.
  for (uint32_t i = 0; i < failing; ++i, at += 2) in.failing.push_back(InputWord(input, at));
  const std::span<const uint8_t> rest = input.subspan(std::min(at, input.size()));
  // Counts sector 0, which stays zero, and rounds the rest up. 700 bytes with 512-byte sectors
  // give 1 + 1211 / 512 = 3 sectors, the last one padded.
  const size_t sectors = 1 + (rest.size() + g.bytesPerSector - 1) / g.bytesPerSector;
  in.image.assign(sectors * g.bytesPerSector, 0);
  std::copy(rest.begin(), rest.end(), in.image.begin() + g.bytesPerSector);
  return in;
}

// A stored entry value as every width normalises it, worked out apart from the codecs.
uint32_t Normalised(FatType type, uint32_t stored) {
  // On FAT12, 0xFF7 becomes 0x0FFFFFF7 while 0xFF0 stays as it is; on FAT16, 0xFFF0 is already
  // widened, to 0x0FFFFFF0. FAT32 loses its top four bits, so 0xF0000015 becomes 0x15.
  switch (type) {
    case FatType::Fat12:
      return stored >= 0xFF1 ? stored | 0x0FFFF000 : stored;
    case FatType::Fat16:
      return stored >= 0xFFF0 ? stored | 0x0FFF0000 : stored;
    default:
      return stored & 0x0FFFFFFF;
  }
}

// Whether entry `cluster` is read, and what it holds then, by the rules Load promises.
struct Expected {
  bool read = false;
  // Stays 0 for an entry that is not read. CheckEntries compares it then too, so the table has to
  // give 0 for such an entry.
  uint32_t value = 0;
};

// Works from byte positions alone. For FAT12 one flag covers the whole transfer, which
// CheckEntries works out once; for the other widths each entry depends on the sector it lies in.
Expected ExpectedEntry(const FatInput& in, const FailingSectorReader& reader, bool fat12Transfer,
                       uint32_t cluster) {
  const Geometry& g = in.geometry;
  const uint64_t fatStart = uint64_t{g.FatStart()} * g.bytesPerSector;
  const uint64_t copyBytes = uint64_t{g.sectorsPerFat} * g.bytesPerSector;
  Expected e;
  if (g.type == FatType::Fat12) {
    const uint64_t at = uint64_t{cluster} * 3 / 2;
    // The bytes up to the end of the last cluster's entry, rounded up below to whole sectors but
    // held to one copy. A last cluster of 301 needs 451 + 2 = 453 bytes, so one 512-byte sector.
    const uint64_t needed = (3 * uint64_t{g.LastCluster()}) / 2 + 2;
    const uint64_t transfer =
        std::min(copyBytes, (needed + g.bytesPerSector - 1) / g.bytesPerSector * g.bytesPerSector);
    if (!fat12Transfer || at + 2 > transfer) return e;
    const uint32_t word = InputWord(in.image, fatStart + at);
    // Neighbouring entries share a byte: of the word 0x1234 an even cluster takes the low 12 bits,
    // 0x234, and an odd one the high 12, 0x123.
    e = {true, Normalised(g.type, (cluster & 1) != 0 ? word >> 4 : word & 0xFFF)};
    return e;
  }
  const uint32_t bytes = g.type == FatType::Fat16 ? 2 : 4;
  const uint64_t at = uint64_t{cluster} * bytes;
  // One sector test is enough, because 2 and 4 divide both sector sizes and an entry cannot
  // straddle two sectors. FAT32 cluster 200 with 512-byte sectors is at byte 800, in the copy's
  // second sector.
  if (at + bytes > copyBytes || !reader.Readable(g.FatStart() + at / g.bytesPerSector)) return e;
  const uint32_t stored =
      bytes == 2 ? InputWord(in.image, fatStart + at) : InputLong(in.image, fatStart + at);
  e = {true, Normalised(g.type, stored)};
  return e;
}

void CheckEntries(const FatInput& in, const FailingSectorReader& reader,
                  const AllocationTable& table, Problems& problems) {
  const Geometry& g = in.geometry;
  bool fat12Transfer = false;
  if (g.type == FatType::Fat12) {
    const uint64_t needed = (3 * uint64_t{g.LastCluster()}) / 2 + 2;
    // Repeats the rounding in ExpectedEntry; the two must stay alike. One unreadable sector among
    // these is enough to expect no FAT12 entry at all.
    const uint64_t sectors =
        std::min<uint64_t>(g.sectorsPerFat, (needed + g.bytesPerSector - 1) / g.bytesPerSector);
    fat12Transfer = true;
    for (uint64_t s = 0; s < sectors && fat12Transfer; ++s)
      fat12Transfer = reader.Readable(g.FatStart() + s);
  }
  for (uint32_t c = 0; c <= table.LastCluster(); ++c) {
    const Expected e = ExpectedEntry(in, reader, fat12Transfer, c);
    if (table.WasRead(c) != e.read) {
      problems.Fail("entry " + std::to_string(c) + (e.read ? " not read" : " read unreadable"));
    } else if (table.Entry(c) != e.value) {
      problems.Fail("entry " + std::to_string(c) + " holds " + std::to_string(table.Entry(c)) +
                    ", its bytes say " + std::to_string(e.value));
    }
  }
  const std::span<const uint8_t> runs = table.RunStates();
  const std::span<const uint32_t> entries = table.Entries();
  const size_t runCount =
      (entries.size() + AllocationTable::kRunEntries - 1) / AllocationTable::kRunEntries;
  if (!problems.Check(runs.size() == runCount, "run states for another number of runs")) return;
  for (size_t r = 0; r < runCount; ++r) {
    const std::span<const uint32_t> run =
        entries.subspan(r * AllocationTable::kRunEntries,
                        std::min<size_t>(AllocationTable::kRunEntries,
                                         entries.size() - r * AllocationTable::kRunEntries));
    uint8_t bits = 0;
    uint8_t states = 0;
    // Builds the set of states twice, from the ready-made bit and from the state's number as a
    // shift. Both must agree with StatesOfValues and with the stored byte.
    for (const uint32_t v : run) {
      bits |= StateBitOfValue(v);
      states |= static_cast<uint8_t>(1u << static_cast<unsigned>(StateOfValue(v)));
    }
    if (runs[r] != StatesOfValues(run) || bits != states || runs[r] != states)
      problems.Fail("run " + std::to_string(r) + "'s states are not its entries'");
  }
}

void CheckCodec(const FatInput& in, std::span<const uint8_t> input, Problems& problems) {
  const FatCodec& codec = CodecFor(in.geometry.type);
  problems.Check(codec.type == in.geometry.type, "the codec of another width");
  const uint64_t n = in.geometry.clusterCount;
  const uint64_t bytes = in.geometry.type == FatType::Fat12   ? (3 * n + 1) / 2
                         : in.geometry.type == FatType::Fat16 ? 2 * n
                                                              : 4 * n;
  problems.Check(codec.BytesFor(n) == bytes, "the bytes of " + std::to_string(n) + " entries");
  // A run decoded from any first entry, straight from the input's bytes.
  const uint32_t first = InputByte(input, 7) % 16;
  const std::span<const uint8_t> raw = input.subspan(std::min<size_t>(input.size(), 8));
  // No normalised value exceeds 0x0FFFFFFF, so an entry that Decode counts but leaves unwritten
  // keeps this filler and fails the comparison.
  std::vector<uint32_t> out(64, 0xDEADBEEF);
  const size_t written = codec.Decode(raw, first, out);
  problems.Check(written <= out.size(), "more entries decoded than asked for");
  // `raw` begins at the first entry's own bytes, not at entry 0, so FAT12 offsets are taken
  // relative to it. From entry 5 the skip is 7: entry 5 is at offset 0, and entry 6, at byte 9 of
  // a full table, is at 2.
  const uint64_t skip = in.geometry.type == FatType::Fat12   ? uint64_t{first} * 3 / 2
                        : in.geometry.type == FatType::Fat16 ? uint64_t{first} * 2
                                                             : uint64_t{first} * 4;
  for (size_t i = 0; i < std::min(written, out.size()); ++i) {
    const uint32_t c = first + static_cast<uint32_t>(i);
    uint32_t stored = 0;
    if (in.geometry.type == FatType::Fat12) {
      const uint32_t word = InputWord(raw, uint64_t{c} * 3 / 2 - skip);
      stored = (c & 1) != 0 ? word >> 4 : word & 0xFFF;
    } else if (in.geometry.type == FatType::Fat16) {
      stored = InputWord(raw, 2 * i);
    } else {
      stored = InputLong(raw, 4 * i);
    }
    if (!problems.Check(out[i] == Normalised(in.geometry.type, stored) &&
                            NormaliseEntry(in.geometry.type, stored) == out[i],
                        "entry " + std::to_string(c) + " decoded apart from its bytes"))
      break;
  }
}

// Each chain keeps to the table and to the rules of its end; its facts, the program's list and
// the union of chains agree with it.
void CheckChains(const AllocationTable& table, Problems& problems) {
  const uint32_t last = table.LastCluster();
  std::vector<uint32_t> starts;
  for (uint32_t c = 2; c < 2 + kChainStarts / 2 && c <= last; ++c) starts.push_back(c);
  // And starts spread over the table, some of them the entries' own values.
  for (uint32_t i = 0; i < kChainStarts / 2 && last >= 2; ++i) {
    // Cuts the clusters from 2 to `last` into 16 steps; with `last` 4001, i = 1 gives 2 + 4000 /
    // 16 = 252. Odd steps start from what that entry holds, which need not be a data cluster.
    const uint32_t c = 2 + static_cast<uint32_t>(uint64_t{last - 1} * i / (kChainStarts / 2));
    starts.push_back(i % 2 == 0 ? c : table.Entry(c));
  }
  starts.push_back(last);
  starts.push_back(last + 1);
  starts.push_back(0);

  const ChainFacts facts(table, starts);
  const std::optional<ChainFacts> every =
      last <= kEveryFactsClusters ? std::optional<ChainFacts>(std::in_place, table) : std::nullopt;
  const FatTable fat{
      AllocationTable(std::vector<uint32_t>(table.Entries().begin(), table.Entries().end()))};
  ChainUnion chainUnion(table);
  ClusterSet unionOfChains(last);
  // Marks the clusters of the current chain only, to find repeats, while `unionOfChains` keeps
  // growing over the starts.
  ClusterSet on(last);
  for (const uint32_t start : starts) {
    const std::string what = "the chain from " + std::to_string(start);
    const std::vector<uint32_t> chain = FollowChain(table, start);
    problems.Check(chain.empty() == !table.IsDataCluster(start), what + " is empty or not");
    // Counts the links that do not lead to the next cluster number. The chain 2, 3, 9, 4 breaks
    // after 3 and after 9, so it has 2 + 1 = 3 fragments, and the step from 9 to 4 goes backwards.
    uint32_t breaks = 0;
    bool backwards = false;
    for (size_t i = 0; i < chain.size(); ++i) {
      const uint32_t c = chain[i];
      if (!table.IsDataCluster(c) || on.Has(c)) {
        problems.Fail(what + " leaves the table or loops");
        break;
      }
      on.Set(c);
      unionOfChains.Set(c);
      if (i + 1 < chain.size()) {
        if (table.Next(c) != chain[i + 1]) problems.Fail(what + " skips a link");
        breaks += chain[i + 1] != c + 1;
        backwards = backwards || chain[i + 1] < c;
      }
    }
    if (!chain.empty()) {
      // A chain may stop where there is no next cluster or where the link returns to a cluster
      // already on it; another stop means that links were left out.
      const uint32_t next = table.Next(chain.back());
      problems.Check(next == kNoCluster || on.Has(next), what + " ends before its end");
    }
    for (const uint32_t c : chain) on.Set(c, false);

    const auto length = static_cast<uint32_t>(chain.size());
    problems.Check(ChainLength(table, start) == length, what + ": its length differs");
    const uint32_t fragments = length == 0 ? 0 : breaks + 1;
    problems.Check(facts.Length(start) == length && facts.Fragments(start) == fragments &&
                       facts.StepsBackwards(start) == backwards &&
                       facts.HasGaps(start) == (fragments > 1),
                   what + ": its facts differ");
    problems.Check(
        !every || (every->Length(start) == length && every->Fragments(start) == fragments &&
                   every->StepsBackwards(start) == backwards),
        what + ": its facts among every cluster's differ");
    if (table.IsDataCluster(start))
      problems.Check(StateOf(fat, start) == table.State(start), what + ": its state differs");
    // One ChainUnion serves all the starts. A cluster it reports must sit at the same place in
    // this start's chain; a walk that reports fewer passes here, and the comparison of Taken()
    // after the loop finds clusters left out.
    chainUnion.Walk(start, [&](uint32_t c, uint32_t index) {
      if (index < chain.size() && chain[index] == c) return true;
      problems.Fail(what + ": the union walks off the chain");
      return false;
    });
  }
  problems.Check(chainUnion.Taken() == unionOfChains, "the union of the chains differs");
}

}  // namespace

std::vector<std::string> fatProblems(std::span<const uint8_t> input) {
  Problems problems;
  const FatInput in = DecodeFatInput(input);
  // The reader holds a view of `in.image` and a reference to `problems`, so both are declared
  // before it and have to outlive it.
  FailingSectorReader reader(in.image, in.geometry.bytesPerSector, in.failing, problems,
                             in.concurrent);
  AllocationTable table;
  const bool loaded = table.Load(reader, in.geometry);
  CheckCodec(in, input, problems);
  // Unreadable sectors alone must not fail a load, as they show as entries not read. Only a FAT of
  // no sectors is expected to be refused.
  if (!problems.Check(loaded == (in.geometry.sectorsPerFat != 0), "the FAT loaded or not"))
    return problems.Take();
  if (!loaded) {
    problems.Check(table.Empty(), "a table left after a failed load");
    return problems.Take();
  }
  if (!problems.Check(table.LastCluster() == in.geometry.LastCluster(),
                      "a table of another length"))
    return problems.Take();
  CheckEntries(in, reader, table, problems);
  CheckChains(table, problems);
  return problems.Take();
}

namespace {

// At most seven failing sectors fit, because the decoder keeps three bits of the count, and each
// number has to fit in 16 bits. `sectors` begins at sector 1.
std::vector<uint8_t> FatSeed(uint8_t control, uint32_t sectorsPerFat, uint32_t clusters,
                             std::vector<uint32_t> failing, std::span<const uint8_t> sectors) {
  std::vector<uint8_t> input = {control,
                                static_cast<uint8_t>(sectorsPerFat),
                                static_cast<uint8_t>(sectorsPerFat >> 8),
                                static_cast<uint8_t>(clusters),
                                static_cast<uint8_t>(clusters >> 8),
                                static_cast<uint8_t>(clusters >> 16),
                                static_cast<uint8_t>(failing.size())};
  for (const uint32_t s : failing) {
    input.push_back(static_cast<uint8_t>(s));
    input.push_back(static_cast<uint8_t>(s >> 8));
  }
  // Trailing zeros read as zeros anyway.
  size_t end = sectors.size();
  while (end > 0 && sectors[end - 1] == 0) --end;
  input.insert(input.end(), sectors.begin(), sectors.begin() + static_cast<std::ptrdiff_t>(end));
  return input;
}

// A view, not a copy, so `bytes` must outlive it. `length` is cut to what is there, but `from`
// must not pass the end, or the subtraction would wrap.
std::span<const uint8_t> Fats(const std::vector<uint8_t>& bytes, size_t from, size_t length) {
  return std::span<const uint8_t>(bytes).subspan(from, std::min(length, bytes.size() - from));
}

}  // namespace

std::vector<FuzzSeed> fatSeeds() {
  std::vector<FuzzSeed> seeds;
  {
    FatImage image = FatImage::WithClusters(300);
    image.MakeFile(FatImage::Root(), "A", {2, 3, 9, 4});
    image.MakeFile(FatImage::Root(), "B", {20, 19, 18});
    image.SetEntry(30, 31);
    image.SetEntry(31, 30);  // a loop
    image.SetEntry(40, 0xFF7);
    image.SetEntry(41, 0xFF0);
    const uint32_t spf = image.Geometry().sectorsPerFat;
    const std::span<const uint8_t> fats = Fats(image.Bytes(), 512, size_t{2} * spf * 512);
    seeds.push_back({"fat12", FatSeed(0x08, spf, 300, {}, fats)});
    seeds.push_back({"fat12_failing", FatSeed(0x08, spf, 300, {1}, fats)});
  }
  {
    FatImage image = FatImage::WithClusters(5000);
    image.MakeFile(FatImage::Root(), "A", {2, 3, 4, 300, 301, 5});
    image.MakeFile(FatImage::Root(), "B", {4000, 4001, 3});  // runs into A
    image.SetEntry(600, 0xFFF7);
    image.SetEntry(601, 0xFFF0);
    image.SetEntry(602, 9999);  // past the last cluster
    const uint32_t spf = image.Geometry().sectorsPerFat;
    const std::span<const uint8_t> fats = Fats(image.Bytes(), 512, size_t{2} * spf * 512);
    seeds.push_back({"fat16", FatSeed(0x09, spf, 5000, {}, fats)});
    // 0x29 makes the second copy active. Sector 2 is in the first copy and does not touch it; spf
    // + 3 is the third sector of the second, which holds entries 512 to 767 and so the three set
    // above.
    seeds.push_back({"fat16_failing", FatSeed(0x29, spf, 5000, {2, spf + 3}, fats)});
  }
  {
    Fat32Image image(4000);
    image.Chain({3, 4, 10, 9, 8});
    image.SetEntry(20, 0xF0000015);  // top bits set
    image.SetEntry(21, 0x0FFFFFF7);
    image.Chain({50, 51, 52});
    image.SetEntry(52, 50);    // a loop
    image.SetEntry(60, 7, 1);  // in the second copy only
    const uint32_t spf = image.SectorsPerFat();
    const std::span<const uint8_t> fats =
        Fats(image.Bytes(), image.FatOffset(0), size_t{2} * spf * 512);
    seeds.push_back({"fat32", FatSeed(0x0A, spf, 4000, {}, fats)});
    seeds.push_back({"fat32_second_copy", FatSeed(0x2A, spf, 4000, {spf + 1}, fats)});
    // Four sectors hold 4 * 128 = 512 entries, so those from 512 on are expected unread, and
    // failing sector 3 takes out 256 to 383 as well. Bit 7 of 0x8A sets the reader that allows
    // several threads.
    seeds.push_back({"fat32_short_copy", FatSeed(0x8A, 4, 4000, {3}, fats)});
  }
  return seeds;
}
