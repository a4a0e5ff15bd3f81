/*
 * Turns the launch data's interpreter value into a program path. FindInterpreter takes a
 * configured file first if it exists; a bare name, or a configured file that is missing, goes to
 * FindOnPath, which walks the PATH entries in order and asks a filter about each existing file.
 * The filter used here, IsPassedOverOnPath, reads a candidate's reparse data to recognize aliases
 * and compares file identities to recognize the system directory's bash.exe. Nothing is kept
 * between calls, and each decision of the walk that takes or refuses a candidate is traced.
 */
#include "launcher/interpreter_search.h"

#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <memory>

#include "launcher/app_exec_link.h"
#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "launcher/runfiles/runfiles.h"
#include "src/main/native/windows/path_text.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {
namespace {

using windows::EqualsIgnoringAsciiCase;
using windows::ReadLittleEndian32;

// Opens a file for its attributes only, sharing everything; follows reparse points unless
// `open_reparse_point`.
windows::ScopedFileHandle OpenForAttributes(const std::wstring& path, bool open_reparse_point) {
  // Without the backup flag CreateFileW cannot open a directory. With the reparse flag the handle
  // is on the link itself, which reading its data needs; without it the handle is on the link's
  // target.
  const DWORD flags =
      FILE_FLAG_BACKUP_SEMANTICS | (open_reparse_point ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
  return windows::ScopedFileHandle(CreateFileW(
      path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
      nullptr, OPEN_EXISTING, flags, nullptr));
}

// The reparse data of `path` in *data, *size bytes of it; false when it cannot be read.
bool ReadReparseData(const std::wstring& path, std::unique_ptr<unsigned char[]>* data,
                     DWORD* size) {
  windows::ScopedFileHandle file = OpenForAttributes(path, true);
  if (!file.IsValid()) return false;
  // This is the system's upper limit for reparse data, so one call is enough and no retry with a
  // larger buffer is needed.
  data->reset(new unsigned char[MAXIMUM_REPARSE_DATA_BUFFER_SIZE]);
  return DeviceIoControl(file.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data->get(),
                         MAXIMUM_REPARSE_DATA_BUFFER_SIZE, size, nullptr) != 0;
}

}  // namespace

bool IsBareInterpreterName(const std::wstring& value, const std::wstring& bare_name) {
  return PathWithoutExeSuffix(value) == bare_name;
}

bool FindOnPath(const std::wstring& name, const std::wstring& path_list, std::wstring* found,
                PathCandidateFilter passed_over) {
  const std::wstring file = PathWithExeSuffix(name);
  for (std::wstring entry : SplitList(path_list, L';')) {
    // The size check keeps a lone quote, which is both front and back, from being stripped.
    if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"') {
      entry = entry.substr(1, entry.size() - 2);
    }
    // A root such as "C:\" already ends in its separator; a second one is not added.
    const bool separator_last = !entry.empty() && (entry.back() == L'\\' || entry.back() == L'/');
    std::wstring candidate = entry;
    if (!separator_last) candidate += L'\\';
    candidate += file;
    // "C:\tools" passes; "C:rel" fails on its third character, because it depends on the current
    // directory of drive C.
    const bool drive_absolute = entry.size() >= 3 && iswalpha(entry[0]) && entry[1] == L':' &&
                                (entry[2] == L'\\' || entry[2] == L'/');
    const bool network = entry.size() >= 3 && (entry[0] == L'\\' || entry[0] == L'/') &&
                         (entry[1] == L'\\' || entry[1] == L'/');
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
    if (!drive_absolute && !network) {
      Trace("interpreter: PATH entry \"%s\" passed over: not absolute", entry.c_str());
      continue;
    }
    if (drive_absolute) {
      attributes = GetFileAttributesW(ToAbsoluteWindowsPath(candidate.c_str()).c_str());
    } else if (network) {
      // A share (or a prefixed path) on PATH: asked as it is, past the launcher's refusal of
      // network paths elsewhere.
      attributes = GetFileAttributesW(candidate.c_str());
    }
    // A directory that happens to be called python.exe does not end the walk.
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
      continue;
    }
    if (passed_over != nullptr && passed_over(name, candidate, attributes)) {
      Trace("interpreter: %s passed over: WSL's bash or an alias", candidate.c_str());
      continue;
    }
    Trace("interpreter: %s, found on PATH: taken", candidate.c_str());
    *found = candidate;
    return true;
  }
  return false;
}

bool IsSameFile(const std::wstring& a, const std::wstring& b) {
  BY_HANDLE_FILE_INFORMATION info[2];
  const std::wstring* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    // Links are followed here, so a symbolic link compares equal to the file it leads to.
    windows::ScopedFileHandle file = OpenForAttributes(*paths[i], false);
    if (!file.IsValid() || !GetFileInformationByHandle(file.Get(), &info[i])) return false;
  }
  return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
         info[0].nFileIndexHigh == info[1].nFileIndexHigh &&
         info[0].nFileIndexLow == info[1].nFileIndexLow;
}

bool IsPassedOverOnPath(const std::wstring& name, const std::wstring& candidate,
                        unsigned long attributes) {
  const std::wstring bare = PathWithoutExeSuffix(BaseNameOf(name));
  const bool bash = EqualsIgnoringAsciiCase(bare, L"bash");
  if (!bash && !EqualsIgnoringAsciiCase(bare, L"python")) return false;
  // An alias is an app execution link (its reparse data read once).
  std::unique_ptr<unsigned char[]> data;
  DWORD size = 0;
  // The order matters: an ordinary file is never opened, and the tag is read only once four bytes
  // are known to be there.
  const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
                    ReadReparseData(candidate, &data, &size) && size >= 4 &&
                    ReadLittleEndian32(data.get()) == kAppExecLinkTag;
  if (!bash) {
    AppExecLink parsed;
    return link && ParseAppExecLink(data.get(), size, &parsed) && IsPythonInstallerAlias(parsed);
  }
  // For bash any app execution link is refused, whatever it leads to, so its data needs no
  // parsing.
  if (link) return true;
  // WSL's launcher: it would run the script inside Linux.
  wchar_t system_dir[MAX_PATH];
  // The result is 0 on failure and the needed size when the buffer is too short; in both cases the
  // candidate is kept.
  const UINT length = GetSystemDirectoryW(system_dir, MAX_PATH);
  return length > 0 && length < MAX_PATH &&
         IsSameFile(candidate, std::wstring(system_dir, length) + L"\\bash.exe");
}

InterpreterSource FindInterpreter(const char* key, const std::wstring& value,
                                  const std::wstring& bare_name, const Runfiles& runfiles,
                                  std::wstring* interpreter) {
  if (!IsBareInterpreterName(value, bare_name)) {
    *interpreter = runfiles.Rlocation(value, true, key);
    if (IsExistingFile(interpreter->c_str())) {
      Trace("interpreter: %s: taken", interpreter->c_str());
      return InterpreterSource::kConfigured;
    }
    Trace("interpreter: %s missing: PATH searched", interpreter->c_str());
  }
  std::wstring path;
  ReadEnv(L"PATH", &path);
  // The search uses bare_name, not value: a missing "ws/tools/python3.exe" with the bare name
  // "python" is looked up as python.exe. Success overwrites the missing path left in *interpreter.
  if (FindOnPath(bare_name, path, interpreter, IsPassedOverOnPath)) return InterpreterSource::kPath;
  *interpreter = PathWithExeSuffix(bare_name);
  return InterpreterSource::kNotFound;
}

}  // namespace launcher
}  // namespace morva
