#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Names from a disk image made safe to create under an extraction directory. A name from the
// image is hostile: it may hold "/" or "\", control bytes, be empty, "." or "..", or be longer
// than Linux allows.

// The name as one component of a path that stays inside its directory: every "/", "\", byte
// below 20h and 7Fh replaced by "_"; a name of dots alone ("", ".", "..", "...") given a "_"
// before it; cut at a character's boundary to 240 bytes (room for a number after it).
std::string SafeFileName(std::string_view utf8);

// The name with "~N" after it (N from 2): the name tried when `name` is taken already.
std::string NumberedName(const std::string& name, uint32_t n);
