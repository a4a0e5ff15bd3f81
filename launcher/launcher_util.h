// Stateless path, file and environment helpers shared by the launchers.
#ifndef LAUNCHER_LAUNCHER_UTIL_H_
#define LAUNCHER_LAUNCHER_UTIL_H_

#include <cstdint>
#include <string>
#include <vector>

namespace morva {
namespace launcher {

// The absolute "\\?\" Windows form of a path (empty stays empty). Ends the process with
// "Couldn't convert %s to absolute Windows path: %hs" when the path form is refused.
std::wstring ToAbsoluteWindowsPath(const wchar_t* path);

// One system call each on ToAbsoluteWindowsPath(path); false when the call fails.
bool RemoveDirectoryPath(const wchar_t* path);
bool RemoveFilePath(const wchar_t* path);
bool IsExistingDirectory(const wchar_t* path);
// True for an existing file that is not a directory.
bool IsExistingFile(const wchar_t* path);

// The text after / before the last '\' or '/'; without a separator, the whole path. The parent
// of an entry at a root keeps the root's separator ("C:\x" gives "C:\", "\x" gives "\").
// The launcher's names for the path helpers' NameOf and ParentOf, which they call.
std::wstring BaseNameOf(const std::wstring& path);
std::wstring DirNameOf(const std::wstring& path);

// Adds ".exe" unless the path ends in it (any case); removes a final ".exe" (any case).
std::wstring PathWithExeSuffix(const std::wstring& path);
std::wstring PathWithoutExeSuffix(const std::wstring& path);

// True when the variable has a non-empty value, stored in *value; otherwise *value is
// untouched.
bool ReadEnv(const wchar_t* name, std::wstring* value);
// True when `path` can be made an absolute Windows path (ToAbsoluteWindowsPath would not end the
// process) and holds no character that Windows refuses in a file name (< > " | ? * and control
// characters): false for a Unix-style "/tmp/x", a network path or "C:\a<b".
bool IsWindowsPath(const std::wstring& path);
// Sets the variable in the launcher's environment (inherited by later children).
bool WriteEnv(const wchar_t* name, const std::wstring& value);

// `length` characters drawn uniformly from A-Z, a-z and 0-9 with the system's
// non-deterministic random source.
std::wstring MakeRandomName(uint32_t length);
// One draw of MakeRandomName's unbiased index in [0, 62) from the 32-bit value r: false when r
// must be rejected and a new value drawn.
bool RandomIndexFrom(uint32_t r, uint32_t* index);

// The pieces of a list held in one text, split at `separator` the way a stream is read line by
// line: text between adjacent separators is an (empty) piece, a trailing separator adds no
// piece, an empty text has none.
std::vector<std::wstring> SplitList(const std::wstring& text, wchar_t separator);

// The Windows form of a path with its ASCII capitals lowered (other characters untouched).
// TryCanonicalizePath gives false, *result untouched and the reason in *error (UTF-8:
// "Failed to normalize <path>: <reason>"), on a refused path; CanonicalizePath prints that
// reason as an error line.
bool TryCanonicalizePath(const std::wstring& path, std::wstring* result, std::string* error);
bool CanonicalizePath(const std::wstring& path, std::wstring* result);

// `path` relative to `base` (canonical paths with '\' separators, compared exactly). False,
// *result untouched, when one path is absolute and the other is not, or when they lie on
// different drives: TryMakeRelativePath gives the reason in *error (UTF-8), MakeRelativePath
// prints it as an error line.
bool TryMakeRelativePath(const std::wstring& path, const std::wstring& base, std::wstring* result,
                         std::string* error);
bool MakeRelativePath(const std::wstring& path, const std::wstring& base, std::wstring* result);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_LAUNCHER_UTIL_H_
