#include "tests/e2e/png_reader.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

uint32_t Crc(std::span<const uint8_t> bytes) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[n] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

uint32_t Adler(std::span<const uint8_t> bytes) {
  uint32_t a = 1, b = 0;
  for (uint8_t byte : bytes) {
    a = (a + byte) % 65521;
    b = (b + a) % 65521;
  }
  return (b << 16) | a;
}

uint32_t Be32(std::span<const uint8_t> bytes, size_t at) {
  return (uint32_t{bytes[at]} << 24) | (uint32_t{bytes[at + 1]} << 16) |
         (uint32_t{bytes[at + 2]} << 8) | uint32_t{bytes[at + 3]};
}

bool Fail(std::string* error, const std::string& reason) {
  if (error) *error = reason;
  return false;
}

// Unpacks a zlib stream made of stored deflate blocks.
bool Inflate(std::span<const uint8_t> z, std::vector<uint8_t>* out, std::string* error) {
  if (z.size() < 6) return Fail(error, "zlib stream too short");
  if ((z[0] & 0x0F) != 8 || ((z[0] << 8) | z[1]) % 31 != 0 || (z[1] & 0x20))
    return Fail(error, "bad zlib header");
  size_t at = 2;
  for (;;) {
    if (at + 5 > z.size()) return Fail(error, "deflate block cut short");
    const uint8_t header = z[at];
    if (((header >> 1) & 3) != 0) return Fail(error, "compressed deflate block (only stored ones)");
    const uint16_t len = static_cast<uint16_t>(z[at + 1] | (z[at + 2] << 8));
    const uint16_t nlen = static_cast<uint16_t>(z[at + 3] | (z[at + 4] << 8));
    if (static_cast<uint16_t>(~nlen) != len) return Fail(error, "stored block length check");
    at += 5;
    if (at + len > z.size()) return Fail(error, "stored block past the stream");
    out->insert(out->end(), z.begin() + static_cast<std::ptrdiff_t>(at),
                z.begin() + static_cast<std::ptrdiff_t>(at + len));
    at += len;
    if (header & 1) break;
  }
  if (at + 4 > z.size()) return Fail(error, "no Adler-32 sum");
  if (Be32(z, at) != Adler(*out)) return Fail(error, "Adler-32 sum differs");
  return true;
}

uint8_t Paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
  return static_cast<uint8_t>(pb <= pc ? b : c);
}

// Undoes the row filters in place; `bpp` is the bytes per pixel.
bool Unfilter(std::vector<uint8_t>* raw, int width, int height, int bpp, std::string* error) {
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(bpp);
  if (raw->size() != (stride + 1) * static_cast<size_t>(height))
    return Fail(error, "image data has the wrong length");
  std::vector<uint8_t> previous(stride, 0);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = raw->data() + static_cast<size_t>(y) * (stride + 1);
    const uint8_t filter = row[0];
    uint8_t* px = row + 1;
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= static_cast<size_t>(bpp) ? px[i - static_cast<size_t>(bpp)] : 0;
      const int b = previous[i];
      const int c = i >= static_cast<size_t>(bpp) ? previous[i - static_cast<size_t>(bpp)] : 0;
      switch (filter) {
        case 0:
          break;
        case 1:
          px[i] = static_cast<uint8_t>(px[i] + a);
          break;
        case 2:
          px[i] = static_cast<uint8_t>(px[i] + b);
          break;
        case 3:
          px[i] = static_cast<uint8_t>(px[i] + (a + b) / 2);
          break;
        case 4:
          px[i] = static_cast<uint8_t>(px[i] + Paeth(a, b, c));
          break;
        default:
          return Fail(error, "unknown row filter");
      }
    }
    previous.assign(px, px + stride);
  }
  return true;
}

}  // namespace

bool DecodePng(std::span<const uint8_t> file, RgbImage* image, std::string* error) {
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (file.size() < 8 || !std::equal(kSignature, kSignature + 8, file.begin()))
    return Fail(error, "not a PNG file");
  int width = 0, height = 0, colorType = -1;
  std::vector<uint32_t> palette;
  std::vector<uint8_t> zlib;
  bool ended = false;
  size_t at = 8;
  while (!ended) {
    if (at + 12 > file.size()) return Fail(error, "chunk cut short");
    const uint32_t length = Be32(file, at);
    if (length > file.size() - at - 12) return Fail(error, "chunk longer than the file");
    const std::span<const uint8_t> typeAndData = file.subspan(at + 4, length + 4);
    if (Crc(typeAndData) != Be32(file, at + 8 + length)) return Fail(error, "chunk CRC differs");
    const std::string type(typeAndData.begin(), typeAndData.begin() + 4);
    const std::span<const uint8_t> data = typeAndData.subspan(4);
    if (type == "IHDR") {
      if (length != 13) return Fail(error, "bad IHDR");
      width = static_cast<int>(Be32(data, 0));
      height = static_cast<int>(Be32(data, 4));
      colorType = data[9];
      if (data[8] != 8 || (colorType != 2 && colorType != 3) || data[10] != 0 || data[11] != 0 ||
          data[12] != 0)
        return Fail(error, "only 8-bit indexed or RGB pictures without interlacing");
      if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return Fail(error, "bad picture size");
    } else if (type == "PLTE") {
      if (length % 3 != 0 || length == 0 || length > 768) return Fail(error, "bad palette");
      for (size_t i = 0; i < length; i += 3)
        palette.push_back((uint32_t{data[i]} << 16) | (uint32_t{data[i + 1]} << 8) | data[i + 2]);
    } else if (type == "IDAT") {
      zlib.insert(zlib.end(), data.begin(), data.end());
    } else if (type == "IEND") {
      ended = true;
    } else if (!(type[0] & 0x20)) {
      return Fail(error, "unknown critical chunk " + type);
    }
    at += 12 + length;
  }
  if (colorType < 0) return Fail(error, "no IHDR");
  if (colorType == 3 && palette.empty()) return Fail(error, "indexed picture without palette");
  std::vector<uint8_t> raw;
  if (!Inflate(zlib, &raw, error)) return false;
  const int bpp = colorType == 3 ? 1 : 3;
  if (!Unfilter(&raw, width, height, bpp, error)) return false;
  image->width = width;
  image->height = height;
  image->pixels.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
  const size_t stride = static_cast<size_t>(width) * static_cast<size_t>(bpp) + 1;
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = raw.data() + static_cast<size_t>(y) * stride + 1;
    for (int x = 0; x < width; ++x) {
      uint32_t& out = image->pixels[static_cast<size_t>(y) * static_cast<size_t>(width) +
                                    static_cast<size_t>(x)];
      if (colorType == 3) {
        const uint8_t index = row[x];
        if (index >= palette.size()) return Fail(error, "pixel index past the palette");
        out = palette[index];
      } else {
        const uint8_t* p = row + 3 * x;
        out = (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
      }
    }
  }
  return true;
}

bool ReadPngFile(const std::string& path, RgbImage* image, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open " + path);
  const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                   std::istreambuf_iterator<char>());
  return DecodePng(bytes, image, error);
}
