#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/output_file.h"

// Indexed pictures as compressed PNG files, encoded by libpng: a palette image of as few bits
// a pixel as the palette needs (1 for 2 colours, 4 for 16). Encoding fails only on a picture
// that libpng refuses (too large); writing the file can fail.
class PngWriter {
 public:
  // `pixels` holds width * height palette indices, row by row (missing ones are 0, indices past
  // the palette are clamped to its last entry); the palette is 0xRRGGBB, 1 to 256 entries.
  // False with libpng's reason when the picture cannot be encoded.
  [[nodiscard]] static bool EncodeIndexed(int width, int height, std::span<const uint8_t> pixels,
                                          std::span<const uint32_t> palette,
                                          std::vector<uint8_t>* png, std::string* error);
  // Encodes the picture as EncodeIndexed does and writes it to `path` as WriteOutputFile does
  // (never over one of `reading`); Failed also with libpng's reason.
  [[nodiscard]] static OutputStatus WriteIndexed(const std::string& path, int width, int height,
                                                 std::span<const uint8_t> pixels,
                                                 std::span<const uint32_t> palette,
                                                 std::span<const FileIdentity> reading,
                                                 std::string* error);
};

// A picture encoded as EncodeIndexed encodes it, to the same bytes, from its rows given a strip
// at a time: the file's bytes go to a sink as they are made, so that a picture of millions of
// pixels is held neither whole nor as a file.
class PngRowWriter {
 public:
  // Takes the file's bytes in order; false, with the reason, gives the picture up.
  using Sink = std::function<bool(std::span<const uint8_t> bytes, std::string* reason)>;

  // A picture of width x height (each at least 1) over `palette` (as EncodeIndexed's).
  PngRowWriter(int width, int height, std::span<const uint32_t> palette, Sink sink);
  ~PngRowWriter();
  PngRowWriter(const PngRowWriter&) = delete;
  PngRowWriter& operator=(const PngRowWriter&) = delete;

  // The next rows: `pixels` holds whole rows of width indices (a short last row is filled out
  // with 0; rows past the picture's height are left out). False with libpng's reason or the
  // sink's, and the picture is given up.
  [[nodiscard]] bool WriteRows(std::span<const uint8_t> pixels, std::string* error);
  // The rows not given are 0; then the file's end goes to the sink. False as WriteRows.
  [[nodiscard]] bool Finish(std::string* error);

 private:
  struct Encoder;
  std::unique_ptr<Encoder> encoder_;
};
