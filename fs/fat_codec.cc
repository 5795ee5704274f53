#include "fs/fat_codec.h"

#include <bit>

#include "fs/cluster_state.h"

namespace {

uint64_t Fat12Bytes(uint64_t entries) {
  return (entries * 3 + 1) / 2;
}
uint64_t Fat16Bytes(uint64_t entries) {
  return entries * 2;
}
uint64_t Fat32Bytes(uint64_t entries) {
  return entries * 4;
}

// FAT12 packs two entries in three bytes; entry i starts at byte i * 3 / 2 of the table, and
// `bytes` starts at the byte that entry `first` starts in.
size_t DecodeFat12(std::span<const uint8_t> bytes, uint32_t first, std::span<uint32_t> out) {
  const uint64_t base = uint64_t{first} * 3 / 2;
  size_t n = 0;
  for (; n < out.size(); ++n) {
    const uint64_t i = uint64_t{first} + n;
    const uint64_t at = i * 3 / 2 - base;
    if (at + 1 >= bytes.size()) break;
    const auto byte = static_cast<size_t>(at);  // below the buffer's size
    const uint32_t word = bytes[byte] | bytes[byte + 1] << 8;
    out[n] = NormaliseEntry(FatType::Fat12, (i & 1) != 0 ? word >> 4 : word & 0x0FFF);
  }
  return n;
}

size_t DecodeFat16(std::span<const uint8_t> bytes, uint32_t, std::span<uint32_t> out) {
  size_t n = 0;
  for (; n < out.size() && 2 * n + 1 < bytes.size(); ++n)
    out[n] = NormaliseEntry(FatType::Fat16, bytes[2 * n] | bytes[2 * n + 1] << 8);
  return n;
}

template <FatType type>
size_t DecodeWords(std::span<const uint8_t> bytes, uint32_t, std::span<uint32_t> out) {
  size_t n = 0;
  for (; n < out.size() && 4 * n + 3 < bytes.size(); ++n) {
    const uint8_t* b = bytes.data() + 4 * n;
    out[n] = NormaliseEntry(type, static_cast<uint32_t>(b[0]) | uint32_t{b[1]} << 8 |
                                      uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
  }
  return n;
}

// Only big-endian machines call it.
[[maybe_unused]] uint32_t ByteSwapped(uint32_t w) {
  return (w & 0xFF) << 24 | (w & 0xFF00) << 8 | (w >> 8 & 0xFF00) | w >> 24;
}

// One pass that the compiler turns into vector instructions: on a little-endian machine the
// bytes as read are the values, less their top four bits.
void NormaliseFat32Words(std::span<uint32_t> words) {
  if constexpr (std::endian::native == std::endian::little) {
    for (uint32_t& word : words) word &= 0x0FFFFFFF;
  } else {
    for (uint32_t& word : words) {
      word = ByteSwapped(word) & 0x0FFFFFFF;
    }
  }
}

// exFAT keeps all 32 bits; written with selects so that it too becomes one vector pass.
uint32_t NormaliseExfat(uint32_t stored) {
  constexpr uint32_t kStoredBad = 0xFFFFFFF7;
  const uint32_t special = stored == kStoredBad  ? kBadCluster
                           : stored > kStoredBad ? 0x0FFFFFFF
                                                 : 1;
  return stored < kReservedFirst ? stored : special;
}

void NormaliseExfatWords(std::span<uint32_t> words) {
  if constexpr (std::endian::native == std::endian::little) {
    for (uint32_t& word : words) word = NormaliseExfat(word);
  } else {
    for (uint32_t& word : words) word = NormaliseExfat(ByteSwapped(word));
  }
}

constexpr FatCodec kCodecs[] = {
    {FatType::Fat12, Fat12Bytes, DecodeFat12, nullptr},
    {FatType::Fat16, Fat16Bytes, DecodeFat16, nullptr},
    {FatType::Fat32, Fat32Bytes, DecodeWords<FatType::Fat32>, NormaliseFat32Words},
    {FatType::ExFat, Fat32Bytes, DecodeWords<FatType::ExFat>, NormaliseExfatWords},
};

}  // namespace

const FatCodec& CodecFor(FatType type) {
  return kCodecs[static_cast<size_t>(type)];
}

uint32_t NormaliseEntry(FatType type, uint32_t stored) {
  switch (type) {
    case FatType::Fat12:
      return stored > 0x0FF0 ? stored | 0x0FFFF000 : stored;
    case FatType::Fat16:
      return stored >= 0xFFF0 ? stored | 0x0FFF0000 : stored;
    case FatType::Fat32:
      break;
    case FatType::ExFat:
      return NormaliseExfat(stored);
  }
  return stored & 0x0FFFFFFF;
}
