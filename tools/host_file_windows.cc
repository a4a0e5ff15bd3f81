// The writer's files on Windows: paths are converted to UTF-16 and given the long form where they
// need it; the one-step replace is a rename through the new file's own handle.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "launcher/process/standard_streams.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/file.h"
#include "src/main/native/windows/scoped_handle.h"
#include "tools/host_file.h"
#include "tools/launch_data_writer.h"

namespace morva {
namespace tools {
namespace {

using windows::ScopedFileHandle;

// Bytes that a test lets a write take before it fails as a full volume would; -1: no limit.
int64_t write_limit_for_testing = -1;

// Paths and texts between the writer's UTF-8 and the system's UTF-16 (empty for text that has
// no form in the other: the writer's own texts are checked UTF-8, the system's paths UTF-16).
std::wstring Wide(const std::string& text) {
  std::wstring wide;
  wyrle_util::TryCstringToWstring(text, &wide, nullptr);
  return wide;
}

std::string Narrow(const std::wstring& text) {
  std::string narrow;
  wyrle_util::TryWstringToCstring(text, &narrow, nullptr);
  return narrow;
}

// The system's reason for `code` (SystemErrorText), in words, without the final line end.
std::string ReasonText(DWORD code) {
  std::wstring text = windows::SystemErrorText(code);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return text.empty() ? "unknown error" : Narrow(text);
}

// "cannot <what> <path>: <reason> (error <code>)" for the last error.
std::string SystemError(const char* what, const std::wstring& path) {
  const DWORD code = GetLastError();
  return std::string("cannot ") + what + " " + Narrow(path) + ": " + ReasonText(code) + " (error " +
         std::to_string(code) + ")";
}

// `path` in the long form where it has MAX_PATH characters or more: the names that add a suffix
// to a path may pass that length. A share's path takes the prefix's UNC form.
std::wstring LongForm(std::wstring path) {
  if (path.size() >= MAX_PATH && path.compare(0, 2, L"\\\\") == 0 &&
      wyrle_util::SkipNamespacePrefix(path.c_str()) == path.c_str()) {
    return L"\\\\?\\UNC\\" + path.substr(2);
  }
  wyrle_util::PrefixLongPath(&path);
  return path;
}

// The system's own form of an absolute path ("\\??\\C:\\..."), which a rename through a handle
// takes on every system (a plain name would be taken from the current directory by some).
std::wstring NtPath(const std::wstring& path) {
  if (path.compare(0, 4, L"\\\\?\\") == 0) return L"\\??\\" + path.substr(4);
  if (path.compare(0, 2, L"\\\\") == 0) return L"\\??\\UNC\\" + path.substr(2);
  return L"\\??\\" + path;
}

// Renames the open `file` to `path` (absolute, in the same directory), replacing what is there
// when `replace` is true.
bool RenameOpenFile(HANDLE file, const std::wstring& path, bool replace) {
  const std::wstring name = NtPath(path);
  std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = replace ? TRUE : FALSE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  memcpy(info->FileName, name.data(), info->FileNameLength);
  return SetFileInformationByHandle(file, FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

// Removes the open `file` when its handle closes.
void DiscardOpenFile(HANDLE file) {
  FILE_DISPOSITION_INFO disposition = {TRUE};
  SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof(disposition));
}

// A name of this writer's in the directory of `path`: `tag`, this process's id and `number`. It
// is short whatever the output's name (an output name of 255 characters leaves no room for a
// suffix); the names of other writers differ in the id.
std::wstring NameBeside(const std::wstring& path, const std::wstring& tag, unsigned number) {
  return path.substr(0, path.size() - launcher::BaseNameOf(path).size()) + tag +
         std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(number);
}

constexpr wchar_t kNewTag[] = L".~mkl-";
constexpr wchar_t kAsideTag[] = L".~mkl-old-";

// The tag of `path`'s moved-aside copies: ".~mkl-old-", 16 hexadecimal digits of a hash of the
// output's name (ASCII case folded, as the file system compares names) and "-". A write removes
// only the old copies of its own output, and only once its new copy is in place: after a crash
// between the move aside and the rename, the old copy is the output's only one.
std::wstring AsideTagOf(const std::wstring& path) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (wchar_t c : launcher::BaseNameOf(path)) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    hash = (hash ^ static_cast<uint16_t>(c)) * 0x100000001b3ull;
  }
  std::wstring tag = kAsideTag;
  for (int shift = 60; shift >= 0; shift -= 4) tag += L"0123456789abcdef"[(hash >> shift) & 15];
  return tag + L"-";
}

// True when `rest` is "<digits>-<digits>", the end of a writer's name.
bool IsWritersNumber(const std::wstring& rest) {
  const size_t dash = rest.find(L'-');
  return dash != 0 && dash != std::wstring::npos && dash + 1 < rest.size() &&
         rest.find_first_not_of(L"0123456789-") == std::wstring::npos &&
         rest.find(L'-', dash + 1) == std::wstring::npos;
}

// Removes the files in the directory of `path` whose names are `prefix` followed by
// "<digits>-<digits>". A file still open without delete sharing (a copy that runs, the new file
// of a writer at work) cannot be removed, and stays for a later write.
void RemoveLeftBehind(const std::wstring& path, const std::wstring& prefix) {
  const std::wstring dir = path.substr(0, path.size() - launcher::BaseNameOf(path).size());
  WIN32_FIND_DATAW found;
  windows::ScopedFindHandle search(FindFirstFileW(LongForm(dir + prefix + L"*").c_str(), &found));
  if (!search.IsValid()) return;
  do {
    const std::wstring name = found.cFileName;
    if (name.size() > prefix.size() &&
        _wcsnicmp(name.c_str(), prefix.c_str(), prefix.size()) == 0 &&
        IsWritersNumber(name.substr(prefix.size()))) {
      DeleteFileW(LongForm(dir + name).c_str());
    }
  } while (FindNextFileW(search.Get(), &found));
}

// Writes all of `data` to `file`; false with the system's error.
bool WriteAll(HANDLE file, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size() - done, 1 << 20));
    if (write_limit_for_testing >= 0) {
      if (static_cast<int64_t>(done) >= write_limit_for_testing) {
        SetLastError(ERROR_DISK_FULL);
        return false;
      }
      chunk = static_cast<DWORD>(
          std::min<int64_t>(chunk, write_limit_for_testing - static_cast<int64_t>(done)));
    }
    DWORD written = 0;
    if (!WriteFile(file, data.data() + done, chunk, &written, nullptr)) return false;
    if (written == 0) {
      SetLastError(ERROR_DISK_FULL);
      return false;
    }
    done += written;
  }
  return true;
}

bool ReplaceFile(const std::wstring& path, const std::string& data, std::string* error) {
  const DWORD attributes = GetFileAttributesW(LongForm(path).c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    *error = SystemError("replace", path) + ": the file is read-only";
    return false;
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    SetLastError(ERROR_DIRECTORY);
    *error = SystemError("replace", path) + ": it is a directory";
    return false;
  }
  // The new files of writers that were ended before their rename (never the last copy of any
  // output); the old copies of this output go once the new one is in place.
  RemoveLeftBehind(path, kNewTag);
  const std::wstring aside_tag = AsideTagOf(path);
  ScopedFileHandle file;
  std::wstring temporary;
  for (unsigned number = 0; !file.IsValid(); ++number) {
    temporary = NameBeside(path, kNewTag, number);
    file.Reset(CreateFileW(LongForm(temporary).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid() && (GetLastError() != ERROR_FILE_EXISTS || number > 1000)) {
      *error = SystemError("write", path);
      return false;
    }
  }
  // On the disk before the rename: a rename that outlives a power loss must name the new bytes,
  // not a file of zeros.
  if (!WriteAll(file.Get(), data) || !FlushFileBuffers(file.Get())) {
    *error = SystemError("write", path);
    DiscardOpenFile(file.Get());
    return false;
  }
  // The rename, written through by a flush of the renamed file's metadata; then the old copies of
  // this output, which it has replaced.
  const auto done = [&file, &path, &aside_tag]() {
    FlushFileBuffers(file.Get());
    RemoveLeftBehind(path, aside_tag);
    return true;
  };
  // A scanner or an indexer that holds the file a moment gets a few short retries.
  for (int attempt = 0;; ++attempt) {
    if (RenameOpenFile(file.Get(), path, true)) return done();
    DWORD code = GetLastError();
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
    // A running copy: its name can be moved aside, and the new file put in its place.
    for (unsigned number = 0; number < 1000; ++number) {
      const std::wstring aside = NameBeside(path, aside_tag, number);
      if (MoveFileExW(LongForm(path).c_str(), LongForm(aside).c_str(), MOVEFILE_WRITE_THROUGH)) {
        if (RenameOpenFile(file.Get(), path, false)) return done();
        const DWORD rename_error = GetLastError();
        MoveFileExW(LongForm(aside).c_str(), LongForm(path).c_str(), MOVEFILE_WRITE_THROUGH);
        SetLastError(rename_error);
        break;
      }
      // An output that another process holds open without delete sharing cannot be moved:
      // that, not the rename's "access denied", is the reason to give.
      if (GetLastError() == ERROR_SHARING_VIOLATION) code = ERROR_SHARING_VIOLATION;
      if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (attempt == 10) {
      SetLastError(code);
      break;
    }
    Sleep(50);
  }
  *error = SystemError("replace", path);
  DiscardOpenFile(file.Get());
  return false;
}

// `path` without a namespace prefix where it names a drive path or a share: the plain form is
// what the names beside it and the rename are made from.
std::wstring WithoutNamespacePrefix(const std::wstring& path) {
  if (path.size() < 4 || path[0] != L'\\' || path[1] != L'\\' || path[3] != L'\\' ||
      (path[2] != L'?' && path[2] != L'.')) {
    return path;
  }
  const std::wstring rest = path.substr(4);
  if (rest.size() >= 3 && rest[1] == L':' && rest[2] == L'\\' &&
      ((rest[0] >= L'A' && rest[0] <= L'Z') || (rest[0] >= L'a' && rest[0] <= L'z'))) {
    return rest;
  }
  if (rest.size() > 4 && (rest.compare(0, 4, L"UNC\\") == 0 || rest.compare(0, 4, L"unc\\") == 0)) {
    return L"\\\\" + rest.substr(4);
  }
  return path;
}

}  // namespace

const char kLineEnd[] = "\r\n";

bool ReadWholeFile(const std::string& name, std::string* data, std::string* error) {
  const std::wstring path = Wide(name);
  ScopedFileHandle in(CreateFileW(LongForm(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!in.IsValid()) {
    const DWORD code = GetLastError();
    const DWORD attributes = GetFileAttributesW(LongForm(path).c_str());
    SetLastError(code);
    *error = SystemError("read", path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      *error += ": it is a directory";
    }
    return false;
  }
  if (GetFileType(in.Get()) != FILE_TYPE_DISK) {
    *error = "cannot read " + name + ": it is a device, not a file";
    return false;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(in.Get(), &size)) {
    *error = SystemError("read", path);
    return false;
  }
  if (size.QuadPart > 0x7fffffff) {
    *error = "cannot read " + name + ": it is larger than 2 GiB, which no launcher copy is";
    return false;
  }
  std::string bytes(static_cast<size_t>(size.QuadPart), '\0');
  DWORD read = 0;
  if (!bytes.empty() &&
      (!ReadFile(in.Get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) ||
       read != bytes.size())) {
    *error = SystemError("read", path);
    return false;
  }
  *data = std::move(bytes);
  return true;
}

bool ReadStandardInput(std::string* data, std::string* error) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(input, buffer, sizeof(buffer), &read, nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE) return true;
      *error = "cannot read standard input: " + ReasonText(code) + " (error " +
               std::to_string(code) + ")";
      return false;
    }
    if (read == 0) return true;
    data->append(buffer, read);
  }
}

void WriteStandardOutput(const std::string& text) { launcher::WriteUtf8(STD_OUTPUT_HANDLE, text); }

void WriteStandardError(const std::string& text) { launcher::WriteUtf8(STD_ERROR_HANDLE, text); }

std::string AbsolutePath(const std::string& name) {
  const std::wstring path = Wide(name);
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0) return name;
    if (length < full.size()) {
      full.resize(length);
      return Narrow(WithoutNamespacePrefix(full));
    }
    full.resize(length);
  }
}

bool ReplaceFileWith(const std::string& path, const std::string& data, std::string* error) {
  return ReplaceFile(Wide(path), data, error);
}

void SetWriteLimitForTesting(int64_t bytes) { write_limit_for_testing = bytes; }

bool WriteCopyWithAppendedBytes(const std::wstring& launcher, const std::wstring& output,
                                const std::string& appended, std::string* error) {
  return WriteCopyWithAppendedBytes(Narrow(launcher), Narrow(output), appended, error);
}

bool WriteLauncherCopy(const std::wstring& launcher, const std::wstring& output,
                       const LaunchDataEntries& entries, std::string* error, bool windowless) {
  return WriteLauncherCopy(Narrow(launcher), Narrow(output), entries, error, windowless);
}

bool ReadLaunchDataEntries(const std::wstring& path, std::vector<std::string>* entries,
                           std::string* error) {
  return ReadLaunchDataEntries(Narrow(path), entries, error);
}

bool ReadWholeFile(const std::wstring& path, std::string* data, std::string* error) {
  return ReadWholeFile(Narrow(path), data, error);
}

}  // namespace tools
}  // namespace morva
