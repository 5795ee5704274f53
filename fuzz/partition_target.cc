// Partition tables: an input is a disk image as fuzz/volume_input.h describes it (the control
// byte's partition bits unused), read as a partition table (MBR with its chain of logical
// partitions, or GPT with its CRCs and backup) and located at every partition number.

#include <algorithm>
#include <bit>
#include <cstring>

#include "fuzz/fuzz_target.h"
#include "fuzz/volume_input.h"
#include "host/little_endian.h"
#include "image/gpt.h"
#include "image/mbr.h"
#include "image/volume_probe.h"

namespace {

// Reads a partition table from arbitrary disk bytes and holds the result to the raw sectors and to
// itself. partitionProblems keeps sector 0, reads the table twice, checks it by its kind with
// CheckMbr or CheckGpt, and tries LocateVolume on a range of numbers through CheckLocate.
// BitwiseCrc32 is a plain second reckoning for GptCrc32. The functions after partitionProblems
// build whole disks in memory, which partitionSeeds encodes as starting inputs, two of them with a
// change made.
constexpr uint64_t kSector = 512;
// A GPT entry array holds at most 1 MiB of entries of 128 bytes or more.
constexpr size_t kMaxGptEntries = (1u << 20) / 128;

// The CRC-32 of zlib, bit by bit, to hold the table-driven one to.
uint32_t BitwiseCrc32(std::span<const uint8_t> bytes) {
  uint32_t crc = 0xFFFFFFFF;
  for (const uint8_t b : bytes) {
    crc ^= b;
    // The negation gives all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied without a branch.
    for (int i = 0; i < 8; ++i) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

std::string Name(const Partition& p) {
  return "partition @" + std::to_string(p.number);
}

void CheckMbr(std::span<const uint8_t> sector0, const PartitionTable& table, Problems& problems) {
  PartitionEntry entries[4];
  if (!problems.Check(ReadPartitionTable(sector0, &entries), "an MBR where sector 0 holds none"))
    return;
  const PartitionEntry* extended = nullptr;
  // Only the first slot of an extended type counts; the logical partitions are held to its bounds
  // even if a later slot is extended too.
  for (const PartitionEntry& e : entries)
    if (extended == nullptr && e.type != 0 && (e.type == 0x05 || e.type == 0x0F || e.type == 0x85))
      extended = &e;
  int previous = 0;
  std::vector<const Partition*> logical;
  for (const Partition& p : table.partitions) {
    problems.Check(p.number > previous, Name(p) + " out of order");
    previous = p.number;
    if (p.number <= 4) {
      const PartitionEntry& e = entries[p.number - 1];
      problems.Check(e.type != 0 && p.mbrType == e.type, Name(p) + " is not its slot's type");
      problems.Check(p.offset == e.startSector * kSector && p.length == e.sectorCount * kSector,
                     Name(p) + " is not where its slot puts it");
      continue;
    }
    // Logical partitions number on from 5 without gaps: with two already seen, the next must be 7.
    problems.Check(p.number == 5 + static_cast<int>(logical.size()),
                   Name(p) + " skips a logical number");
    problems.Check(p.length > 0, Name(p) + " is empty");
    if (problems.Check(extended != nullptr, Name(p) + " without an extended partition")) {
      const uint64_t begin = uint64_t{extended->startSector} * kSector;
      const uint64_t end = begin + uint64_t{extended->sectorCount} * kSector;
      // The start must lie strictly past the extended partition's first sector, since that sector
      // holds the first record of the chain.
      problems.Check(p.offset > begin && p.offset + p.length <= end,
                     Name(p) + " lies outside its extended partition");
    }
    for (const Partition* other : logical)
      problems.Check(
          p.offset >= other->offset + other->length || other->offset >= p.offset + p.length,
          Name(p) + " overlaps " + Name(*other));
    logical.push_back(&p);
  }
  problems.Check(logical.size() <= 128, "more than 128 logical partitions");
}

void CheckGpt(const PartitionTable& table, Problems& problems) {
  problems.Check(table.partitions.size() <= kMaxGptEntries, "more GPT entries than 1 MiB holds");
  int previous = 0;
  for (const Partition& p : table.partitions) {
    problems.Check(p.number > previous, Name(p) + " out of order");
    previous = p.number;
    problems.Check(p.mbrType == 0 && !p.extended, Name(p) + " has MBR traits on GPT");
    problems.Check(p.length > 0 && p.offset % kSector == 0 && p.length % kSector == 0,
                   Name(p) + " is not whole sectors");
    problems.Check(p.offset / kSector < (uint64_t{1} << 48) * 8, Name(p) + " starts past 2^48");
  }
}

// The volume LocateVolume gives for `number` is the one the table names, cut at the source's end.
void CheckLocate(SectorSource& source, const PartitionTable& table, bool tableRead, int number,
                 Problems& problems) {
  VolumeExtent extent;
  std::string error;
  const std::string what = "@" + std::to_string(number);
  const bool located = LocateVolume(source, number, &extent, &error);
  if (!located) {
    problems.Check(!error.empty() && error.find('\n') == std::string::npos,
                   what + " refused without a one-line reason");
    return;
  }
  problems.Check(tableRead, what + " located in a table that cannot be read");
  const uint64_t size = source.Size();
  if (table.kind == TableKind::None) {
    problems.Check(number == 0 && extent.offset == 0 && extent.length == size,
                   what + " is not the whole image");
    return;
  }
  // Comparing the length with `size - offset`, once the offset is known to be below `size`, avoids
  // a sum that could wrap.
  problems.Check(extent.offset < size && extent.length > 0 && extent.length <= size - extent.offset,
                 what + " does not lie within the disk");
  const Partition* chosen = nullptr;
  // Number 0 stands for the first partition marked `fat`; other numbers must match exactly.
  for (const Partition& p : table.partitions)
    if (number == 0 ? p.fat : p.number == number) {
      chosen = &p;
      break;
    }
  if (!problems.Check(chosen != nullptr, what + " is no partition of the table")) return;
  problems.Check(!chosen->extended, what + " is an extended partition");
  // A partition that runs past the disk is cut at its end: offset 51200 and length 10240 on 56320
  // bytes give 5120.
  problems.Check(extent.offset == chosen->offset &&
                     extent.length == std::min(chosen->length, size - chosen->offset),
                 what + " is not where the table puts it");
}

void CheckBootSectorTest(std::span<const uint8_t> sector, Problems& problems) {
  if (!LooksLikeBootSector(sector)) return;
  const uint32_t bps = LittleEndian16(sector, 11);
  // A one-way test: a sector that was turned down is not questioned. Byte 13 is the sectors per
  // cluster, 14 the reserved sectors and 16 the number of FAT copies. Zero has no single bit, so
  // zero sectors per cluster fails as well.
  problems.Check((sector[0] == 0xE9 || sector[0] == 0xEB) && std::has_single_bit(bps) &&
                     bps >= 128 && bps <= 4096 && std::has_single_bit(uint32_t{sector[13]}) &&
                     LittleEndian16(sector, 14) != 0 && sector[16] != 0,
                 "a boot sector whose parameters are not plausible");
}

}  // namespace

std::vector<std::string> partitionProblems(std::span<const uint8_t> input) {
  Problems problems;
  const VolumeInput volume = DecodeVolume(input);
  SectorSource& source = *volume.source;

  std::vector<uint8_t> sector0(kSector);
  const bool haveSector0 = source.Size() >= kSector && source.ReadAt(0, sector0);
  if (haveSector0) CheckBootSectorTest(sector0, problems);

  PartitionTable table;
  std::string error;
  const bool tableRead = ReadPartitions(source, &table, &error);
  if (!tableRead) {
    problems.Check(!error.empty() && error.find('\n') == std::string::npos,
                   "a table refused without a one-line reason");
    // Hangs on the wording of the reader's message: if that text changes, this check drops out
    // silently.
    if (error.find("both damaged") != std::string::npos) {
      const GptCopies copies = CheckGptCopies(source);
      problems.Check(!copies.primary && !copies.backup, "a sound GPT copy refused");
    }
  } else if (table.kind == TableKind::None) {
    problems.Check(table.partitions.empty(), "partitions without a table");
    // Sector 0 is asked independently, so a table that ReadPartitions overlooks is noticed;
    // without a readable sector 0 there is nothing to compare.
    problems.Check(!haveSector0 || !ReadPartitionTable(sector0),
                   "a partition table in sector 0 not read");
  } else if (table.kind == TableKind::Mbr) {
    CheckMbr(sector0, table, problems);
  } else {
    CheckGpt(table, problems);
    // The copies a checker is told of: a GPT that was read has a sound one.
    const GptCopies copies = CheckGptCopies(source);
    problems.Check(copies.primary || copies.backup, "a GPT read from no sound copy");
  }
  problems.Check(ListPartitions(table).find('\n') == std::string::npos,
                 "a list of partitions over lines");

  PartitionTable again;
  // Reads again into a fresh table and with no error string, so both repeatability and a null
  // `error` are covered.
  const bool readAgain = ReadPartitions(source, &again, nullptr);
  problems.Check(readAgain == tableRead && again.kind == table.kind &&
                     again.partitions.size() == table.partitions.size(),
                 "the table reads differently the second time");

  // 0 asks for the first partition marked `fat`, 1 to 4 are the MBR slots and 5 to 8 the first
  // logical ones; numbers the table lacks must be refused.
  for (int number = 0; number <= 8; ++number)
    CheckLocate(source, table, tableRead, number, problems);

  // The GPT header's CRC as the bit-by-bit definition gives it.
  std::vector<uint8_t> header(kSector);
  if (source.Size() >= 2 * kSector && source.ReadAt(kSector, header)) {
    // The stored header length is cut to the 512 bytes read. No signature is asked for, since both
    // CRCs must agree on whatever bytes are there.
    const uint32_t length = std::min<uint32_t>(LittleEndian32(header, 12), kSector);
    const std::span<const uint8_t> bytes = std::span<const uint8_t>(header).first(length);
    problems.Check(GptCrc32(bytes) == BitwiseCrc32(bytes),
                   "the CRC-32 differs from its definition");
  }
  if (tableRead) {
    VolumeExtent extent;
    if (LocateVolume(source, volume.Partition(), &extent, nullptr)) {
      const std::string foreign = ForeignVolume(source, extent);
      problems.Check(foreign.find('\n') == std::string::npos, "a foreign volume over lines");
    }
  }
  return problems.Take();
}

namespace {

void PutLong(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  // Lowest byte first and with no bounds check: the caller has to leave room for four bytes.
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

void PutLong64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) {
  PutLong(bytes, at, static_cast<uint32_t>(value));
  PutLong(bytes, at + 4, static_cast<uint32_t>(value >> 32));
}

// One MBR-style entry in slot `slot` of the record at `sector`, and the record's mark.
void PutEntry(std::vector<uint8_t>& disk, uint64_t sector, int slot, uint8_t type, uint32_t start,
              uint32_t count) {
  const size_t record = static_cast<size_t>(sector * kSector);
  // Entries of 16 bytes start at 446, so slot 3 is at 494 and ends at 510, where the mark begins.
  const size_t at = record + 446 + static_cast<size_t>(slot) * 16;
  disk[at + 4] = type;
  PutLong(disk, at + 8, start);
  PutLong(disk, at + 12, count);
  disk[record + 510] = 0x55;
  disk[record + 511] = 0xAA;
}

// A disk of `sectors` sectors whose extended partition (slot 2, from sector 100) chains
// `logical` logical partitions of 20 sectors, each record 30 sectors after the one before.
std::vector<uint8_t> ExtendedDisk(uint32_t logical, uint32_t sectors) {
  // Needs at least 110 + 30 * `logical` sectors, as slot 3 ends there: four logical partitions
  // take 230 of the 240 given.
  std::vector<uint8_t> disk(size_t{sectors} * kSector, 0);
  PutEntry(disk, 0, 0, 0x06, 2, 90);
  PutEntry(disk, 0, 1, 0x0F, 100, 30 * logical);
  PutEntry(disk, 0, 3, 0x83, 100 + 30 * logical, 10);
  for (uint32_t i = 0; i < logical; ++i) {
    const uint64_t record = 100 + 30 * i;
    // The start counts from this record, so for i = 1 the record is at sector 130 and its
    // partition covers 135 to 154.
    PutEntry(disk, record, 0, i % 2 ? 0x0B : 0x01, 5, 20);
    // The link counts from the start of the extended partition, not from this record: 30 * (i + 1)
    // is added to 100. The last record gets no link, which ends the chain.
    if (i + 1 < logical) PutEntry(disk, record, 1, 0x05, 30 * (i + 1), 30);
  }
  return disk;
}

constexpr uint8_t kBasicData[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                    0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
constexpr uint8_t kEfiSystem[16] = {0x28, 0x73, 0x2A, 0xC1, 0x1F, 0xF8, 0xD2, 0x11,
                                    0xBA, 0x4B, 0x00, 0xA0, 0xC9, 0x3E, 0xC9, 0x3B};

// One GPT header at `lba` with its entry array at `entriesLba`, both with their CRCs.
void PutGptCopy(std::vector<uint8_t>& disk, uint64_t sectorBytes, uint64_t lba, uint64_t alternate,
                uint64_t entriesLba, uint32_t entryCount) {
  const size_t array = static_cast<size_t>(entriesLba * sectorBytes);
  const uint32_t entriesCrc =
      GptCrc32(std::span<const uint8_t>(disk).subspan(array, size_t{entryCount} * 128));
  const size_t at = static_cast<size_t>(lba * sectorBytes);
  std::memcpy(disk.data() + at, "EFI PART", 8);
  PutLong(disk, at + 8, 0x00010000);
  PutLong(disk, at + 12, 92);
  PutLong64(disk, at + 24, lba);
  PutLong64(disk, at + 32, alternate);
  PutLong64(disk, at + 72, entriesLba);
  PutLong(disk, at + 80, entryCount);
  PutLong(disk, at + 84, 128);
  PutLong(disk, at + 88, entriesCrc);
  // Taken last, when the other header fields are in place and the CRC's own field at 16 is still
  // zero; this relies on a header area that starts as zeros.
  PutLong(disk, at + 16, GptCrc32(std::span<const uint8_t>(disk).subspan(at, 92)));
}

// A GPT disk of `sectors` sectors with an EFI System and a Basic Data partition (entries 1 and
// 3 of four), the backup copy at its end.
std::vector<uint8_t> GptDisk(uint64_t sectorBytes, uint64_t sectors) {
  std::vector<uint8_t> disk(static_cast<size_t>(sectors * sectorBytes), 0);
  PutEntry(disk, 0, 0, 0xEE, 1, static_cast<uint32_t>(sectors - 1));
  const uint32_t count = 4;
  const uint64_t arraySectors = (count * 128 + sectorBytes - 1) / sectorBytes;
  auto fill = [&](uint64_t entriesLba) {
    const size_t at = static_cast<size_t>(entriesLba * sectorBytes);
    std::memcpy(disk.data() + at, kEfiSystem, 16);
    PutLong64(disk, at + 32, 8);
    PutLong64(disk, at + 40, 15);
    // Offset 256 is the third entry, 2 * 128; the second stays zero and so unused. The last sector
    // is inclusive: 60 on a 64-sector disk, below the backup array at 62.
    std::memcpy(disk.data() + at + 256, kBasicData, 16);
    PutLong64(disk, at + 256 + 32, 16);
    PutLong64(disk, at + 256 + 40, sectors - 4);
  };
  const uint64_t backupArray = sectors - 1 - arraySectors;
  fill(2);
  fill(backupArray);
  // Both arrays are filled first because PutGptCopy takes their CRCs; each header names the other
  // as its alternate.
  PutGptCopy(disk, sectorBytes, 1, sectors - 1, 2, count);
  PutGptCopy(disk, sectorBytes, sectors - 1, 1, backupArray, count);
  return disk;
}

}  // namespace

std::vector<FuzzSeed> partitionSeeds() {
  std::vector<FuzzSeed> seeds;
  seeds.push_back({"mbr_logical_chain", EncodeVolume(ExtendedDisk(4, 240), 5, 0)});
  {
    // The last record chains back to the first.
    std::vector<uint8_t> disk = ExtendedDisk(3, 200);
    // Record 160 is the last of three, at 100 + 2 * 30; link 0 counts from the extended
    // partition's start and so leads to sector 100.
    PutEntry(disk, 160, 1, 0x05, 0, 30);
    seeds.push_back({"mbr_chain_loops", EncodeVolume(disk, 6, 0)});
  }
  seeds.push_back({"gpt", EncodeVolume(GptDisk(512, 64), 0, 0)});
  {
    // The primary's array fails its CRC: the backup is read.
    std::vector<uint8_t> disk = GptDisk(512, 64);
    // Changes the last sector of the first entry from 15 to 14 and leaves the header alone, so
    // only the array's CRC is wrong.
    disk[2 * kSector + 40] ^= 1;
    seeds.push_back({"gpt_primary_damaged", EncodeVolume(disk, 3, 0)});
  }
  // The same layout with 4096-byte sectors puts the primary header at byte 4096 instead of 512.
  seeds.push_back({"gpt_4096", EncodeVolume(GptDisk(4096, 40), 1, 0)});
  return seeds;
}
