#pragma once

#include <cstdint>
#include <span>
#include <string>

// Writes `bytes` as the whole content of the file at `path`, created or truncated. False with
// the system's reason ("Permission denied", "No space left on device") when opening, writing
// or closing fails; a failed write can leave a partial file behind.
[[nodiscard]] bool WriteWholeFile(const std::string& path, std::span<const uint8_t> bytes,
                                  std::string* reason);
