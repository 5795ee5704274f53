/*
 * Turns the first sector of a disk into a list of partitions, and a partition number or byte
 * offset into the byte range of a volume. ReadPartitions has ReadPartitionTable judge sector 0,
 * then either hands over to ReadGpt or converts the four slots and walks the chain inside the
 * first extended one. LocateVolume repeats that reading on each call and picks from the result.
 * Sector numbers stay in 512-byte units until FromEntry makes bytes of them. Failure is false plus
 * a reason, whereas a source without a table is a success of kind None.
 */
#include "image/mbr.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "fs/boot_sector.h"
#include "host/little_endian.h"
#include "image/gpt.h"

namespace {

constexpr size_t kSectorBytes = 512;
// Four entries of 16 bytes from 446 end at 510, exactly where the 55AAh mark begins.
constexpr size_t kTableOffset = 446;
constexpr size_t kEntryBytes = 16;
// DOS's logical partitions are letters, so a sound chain holds at most a few dozen; a chain
// longer than this is damage, and following it no further bounds the work.
constexpr int kMaxLogicalPartitions = 128;

// Serves both the primary slots and the link in an extended boot record, so a type added here also
// changes which chains are followed.
bool IsExtendedType(uint8_t type) {
  return type == 0x05 || type == 0x0F || type == 0x85;
}

// A slot with a type but no sectors is unused, as Linux skips it: fdisk tools leave such
// entries behind, and they must not hide the partitions beside them.
bool InUse(const PartitionEntry& entry) {
  return entry.type != 0 && entry.sectorCount != 0;
}

std::string Hex(uint8_t type) {
  static const char kHex[] = "0123456789ABCDEF";
  return std::string{kHex[type >> 4], kHex[type & 15], 'h'};
}

// The byte is appended because several types share a name: 06h gives "FAT16 (06h)" and 0Eh "FAT16
// (0Eh)". A type without a name here, such as 42h, gives "type 42h".
std::string MbrTypeName(uint8_t type) {
  const char* name = nullptr;
  switch (type) {
    case 0x01:
      name = "FAT12";
      break;
    case 0x04:
    case 0x06:
    case 0x0E:
      name = "FAT16";
      break;
    case 0x0B:
    case 0x0C:
      name = "FAT32";
      break;
    case 0x11:
      name = "hidden FAT12";
      break;
    case 0x14:
    case 0x16:
    case 0x1E:
      name = "hidden FAT16";
      break;
    case 0x1B:
    case 0x1C:
      name = "hidden FAT32";
      break;
    case 0x05:
    case 0x0F:
    case 0x85:
      name = "extended";
      break;
    case 0x07:
      name = "NTFS/exFAT";
      break;
    case 0x82:
      name = "Linux swap";
      break;
    case 0x83:
      name = "Linux";
      break;
    case 0x8E:
      name = "Linux LVM";
      break;
    case 0xA5:
      name = "FreeBSD";
      break;
    case 0xA6:
      name = "OpenBSD";
      break;
    case 0xA9:
      name = "NetBSD";
      break;
    case 0xEE:
      name = "GPT protective";
      break;
    case 0xEF:
      name = "EFI System";
      break;
    case 0xFD:
      name = "Linux RAID";
      break;
    default:
      break;
  }
  return name ? std::string(name) + " (" + Hex(type) + ")" : "type " + Hex(type);
}

// Returns false so that a caller can report and leave in one statement; a null `error` drops the
// reason.
bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

// The caller must pass at least 512 bytes and a slot from 0 to 3, as nothing is checked here. Slot
// 1 starts at 446 + 16 = 462, so its type is byte 466 and its start sector bytes 470 to 473.
PartitionEntry EntryAt(std::span<const uint8_t> sector, size_t slot) {
  const size_t at = kTableOffset + slot * kEntryBytes;
  PartitionEntry entry;
  entry.status = sector[at];
  entry.type = sector[at + 4];
  entry.startSector = LittleEndian32(sector, at + 8);
  entry.sectorCount = LittleEndian32(sector, at + 12);
  return entry;
}

// `baseSector` is what the entry's start counts from: 0 for a primary, the sector of its own boot
// record for a logical partition. With a record at 10000 and a start of 63, the offset is 10063 *
// 512 = 5,152,256.
Partition FromEntry(int number, const PartitionEntry& entry, uint64_t baseSector) {
  Partition partition;
  partition.number = number;
  partition.mbrType = entry.type;
  partition.typeName = MbrTypeName(entry.type);
  partition.extended = IsExtendedType(entry.type);
  partition.fat = IsFatPartitionType(entry.type);
  partition.offset = (baseSector + entry.startSector) * kSectorBytes;
  // Widened before multiplying: a 32-bit product would wrap from 8,388,608 sectors (4 GiB) on.
  partition.length = static_cast<uint64_t>(entry.sectorCount) * kSectorBytes;
  return partition;
}

// Follows the chain of extended boot records in the extended partition `extended` (sectors
// [first, end)), appending its logical partitions from number 5. Every record and every logical
// partition must lie inside the extended partition, and none may overlap another: a chain that
// breaks this, or loops, is refused. A record that cannot be read or lacks its mark ends the
// chain, as DOS ends it.
bool ReadLogicalPartitions(SectorSource& source, const PartitionEntry& extended,
                           std::vector<Partition>* partitions, std::string* error) {
  const uint64_t first = extended.startSector;
  const uint64_t end = first + extended.sectorCount;
  // Half-open sector ranges already claimed by boot records and logical partitions; `number` lets
  // the refusals say which kind was hit.
  struct Span {
    uint64_t begin;
    uint64_t end;
    int number;  // 0: an extended boot record
  };
  std::vector<Span> taken;
  // Ranges that merely touch do not overlap: for [10, 20) and [20, 30) the second test, 20 < 20,
  // fails. The pointer returned goes into `taken`, so it must be used before the next push_back.
  auto overlapping = [&](uint64_t begin, uint64_t stop) -> const Span* {
    for (const Span& span : taken)
      if (begin < span.end && span.begin < stop) return &span;
    return nullptr;
  };
  std::vector<uint8_t> sector(kSectorBytes);
  uint64_t record = first;
  int number = 5;
  for (;;) {
    // Must come before this record is entered in `taken`, or it would collide with itself. A hit
    // on an entry numbered 0 means the chain has come back to a record it already read.
    if (const Span* seen = overlapping(record, record + 1)) {
      return Fail(error, seen->number == 0
                             ? "the chain of logical partitions loops back to sector " +
                                   std::to_string(record)
                             : "the chain of logical partitions runs into partition @" +
                                   std::to_string(seen->number));
    }
    if (number - 5 >= kMaxLogicalPartitions)
      return Fail(error, "more than " + std::to_string(kMaxLogicalPartitions) +
                             " logical partitions in the extended partition");
    // Ending here is a success: the logical partitions found so far stay in the list.
    if (!source.ReadAt(record * kSectorBytes, sector)) return true;
    if (sector[510] != 0x55 || sector[511] != 0xAA) return true;
    // Entered before the logical partition is examined, so that partition is also tested against
    // its own record.
    taken.push_back({record, record + 1, 0});
    const PartitionEntry logical = EntryAt(sector, 0);
    const PartitionEntry next = EntryAt(sector, 1);
    if (InUse(logical)) {
      const uint64_t begin = record + logical.startSector;
      const uint64_t stop = begin + logical.sectorCount;
      const std::string name = "logical partition @" + std::to_string(number);
      // A start of 0 would put the partition on top of its own boot record. There is no lower
      // bound to test, since `record` is never below `first`.
      if (logical.startSector == 0 || stop > end)
        return Fail(error, name + " lies outside its extended partition");
      if (const Span* other = overlapping(begin, stop)) {
        return Fail(error, name + (other->number == 0
                                       ? " overlaps an extended boot record"
                                       : " overlaps partition @" + std::to_string(other->number)));
      }
      taken.push_back({begin, stop, number});
      partitions->push_back(FromEntry(number, logical, record));
      // A record whose first slot is unused takes no number, so the numbers run on without gaps.
      ++number;
    }
    if (!IsExtendedType(next.type) || next.sectorCount == 0) return true;
    // The link counts from the start of the extended partition, unlike the logical entry, which
    // counts from its own record. With `first` 2048 and a link of 1000, the next record is sector
    // 3048 wherever the current one lies.
    const uint64_t following = first + next.startSector;
    if (following >= end)
      return Fail(error, "the chain of logical partitions leaves its extended partition");
    record = following;
  }
}

}  // namespace

bool IsFatPartitionType(uint8_t type) {
  // Tested apart because the mask below leaves EFh unchanged, and it matches none of the cases.
  if (type == 0xEF) return true;
  switch (type & 0xEF) {  // the hidden forms differ by 10h
    case 0x01:
    case 0x04:
    case 0x06:
    case 0x0B:
    case 0x0C:
    case 0x0E:
      return true;
    default:
      return false;
  }
}

bool LooksLikeBootSector(std::span<const uint8_t> sector) {
  const BootSector boot = ReadBootSector(sector);
  if (boot.length < 17 || !boot.StartsWithJump()) return false;
  const uint32_t bytesPerSector = boot.bytesPerSector;
  // has_single_bit is false for 0, so zero sizes are refused here too.
  return std::has_single_bit(bytesPerSector) && bytesPerSector >= 128 && bytesPerSector <= 4096 &&
         std::has_single_bit(boot.sectorsPerCluster) && boot.reservedSectors != 0 &&
         boot.fatCount != 0;
}

bool ReadPartitionTable(std::span<const uint8_t> sector0, PartitionEntry (*entries)[4]) {
  if (sector0.size() < kSectorBytes) return false;
  if (sector0[510] != 0x55 || sector0[511] != 0xAA) return false;
  // A FAT boot sector ends in the same 55AAh mark, and its bytes from 446 on could pass for
  // entries.
  if (LooksLikeBootSector(sector0)) return false;
  std::array<PartitionEntry, 4> table{};
  bool anyInUse = false;
  for (size_t i = 0; i < table.size(); ++i) {
    PartitionEntry& entry = table[i];
    entry = EntryAt(sector0, i);
    // Tested before the unused slots are skipped, so a bad status byte in an empty slot also
    // rejects the table.
    if (entry.status != 0x00 && entry.status != 0x80) return false;
    if (!InUse(entry)) continue;
    if (entry.startSector == 0) return false;
    anyInUse = true;
  }
  if (!anyInUse) return false;
  // Copied only once all four slots have passed, so on false the caller's array is untouched.
  if (entries) std::copy(table.begin(), table.end(), *entries);
  return true;
}

bool ReadPartitions(SectorSource& source, PartitionTable* table, std::string* error) {
  *table = PartitionTable{};
  std::vector<uint8_t> sector0(kSectorBytes);
  PartitionEntry entries[4];
  // A source that is too short or whose first sector cannot be read counts as having no table, not
  // as an error.
  if (source.Size() < kSectorBytes || !source.ReadAt(0, sector0) ||
      !ReadPartitionTable(sector0, &entries))
    return true;

  for (const PartitionEntry& entry : entries) {
    if (!InUse(entry) || entry.type != 0xEE) continue;
    // Set before the entries are read, because FindVolume and PrintPartitions name the kind of
    // table when the reading fails.
    table->kind = TableKind::Gpt;
    return ReadGpt(source, &table->partitions, error);
  }

  table->kind = TableKind::Mbr;
  const PartitionEntry* extended = nullptr;
  for (int slot = 0; slot < 4; ++slot) {
    const PartitionEntry& entry = entries[slot];
    if (!InUse(entry)) continue;
    // Numbered by slot, so unused slots leave gaps: with slots 0 and 2 in use the numbers are 1
    // and 3.
    table->partitions.push_back(FromEntry(slot + 1, entry, 0));
    // DOS follows the first extended partition only.
    if (IsExtendedType(entry.type) && extended == nullptr) extended = &entry;
  }
  if (extended != nullptr && !ReadLogicalPartitions(source, *extended, &table->partitions, error))
    return false;
  return true;
}

std::string ListPartitions(const PartitionTable& table) {
  std::string list;
  for (const Partition& partition : table.partitions) {
    if (!list.empty()) list += ", ";
    list += "@" + std::to_string(partition.number) + " " + partition.typeName;
  }
  return list;
}

bool LocateVolume(SectorSource& source, int partition, VolumeExtent* extent, std::string* error) {
  if (partition < 0) return Fail(error, "partition numbers count from 1");
  const uint64_t size = source.Size();
  PartitionTable table;
  std::string reason;
  if (!ReadPartitions(source, &table, &reason)) return Fail(error, reason);

  if (table.kind == TableKind::None) {
    if (partition != 0) {
      std::vector<uint8_t> sector0(kSectorBytes);
      // ReadPartitions does not say why it found no table, so the sector is read again to choose
      // the message.
      if (size >= kSectorBytes && source.ReadAt(0, sector0) && LooksLikeBootSector(sector0))
        return Fail(error, "sector 0 is a FAT boot sector, not a partition table");
      return Fail(error, "sector 0 holds no partition table");
    }
    // The whole source is the volume; its boot sector decides whether DOS can use it.
    if (extent) *extent = {0, size};
    return true;
  }

  const Partition* chosen = nullptr;
  // Goes by type alone. FindVolume, which also looks at what the partitions hold, settles on a
  // number before it calls here.
  if (partition == 0) {
    for (const Partition& candidate : table.partitions)
      if (candidate.fat && chosen == nullptr) chosen = &candidate;
    if (chosen == nullptr)
      return Fail(error, "no FAT partition in the partition table (" + ListPartitions(table) + ")");
  } else {
    for (const Partition& candidate : table.partitions)
      if (candidate.number == partition) chosen = &candidate;
  }
  const std::string name =
      "partition " + std::to_string(partition == 0 ? chosen->number : partition);
  if (chosen == nullptr) {
    // Primary numbers 1 to 4 stand for slots that exist even when unused, hence "empty"; other
    // numbers get the list of what there is.
    if (table.kind == TableKind::Mbr && partition <= 4) return Fail(error, name + " is empty");
    return Fail(error, "no partition @" + std::to_string(partition) + " in the partition table (" +
                           ListPartitions(table) + ")");
  }
  if (chosen->extended)
    return Fail(error, name + " is an extended partition (type " + Hex(chosen->mbrType) + ")");

  const uint64_t offset = chosen->offset;
  // Must precede the subtraction below, which would wrap for an offset past the end.
  if (offset >= size) return Fail(error, name + " starts past the end of the image");
  // With 1,000,000 bytes of image, an offset of 32,256 and a table length of 2,000,000, the volume
  // is cut to 967,744 bytes.
  const uint64_t length = std::min<uint64_t>(chosen->length, size - offset);
  if (extent) *extent = {offset, length};
  return true;
}

bool LocateVolumeAt(SectorSource& source, uint64_t offset, VolumeExtent* extent,
                    std::string* error) {
  const uint64_t size = source.Size();
  // Refuses offset 0 of an empty source as well, so a volume found here has at least one byte. The
  // offset need not be a multiple of 512.
  if (offset >= size)
    return Fail(error, "offset " + std::to_string(offset) + " is past the end of the image (" +
                           std::to_string(size) + " bytes)");
  if (extent) *extent = {offset, size - offset};
  return true;
}
