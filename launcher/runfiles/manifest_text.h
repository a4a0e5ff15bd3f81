// MANIFEST text and runfile paths between UTF-8 and UTF-16, by the system's conversion: the seam
// through which the MANIFEST rules, which include no Windows header, reach it. Its definitions
// are the one Windows-facing file of the MANIFEST rules (manifest_text.cc); the fuzz target
// gives its own.
#ifndef LAUNCHER_RUNFILES_MANIFEST_TEXT_H_
#define LAUNCHER_RUNFILES_MANIFEST_TEXT_H_

#include <cstddef>
#include <string>

namespace morva {
namespace launcher {

// UTF-8 text to UTF-16 as the launcher reads MANIFEST text: ill-formed input becomes
// replacement characters, ASCII is widened without a system call. False when the system cannot
// convert it (*out then undefined).
bool ManifestTextToWide(const char* text, size_t size, std::wstring* out);

// MANIFEST text that is not well-formed UTF-8 as it reads once converted: its replacement
// characters as UTF-8. False when the system cannot convert it.
bool ConvertedManifestText(const char* text, size_t size, std::string* utf8);

// A runfile path as the UTF-8 bytes that MANIFEST text holds. False for text with a lone
// surrogate, which no converted MANIFEST text holds.
bool RunfilePathToUtf8(const std::wstring& path, std::string* utf8);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_RUNFILES_MANIFEST_TEXT_H_
