// rand_s is declared only on request, before any header includes <stdlib.h>.
#define _CRT_RAND_S

#include "launcher/launcher_util.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cwctype>
#include <memory>

#include "launcher/error_output.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/path_text.h"

namespace morva {
namespace launcher {
namespace {

// The length is checked first, since size() - 4 would wrap around for a shorter path. The name
// ".exe" alone counts as ending in it.
bool EndsWithExe(const std::wstring& path) {
  return path.size() >= 4 && _wcsnicmp(path.c_str() + path.size() - 4, L".exe", 4) == 0;
}

// A path that cannot be converted ends the process here, so IsExistingFile and IsExistingDirectory
// return false only for paths that have a Windows form.
DWORD AttributesOf(const wchar_t* path) {
  return GetFileAttributesW(ToAbsoluteWindowsPath(path).c_str());
}

// `text` as UTF-8 for a message; what has no UTF-8 form (a lone surrogate) is left out, as the
// error line's own formatting does.
std::string TextOf(const std::wstring& text) {
  std::string utf8;
  wyrle_util::TryWstringToCstring(text, &utf8, nullptr);
  return utf8;
}

}  // namespace

std::wstring ToAbsoluteWindowsPath(const wchar_t* path) {
  std::wstring result;
  std::string error;
  if (!wyrle_util::MakeAbsoluteWindowsPathW(path, &result, &error)) {
    Die("Couldn't convert %s to absolute Windows path: %hs", path, error.c_str());
  }
  return result;
}

// The system call removes empty directories only, so the contents have to be deleted first.
bool RemoveDirectoryPath(const wchar_t* path) {
  return RemoveDirectoryW(ToAbsoluteWindowsPath(path).c_str()) != 0;
}

bool RemoveFilePath(const wchar_t* path) {
  return DeleteFileW(ToAbsoluteWindowsPath(path).c_str()) != 0;
}

bool IsExistingDirectory(const wchar_t* path) {
  const DWORD attributes = AttributesOf(path);
  // The failure value has all bits set, the directory bit too; without the first test a missing
  // path would pass for a directory.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool IsExistingFile(const wchar_t* path) {
  const DWORD attributes = AttributesOf(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::wstring BaseNameOf(const std::wstring& path) { return windows::NameOf(path); }

std::wstring DirNameOf(const std::wstring& path) { return windows::ParentOf(path); }

std::wstring PathWithExeSuffix(const std::wstring& path) {
  std::wstring with_suffix = path;
  if (!EndsWithExe(path)) with_suffix += L".exe";
  return with_suffix;
}

std::wstring PathWithoutExeSuffix(const std::wstring& path) {
  return EndsWithExe(path) ? path.substr(0, path.size() - 4) : path;
}

bool ReadEnv(const wchar_t* name, std::wstring* value) {
  // The longest value Windows allows, with its closing NUL. At 65534 bytes the buffer is taken
  // from the heap rather than the stack.
  constexpr DWORD kSize = 32767;
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[kSize]);
  const DWORD length = GetEnvironmentVariableW(name, buffer.get(), kSize);
  // Zero stands for an unset variable and for an empty one, which are treated alike. A value that
  // does not fit returns the size it needs, so it is refused as well.
  if (length == 0 || length >= kSize) return false;
  value->assign(buffer.get());
  return true;
}

bool IsWindowsPath(const std::wstring& path) {
  std::wstring absolute;
  std::string error;
  if (!wyrle_util::MakeAbsoluteWindowsPathW(path, &absolute, &error)) return false;
  // The conversion puts "\\?\" in front, and its question mark would be refused below, so the
  // check starts behind it.
  for (const wchar_t* p = wyrle_util::SkipNamespacePrefix(absolute.c_str()); *p != 0; ++p) {
    if (*p < 0x20 || wcschr(L"<>\"|?*", *p) != nullptr) return false;
  }
  return true;
}

bool WriteEnv(const wchar_t* name, const std::wstring& value) {
  // An empty value leaves the variable set but empty, which ReadEnv reports as false.
  return SetEnvironmentVariableW(name, value.c_str()) != 0;
}

bool RandomIndexFrom(uint32_t r, uint32_t* index) {
  // Lemire's multiply-and-reject: a product whose low half is below 2^32 mod 62 (= 4) would
  // favour the low indices.
  const uint64_t m = static_cast<uint64_t>(r) * 62u;
  // The high half of the product is the index. r = 1 gives 62, so index 0; r = 2^31 gives exactly
  // 31 * 2^32, whose low half is 0, so it is rejected.
  if (static_cast<uint32_t>(m) < 4u) return false;
  *index = static_cast<uint32_t>(m >> 32);
  return true;
}

std::wstring MakeRandomName(uint32_t length) {
  // Must keep exactly 62 characters, the factor used in RandomIndexFrom; the closing NUL at
  // position 62 is then out of reach.
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring name;
  name.reserve(length);
  for (uint32_t i = 0; i < length; ++i) {
    uint32_t index;
    unsigned int r = 0;
    // Only 4 of the 2^32 values are rejected, so a second draw is very rare.
    do {
      // The C runtime's system random source, the one std::random_device reads on Windows (its
      // wrapper object also keeps ld from crashing on this link, see launcher/CMakeLists.txt).
      if (rand_s(&r) != 0) Die("The system's random source failed");
    } while (!RandomIndexFrom(r, &index));
    name += kAlphabet[index];
  }
  return name;
}

std::vector<std::wstring> SplitList(const std::wstring& text, wchar_t separator) {
  return windows::SplitText(text, separator);
}

bool TryCanonicalizePath(const std::wstring& path, std::wstring* result, std::string* error) {
  std::string reason;
  // The work is done on a local, so *result keeps its value when the path is refused.
  std::wstring windows_path;
  if (!wyrle_util::AsWindowsPath(path, &windows_path, &reason)) {
    *error = "Failed to normalize " + TextOf(path) + ": " + reason;
    return false;
  }
  // The launcher runs in the "C" locale, where lowering touches the ASCII capitals only.
  for (wchar_t& c : windows_path) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  *result = std::move(windows_path);
  return true;
}

bool CanonicalizePath(const std::wstring& path, std::wstring* result) {
  std::string error;
  if (TryCanonicalizePath(path, result, &error)) return true;
  // The text goes in as an argument and not as the format, since a path may contain a percent
  // sign.
  PrintError("%hs", error.c_str());
  return false;
}

bool TryMakeRelativePath(const std::wstring& path, const std::wstring& base, std::wstring* result,
                         std::string* error) {
  const bool path_absolute = wyrle_util::IsAbsolutePathW(path);
  if (path_absolute != wyrle_util::IsAbsolutePathW(base)) {
    *error = "Cannot calculate relative path from an absolute and a non-absolute path.\npath = " +
             TextOf(path) + "\nbase = " + TextOf(base);
    return false;
  }
  // Only the first character is compared, and exactly, so "c:" and "C:" count as different drives
  // unless the caller has canonicalized both.
  if (path_absolute && path[0] != base[0]) {
    *error = "Cannot calculate relative path from absolute path under different drives.\npath = " +
             TextOf(path) + "\nbase = " + TextOf(base);
    return false;
  }
  // Walk the common start; `last` is the last separator in it.
  size_t i = 0;
  // Signed, so that -1 can mean that no separator is shared and k + 1 below starts at 0.
  long long last = -1;
  while (i < base.size() && i < path.size() && base[i] == path[i]) {
    if (base[i] == L'\\') last = static_cast<long long>(i);
    ++i;
  }
  const bool base_ends = i == base.size();
  const bool path_ends = i == path.size();
  if (base_ends && path_ends) {
    result->clear();
    return true;
  }
  long long k = last;
  // One path ends where the other has a separator, so the shared text is whole components. For
  // "c:\a\b\c" from "c:\a", k becomes 4 and the result is "b\c"; with k left at 2 it would be
  // "..\a\b\c".
  if ((base_ends && path[i] == L'\\') || (path_ends && base[i] == L'\\')) {
    k = static_cast<long long>(i);
  }
  std::wstring relative;
  // One step up for the first component left in the base and one more per separator in it: "b\c"
  // gives "..\..\".
  if (static_cast<long long>(base.size()) > k + 1) {
    relative += L"..\\";
    for (size_t j = static_cast<size_t>(k + 1); j < base.size(); ++j) {
      if (base[j] == L'\\') relative += L"..\\";
    }
  }
  // When the path is a parent of the base, k equals its length and nothing is left to add;
  // substr(k + 1) would then throw.
  if (k != static_cast<long long>(path.size())) relative += path.substr(static_cast<size_t>(k + 1));
  *result = std::move(relative);
  return true;
}

bool MakeRelativePath(const std::wstring& path, const std::wstring& base, std::wstring* result) {
  std::string error;
  if (TryMakeRelativePath(path, base, result, &error)) return true;
  PrintError("%hs", error.c_str());
  return false;
}

}  // namespace launcher
}  // namespace morva
