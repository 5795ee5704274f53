/*
 * Replaces unusable bytes in a name, then guards names of dots alone, then limits the length, so
 * the length test also counts an added "_".
 */
#include "report/safe_names.h"

#include <algorithm>

namespace {

constexpr size_t kMaxNameBytes = 240;

}  // namespace

std::string SafeFileName(std::string_view utf8) {
  std::string name;
  name.reserve(utf8.size() + 1);
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    name += (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') ? '_' : c;
  }
  // An empty name passes this test too, so "" becomes "_" and ".." becomes "_..".
  if (std::all_of(name.begin(), name.end(), [](char c) { return c == '.'; }))
    name.insert(name.begin(), '_');
  if (name.size() > kMaxNameBytes) {
    // A two-byte character at bytes 239 and 240 moves the cut to 239.
    size_t cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;
    name.resize(cut);
  }
  return name;
}

std::string NumberedName(const std::string& name, uint32_t n) {
  return name + "~" + std::to_string(n);
}
