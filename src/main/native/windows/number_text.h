// Numbers as text without the C runtime's printf family: std::to_wstring and swprintf would
// link MinGW's whole formatter for the few numbers in the launcher's messages.
#ifndef SRC_MAIN_NATIVE_WINDOWS_NUMBER_TEXT_H_
#define SRC_MAIN_NATIVE_WINDOWS_NUMBER_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace morva {
namespace windows {

// `value` in decimal digits.
template <typename Char = wchar_t>
std::basic_string<Char> DecimalText(uint64_t value) {
  Char digits[20];
  size_t start = sizeof(digits) / sizeof(digits[0]);
  do {
    digits[--start] = static_cast<Char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  return std::basic_string<Char>(digits + start, digits + sizeof(digits) / sizeof(digits[0]));
}

// `value` in decimal digits, after a '-' when it is negative.
template <typename Char = wchar_t>
std::basic_string<Char> SignedDecimalText(int64_t value) {
  if (value >= 0) return DecimalText<Char>(static_cast<uint64_t>(value));
  return static_cast<Char>('-') + DecimalText<Char>(0 - static_cast<uint64_t>(value));
}

// `value` in lower-case hexadecimal digits, zero-padded to at least `width` digits.
template <typename Char = wchar_t>
std::basic_string<Char> HexText(uint64_t value, size_t width) {
  std::basic_string<Char> text;
  do {
    text.insert(text.begin(), static_cast<Char>("0123456789abcdef"[value & 0xf]));
    value >>= 4;
  } while (value != 0);
  if (text.size() < width) text.insert(0, width - text.size(), static_cast<Char>('0'));
  return text;
}

}  // namespace windows
}  // namespace morva

#endif  // SRC_MAIN_NATIVE_WINDOWS_NUMBER_TEXT_H_
