#include "tools/launch_data_writer.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>

#include "launcher/launch_info.h"
#include "launcher/launcher_util.h"
#include "launcher/pe_layout.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace tools {
namespace {

using windows::ScopedFileHandle;

// Bytes that a test lets a write take before it fails as a full volume would; -1: no limit.
int64_t write_limit_for_testing = -1;

// The system's reason for `code`, in words, without the final line end.
std::string ReasonText(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  windows::ScopedLocalMemory owner(buffer);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  return text.empty() ? "unknown error" : wyrle_util::WstringToCstring(text);
}

// "cannot <what> <path>: <reason> (error <code>)" for the last error.
std::string SystemError(const char* what, const std::wstring& path) {
  const DWORD code = GetLastError();
  return std::string("cannot ") + what + " " + wyrle_util::WstringToCstring(path) + ": " +
         ReasonText(code) + " (error " + std::to_string(code) + ")";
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

// A name of this writer's beside `path`: `path`, `tag`, this process's id and `number`. The
// names of other writers differ in the id, those of other outputs in the start.
std::wstring NameBeside(const std::wstring& path, const wchar_t* tag, unsigned number) {
  return path + tag + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(number);
}

constexpr wchar_t kNewTag[] = L".~new-";
constexpr wchar_t kAsideTag[] = L".~old-";

// Removes what earlier writes of `path` had to leave beside it (a running copy moved aside); a
// file that is still running stays for a later write. Only names of the form
// `path`.~old-<digits>-<digits> are touched.
void RemoveMovedAside(const std::wstring& path) {
  const std::wstring prefix = path + kAsideTag;
  WIN32_FIND_DATAW found;
  windows::ScopedFindHandle search(FindFirstFileW(LongForm(prefix + L"*").c_str(), &found));
  if (!search.IsValid()) return;
  const std::wstring dir = path.substr(0, path.size() - launcher::BaseNameOf(path).size());
  const std::wstring name_prefix = launcher::BaseNameOf(prefix);
  do {
    const std::wstring name = found.cFileName;
    const std::wstring rest = name.substr(std::min(name.size(), name_prefix.size()));
    const size_t dash = rest.find(L'-');
    const bool ours = name.compare(0, name_prefix.size(), name_prefix) == 0 && dash != 0 &&
                      dash != std::wstring::npos && dash + 1 < rest.size() &&
                      rest.find_first_not_of(L"0123456789-") == std::wstring::npos &&
                      rest.find(L'-', dash + 1) == std::wstring::npos;
    if (ours) DeleteFileW(LongForm(dir + name).c_str());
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

// Puts a file of `data` at `path` in one step: the new file is written beside it, then renamed
// onto it through its own handle. A copy that is running cannot be replaced: it is moved aside
// first (and removed when it can be, else by a later write). On any failure `path` is what it
// was, and the new file is gone.
bool ReplaceFileWith(const std::wstring& path, const std::string& data, std::string* error) {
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
  RemoveMovedAside(path);
  ScopedFileHandle file;
  std::wstring temporary;
  for (unsigned number = 0; !file.IsValid(); ++number) {
    temporary = NameBeside(path, kNewTag, number);
    file.Reset(CreateFileW(LongForm(temporary).c_str(), GENERIC_WRITE | DELETE, 0, nullptr,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.IsValid() && (GetLastError() != ERROR_FILE_EXISTS || number > 1000)) {
      *error = SystemError("write", temporary);
      return false;
    }
  }
  if (!WriteAll(file.Get(), data)) {
    *error = SystemError("write", temporary);
    DiscardOpenFile(file.Get());
    return false;
  }
  // A scanner or an indexer that holds the file a moment gets a few short retries.
  for (int attempt = 0;; ++attempt) {
    if (RenameOpenFile(file.Get(), path, true)) return true;
    const DWORD code = GetLastError();
    if (code != ERROR_ACCESS_DENIED && code != ERROR_SHARING_VIOLATION) break;
    // A running copy: its name can be moved aside, and the new file put in its place.
    for (unsigned number = 0; number < 1000; ++number) {
      const std::wstring aside = NameBeside(path, kAsideTag, number);
      if (MoveFileExW(LongForm(path).c_str(), LongForm(aside).c_str(), 0)) {
        if (RenameOpenFile(file.Get(), path, false)) {
          DeleteFileW(LongForm(aside).c_str());
          return true;
        }
        const DWORD rename_error = GetLastError();
        MoveFileExW(LongForm(aside).c_str(), LongForm(path).c_str(), 0);
        SetLastError(rename_error);
        break;
      }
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

}  // namespace

bool ReadWholeFile(const std::wstring& path, std::string* data, std::string* error) {
  ScopedFileHandle in(CreateFileW(LongForm(path).c_str(), GENERIC_READ,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  DWORD read = 0;
  if (!in.IsValid() || !GetFileSizeEx(in.Get(), &size)) {
    *error = SystemError("read", path);
    return false;
  }
  if (size.QuadPart > 0x7fffffff) {
    *error = "cannot read " + wyrle_util::WstringToCstring(path) +
             ": it is larger than 2 GiB, which no launcher copy is";
    return false;
  }
  data->resize(static_cast<size_t>(size.QuadPart));
  if (!data->empty() &&
      (!ReadFile(in.Get(), &(*data)[0], static_cast<DWORD>(data->size()), &read, nullptr) ||
       read != data->size())) {
    *error = SystemError("read", path);
    return false;
  }
  return true;
}

bool AddEntry(const std::string& entry, LaunchDataEntries* entries, std::string* error) {
  const size_t equal = entry.find('=');
  if (equal == std::string::npos) {
    *error = "entry \"" + entry + "\" has no \"=\"";
    return false;
  }
  entries->emplace_back(entry.substr(0, equal), entry.substr(equal + 1));
  return true;
}

bool AddEntriesFromText(const std::string& text, const std::string& source,
                        LaunchDataEntries* entries, std::string* error) {
  size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  for (size_t number = 1; start < text.size(); ++number) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.find_first_not_of(" \t") == std::string::npos) continue;
    const std::string where = source + ":" + std::to_string(number) + ": ";
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, line.data(),
                            static_cast<int>(line.size()), nullptr, 0) == 0) {
      *error = where + "the line is not UTF-8 text";
      return false;
    }
    std::string why;
    if (line.find('\0') != std::string::npos) {
      *error = where + "the entry holds a NUL byte";
      return false;
    }
    if (!AddEntry(line, entries, &why)) {
      *error = where + why;
      return false;
    }
    if (entries->back().first.empty()) {
      *error = where + "empty key (value \"" + entries->back().second + "\")";
      return false;
    }
  }
  return true;
}

bool CheckEntries(const LaunchDataEntries& entries, std::string* error) {
  if (entries.empty()) {
    *error = "no KEY=VALUE entries: the launcher refuses a copy without launch data";
    return false;
  }
  std::set<std::string> seen;
  for (const auto& entry : entries) {
    const std::string& key = entry.first;
    if (key.empty()) {
      *error = "empty key (value \"" + entry.second + "\")";
      return false;
    }
    if (key.find('=') != std::string::npos) {
      *error = "key \"" + key + "\" holds \"=\"";
      return false;
    }
    if (key.find('\0') != std::string::npos || entry.second.find('\0') != std::string::npos) {
      *error = "entry \"" + key + "\" holds a NUL byte";
      return false;
    }
    if (!seen.insert(key).second) {
      *error = "key \"" + key + "\" is given twice";
      return false;
    }
  }
  return true;
}

std::string SizeTrailer(uint64_t size) {
  std::string bytes;
  for (int i = 0; i < 8; ++i, size >>= 8) bytes += static_cast<char>(size & 0xff);
  return bytes;
}

std::string EncodeLaunchData(const LaunchDataEntries& entries) {
  std::string block;
  for (const auto& entry : entries) {
    block += entry.first;
    block += '=';
    block += entry.second;
    block += '\0';
  }
  return block + SizeTrailer(block.size());
}

bool WriteCopyWithAppendedBytes(const std::wstring& launcher, const std::wstring& output,
                                const std::string& appended, std::string* error) {
  std::string data;
  return ReadWholeFile(launcher, &data, error) && ReplaceFileWith(output, data + appended, error);
}

bool WriteLauncherCopy(const std::wstring& launcher, const std::wstring& output,
                       const LaunchDataEntries& entries, std::string* error) {
  std::string data;
  if (!CheckEntries(entries, error) || !ReadWholeFile(launcher, &data, error)) return false;
  launcher::PeLayout layout;
  std::string layout_error;
  const std::string name = wyrle_util::WstringToCstring(launcher);
  if (!launcher::ReadPeLayout(launcher::MemoryBytes(data), &layout, &layout_error)) {
    *error = name + ": " + layout_error;
    return false;
  }
  if (layout.certificate_size != 0) {
    // Appending would break the signature, which Windows treats worse than none.
    *error = name +
             " is signed: make copies from an unsigned launcher.exe and sign each copy after "
             "writing its launch data";
    return false;
  }
  // The launcher part: the image and the eight zero bytes after it, whatever a copy carries
  // behind them (the blocks of earlier copies, a removed signature's padding).
  const uint64_t launcher_size = layout.image_end + 8;
  if (!layout.is_pe || launcher_size > data.size() ||
      data.compare(static_cast<size_t>(layout.image_end), 8, std::string(8, '\0')) != 0) {
    *error = name +
             " is no launcher: its image is not followed by the eight zero bytes that a "
             "bare launcher ends in";
    return false;
  }
  data.resize(static_cast<size_t>(launcher_size));
  return ReplaceFileWith(output, data + EncodeLaunchData(entries), error);
}

void SetWriteLimitForTesting(int64_t bytes) { write_limit_for_testing = bytes; }

bool ReadLaunchDataEntries(const std::wstring& path, std::vector<std::string>* entries,
                           std::string* error) {
  std::string data;
  if (!ReadWholeFile(path, &data, error)) return false;
  uint64_t offset = 0;
  uint64_t size = 0;
  entries->clear();
  switch (launcher::LocateLaunchData(launcher::MemoryBytes(data), &offset, &size, error)) {
    case launcher::LaunchDataStatus::kFound:
      break;
    case launcher::LaunchDataStatus::kNoData:
      return true;
    case launcher::LaunchDataStatus::kInvalid:
      return false;
  }
  const size_t end = static_cast<size_t>(offset + size);
  size_t pos = static_cast<size_t>(offset);
  while (pos < end) {
    size_t stop = data.find('\0', pos);
    if (stop == std::string::npos || stop > end) stop = end;
    if (stop > pos) entries->push_back(data.substr(pos, stop - pos));
    pos = stop + 1;
  }
  return true;
}

}  // namespace tools
}  // namespace morva
