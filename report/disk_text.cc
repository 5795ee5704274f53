#include "report/disk_text.h"

#include <cstdint>

#include "fs/cp437.h"

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at `i`, moving `i` past it; kReplacement (one byte consumed) for
// a malformed, overlong or surrogate sequence.
char32_t NextCodePoint(std::string_view text, size_t* i) {
  const auto lead = static_cast<uint8_t>(text[*i]);
  size_t length = 0;
  char32_t value = 0;
  char32_t minimum = 0;
  if (lead < 0x80) {
    ++*i;
    return lead;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
    minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
    minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
    minimum = 0x10000;
  } else {
    ++*i;
    return kReplacement;
  }
  // A sequence cut off by the end costs only its lead byte, so what follows is decoded on its own:
  // a final E2h 41h gives U+FFFD and then "A".
  if (*i + length > text.size()) {
    ++*i;
    return kReplacement;
  }
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<uint8_t>(text[*i + k]);
    if ((next & 0xC0) != 0x80) {
      ++*i;
      return kReplacement;
    }
    value = (value << 6) | (next & 0x3F);
  }
  // The minimum catches overlong forms: C0h 80h decodes to 0, below the 80h that two bytes must
  // reach.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    ++*i;
    return kReplacement;
  }
  *i += length;
  return value;
}

}  // namespace

std::string DiskTextForJson(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char c : cp437) {
    const auto byte = static_cast<uint8_t>(c);
    if (byte < 0x7F) {
      out.push_back(c);
    } else {
      AppendUtf8(Cp437ToUnicode(byte), &out);
    }
  }
  return out;
}

std::string DiskTextForTerminal(std::string_view cp437) {
  return Cp437ToUtf8(cp437);
}

std::string Utf8ForTerminal(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  size_t i = 0;
  while (i < utf8.size()) {
    char32_t c = NextCodePoint(utf8, &i);
    if (c < 0x20 || c == 0x7F) {
      // Zero is shown as "?" without a table lookup; the other values here fit in one byte, so the
      // cast loses nothing.
      c = c == 0 ? U'?' : Cp437ToUnicode(static_cast<uint8_t>(c));
    } else if (c >= 0x80 && c < 0xA0) {
      c = kReplacement;
    }
    AppendUtf8(c, &out);
  }
  return out;
}

std::string Utf8ForXml(std::string_view utf8) {
  std::string out = Utf8ForTerminal(utf8);
  // The terminal's text holds no control character; XML 1.0 also has no U+FFFE or U+FFFF
  // (EF BF BE, EF BF BF), which are replaced in place, three bytes for three.
  for (size_t i = 0; i + 2 < out.size(); ++i) {
    if (out[i] == '\xEF' && out[i + 1] == '\xBF' && (out[i + 2] == '\xBE' || out[i + 2] == '\xBF'))
      out[i + 2] = '\xBD';
  }
  return out;
}
