/*
 * Cuts paths and lists with plain text scans and puts little-endian numbers together byte by byte.
 * No function asks the file system, so a path need not exist. ParentOf relies on IsRoot to keep
 * the separator where dropping it would change the meaning.
 */
#include "src/main/native/windows/path_text.h"

namespace morva {
namespace windows {
namespace {

bool IsSeparator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsDriveLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// True when `text` is a root: "\", "X:\", or one of them after a namespace prefix.
bool IsRoot(const std::wstring& text) {
  size_t start = 0;
  if (text.size() >= 4 && text[0] == L'\\' &&
      ((text[1] == L'\\' && (text[2] == L'?' || text[2] == L'.')) ||
       (text[1] == L'?' && text[2] == L'?')) &&
      text[3] == L'\\') {
    start = 4;
  }
  const size_t n = text.size() - start;
  // A lone separator is a root only without a prefix.
  if (start == 0 && n == 1) return IsSeparator(text[0]);
  return n == 3 && IsDriveLetter(text[start]) && text[start + 1] == L':' &&
         IsSeparator(text[start + 2]);
}

wchar_t AsciiLower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

std::wstring ParentOf(const std::wstring& path) {
  const size_t pos = path.find_last_of(L"\\/");
  if (pos == std::wstring::npos) return path;
  // IsRoot needs the separator to recognise a root: "C:\x" gives "C:\", which is kept, while
  // "C:\a\b" gives "C:\a\", which is not a root and loses it.
  const std::wstring with_separator = path.substr(0, pos + 1);
  return IsRoot(with_separator) ? with_separator : path.substr(0, pos);
}

std::wstring NameOf(const std::wstring& path) {
  const size_t pos = path.find_last_of(L"\\/");
  return pos == std::wstring::npos ? path : path.substr(pos + 1);
}

bool EqualsIgnoringAsciiCase(const std::wstring& a, const wchar_t* b) {
  for (const wchar_t c : a) {
    // The end of `b` is tested first, so a longer `a` never reads past it.
    if (*b == L'\0' || AsciiLower(c) != AsciiLower(*b)) return false;
    ++b;
  }
  return *b == L'\0';
}

void ReplaceAll(std::wstring* text, wchar_t from, wchar_t to) {
  for (wchar_t& c : *text) {
    if (c == from) c = to;
  }
}

std::vector<std::wstring> SplitText(const std::wstring& text, wchar_t separator) {
  std::vector<std::wstring> pieces;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find(separator, start);
    if (end == std::wstring::npos) end = text.size();
    pieces.push_back(text.substr(start, end - start));
    // After a trailing separator `start` equals the size and the loop ends, so "a;;b;" gives "a",
    // "" and "b".
    start = end + 1;
  }
  return pieces;
}

uint16_t ReadLittleEndian16(const unsigned char* bytes) {
  return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
}

uint32_t ReadLittleEndian32(const unsigned char* bytes) {
  // The top byte is widened to unsigned first, because shifting 0x80 or more by 24 would not fit
  // an int.
  return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

uint64_t ReadLittleEndian64(const unsigned char* bytes) {
  uint64_t value = 0;
  // Starts at the highest byte, so each shift makes room for the next lower one.
  for (int i = 7; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace windows
}  // namespace morva
