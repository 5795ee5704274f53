/*
 * Reads the partition table of a GPT disk and tells which of its two copies are intact. ReadHeader
 * checks one header and ReadEntries the array it points to, so entries are used only after both
 * CRCs match. ReadGpt takes the first good copy, primary before backup, trying sectors of 512
 * bytes and then of 4096. CheckGptCopies makes a similar walk but records the state of both
 * copies.
 */
#include "image/gpt.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "host/little_endian.h"

namespace {

// The last field read, the CRC of the entry array, takes bytes 88 to 91, so a shorter header could
// not hold it.
constexpr size_t kHeaderMinBytes = 92;
// Bounds the memory a header can make ReadEntries allocate; 128 entries of 128 bytes take 16384.
constexpr uint64_t kMaxEntryArrayBytes = 1u << 20;

uint64_t LittleEndian64(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint64_t>(LittleEndian32(bytes, offset)) |
         static_cast<uint64_t>(LittleEndian32(bytes, offset + 4)) << 32;
}

struct Header {
  uint64_t myLba = 0;
  uint64_t alternateLba = 0;
  uint64_t entriesLba = 0;
  uint32_t entryCount = 0;
  uint32_t entrySize = 0;
  uint32_t entriesCrc = 0;
};

// The header at `lba`, checked: signature, size, its CRC and that it stands where it says.
bool ReadHeader(SectorSource& source, uint64_t lba, size_t sectorBytes, Header* header) {
  std::vector<uint8_t> sector(sectorBytes);
  // The bound on lba keeps the product within the source's size, so it cannot wrap around.
  if (lba > source.Size() / sectorBytes || !source.ReadAt(lba * sectorBytes, sector)) return false;
  if (std::memcmp(sector.data(), "EFI PART", 8) != 0) return false;
  const uint32_t headerSize = LittleEndian32(sector, 12);
  if (headerSize < kHeaderMinBytes || headerSize > sectorBytes) return false;
  const uint32_t crc = LittleEndian32(sector, 16);
  // The header's CRC is computed with its own four bytes set to zero, so the stored value is read
  // out first.
  std::fill(sector.begin() + 16, sector.begin() + 20, uint8_t{0});
  if (GptCrc32(std::span<const uint8_t>(sector).first(headerSize)) != crc) return false;
  header->myLba = LittleEndian64(sector, 24);
  header->alternateLba = LittleEndian64(sector, 32);
  header->entriesLba = LittleEndian64(sector, 72);
  header->entryCount = LittleEndian32(sector, 80);
  header->entrySize = LittleEndian32(sector, 84);
  header->entriesCrc = LittleEndian32(sector, 88);
  if (header->myLba != lba) return false;
  // ReadEntries takes 128 bytes from each entry; the lower limit keeps that inside the array.
  if (header->entrySize < 128 || header->entrySize % 8 != 0) return false;
  const uint64_t arrayBytes = static_cast<uint64_t>(header->entryCount) * header->entrySize;
  return arrayBytes <= kMaxEntryArrayBytes;
}

// The entry array of a header, checked by its CRC, turned into partitions.
bool ReadEntries(SectorSource& source, const Header& header, size_t sectorBytes,
                 std::vector<Partition>* partitions) {
  const uint64_t arrayBytes = static_cast<uint64_t>(header.entryCount) * header.entrySize;
  if (header.entriesLba > source.Size() / sectorBytes) return false;
  std::vector<uint8_t> entries(static_cast<size_t>(arrayBytes));
  if (!source.ReadAt(header.entriesLba * sectorBytes, entries)) return false;
  if (GptCrc32(entries) != header.entriesCrc) return false;
  // Cleared only once the array has passed its CRC, so a damaged copy leaves the caller's list as
  // it was.
  partitions->clear();
  for (uint32_t i = 0; i < header.entryCount; ++i) {
    const std::span<const uint8_t> entry =
        std::span<const uint8_t>(entries).subspan(static_cast<size_t>(i) * header.entrySize, 128);
    const std::span<const uint8_t> type = entry.first(16);
    if (std::all_of(type.begin(), type.end(), [](uint8_t b) { return b == 0; })) continue;
    const uint64_t firstLba = LittleEndian64(entry, 32);
    const uint64_t lastLba = LittleEndian64(entry, 40);
    // An entry whose sectors make no range (or none a disk can have) is damage: it is left out.
    if (lastLba < firstLba || lastLba >= (uint64_t{1} << 48)) continue;
    Partition partition;
    // The number is the slot in the array counted from 1, so unused slots leave gaps: slots 0 and
    // 2 give partitions 1 and 3.
    partition.number = static_cast<int>(i) + 1;
    partition.typeName = GptTypeName(type, &partition.fat);
    partition.offset = firstLba * sectorBytes;
    // lastLba is inclusive: 2048 to 4095 at 512 bytes is 2048 sectors, or 1048576 bytes. With
    // lastLba below 2^48 and sectors of at most 4096 bytes, the length cannot exceed 2^60.
    partition.length = (lastLba - firstLba + 1) * sectorBytes;
    partitions->push_back(partition);
  }
  return true;
}

}  // namespace

uint32_t GptCrc32(std::span<const uint8_t> bytes) {
  uLong crc = crc32(0L, Z_NULL, 0);
  size_t done = 0;
  while (done < bytes.size()) {
    // zlib takes the length as an unsigned int, so long input goes in pieces of at most 1 GiB that
    // continue one running CRC; 2.5 GiB takes three.
    const size_t piece = std::min<size_t>(bytes.size() - done, 1u << 30);
    crc = crc32(crc, bytes.data() + done, static_cast<uInt>(piece));
    done += piece;
  }
  return static_cast<uint32_t>(crc);
}

std::string GptTypeName(std::span<const uint8_t> guid, bool* fat) {
  // The GUID's first three fields are stored little-endian, the last two as bytes.
  static const char kHex[] = "0123456789ABCDEF";
  std::string text;
  // Maps the place in the text to the byte in the GUID: stored bytes 28 73 2A C1 are read in the
  // order 3, 2, 1, 0 and print as C12A7328.
  static constexpr std::array<int, 16> kOrder = {3, 2, 1,  0,  5,  4,  7,  6,
                                                 8, 9, 10, 11, 12, 13, 14, 15};
  for (size_t i = 0; i < kOrder.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    const uint8_t byte = guid[static_cast<size_t>(kOrder[i])];
    text += kHex[byte >> 4];
    text += kHex[byte & 15];
  }
  struct Known {
    const char* guid;
    const char* name;
    bool fat;
  };
  static constexpr Known kKnown[] = {
      {"C12A7328-F81F-11D2-BA4B-00A0C93EC93B", "EFI System", true},
      {"EBD0A0A2-B9E5-4433-87C0-68B6B72699C7", "Basic Data", true},
      {"E3C9E316-0B5C-4DB8-817D-F92DF00215AE", "Microsoft reserved", false},
      {"DE94BBA4-06D1-4D40-A16A-BFD50179D6AC", "Windows recovery", false},
      {"0FC63DAF-8483-4772-8E79-3D69D8477DE4", "Linux filesystem", false},
      {"0657FD6D-A4AB-43C4-84E5-0933C84B4F4F", "Linux swap", false},
      {"E6D6D379-F507-44C2-A23C-238F2A3DF928", "Linux LVM", false},
      {"A19D880F-05FC-4D3B-A006-743F0F84911E", "Linux RAID", false},
      {"21686148-6449-6E6F-744E-656564454649", "BIOS boot", false},
  };
  for (const Known& known : kKnown) {
    if (text == known.guid) {
      if (fat) *fat = known.fat;
      return known.name;
    }
  }
  if (fat) *fat = false;
  return "type " + text;
}

bool ReadGpt(SectorSource& source, std::vector<Partition>* partitions, std::string* error) {
  for (const size_t sectorBytes : {size_t{512}, size_t{4096}}) {
    const uint64_t sectors = source.Size() / sectorBytes;
    // With fewer than two sectors there is no LBA 1 to read, and for an empty source sectors - 1
    // below would wrap.
    if (sectors < 2) continue;
    Header primary;
    const bool primaryOk = ReadHeader(source, 1, sectorBytes, &primary);
    if (primaryOk && ReadEntries(source, primary, sectorBytes, partitions)) return true;
    // The backup: where the primary says, else at the last sector.
    Header backup;
    // A primary header that passes while its entries fail still tells where the backup stands. The
    // 0 used otherwise falls to the lba < 2 test, which also keeps LBA 1 from being read again as
    // a backup.
    for (const uint64_t lba : {primaryOk ? primary.alternateLba : 0, sectors - 1}) {
      if (lba < 2 || lba >= sectors) continue;
      if (ReadHeader(source, lba, sectorBytes, &backup) &&
          ReadEntries(source, backup, sectorBytes, partitions))
        return true;
    }
  }
  partitions->clear();
  if (error) *error = "its primary and backup copies are both damaged";
  return false;
}

GptCopies CheckGptCopies(SectorSource& source) {
  GptCopies copies;
  std::vector<Partition> ignored;
  for (const size_t sectorBytes : {size_t{512}, size_t{4096}}) {
    const uint64_t sectors = source.Size() / sectorBytes;
    if (sectors < 2) continue;
    Header primary;
    const bool primaryHeader = ReadHeader(source, 1, sectorBytes, &primary);
    copies.primary = primaryHeader && ReadEntries(source, primary, sectorBytes, &ignored);
    Header backup;
    for (const uint64_t lba : {primaryHeader ? primary.alternateLba : 0, sectors - 1}) {
      // Once one place has given an intact backup the other is not tried, so it cannot overwrite
      // the good result.
      if (lba < 2 || lba >= sectors || copies.backup) continue;
      copies.backup = ReadHeader(source, lba, sectorBytes, &backup) &&
                      ReadEntries(source, backup, sectorBytes, &ignored);
    }
    // Set before the return below, so the caller learns the sector size at which a copy was found.
    copies.sectorBytes = sectorBytes;
    if (copies.primary || copies.backup) return copies;
  }
  return {};
}
