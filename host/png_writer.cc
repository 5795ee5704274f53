#include "host/png_writer.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <utility>

namespace {

// The bytes gathered before they go to the sink: libpng hands each chunk over in three pieces.
constexpr size_t kSinkBytes = 64 * 1024;

}  // namespace

struct PngRowWriter::Encoder {
  png_structp png = nullptr;
  png_infop info = nullptr;
  Sink sink;
  png_uint_32 width = 1;
  png_uint_32 height = 1;
  png_uint_32 rowsDone = 0;
  std::vector<png_color> palette;
  std::vector<uint8_t> row;      // one row, its indices clamped to the palette
  std::vector<uint8_t> pending;  // made and not yet given to the sink
  std::string reason;            // why the picture was given up
  bool started = false;
  bool failed = false;

  Encoder(int w, int h, std::span<const uint32_t> colors, Sink s) : sink(std::move(s)) {
    width = static_cast<png_uint_32>(std::max(w, 1));
    height = static_cast<png_uint_32>(std::max(h, 1));
    const size_t entries = std::clamp<size_t>(colors.size(), 1, 256);
    for (size_t i = 0; i < entries; ++i) {
      const uint32_t rgb = i < colors.size() ? colors[i] : 0;
      palette.push_back({static_cast<png_byte>(rgb >> 16), static_cast<png_byte>(rgb >> 8),
                         static_cast<png_byte>(rgb)});
    }
    row.resize(width);
    png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, OnError, OnWarning);
    if (png != nullptr) info = png_create_info_struct(png);
    if (info == nullptr) {
      failed = true;
      reason = "cannot encode the picture: out of memory";
      return;
    }
    png_set_write_fn(png, this, OnWrite, OnFlush);
  }
  ~Encoder() { png_destroy_write_struct(&png, &info); }

  static void OnError(png_structp png, png_const_charp message) {
    auto* self = static_cast<Encoder*>(png_get_error_ptr(png));
    // A sink that failed has said why already.
    if (self->reason.empty()) self->reason = std::string("cannot encode the picture: ") + message;
    png_longjmp(png, 1);
  }
  // The simplified writer said nothing of warnings either.
  static void OnWarning(png_structp, png_const_charp) {}
  static void OnWrite(png_structp png, png_bytep bytes, size_t count) {
    if (!static_cast<Encoder*>(png_get_io_ptr(png))->Take(bytes, count))
      png_error(png, "the sink failed");
  }
  static void OnFlush(png_structp) {}

  bool Take(const uint8_t* bytes, size_t count) {
    pending.insert(pending.end(), bytes, bytes + count);
    return pending.size() < kSinkBytes || Give();
  }
  bool Give() {
    if (pending.empty()) return true;
    const bool given = sink(pending, &reason);
    pending.clear();
    return given;
  }

  // Runs `step`, calls of libpng's: false when libpng gave up in it. The step holds nothing that
  // needs destroying, so that libpng's jump out of it leaves nothing behind.
  template <typename Step>
  bool Run(Step step) {
    if (failed) return false;
    if (setjmp(png_jmpbuf(png)) != 0) {
      failed = true;
      return false;
    }
    step();
    return true;
  }

  // The chunks and settings that libpng's simplified writer (png_image_write_to_memory) gives a
  // picture of a colour map without alpha, so that the file's bytes are the same.
  bool Start() {
    if (started) return !failed;
    started = true;
    return Run([this] {
      const auto entries = static_cast<int>(palette.size());
      const int depth = entries > 16 ? 8 : entries > 4 ? 4 : entries > 2 ? 2 : 1;
      png_set_IHDR(png, info, width, height, depth, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE,
                   PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
      png_set_PLTE(png, info, palette.data(), entries);
      png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
      png_write_info(png, info);
      if (entries <= 16) png_set_packing(png);
    });
  }

  // Rows of `pixels` as far as the picture goes, a short last one filled out with 0.
  bool Rows(std::span<const uint8_t> pixels) {
    const auto last = static_cast<uint8_t>(palette.size() - 1);
    return Run([this, pixels, last] {
      for (size_t at = 0; at < pixels.size() && rowsDone < height; at += width, ++rowsDone) {
        const size_t given = std::min<size_t>(width, pixels.size() - at);
        for (size_t x = 0; x < given; ++x) row[x] = std::min(pixels[at + x], last);
        std::fill(row.begin() + static_cast<ptrdiff_t>(given), row.end(), uint8_t{0});
        png_write_row(png, row.data());
      }
    });
  }

  bool End() {
    std::fill(row.begin(), row.end(), uint8_t{0});
    return Run([this] {
      for (; rowsDone < height; ++rowsDone) png_write_row(png, row.data());
      png_write_end(png, info);
    });
  }

  bool Failed(std::string* error) {
    failed = true;
    if (error) *error = reason;
    return false;
  }
};

PngRowWriter::PngRowWriter(int width, int height, std::span<const uint32_t> palette, Sink sink)
    : encoder_(std::make_unique<Encoder>(width, height, palette, std::move(sink))) {}

PngRowWriter::~PngRowWriter() = default;

bool PngRowWriter::WriteRows(std::span<const uint8_t> pixels, std::string* error) {
  Encoder& e = *encoder_;
  if (!e.Start() || !e.Rows(pixels)) return e.Failed(error);
  return true;
}

bool PngRowWriter::Finish(std::string* error) {
  Encoder& e = *encoder_;
  if (!e.Start() || !e.End() || !e.Give()) return e.Failed(error);
  return true;
}

bool PngWriter::EncodeIndexed(int width, int height, std::span<const uint8_t> pixels,
                              std::span<const uint32_t> palette, std::vector<uint8_t>* png,
                              std::string* error) {
  png->clear();
  PngRowWriter writer(width, height, palette, [png](std::span<const uint8_t> bytes, std::string*) {
    png->insert(png->end(), bytes.begin(), bytes.end());
    return true;
  });
  const size_t whole =
      static_cast<size_t>(std::max(width, 1)) * static_cast<size_t>(std::max(height, 1));
  if (!writer.WriteRows(pixels.first(std::min(pixels.size(), whole)), error) ||
      !writer.Finish(error)) {
    png->clear();
    return false;
  }
  return true;
}
