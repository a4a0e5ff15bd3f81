// Path text and little-endian numbers as plain rules, without a Windows header: the parent and
// the name of a path, ASCII case-insensitive comparison, lists held in one text, and the
// little-endian fields of the system's byte layouts. Every layer takes them from here.
#ifndef SRC_MAIN_NATIVE_WINDOWS_PATH_TEXT_H_
#define SRC_MAIN_NATIVE_WINDOWS_PATH_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace morva {
namespace windows {

// The text before the last '\' or '/' of `path`; without a separator, the whole path. The parent
// of an entry at a root is the root itself, separator included ("C:\x" gives "C:\", "\x" gives
// "\", "\\?\C:\x" gives "\\?\C:\"): "C:" alone would be the current directory on C:.
std::wstring ParentOf(const std::wstring& path);
// The text after the last '\' or '/' of `path`; without a separator, the whole path.
std::wstring NameOf(const std::wstring& path);

// True when `a` and `b` are equal but for the case of ASCII letters (the system's case rules for
// other letters are not looked at).
bool EqualsIgnoringAsciiCase(const std::wstring& a, const wchar_t* b);

// Replaces every `from` in *text with `to`.
void ReplaceAll(std::wstring* text, wchar_t from, wchar_t to);

// The pieces of `text` between `separator`s, with stream semantics: the empty text between two
// adjacent separators is a piece, a trailing separator adds no piece, an empty text has none.
std::vector<std::wstring> SplitText(const std::wstring& text, wchar_t separator);

// The unsigned little-endian number in the 2, 4 or 8 bytes at `bytes`.
uint16_t ReadLittleEndian16(const unsigned char* bytes);
uint32_t ReadLittleEndian32(const unsigned char* bytes);
uint64_t ReadLittleEndian64(const unsigned char* bytes);

}  // namespace windows
}  // namespace morva

#endif  // SRC_MAIN_NATIVE_WINDOWS_PATH_TEXT_H_
