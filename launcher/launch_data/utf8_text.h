// What is UTF-8 text, and how text that is not reads once converted: the one rule of the launch
// data's writers, of the printer of a copy's launch data, and of the MANIFEST lookup. No Windows
// header.
#ifndef LAUNCHER_LAUNCH_DATA_UTF8_TEXT_H_
#define LAUNCHER_LAUNCH_DATA_UTF8_TEXT_H_

#include <cstddef>
#include <string>

namespace morva {
namespace launcher {

// True for well-formed UTF-8: no invalid byte, overlong form, encoded surrogate, cut sequence or
// code point above U+10FFFF.
bool IsUtf8Text(const char* text, size_t size);
inline bool IsUtf8Text(const std::string& text) { return IsUtf8Text(text.data(), text.size()); }

// `text` with each ill-formed sequence (each maximal part of one that is not a well-formed
// character, Unicode's recommended practice, as Windows converts) replaced by U+FFFD, in UTF-8:
// how the launcher reads a value that is not UTF-8.
std::string WithReplacementCharacters(const std::string& text);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_LAUNCH_DATA_UTF8_TEXT_H_
