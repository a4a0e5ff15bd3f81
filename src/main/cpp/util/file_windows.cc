/*
 * Turns path text into one Windows form, and lists or creates directories through that form.
 * AsWindowsPath sorts the input by its start and hands what it accepts to NormalizePathSegments;
 * MakeAbsoluteWindowsPathW builds on both and adds the current directory and the long-path prefix.
 * The directory functions convert their argument first and treat a refusal as fatal. The current
 * directory is process-wide state that is read again on each use, so results for relative paths
 * and for paths like `\x` follow it.
 */
#include "src/main/cpp/util/file_windows.h"

#include <windows.h>

#include <cwctype>
#include <memory>

#include "src/main/cpp/util/logging.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/file.h"
#include "src/main/native/windows/number_text.h"
#include "src/main/native/windows/path_text.h"
#include "src/main/native/windows/scoped_handle.h"

namespace wyrle_util {

using morva::windows::HasNamespacePrefix;
using morva::windows::ScopedFileHandle;
using morva::windows::ScopedFindHandle;
using morva::windows::ScopedLocalMemory;

namespace {

// Behind this prefix the system takes a path as written: it resolves no "." or ".." and converts
// no '/'. Paths must be normalized before it is added.
constexpr wchar_t kLongPathPrefix[] = L"\\\\?\\";

bool IsSeparator(wchar_t c) { return c == L'/' || c == L'\\'; }

bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }

// The three tests shared by IsAbsolutePathW and IsRootPathW: a leading separator, a drive root,
// a prefixed drive root. `exact` demands that the path is nothing more than that start.
bool StartsWithRoot(const std::wstring& path, bool exact) {
  const size_t n = path.size();
  if (n == 0) return false;
  // Without `exact` this test already accepts `\\?\C:\x`, because a namespace prefix starts with a
  // separator. The prefixed test at the end matters for `exact`, where `\\?\C:\` has n == 7.
  if (IsSeparator(path[0]) && (!exact || n == 1)) return true;
  if (n >= 3 && iswalpha(path[0]) && path[1] == L':' && IsSeparator(path[2]) &&
      (!exact || n == 3)) {
    return true;
  }
  return n >= 7 && HasNamespacePrefix(path) && iswalpha(path[4]) && path[5] == L':' &&
         IsSeparator(path[6]) && (!exact || n == 7);
}

}  // namespace

const wchar_t* SkipNamespacePrefix(const wchar_t* path) {
  // The comparisons stop at the first mismatch, so the terminator of a short string such as `\\`
  // ends them before anything behind it is read.
  if (path[0] == L'\\' &&
      ((path[1] == L'\\' && (path[2] == L'?' || path[2] == L'.')) ||
       (path[1] == L'?' && path[2] == L'?')) &&
      path[3] == L'\\') {
    return path + 4;
  }
  return path;
}

bool IsNullDevicePath(const wchar_t* path) {
  if (path == nullptr || path[0] == 0) return false;
  if (wcscmp(path, L"/dev/null") == 0) return true;
  // The terminator must follow directly: "NULL" and "nul.txt" are ordinary names. For "NU" the
  // third comparison fails on the terminator, so path[3] is not read.
  return towupper(path[0]) == L'N' && towupper(path[1]) == L'U' && towupper(path[2]) == L'L' &&
         path[3] == 0;
}

bool AsWindowsPath(const std::wstring& path, std::wstring* result, std::string* error) {
  if (path.empty()) {
    result->clear();
    return true;
  }
  if (IsNullDevicePath(path.c_str())) {
    *result = L"NUL";
    return true;
  }
  if (HasNamespacePrefix(path)) {
    *result = path;
    return true;
  }
  // Order matters here. Prefixed paths have already returned, since `\\?\` also starts with two
  // separators, and the network test precedes the Unix one so that `//server/share` is named a
  // network path.
  const char* refusal = nullptr;
  if (IsSeparator(path[0]) && path.size() > 1 && IsSeparator(path[1])) {
    refusal = "network paths are unsupported";
  } else if (iswalpha(path[0]) && path.size() > 1 && path[1] == L':' &&
             !(path.size() >= 3 && IsSeparator(path[2]))) {
    refusal = "working-directory relative paths are unsupported";
  } else if (path[0] == L'/') {
    refusal = "Unix-style paths are unsupported";
  }
  if (refusal != nullptr) {
    if (error != nullptr) *error = refusal;
    return false;
  }
  // Only a single leading backslash gets here. With current drive d, `\foo\..\bar` becomes
  // `d:\foo\..\bar` and is then resolved to `d:\bar`.
  if (path[0] == L'\\') {
    const wchar_t drive[] = {static_cast<wchar_t>(CurrentDriveLetter()), L':', 0};
    *result = NormalizePathSegments(drive + path);
  } else {
    *result = NormalizePathSegments(path);
  }
  return true;
}

// Works on a stack of segments: names are pushed, ".." pops the last name, and runs of separators
// count as one. The first segment is stored without these rules because it decides whether the
// path is drive-rooted.
std::wstring NormalizePathSegments(const std::wstring& path) {
  if (path.empty()) return path;
  const wchar_t* const rest = SkipNamespacePrefix(path.c_str());
  const size_t end = path.size();
  size_t pos = static_cast<size_t>(rest - path.c_str());

  std::vector<std::wstring> kept;
  bool first = true;
  bool drive_rooted = false;
  bool lone_dot = false;
  while (pos < end) {
    while (pos < end && IsSeparator(path[pos])) ++pos;
    if (pos == end) break;
    size_t stop = pos;
    while (stop < end && !IsSeparator(path[stop])) ++stop;
    std::wstring segment = path.substr(pos, stop - pos);
    pos = stop;

    if (first) {
      first = false;
      if (segment.size() == 2 && IsAsciiLetter(segment[0]) && segment[1] == L':') {
        drive_rooted = true;
      } else if (segment == L".") {
        // A "." at the start is kept as a placeholder, so that "." alone stays ".". The next real
        // segment removes it: `./foo` becomes `foo`.
        lone_dot = true;
      }
      kept.push_back(std::move(segment));
      continue;
    }
    if (segment == L".") {
      // The stack can be empty again after a "..": `a\..\.` gives ".", whereas `a\..` gives an
      // empty string.
      if (kept.empty()) {
        kept.push_back(std::move(segment));
        lone_dot = true;
      }
      continue;
    }
    if (lone_dot) {
      kept.clear();
      lone_dot = false;
    }
    // A ".." with nothing to cancel is kept, so `a/../..` becomes "..". Directly behind a drive it
    // is dropped instead, so `C:\..\..` stays at `C:\`.
    if (segment == L".." && !kept.empty() && kept.back() != L"..") {
      if (!(drive_rooted && kept.size() == 1)) kept.pop_back();
    } else {
      kept.push_back(std::move(segment));
    }
  }

  std::wstring result;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) result += L'\\';
    result += kept[i];
  }
  // A bare `C:` would mean the drive's own current directory, so the root gets its separator back.
  if (drive_rooted && kept.size() == 1) result += L'\\';
  return result;
}

bool MakeAbsoluteWindowsPathW(const std::wstring& path, std::wstring* result, std::string* error) {
  if (path.empty()) {
    result->clear();
    return true;
  }
  if (IsNullDevicePath(path.c_str())) {
    *result = L"NUL";
    return true;
  }
  std::wstring windows_path;
  if (!AsWindowsPath(path, &windows_path, error)) return false;
  if (!IsAbsolutePathW(windows_path)) {
    // Joining either of these would add nothing; the empty form comes from input such as `a\..`.
    // Other relative paths are normalized again after the join, which resolves their leading "..":
    // `..\b` under `c:\w\dir` ends as `\\?\c:\w\b`.
    if (windows_path.empty() || windows_path == L".") {
      windows_path = CurrentDirectoryW();
    } else {
      windows_path = CurrentDirectoryW() + L"\\" + windows_path;
    }
  }
  *result = kLongPathPrefix + NormalizePathSegments(windows_path);
  return true;
}

bool IsAbsolutePathW(const std::wstring& path) { return StartsWithRoot(path, false); }

bool IsRootPathW(const std::wstring& path) { return StartsWithRoot(path, true); }

std::pair<std::wstring, std::wstring> SplitDirAndName(const std::wstring& path) {
  if (path.find_first_of(L"/\\") == std::wstring::npos) return {std::wstring(), path};
  return {morva::windows::ParentOf(path), morva::windows::NameOf(path)};
}

std::wstring CurrentDirectoryW() {
  DWORD size = MAX_PATH;
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[size]);
  DWORD length = GetCurrentDirectoryW(size, buffer.get());
  // A length of `size` or more is the size needed, terminator included; the directory may
  // change between two calls, so ask until it fits.
  while (length >= size) {
    size = length;
    buffer.reset(new wchar_t[size]);
    length = GetCurrentDirectoryW(size, buffer.get());
  }
  if (length == 0) {
    const DWORD error = GetLastError();
    LogLine(LOGLEVEL_FATAL, 36) << "GetCurrentDirectoryW failed (error " << error << ")";
    return std::wstring();
  }
  std::wstring directory(buffer.get(), length);
  // A relative path made absolute therefore has a lower-cased directory part, while the part given
  // by the caller keeps its case.
  for (wchar_t& c : directory) c = static_cast<wchar_t>(towlower(c));
  return directory;
}

char CurrentDriveLetter() {
  const std::wstring directory = CurrentDirectoryW();
  wchar_t c = SkipNamespacePrefix(directory.c_str())[0];
  if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  return static_cast<char>(c);
}

void PrefixLongPath(std::wstring* path) {
  // MAX_PATH counts the terminator, so 259 characters are the most that fit without the prefix.
  if (path->size() >= MAX_PATH && !HasNamespacePrefix(*path)) path->insert(0, kLongPathPrefix);
}

// The walker passes itself on as the consumer, so each subdirectory is listed in full before its
// parent's listing goes on. Links arrive with is_directory false: they are recorded like files and
// not entered, so a junction to a parent cannot cause endless recursion.
void DirectoryTreeWalkerW::OnEntry(const std::wstring& path, bool is_directory) {
  if (is_directory) {
    ForEachDirectoryEntryW(path, this);
  } else {
    files_out->push_back(path);
  }
}

void ForEachDirectoryEntryW(const std::wstring& path, DirectoryEntryConsumerW* consumer) {
  if (path.empty() || IsNullDevicePath(path.c_str())) return;
  std::wstring directory;
  std::string error;
  if (!AsWindowsPath(path, &directory, &error)) {
    LogLine(LOGLEVEL_FATAL, 36) << "ForEachDirectoryEntryW(" << WstringToCstring(path)
                                << "): AsWindowsPath failed: " << error;
    return;
  }
  if (!HasNamespacePrefix(directory)) directory.insert(0, kLongPathPrefix);
  directory += L'\\';

  WIN32_FIND_DATAW data;
  ScopedFindHandle search(FindFirstFileW((directory + L"*").c_str(), &data));
  if (!search.IsValid()) return;
  // FindFirstFileW has already filled `data` with the first entry, so the body runs before
  // FindNextFileW.
  do {
    const std::wstring name(data.cFileName);
    if (name == L"." || name == L"..") continue;
    const bool is_directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                              (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
    // Each namespace prefix is four characters long, so this removes the one added above as well
    // as one the caller supplied.
    consumer->OnEntry((directory + name).substr(4), is_directory);
  } while (FindNextFileW(search.Get(), &data));
}

void ListFilesUnderW(const std::wstring& path, std::vector<std::wstring>* files) {
  DirectoryTreeWalkerW walker(files);
  ForEachDirectoryEntryW(path, &walker);
}

// Recurses towards the root until it meets an existing directory, then creates the missing levels
// on the way back. The root test must come first, because a root has no parent to go on to.
bool MakeDirectoriesW(const std::wstring& path, unsigned int mode) {
  if (path.empty()) return false;
  std::wstring absolute;
  std::string error;
  if (!MakeAbsoluteWindowsPathW(path, &absolute, &error)) {
    LogLine(LOGLEVEL_FATAL, 36) << "MakeDirectoriesW(" << WstringToCstring(path) << "): " << error;
    return false;
  }
  if (IsRootPathW(absolute)) return true;
  {
    // Asks for no access rights, just the attributes; FILE_FLAG_BACKUP_SEMANTICS is what lets
    // CreateFileW open a directory. The open follows links, so a link to a directory counts as an
    // existing directory.
    ScopedFileHandle handle(
        CreateFileW(absolute.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (handle.IsValid() && GetFileInformationByHandle(handle.Get(), &info) &&
        info.dwFileAttributes != INVALID_FILE_ATTRIBUTES &&
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      return true;
    }
  }
  const std::wstring parent = SplitDirAndName(absolute).first;
  // The null device ends up here: its absolute form "NUL" has no separator and so no parent.
  if (parent.empty()) {
    LogLine(LOGLEVEL_FATAL, 36) << "MakeDirectoriesW(" << WstringToCstring(absolute)
                                << ") could not find dirname: " << LastErrorText();
    return false;
  }
  if (!MakeDirectoriesW(parent, mode)) return false;
  return CreateDirectoryW(absolute.c_str(), nullptr) != 0;
}

std::string LastErrorText() {
  // Read before anything else, since later calls may overwrite the thread's last error.
  const DWORD code = GetLastError();
  if (code == 0) return "success";
  std::string text;
  TryWstringToCstring(morva::windows::SystemErrorText(code), &text, nullptr);
  return "(error: " + morva::windows::DecimalText<char>(code) + "): " + text;
}

}  // namespace wyrle_util
