#include "launcher/launch_data/utf8_text.h"

namespace morva {
namespace launcher {
namespace {

// The length of the well-formed character at p (0 when none starts there), and the length of the
// longest start of one (at least 1): the maximal part that one U+FFFD replaces.
size_t CharacterAt(const unsigned char* p, size_t size, size_t* maximal_part) {
  *maximal_part = 1;
  const unsigned char c = p[0];
  if (c < 0x80) return 1;
  size_t more;
  unsigned char low = 0x80, high = 0xBF;  // the bounds of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    more = 1;
  } else if (c >= 0xE0 && c <= 0xEF) {
    more = 2;
    if (c == 0xE0) low = 0xA0;
    if (c == 0xED) high = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    more = 3;
    if (c == 0xF0) low = 0x90;
    if (c == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  for (size_t i = 1; i <= more; ++i) {
    if (i >= size) return 0;
    const unsigned char next = p[i];
    const bool fits = i == 1 ? next >= low && next <= high : (next & 0xC0) == 0x80;
    if (!fits) return 0;
    *maximal_part = i + 1;
  }
  return more + 1;
}

}  // namespace

bool IsUtf8Text(const char* text, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (size_t i = 0; i < size;) {
    size_t part;
    const size_t length = CharacterAt(p + i, size - i, &part);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::string WithReplacementCharacters(const std::string& text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  std::string result;
  for (size_t i = 0; i < text.size();) {
    size_t part;
    const size_t length = CharacterAt(p + i, text.size() - i, &part);
    if (length == 0) {
      result += "\xEF\xBF\xBD";
      i += part;
    } else {
      result.append(text, i, length);
      i += length;
    }
  }
  return result;
}

}  // namespace launcher
}  // namespace morva
