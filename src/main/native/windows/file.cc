/*
 * Checks, prefixes and expands Windows paths and words the errors that can occur on the way.
 * GetLongPath ties the parts together: it refuses a path that is not well formed, chooses the
 * spelling to query, asks Windows for the size and then for the text, and puts the prefix back if
 * it was left out of the query. A failure at any step returns through FormatNativeError, and the
 * caller's result is assigned only after the last step that can fail.
 */
#include "src/main/native/windows/file.h"

#include <windows.h>

#include <cwctype>

#include "src/main/native/windows/number_text.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace windows {

// The header's extern declaration gives this array external linkage; a const at namespace scope
// would otherwise be local to its source file.
const wchar_t kFileSourcePath[] = L"src/main/native/windows/file";

namespace {

// Failure sites of GetLongPath, as named in its error texts.
constexpr int kLineNotAbsolute = 184;
// Both calls report the function name GetLongPathNameW, so this number is what tells a failed size
// query from a failed expansion.
constexpr int kLineSizeQuery = 192;
constexpr int kLineExpansion = 197;

// Only the first three characters count, so "nul", "NUL\x" and "nullable" all match.
bool StartsWithNul(const std::wstring& path) {
  return path.size() >= 3 && towupper(path[0]) == L'N' && towupper(path[1]) == L'U' &&
         towupper(path[2]) == L'L';
}

bool EndsWith(const std::wstring& text, const wchar_t* suffix) {
  const std::wstring s(suffix);
  return text.size() >= s.size() && text.compare(text.size() - s.size(), s.size(), s) == 0;
}

}  // namespace

bool HasNamespacePrefix(const std::wstring& path) {
  return path.size() >= 4 && path[0] == L'\\' && path[3] == L'\\' &&
         ((path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.')) ||
          (path[1] == L'?' && path[2] == L'?'));
}

bool IsWellFormedAbsolutePath(const std::wstring& path) {
  if (path.empty()) return false;
  // This comes before the slash test, so "NUL\whatever/x" is accepted.
  if (StartsWithNul(path)) return true;
  if (path.find(L'/') != std::wstring::npos) return false;
  // Behind a prefix the drive letter sits at index 4: "\\?\C:\x" has C, colon and backslash at 4,
  // 5 and 6. The shortest prefixed path therefore has 7 characters.
  const size_t start = HasNamespacePrefix(path) ? 4 : 0;
  if (path.size() < start + 3 || !iswalpha(path[start]) || path[start + 1] != L':' ||
      path[start + 2] != L'\\') {
    return false;
  }
  // Dots count only as a whole segment, so "C:\.hidden\x" and "C:\a...\b" pass. The EndsWith tests
  // catch a last segment, which has no backslash after it.
  if (path.find(L"\\.\\") != std::wstring::npos || path.find(L"\\..\\") != std::wstring::npos ||
      EndsWith(path, L"\\.") || EndsWith(path, L"\\..")) {
    return false;
  }
  return true;
}

std::wstring WithNamespacePrefix(const std::wstring& path) {
  if (path.empty() || StartsWithNul(path) || HasNamespacePrefix(path)) return path;
  return L"\\\\?\\" + path;
}

std::wstring SystemErrorText(uint32_t error_code) {
  if (error_code == 0) return std::wstring();
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system stores the address of its own buffer in the pointer, which is
  // why the pointer's address is passed under a cast. IGNORE_INSERTS leaves placeholders such as
  // %1 in place, as no arguments are supplied.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, error_code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
      reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  if (length == 0) {
    // Read at once, because later calls may overwrite the thread's last error.
    const DWORD format_error = GetLastError();
    return L"Error code " + DecimalText(error_code) +
           L"; cannot format message due to error code " + DecimalText(format_error);
  }
  ScopedLocalMemory owner(buffer);
  return std::wstring(buffer, length);
}

std::wstring FormatNativeError(const wchar_t* source, int line, const wchar_t* function,
                               const std::wstring& argument, const wchar_t* message) {
  std::wstring text = L"ERROR: ";
  text += source;
  text += L"(" + DecimalText(static_cast<uint64_t>(line)) + L"): ";
  text += function;
  text += L"(" + argument + L"): ";
  text += message;
  return text;
}

std::wstring FormatNativeError(const wchar_t* source, int line, const wchar_t* function,
                               const std::wstring& argument, uint32_t error_code) {
  // The temporary text lives until the full expression ends, so its c_str() stays valid during the
  // call.
  return FormatNativeError(source, line, function, argument, SystemErrorText(error_code).c_str());
}

std::wstring GetLongPath(const wchar_t* path, std::unique_ptr<wchar_t[]>* result) {
  const std::wstring original(path);
  if (!IsWellFormedAbsolutePath(original)) {
    return FormatNativeError(kFileSourcePath, kLineNotAbsolute, L"GetLongPath", original,
                             L"expected an absolute Windows path");
  }
  const std::wstring prefixed = WithNamespacePrefix(original);
  // A path shorter than MAX_PATH is expanded without the prefix that was just added and gets
  // it back afterwards: Windows gives the same long form for both spellings of such a path
  // (the path is well formed, so the unprefixed call has nothing to normalise), while Wine
  // expands short names only in the unprefixed spelling.
  const bool query_unprefixed = prefixed != original && original.size() < MAX_PATH;
  const std::wstring& query = query_unprefixed ? original : prefixed;
  const std::wstring added_prefix = query_unprefixed ? L"\\\\?\\" : L"";

  // The size query counts the terminating NUL, while the successful second call does not: a long
  // form of 10 characters gives size 11 and then length 10. A length of size or more thus means
  // that the buffer was too small.
  const DWORD size = GetLongPathNameW(query.c_str(), nullptr, 0);
  if (size == 0) {
    return FormatNativeError(kFileSourcePath, kLineSizeQuery, L"GetLongPathNameW", original,
                             GetLastError());
  }
  std::unique_ptr<wchar_t[]> expanded(new wchar_t[size]);
  const DWORD length = GetLongPathNameW(query.c_str(), expanded.get(), size);
  if (length == 0) {
    return FormatNativeError(kFileSourcePath, kLineExpansion, L"GetLongPathNameW", original,
                             GetLastError());
  }
  if (length >= size) {
    // The path changed between the two calls and its long form grew.
    return FormatNativeError(kFileSourcePath, kLineExpansion, L"GetLongPathNameW", original,
                             L"the long form of the path changed while it was read");
  }
  std::unique_ptr<wchar_t[]> long_path(new wchar_t[added_prefix.size() + length + 1]);
  // copy() writes no terminator; the length + 1 characters copied next bring the NUL along.
  added_prefix.copy(long_path.get(), added_prefix.size());
  wmemcpy(long_path.get() + added_prefix.size(), expanded.get(), length + 1);
  *result = std::move(long_path);
  return std::wstring();
}

}  // namespace windows
}  // namespace morva
