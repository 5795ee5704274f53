// Boot sectors and geometry: an input is the first bytes of a volume, its boot sector first
// (cut short when the input is), then the rest of its reserved sectors. The FAT12/FAT16 cluster
// count, the geometry decision of both layouts, the FAT32 fields and the FSInfo sector are read
// from it and held to what their headers promise.

#include <algorithm>
#include <bit>

#include "fs/fat32_boot.h"
#include "fs/geometry.h"
#include "fuzz/fuzz_target.h"
#include "host/little_endian.h"
#include "tests/fixtures/fat32_image.h"
#include "tests/fixtures/fat_image.h"

namespace {

// Zero fails here too, since has_single_bit(0) is false, so callers may divide by either value
// once this holds.
bool PlausibleSizes(uint32_t bytesPerSector, uint32_t sectorsPerCluster) {
  return std::has_single_bit(bytesPerSector) && bytesPerSector >= 128 && bytesPerSector <= 4096 &&
         std::has_single_bit(sectorsPerCluster);
}

// DOS's count of data clusters, computed apart from the program's.
std::optional<uint32_t> DosClusters(std::span<const uint8_t> boot) {
  // Nothing is read at a fixed offset before the length is known to cover the common boot fields.
  if (boot.size() < kBootParameterBytes) return std::nullopt;
  const uint32_t bps = LittleEndian16(boot, 11);
  const uint32_t spc = boot[13];
  const uint64_t reserved = LittleEndian16(boot, 14);
  const uint64_t fats = boot[16];
  const uint64_t spf = LittleEndian16(boot, 22);
  // The 16-bit total wins when it is not zero; only a zero there hands over to the 32-bit one at
  // offset 32.
  const uint64_t total =
      LittleEndian16(boot, 19) != 0 ? LittleEndian16(boot, 19) : LittleEndian32(boot, 32);
  // Must come before the divisions below, which use both sizes as divisors. A zero 16-bit FAT size
  // is also what a FAT32 layout shows, so such a sector gets no count here.
  if (!PlausibleSizes(bps, spc) || reserved == 0 || fats == 0 || spf == 0) return std::nullopt;
  // Root entries take 32 bytes each, rounded up to whole sectors: 512 entries in 4096-byte sectors
  // give (16384 + 4095) / 4096 = 4.
  const uint64_t root = (uint64_t{LittleEndian16(boot, 17)} * 32 + bps - 1) / bps;
  const uint64_t system = reserved + fats * spf + root;
  // Without this the unsigned subtraction below would wrap to a huge count when the system area
  // fills or exceeds the volume.
  if (total <= system) return std::nullopt;
  // Sectors left over at the end that do not fill a cluster are dropped by the division: 779 total
  // less 11 system sectors at 128 a cluster gives 6.
  const uint64_t clusters = (total - system) / spc;
  if (clusters == 0 || clusters > kMaxFat16Clusters) return std::nullopt;
  return static_cast<uint32_t>(clusters);
}

void CheckFat16Geometry(std::span<const uint8_t> boot, const Geometry& g, Problems& problems) {
  const std::optional<uint32_t> clusters = DosClusters(boot);
  problems.Check(ClusterCountOf(ReadBootSector(boot)) == clusters,
                 "the cluster count is not DOS's");
  // The checks after this one dereference the count, so a geometry without one is recorded and
  // goes no further.
  if (!problems.Check(clusters.has_value(), "a FAT12/FAT16 geometry DOS has no clusters for"))
    return;
  problems.Check(g.clusterCount == *clusters && g.type == FatTypeForClusters(*clusters),
                 "the FAT type is not that of the cluster count");
  // Compares with the limit itself rather than through FatTypeForClusters, so an error inside that
  // function shows up as well.
  problems.Check((g.type == FatType::Fat12) == (*clusters < kFat16MinClusters),
                 "FAT12 and FAT16 part at the wrong count");
  problems.Check(g.bytesPerSector == LittleEndian16(boot, 11) && g.sectorsPerCluster == boot[13] &&
                     g.reservedSectors == LittleEndian16(boot, 14) && g.fatCount == boot[16] &&
                     g.rootEntries == LittleEndian16(boot, 17) &&
                     g.sectorsPerFat == LittleEndian16(boot, 22),
                 "a FAT12/FAT16 geometry not taken from its boot sector");
  problems.Check(g.activeFat == 0 && g.rootCluster == 0,
                 "a FAT12/FAT16 geometry with FAT32 traits");
}

// Reads `boot` up to byte 47 with no length check of its own, so it relies on IsFat32Layout
// accepting only sectors of at least 48 bytes.
void CheckFat32Geometry(std::span<const uint8_t> boot, const Geometry& g, Problems& problems) {
  problems.Check(g.type == FatType::Fat32, "a FAT32 layout of another type");
  problems.Check(PlausibleSizes(g.bytesPerSector, g.sectorsPerCluster) && g.reservedSectors != 0 &&
                     g.fatCount != 0 && g.sectorsPerFat != 0,
                 "a FAT32 geometry of unusable sizes");
  // A FAT32 cluster number has 28 bits; the top four of the stored root cluster are masked off, so
  // F0000002h must come out as 2.
  problems.Check(g.bytesPerSector == LittleEndian16(boot, 11) &&
                     g.sectorsPerFat == LittleEndian32(boot, 36) &&
                     g.rootCluster == (LittleEndian32(boot, 44) & 0x0FFFFFFF),
                 "a FAT32 geometry not taken from its boot sector");
  // The product is formed in 64 bits because the FAT size is a 32-bit field: two FATs of 80000000h
  // sectors would wrap to 0 in 32.
  const uint64_t dataStart = g.reservedSectors + uint64_t{g.fatCount} * g.sectorsPerFat;
  const uint64_t total =
      LittleEndian16(boot, 19) != 0 ? LittleEndian16(boot, 19) : LittleEndian32(boot, 32);
  problems.Check(g.dataStart == dataStart, "the FAT32 data area is not after the FATs");
  // Cluster numbers start at 2, so this many clusters end at 0FFFFFF6h, just below the bad-cluster
  // mark 0FFFFFF7h.
  problems.Check(g.clusterCount >= 1 && g.clusterCount <= 0x0FFFFFF5,
                 "a FAT32 cluster count out of range");
  problems.Check(dataStart + uint64_t{g.clusterCount} * g.sectorsPerCluster <= total,
                 "FAT32 clusters past the volume's end");
  // Each entry takes 4 bytes and entries 0 and 1 belong to no cluster, hence the 2 added: one
  // 512-byte FAT sector holds 128 entries and serves 126 clusters.
  problems.Check((uint64_t{g.clusterCount} + 2) * 4 <= uint64_t{g.sectorsPerFat} * g.bytesPerSector,
                 "a FAT copy too short for its clusters");
  problems.Check(g.activeFat < g.fatCount, "an active FAT that is not there");
  const uint32_t flags = LittleEndian16(boot, 40);
  // Bit 7 set means mirroring is off and the low four bits name the FAT in use: 0081h gives 1.
  // With the bit clear the answer is 0, whatever the low bits hold.
  problems.Check(g.activeFat == ((flags & 0x80) != 0 ? (flags & 0x0F) : 0),
                 "the active FAT is not the one the flags name");
}

void CheckFsInfo(std::span<const uint8_t> input, const Geometry& g, uint32_t sector,
                 Problems& problems) {
  // The reader reports into a list of its own, so that its problems can be passed on with the
  // FSInfo prefix.
  Problems reads;
  FailingSectorReader reader(input, g.bytesPerSector, {}, reads);
  const FsInfo info = ReadFsInfo(reader, g, sector);
  for (std::string& problem : reads.Take()) problems.Check(false, "FSInfo: " + problem);
  // Works out apart from ReadFsInfo when a read is due: not sector 0, which is the boot sector,
  // inside the reserved area, and with sectors large enough to hold the 512-byte structure whole.
  const bool readable = sector != 0 && sector < g.reservedSectors && g.bytesPerSector >= 512 &&
                        reader.Readable(sector);
  if (!problems.Check(info.read == readable, "FSInfo read where it may not be, or not read"))
    return;
  if (!info.read) {
    // FFFFFFFFh is the FSInfo value for "not known", so an unread sector must look the same as one
    // that stores no figures.
    problems.Check(!info.valid && info.freeClusters == 0xFFFFFFFF && info.nextFree == 0xFFFFFFFF,
                   "an unread FSInfo with figures");
    return;
  }
  const std::span<const uint8_t> bytes = input.subspan(size_t{sector} * g.bytesPerSector, 512);
  problems.Check(info.valid == (LittleEndian32(bytes, 0) == kFsInfoLeadSignature &&
                                LittleEndian32(bytes, 484) == kFsInfoStructSignature),
                 "FSInfo valid against its signatures");
  // The figures are compared as raw values even when the signatures are wrong; whether they may be
  // used is judged by FreeCount below.
  problems.Check(info.freeClusters == LittleEndian32(bytes, 488) &&
                     info.nextFree == LittleEndian32(bytes, 492),
                 "FSInfo figures not as stored");
  // Holds one way only: a count that is given needs valid signatures and must fit the volume, but
  // giving none is no problem.
  const std::optional<uint32_t> free = info.FreeCount(g.clusterCount);
  problems.Check(!free || (info.valid && *free <= g.clusterCount), "a free count past the volume");
}

}  // namespace

std::vector<std::string> bootProblems(std::span<const uint8_t> input) {
  Problems problems;
  // The length is clamped because first() may not ask for more than the span holds. Field checks
  // use this view, while FSInfo checks take the whole input to reach later sectors.
  const std::span<const uint8_t> boot = input.first(std::min<size_t>(input.size(), 512));

  const BootSector fields = ReadBootSector(boot);
  problems.Check(fields.HasFat32Fields() == (boot.size() >= 90), "FAT32 fields of a short sector");
  if (boot.size() >= kBootParameterBytes) {
    problems.Check(
        fields.bytesPerSector == LittleEndian16(boot, 11) && fields.sectorsPerCluster == boot[13] &&
            fields.reservedSectors == LittleEndian16(boot, 14) && fields.fatCount == boot[16] &&
            fields.rootEntries == LittleEndian16(boot, 17) &&
            fields.totalSectors16 == LittleEndian16(boot, 19) && fields.media == boot[21] &&
            fields.sectorsPerFat16 == LittleEndian16(boot, 22) &&
            fields.hiddenSectors == LittleEndian32(boot, 28) &&
            fields.totalSectors32 == LittleEndian32(boot, 32),
        "common fields not as stored");
  }
  if (fields.HasFat32Fields()) {
    // Both extended blocks are decoded whatever the layout. Bytes 39 to 42 overlap the FAT32 FAT
    // size and flags, so on FAT32 the first serial is only those bytes read back.
    problems.Check(fields.sectorsPerFat32 == LittleEndian32(boot, 36) &&
                       fields.extFlags == LittleEndian16(boot, 40) &&
                       fields.rootCluster == LittleEndian32(boot, 44) &&
                       fields.fsInfoSector == LittleEndian16(boot, 48) &&
                       fields.backupBootSector == LittleEndian16(boot, 50) &&
                       fields.extended.serial == LittleEndian32(boot, 39) &&
                       fields.fat32Extended.serial == LittleEndian32(boot, 67) &&
                       std::equal(fields.fat32Extended.label.begin(),
                                  fields.fat32Extended.label.end(), boot.begin() + 71),
                   "FAT32 fields not as stored");
  }

  // The expected answer rests on the two FAT size fields alone, a zero 16-bit one and a nonzero
  // 32-bit one, never on the cluster count or the type text.
  const bool fat32 = fields.IsFat32Layout();
  problems.Check(fat32 == (boot.size() >= 48 && LittleEndian16(boot, 22) == 0 &&
                           LittleEndian32(boot, 36) != 0),
                 "a FAT32 layout decided on other fields");
  const std::optional<Geometry> decided = DecideGeometry(fields);
  if (fat32) {
    const std::optional<Geometry> own = DecideFat32Geometry(fields);
    problems.Check(decided.has_value() == own.has_value(), "the two FAT32 decisions disagree");
    if (decided) CheckFat32Geometry(boot, *decided, problems);
  } else {
    // Only presence is compared here; CheckFat16Geometry then holds the count itself to
    // DosClusters.
    problems.Check(decided.has_value() == ClusterCountOf(fields).has_value(),
                   "a FAT12/FAT16 geometry without a cluster count, or none with one");
    if (decided) CheckFat16Geometry(boot, *decided, problems);
    problems.Check(!DecideFat32Geometry(fields), "a FAT32 geometry of a FAT12/FAT16 layout");
  }
  // GeometryFor takes any count a DOS may give: it must not fail on one.
  const uint32_t anyCount = InputLong(input, 508) & 0x1FFFF;
  // The mask leaves counts from 0 to 131071, so values beyond 16 bits are tried too. The call is
  // made even for a short sector, whose resulting count is then not checked.
  const Geometry any = GeometryFor(fields, anyCount);
  problems.Check(boot.size() < kBootParameterBytes || any.clusterCount == anyCount,
                 "GeometryFor did not take the count given");

  // Asks for the FAT32 fields, not a FAT32 layout, so a FAT12/FAT16 geometry with a full sector is
  // put through the FSInfo reader too. The picked sector runs from 0 to at most one past the first
  // sector after the reserved area.
  if (decided && fields.HasFat32Fields()) {
    CheckFsInfo(input, *decided, fields.fsInfoSector, problems);
    // And a sector picked by the input, to reach both edges of the reserved area.
    CheckFsInfo(input, *decided, InputByte(input, 511) % (decided->reservedSectors + 2), problems);
  }
  return problems.Take();
}

namespace {

std::vector<uint8_t> Head(const std::vector<uint8_t>& bytes, size_t length) {
  return std::vector<uint8_t>(
      bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(std::min(length, bytes.size())));
}

}  // namespace

std::vector<FuzzSeed> bootSeeds() {
  std::vector<FuzzSeed> seeds;
  seeds.push_back({"fat12", Head(FatImage::WithClusters(60).Bytes(), 512)});
  seeds.push_back({"fat16", Head(FatImage::WithClusters(5000).Bytes(), 512)});
  {
    FatGeometry g;
    g.bytesPerSector = 4096;
    g.sectorsPerCluster = 128;
    g.rootEntries = 512;
    g.sectorsPerFat = 3;
    g.fatType = FatType::Fat16;
    // One reserved sector, two FATs of 3, 4 root sectors and 6 clusters of 128 make 779 sectors,
    // leaving no partial cluster.
    g.totalSectors = 1 + 2 * 3 + 4 + 6 * 128;
    seeds.push_back({"fat16_4096", Head(FatImage(g).Bytes(), 512)});
  }
  {
    Fat32Image image(4000);
    image.SetFsInfo(3980, 41);
    // Seven sectors rather than one, so that sectors behind the boot sector are in the input for
    // the FSInfo checks.
    seeds.push_back({"fat32_fsinfo", Head(image.Bytes(), 7 * 512)});
    // Stored low byte first, this is 0081h: mirroring off and FAT 1 active, the branch that the
    // seed before it leaves untried.
    image.PokeBoot(40, {0x81, 0x00});
    // Moves the FSInfo field to sector 5, which still lies within the seven sectors kept.
    image.PokeBoot(48, {0x05, 0x00});
    seeds.push_back({"fat32_mirror_off", Head(image.Bytes(), 7 * 512)});
  }
  return seeds;
}
