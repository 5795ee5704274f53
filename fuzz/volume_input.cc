/*
 * Turns the fuzzer's bytes into a disk image, turns images back into such bytes, and answers DOS
 * calls with allocation figures taken from the input. DecodeVolume reads the header and pieces,
 * settles the image's size and hands back a source. EncodeVolume and AppendPiece write the same
 * layout, so a change to it must be made on both sides. PieceSource lays its pieces over zeros
 * anew at each read, while SkewedDos reads a window of a shared source in sectors of its own size.
 */
#include "fuzz/volume_input.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "image/mbr.h"

namespace {

constexpr size_t kSectorZeroBytes = 512;
// Images larger than this are never materialized, whatever their form.
constexpr uint64_t kMaxMemoryImage = uint64_t{8} << 20;
// Far more than any FAT16 volume needs, and small enough that no sum of offsets overflows.
constexpr uint64_t kMaxImage = uint64_t{1} << 40;
// Pieces shorter than this between two nonzero runs are cheaper kept than split.
constexpr size_t kJoinGap = 64;
constexpr size_t kMaxPieceBytes = 0xFFFF;

// Nothing is checked here: the caller must know that `offset + 1` lies inside `bytes`.
uint16_t Word(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

uint32_t DoubleWord(std::span<const uint8_t> bytes, size_t offset) {
  return static_cast<uint32_t>(Word(bytes, offset)) | static_cast<uint32_t>(Word(bytes, offset + 2))
                                                          << 16;
}

void PutWord(std::vector<uint8_t>& out, uint16_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutDoubleWord(std::vector<uint8_t>& out, uint32_t value) {
  PutWord(out, static_cast<uint16_t>(value & 0xFFFF));
  PutWord(out, static_cast<uint16_t>(value >> 16));
}

// The size sector 0 declares: an exFAT volume's length, the end of its farthest partition, or
// its boot sector's sectors.
uint64_t DeclaredSize(std::span<const uint8_t> sector0) {
  if (sector0.size() > 108 && std::memcmp(sector0.data() + 3, "EXFAT   ", 8) == 0) {
    const uint64_t sectors = DoubleWord(sector0, 72) | uint64_t{DoubleWord(sector0, 76)} << 32;
    const uint32_t shift = sector0[108];
    // The bound on `sectors` keeps the shift from overflowing: 2^40 sectors shifted by 12 is 2^52.
    // A volume out of range declares 0 bytes, which makes an empty image.
    return shift >= 9 && shift <= 12 && sectors <= (uint64_t{1} << 40) ? sectors << shift : 0;
  }
  PartitionEntry entries[4];
  if (ReadPartitionTable(sector0, &entries)) {
    uint64_t end = 0;
    for (const PartitionEntry& entry : entries) {
      if (entry.type == 0 || entry.sectorCount == 0) continue;
      // The sum is taken in 64 bits, as start and count together can pass 32. A partition at
      // sector 63 with 1,000 sectors ends at 1,063 * 512 = 544,256.
      end = std::max<uint64_t>(
          end, (uint64_t{entry.startSector} + entry.sectorCount) * kSectorZeroBytes);
    }
    return end;
  }
  // A sector size of 0 counts as 512, and the 32-bit total at offset 32 is used only when the
  // 16-bit one at 19 is 0.
  const uint64_t bytesPerSector = Word(sector0, 11) != 0 ? Word(sector0, 11) : kSectorZeroBytes;
  const uint64_t sectors = Word(sector0, 19) != 0 ? Word(sector0, 19) : DoubleWord(sector0, 32);
  return sectors * bytesPerSector;
}

}  // namespace

bool PieceSource::ReadAt(uint64_t offset, std::span<uint8_t> buffer) {
  // The first test keeps `size_ - offset` from wrapping. An empty read exactly at the end
  // succeeds, and a refused read leaves the buffer untouched.
  if (offset > size_ || buffer.size() > size_ - offset) return false;
  std::fill(buffer.begin(), buffer.end(), uint8_t{0});
  const uint64_t end = offset + buffer.size();
  for (const Piece& piece : pieces_) {
    const uint64_t begin = std::max(offset, piece.offset);
    const uint64_t stop = std::min(end, piece.offset + piece.length);
    const uint64_t period = piece.bytes.size();
    for (uint64_t at = begin; at < stop;) {
      // A read may start in the middle of a repeat. With a 3-byte pattern covering 9 bytes from
      // offset 10, a read of 8 bytes at 14 copies 2 bytes from pattern index 1, then 3 from index
      // 0, and stops at 19; the last 3 bytes stay zero.
      const uint64_t inPattern = (at - piece.offset) % period;
      const uint64_t run = std::min(period - inPattern, stop - at);
      std::memcpy(buffer.data() + (at - offset), piece.bytes.data() + inPattern, run);
      at += run;
    }
  }
  return true;
}

// Moves `*offset` to the nearest covered byte at or after it. For a piece of 10 bytes at 100, 50
// becomes 100, 105 stays, and 110 returns false with `*offset` unchanged.
bool PieceSource::NextData(uint64_t* offset) const {
  uint64_t next = UINT64_MAX;
  for (const Piece& piece : pieces_) {
    // The piece ends past `offset` (no sum that could wrap).
    if (piece.length > 0 && (piece.offset > *offset || piece.length > *offset - piece.offset))
      next = std::min(next, std::max(*offset, piece.offset));
  }
  if (next == UINT64_MAX) return false;
  *offset = next;
  return true;
}

VolumeInput DecodeVolume(std::span<const uint8_t> data) {
  VolumeInput input;
  if (data.size() < kVolumeHeaderBytes) {
    input.source = std::make_shared<MemorySource>(std::vector<uint8_t>());
    return input;
  }
  input.control = data[0];
  input.sizeByte = data[1];
  input.skewedAllocation.sectorsPerCluster = data[2];
  input.skewedAllocation.bytesPerSector = static_cast<uint16_t>(data[3] * 32u);
  input.skewedAllocation.clusters = Word(data, 4);

  std::vector<PieceSource::Piece> pieces;
  uint64_t lastEnd = 0;
  const bool wide = input.WideOffsets();
  const size_t header = wide ? kWidePieceHeaderBytes : kPieceHeaderBytes;
  const size_t offsetBytes = header - 4;
  for (size_t at = kVolumeHeaderBytes; at + header <= data.size();) {
    PieceSource::Piece piece;
    piece.offset = DoubleWord(data, at);
    if (wide) piece.offset |= uint64_t{Word(data, at + 4)} << 32;
    // The loop condition keeps this subtraction from wrapping.
    const size_t length = std::min<size_t>(Word(data, at + offsetBytes), data.size() - at - header);
    const uint64_t copies = uint64_t{Word(data, at + offsetBytes + 2)} + 1;
    at += header;
    // An empty piece must not reach `lastEnd`, or its offset alone would lengthen the image.
    if (length == 0) continue;
    piece.bytes.assign(data.begin() + static_cast<ptrdiff_t>(at),
                       data.begin() + static_cast<ptrdiff_t>(at + length));
    at += length;
    // At most 65,535 * 65,536 bytes from an offset below 2^48, so the end cannot wrap.
    piece.length = length * copies;
    lastEnd = std::max(lastEnd, piece.offset + piece.length);
    pieces.push_back(std::move(piece));
  }

  uint64_t size = lastEnd;
  if (input.sizeByte != 0) {
    std::array<uint8_t, kSectorZeroBytes> sector0{};
    // Sector 0 is read through the pieces, so overlaps resolve as they will in the image. The
    // pieces are copied here because the final source still needs them.
    PieceSource(kSectorZeroBytes, pieces).ReadAt(0, sector0);
    // Capping before multiplying avoids overflow. A size byte of 64 halves the declared size; one
    // above 128 can exceed the cap again, hence the second `min` below.
    size = std::min(DeclaredSize(sector0), kMaxImage) * input.sizeByte / kSizeDeclared;
  }
  size = std::min(size, kMaxImage);

  if (input.sizeByte == 0 && size <= kMaxMemoryImage) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    PieceSource(size, std::move(pieces)).ReadAt(0, bytes);
    input.source = std::make_shared<MemorySource>(std::move(bytes));
  } else {
    input.source = std::make_shared<PieceSource>(size, std::move(pieces));
  }
  return input;
}

std::vector<uint8_t> EncodeVolume(std::span<const uint8_t> image, uint8_t control, uint8_t sizeByte,
                                  DosAllocation skewed) {
  // The sector size is stored in units of 32, so a remainder is lost: 100 comes back as 96.
  std::vector<uint8_t> out = {control, sizeByte, skewed.sectorsPerCluster,
                              static_cast<uint8_t>(skewed.bytesPerSector / 32)};
  PutWord(out, static_cast<uint16_t>(skewed.clusters));

  auto zeroAt = [&](size_t at) { return image[at] == 0; };
  size_t at = 0;
  while (at < image.size()) {
    while (at < image.size() && zeroAt(at)) ++at;
    if (at == image.size()) break;
    // A run ends at the first gap of kJoinGap zero bytes, or when the piece is full.
    size_t end = at;
    size_t zeros = 0;
    while (end < image.size() && end - at < kMaxPieceBytes && zeros < kJoinGap) {
      zeros = zeroAt(end) ? zeros + 1 : 0;
      ++end;
    }
    // Takes the trailing zeros off the piece. Ten data bytes and a long gap stop the scan at 74
    // with 64 zeros counted, leaving 10. The run starts with a nonzero byte, so `end` stays above
    // `at` and the outer loop advances.
    end -= zeros;
    AppendPiece(out, at, image.subspan(at, end - at));
    at = end;
  }
  // Exactly: the image ends where its last piece ends, so trailing zeros need a last byte.
  if (sizeByte == 0 && !image.empty() && image.back() == 0) {
    const uint8_t zero[] = {0};
    AppendPiece(out, image.size() - 1, zero);
  }
  return out;
}

void AppendPiece(std::vector<uint8_t>& input, uint64_t offset, std::span<const uint8_t> pattern,
                 uint32_t copies) {
  const size_t length = std::min(pattern.size(), kMaxPieceBytes);
  // The control byte must already be in `input`, since it sets the offset's width.
  const bool wide = !input.empty() && (input[0] & kControlWideOffsets) != 0;
  PutDoubleWord(input, static_cast<uint32_t>(offset));
  if (wide) PutWord(input, static_cast<uint16_t>(offset >> 32));
  PutWord(input, static_cast<uint16_t>(length));
  // Stored as one less, so that 65,536 copies fit in two bytes; 0 copies count as 1.
  PutWord(input, static_cast<uint16_t>(std::clamp<uint32_t>(copies, 1, 0x10000) - 1));
  input.insert(input.end(), pattern.begin(), pattern.begin() + static_cast<ptrdiff_t>(length));
}

// Drive A: is 1 here, with 0 for the default drive, but 0 in the absolute reads.
DosAllocation SkewedDos::GetAllocation(uint8_t dosDrive) {
  return dosDrive == 1 || dosDrive == 0 ? allocation_ : DosAllocation{};
}

DosExtendedAllocation SkewedDos::GetExtendedAllocation(uint8_t dosDrive) {
  // As DosServices: a DOS whose reads take the small form answers for no FAT32 drive.
  if (!UsesLargeForm(Version())) return {};
  return WidenedAllocation(GetAllocation(dosDrive));
}

uint16_t SkewedDos::AbsoluteRead(uint8_t drive, uint16_t count, uint16_t startSector,
                                 std::span<uint8_t> buffer) {
  // Read takes the start before the count, the reverse of this signature.
  return Read(drive, startSector, count, buffer);
}

uint16_t SkewedDos::AbsoluteReadLarge(uint8_t drive, const SectorRequest& request) {
  return Read(drive, request.startSector, request.count, request.buffer);
}

// The same rules as the mounted drives' reads: bounded by the volume, by its source and by
// the caller's buffer, nothing written outside the buffer.
uint16_t SkewedDos::Read(uint8_t drive, uint32_t startSector, uint16_t count,
                         std::span<uint8_t> buffer) {
  const uint64_t sectorSize = allocation_.bytesPerSector;
  // With a sector size of 0, a read would succeed without filling anything.
  if (drive != 0 || sectorSize == 0 || allocation_.sectorsPerCluster == 0xFF)
    return kReadErrorNoDrive;
  const uint64_t bytes = uint64_t{count} * sectorSize;
  if (buffer.size() < bytes) return kReadErrorBadRequest;
  // Reading no sectors succeeds whatever the start, even past the end.
  if (count == 0) return 0;
  const uint64_t begin = uint64_t{startSector} * sectorSize;
  if (begin > length_ || bytes > length_ - begin) return kReadErrorPastEnd;
  const uint64_t size = source_->Size();
  const uint64_t at = offset_ + begin;
  // The volume's length may exceed what a truncated image holds, so the source's own end is
  // checked too.
  if (at > size || bytes > size - at) return kReadErrorPastEnd;
  if (!source_->ReadAt(at, buffer.first(static_cast<size_t>(bytes)))) return kReadErrorDevice;
  return 0;
}
