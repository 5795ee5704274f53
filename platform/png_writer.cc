/*
 * Builds PNG images in memory and writes them to disk. Both public encoders bring their pixels
 * into byte form and call Encode, which emits the signature, header, optional palette, image data
 * and end chunk in the order PNG demands. The rows go through ZlibStored, which wraps them without
 * compressing, and PutChunk frames each part with its length and CRC. Crc32 and Adler32 can also
 * run over data in pieces, by passing the previous result back in.
 */
#include "platform/png_writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>

namespace {

// Stored deflate blocks hold at most 65535 bytes each.
constexpr size_t kStoredBlock = 65535;

// Each entry is the CRC of one byte value worked out bit by bit, low bit first, with the CRC-32
// polynomial in reflected form. Crc32 then needs one lookup a byte instead of eight steps.
std::array<uint32_t, 256> MakeCrcTable() {
  std::array<uint32_t, 256> table{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

void PutBe32(std::vector<uint8_t>* out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(value >> shift));
}

void PutChunk(std::vector<uint8_t>* out, const char type[5], std::span<const uint8_t> data) {
  PutBe32(out, static_cast<uint32_t>(data.size()));
  // The CRC covers the type and the data but not the length, so its range starts here.
  const size_t start = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  PutBe32(out, Crc32(std::span<const uint8_t>(out->data() + start, out->size() - start)));
}

// The zlib stream of `raw` in stored (uncompressed) deflate blocks.
std::vector<uint8_t> ZlibStored(std::span<const uint8_t> raw) {
  std::vector<uint8_t> z;
  // Each full block costs 5 header bytes; the 16 covers the 2-byte stream header, one more block
  // header and the 4-byte checksum.
  z.reserve(raw.size() + raw.size() / kStoredBlock * 5 + 16);
  z.push_back(0x78);  // deflate, 32 KB window
  z.push_back(0x01);  // no dictionary, fastest; 0x7801 is a multiple of 31
  size_t at = 0;
  // The test comes last so that empty input still gets the final block a deflate stream must have.
  // 70000 bytes give blocks of 65535 and 4465.
  do {
    const size_t length = std::min(kStoredBlock, raw.size() - at);
    const bool last = at + length == raw.size();
    // Bit 0 marks the final block and the next two bits, 00, mean stored; the rest pads to a whole
    // byte.
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(length));
    z.push_back(static_cast<uint8_t>(length >> 8));
    // The length is repeated inverted, as the format requires: 4465 (1171h) is written 71 11 8E
    // EE.
    z.push_back(static_cast<uint8_t>(~length));
    z.push_back(static_cast<uint8_t>(~length >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + length));
    at += length;
  } while (at < raw.size());
  PutBe32(&z, Adler32(raw));
  return z;
}

std::vector<uint8_t> Encode(int width, int height, int colorType, std::span<const uint8_t> palette,
                            std::span<const uint8_t> image, int bytesPerPixel) {
  // PNG does not allow a zero dimension, so such a size becomes 1 and the missing pixels are
  // filled with zeros below.
  width = std::max(width, 1);
  height = std::max(height, 1);
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  std::vector<uint8_t> png(kSignature, kSignature + 8);

  std::vector<uint8_t> header;
  PutBe32(&header, static_cast<uint32_t>(width));
  PutBe32(&header, static_cast<uint32_t>(height));
  header.push_back(8);  // bit depth
  header.push_back(static_cast<uint8_t>(colorType));
  header.push_back(0);  // deflate
  header.push_back(0);  // adaptive filters
  header.push_back(0);  // no interlace
  PutChunk(&png, "IHDR", header);
  if (!palette.empty()) PutChunk(&png, "PLTE", palette);

  // Each row: filter type 0 (none), then the row's bytes.
  const size_t rowBytes = static_cast<size_t>(width) * static_cast<size_t>(bytesPerPixel);
  std::vector<uint8_t> raw;
  raw.reserve((rowBytes + 1) * static_cast<size_t>(height));
  for (int y = 0; y < height; ++y) {
    raw.push_back(0);
    const size_t start = static_cast<size_t>(y) * rowBytes;
    for (size_t i = 0; i < rowBytes; ++i)
      raw.push_back(start + i < image.size() ? image[start + i] : uint8_t{0});
  }
  PutChunk(&png, "IDAT", ZlibStored(raw));
  PutChunk(&png, "IEND", {});
  return png;
}

}  // namespace

uint32_t Crc32(std::span<const uint8_t> bytes, uint32_t crc) {
  static const std::array<uint32_t, 256> table = MakeCrcTable();
  // Undoes the inversion at the end of an earlier call, which is what makes continuing from its
  // result work.
  uint32_t c = crc ^ 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t Adler32(std::span<const uint8_t> bytes, uint32_t adler) {
  constexpr uint32_t kBase = 65521;
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  size_t at = 0;
  while (at < bytes.size()) {
    // 5552 bytes is the most that can be summed before the 32-bit sums could overflow.
    const size_t end = std::min(bytes.size(), at + 5552);
    for (; at < end; ++at) {
      a += bytes[at];
      b += a;
    }
    // Reducing by 65521 keeps each sum within 16 bits, so the halves do not overlap when joined.
    // The single byte 61h gives a = 98 and b = 98, hence 00620062h.
    a %= kBase;
    b %= kBase;
  }
  return b << 16 | a;
}

std::vector<uint8_t> PngWriter::EncodeIndexed(int width, int height,
                                              std::span<const uint8_t> pixels,
                                              std::span<const uint32_t> palette) {
  std::vector<uint8_t> plte;
  // An empty palette becomes one black entry, and colours after the 256th are dropped.
  const size_t entries = std::clamp<size_t>(palette.size(), 1, 256);
  for (size_t i = 0; i < entries; ++i) {
    const uint32_t rgb = i < palette.size() ? palette[i] : 0;
    plte.push_back(static_cast<uint8_t>(rgb >> 16));
    plte.push_back(static_cast<uint8_t>(rgb >> 8));
    plte.push_back(static_cast<uint8_t>(rgb));
  }
  std::vector<uint8_t> indices(pixels.begin(), pixels.end());
  for (uint8_t& index : indices)
    if (index >= entries) index = static_cast<uint8_t>(entries - 1);
  return Encode(width, height, 3, plte, indices, 1);
}

std::vector<uint8_t> PngWriter::EncodeRgb(int width, int height, std::span<const uint8_t> rgb) {
  return Encode(width, height, 2, {}, rgb, 3);
}

bool PngWriter::WriteFile(const std::string& path, std::span<const uint8_t> png,
                          std::string* error) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  if (!file) {
    if (error) *error = "cannot write " + path + ": " + std::strerror(errno);
    return false;
  }
  file.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // Buffered bytes may reach the file only on closing, so the state is tested after it.
  file.close();
  if (!file) {
    if (error) *error = "cannot write " + path;
    return false;
  }
  return true;
}
