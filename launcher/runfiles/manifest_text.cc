/*
 * Converts both ways between UTF-8 and UTF-16: a round trip through wide text turns ill-formed
 * bytes into U+FFFD, while a path with a lone surrogate is refused.
 */
#include "launcher/runfiles/manifest_text.h"

#include <windows.h>

#include "src/main/cpp/util/text_conversion.h"

namespace morva {
namespace launcher {

bool ManifestTextToWide(const char* text, size_t size, std::wstring* out) {
  // Room for the whole result in one call: UTF-8 never gives more UTF-16 units than bytes (3 bytes
  // give one, 4 give two).
  out->resize(size);
  size_t i = 0;
  while (i < size && static_cast<unsigned char>(text[i]) < 0x80) {
    (*out)[i] = static_cast<wchar_t>(text[i]);
    ++i;
  }
  // Empty text ends here too, since MultiByteToWideChar fails on a length of 0.
  if (i == size) return true;
  if (size > 0x7FFFFFFF) return false;
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), &(*out)[0],
                                         static_cast<int>(size));
  if (length <= 0) return false;
  out->resize(static_cast<size_t>(length));
  return true;
}

bool RunfilePathToUtf8(const std::wstring& path, std::string* utf8) {
  for (size_t i = 0; i < path.size(); ++i) {
    const wchar_t c = path[i];
    // A low surrogate met here is lone, as the skip below steps over paired ones: D83D DE00
    // passes, DE00 alone fails.
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 == path.size() || path[i + 1] < 0xDC00 || path[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return wyrle_util::TryWstringToCstring(path, utf8, nullptr);
}

bool ConvertedManifestText(const char* text, size_t size, std::string* utf8) {
  std::wstring wide;
  return ManifestTextToWide(text, size, &wide) &&
         wyrle_util::TryWstringToCstring(wide, utf8, nullptr);
}

}  // namespace launcher
}  // namespace morva
