// Native Windows file operations whose failures must be described precisely.
//
// Nothing here prints or ends the process: every failure is returned as one wide error text
// of the form "ERROR: <source>(<line>): <function>(<argument>): <message>"; an empty text means
// success.
#ifndef SRC_MAIN_NATIVE_WINDOWS_FILE_H_
#define SRC_MAIN_NATIVE_WINDOWS_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

namespace morva {
namespace windows {

// The source path named in every error text of this module.
extern const wchar_t kFileSourcePath[];

// True when the path starts with "\\?\", "\\.\" or "\??\".
bool HasNamespacePrefix(const std::wstring& path);

// True for an absolute, drive-based path that uses only backslashes and has no "." or ".."
// segment (a namespace prefix is allowed), and for any path starting with "NUL" in any case.
// The path need not exist.
bool IsWellFormedAbsolutePath(const std::wstring& path);

// The path with "\\?\" in front, unless it is empty, starts with "NUL" (any case) or already
// has a namespace prefix ("\\?\", "\\.\" or "\??\"); those come back unchanged.
std::wstring WithNamespacePrefix(const std::wstring& path);

// The system's text for a Windows error code, trailing line break included; empty for 0. When
// the system has no text, a sentence naming both codes.
// (The one text of a system error code on Windows: the launcher's DescribeLastError, the
// utility library's LastErrorText and the writer's reasons are its forms.)
std::wstring SystemErrorText(uint32_t error_code);

// "ERROR: " source "(" line "): " function "(" argument "): " message.
std::wstring FormatNativeError(const wchar_t* source, int line, const wchar_t* function,
                               const std::wstring& argument, const wchar_t* message);
// The same with SystemErrorText(error_code) as the message.
std::wstring FormatNativeError(const wchar_t* source, int line, const wchar_t* function,
                               const std::wstring& argument, uint32_t error_code);

// Expands a well-formed absolute path that may hold 8.3 short names into its long form. On
// success returns an empty text and replaces *result with a NUL-terminated array holding the
// long form, which carries the path's namespace prefix ("\\?\" when the path had none). On
// failure returns the error text and leaves *result untouched.
std::wstring GetLongPath(const wchar_t* path, std::unique_ptr<wchar_t[]>* result);

}  // namespace windows
}  // namespace morva

#endif  // SRC_MAIN_NATIVE_WINDOWS_FILE_H_
