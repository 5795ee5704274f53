#pragma once

// How the fuzzer's bytes describe a disk image. A FAT16 volume is megabytes long and mostly
// zeros, so the input lists only the pieces of it that hold something, and everything else reads
// as zero bytes. All numbers are little-endian.
//
//   byte 0   control:
//              bits 0-2  the partition asked for, as the launcher's @N (0: the image itself,
//                        or its first FAT partition when sector 0 is a partition table; 1-4:
//                        that entry; 5-7 count as 0)
//              bit 3     DOS 3.30, so that every read takes the old form of the absolute read
//              bit 4     monochrome
//              bit 5     a skewed DOS: the allocation figures come from bytes 2-5 instead of
//                        from the boot sector, and reads use that sector size
//              bit 6     the program itself runs too, from start-up through keys for every
//                        command to the end
//              bit 7     wide offsets: each piece's offset takes 6 bytes instead of 4, so
//                        that pieces can lie anywhere in a volume of up to 1 TiB (a FAT32 card
//                        whose last clusters lie past 4 GiB)
//   byte 1   size: 0 makes the image end where its last piece ends; n > 0 makes it n/128 of
//            the size that sector 0 declares (an exFAT boot sector's volume length, the end
//            of the farthest partition of a partition table, else total sectors times bytes
//            per sector of the boot sector), so 128 is
//            the declared size, less is a truncated image, more an image with room to spare
//   byte 2   skewed DOS: sectors per cluster
//   byte 3   skewed DOS: bytes per sector divided by 32 (16 gives 512)
//   bytes 4-5  skewed DOS: cluster count
//   then pieces, each: offset (4 bytes, 6 with bit 7), length (2 bytes), repeat (2 bytes),
//            `length` bytes;
//            the bytes are written repeat + 1 times end to end from the offset. Later pieces
//            overwrite earlier ones; a piece cut short by the end of the input keeps what it
//            has, and the parts of pieces past the image's end are dropped.
//
// A seed is an image encoded this way with its nonzero runs as pieces: the boot sector, the
// FAT and the root directory come first, the clusters of subdirectories after them, so that
// mutations of any of them stay short.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "host/sector_source.h"
#include "pc/dos_services.h"

inline constexpr size_t kVolumeHeaderBytes = 6;
inline constexpr size_t kPieceHeaderBytes = 8;
inline constexpr uint8_t kControlPartitionMask = 0x07;
inline constexpr uint8_t kControlOldDos = 0x08;
inline constexpr uint8_t kControlMonochrome = 0x10;
inline constexpr uint8_t kControlSkewedDos = 0x20;
inline constexpr uint8_t kControlWholeProgram = 0x40;
inline constexpr uint8_t kControlWideOffsets = 0x80;
inline constexpr size_t kWidePieceHeaderBytes = 10;
inline constexpr uint8_t kSizeDeclared = 128;

// An image held as pieces over zeros: repeats are not laid out and the zeros are never stored,
// so a declared size of gigabytes costs nothing. Reads past the end fail.
class PieceSource : public SectorSource {
 public:
  struct Piece {
    uint64_t offset = 0;
    uint64_t length = 0;         // bytes covered: the pattern's size times the repeats
    std::vector<uint8_t> bytes;  // the pattern, never empty
  };

  PieceSource(uint64_t size, std::vector<Piece> pieces) : size_(size), pieces_(std::move(pieces)) {}
  uint64_t Size() const override { return size_; }
  bool ReadAt(uint64_t offset, std::span<uint8_t> buffer) override;
  // The zeros between pieces are holes.
  bool NextData(uint64_t* offset) const override;
  // In the order they are laid over each other.
  const std::vector<Piece>& Pieces() const { return pieces_; }

 private:
  uint64_t size_;
  std::vector<Piece> pieces_;
};

// What one input describes.
struct VolumeInput {
  uint8_t control = 0;
  uint8_t sizeByte = 0;
  DosAllocation skewedAllocation;  // used with kControlSkewedDos
  std::shared_ptr<SectorSource> source;

  // 0: the first FAT partition; 1-4 the primary entries, 5-7 the first logical partitions
  // (or GPT entries).
  int Partition() const { return control & kControlPartitionMask; }
  bool OldDos() const { return (control & kControlOldDos) != 0; }
  bool Monochrome() const { return (control & kControlMonochrome) != 0; }
  bool SkewedDos() const { return (control & kControlSkewedDos) != 0; }
  bool WholeProgram() const { return (control & kControlWholeProgram) != 0; }
  bool WideOffsets() const { return (control & kControlWideOffsets) != 0; }
};

// The image the bytes describe; an input shorter than its header is an empty image. Small
// images given exactly (size byte 0) are held in a MemorySource, every other in a PieceSource.
VolumeInput DecodeVolume(std::span<const uint8_t> data);

// The input that describes `image` with the given control byte and size byte: its nonzero
// runs as pieces.
std::vector<uint8_t> EncodeVolume(std::span<const uint8_t> image, uint8_t control,
                                  uint8_t sizeByte = kSizeDeclared,
                                  DosAllocation skewed = DosAllocation{});

// Appends one piece to an input: `pattern` written `copies` times (1 to 65,536) from `offset`,
// in the offset width the input's control byte asks for (an offset too wide for it is cut).
void AppendPiece(std::vector<uint8_t>& input, uint64_t offset, std::span<const uint8_t> pattern,
                 uint32_t copies = 1);

// A DOS whose allocation figures are given, not computed from the boot sector, and whose reads
// take the volume in sectors of the given size. It stands for a DOS that disagrees with the
// boot sector, so that the layers above cannot rely on the two agreeing.
class SkewedDos : public DosServices {
 public:
  SkewedDos(DosAllocation allocation, std::shared_ptr<SectorSource> source, uint64_t offset,
            uint64_t length)
      : allocation_(allocation), source_(std::move(source)), offset_(offset), length_(length) {}

  DosAllocation GetAllocation(uint8_t dosDrive) override;
  // The same figures, widened: a skewed DOS disagrees with a FAT32 boot sector too.
  DosExtendedAllocation GetExtendedAllocation(uint8_t dosDrive) override;
  uint16_t AbsoluteRead(uint8_t drive, uint16_t count, uint16_t startSector,
                        std::span<uint8_t> buffer) override;
  uint16_t AbsoluteReadLarge(uint8_t drive, const SectorRequest& request) override;
  // Its reads are its own: one at a time.
  bool ReadsConcurrently(uint8_t) const override { return false; }

 private:
  uint16_t Read(uint8_t drive, uint32_t startSector, uint16_t count, std::span<uint8_t> buffer);

  DosAllocation allocation_;
  std::shared_ptr<SectorSource> source_;
  uint64_t offset_;
  uint64_t length_;
};
