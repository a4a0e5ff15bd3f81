/*
 * Decides whether a file met in a PATH search should be skipped for "bash" or "python".
 * IsPassedOverOnPath picks the rule from the requested name, then looks at the candidate itself:
 * its raw reparse data, parsed by ParseAppExecLink where the alias's target matters, or its
 * identity on disk through IsSameFile. When the system cannot supply the evidence for skipping a
 * file, the answer is false and the candidate stays in use.
 */
#include "launcher/path_candidates.h"

#include <windows.h>
#include <winioctl.h>

#include <cstdint>
#include <memory>

#include "launcher/launcher_util.h"
#include "launcher/pe_layout.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {
namespace {

constexpr uint32_t kAppExecLinkTag = 0x8000001B;  // IO_REPARSE_TAG_APPEXECLINK
constexpr size_t kReparseHeaderSize = 8;          // tag, data length, reserved

// The NUL-terminated UTF-16 string at *pos of [data, end); false when it is not terminated.
bool ReadString(const unsigned char* end, const unsigned char** pos, std::wstring* text) {
  std::wstring result;
  // Two whole bytes must remain, so an odd last byte is never read. *pos moves past the terminator
  // on success, which lets the next call start at the following string.
  for (const unsigned char* p = *pos; end - p >= 2; p += 2) {
    const wchar_t c = static_cast<wchar_t>(p[0] | p[1] << 8);
    if (c == 0) {
      *pos = p + 2;
      *text = result;
      return true;
    }
    result += c;
  }
  return false;
}

bool EqualsIgnoringAsciiCase(const std::wstring& a, const wchar_t* b) {
  return _wcsicmp(a.c_str(), b) == 0;
}

// Opens a file for its attributes only, sharing everything; follows reparse points unless
// `open_reparse_point`.
windows::ScopedFileHandle OpenForAttributes(const std::wstring& path, bool open_reparse_point) {
  // Backup semantics let the open succeed on a directory too. With the reparse flag the handle is
  // the alias itself, whose data can then be read, not what it leads to.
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
  data->reset(new unsigned char[MAXIMUM_REPARSE_DATA_BUFFER_SIZE]);
  return DeviceIoControl(file.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, data->get(),
                         MAXIMUM_REPARSE_DATA_BUFFER_SIZE, size, nullptr) != 0;
}

}  // namespace

bool ParseAppExecLink(const unsigned char* data, size_t size, AppExecLink* link) {
  // At least 12 bytes are needed, the header and the version, before either is read.
  if (size < kReparseHeaderSize + 4 || ReadLittleEndian32(data) != kAppExecLinkTag) return false;
  // The length counts the bytes after the 8-byte header: with a size of 100 it may be 92 at most.
  // It, not the size, bounds the strings below.
  const size_t data_length = static_cast<size_t>(data[4] | data[5] << 8);
  if (data_length < 4 || data_length > size - kReparseHeaderSize) return false;
  const unsigned char* pos = data + kReparseHeaderSize;
  const unsigned char* const end = pos + data_length;
  if (ReadLittleEndian32(pos) != 3) return false;
  pos += 4;
  AppExecLink parsed;
  if (!ReadString(end, &pos, &parsed.package_family) ||
      !ReadString(end, &pos, &parsed.app_user_model_id) || !ReadString(end, &pos, &parsed.target)) {
    return false;
  }
  *link = parsed;
  return true;
}

bool IsPythonInstallerAlias(const AppExecLink& link) {
  return EqualsIgnoringAsciiCase(link.package_family,
                                 L"Microsoft.DesktopAppInstaller_8wekyb3d8bbwe") ||
         EqualsIgnoringAsciiCase(BaseNameOf(link.target), L"AppInstallerPythonRedirector.exe");
}

bool IsSameFile(const std::wstring& a, const std::wstring& b) {
  BY_HANDLE_FILE_INFORMATION info[2];
  const std::wstring* paths[2] = {&a, &b};
  for (int i = 0; i < 2; ++i) {
    // Reparse points are followed, so a symbolic link and its target count as the same file.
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
  // The attribute is set for symbolic links too, so the reparse tag still has to be read before
  // the file counts as an alias.
  const bool alias = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
  if (EqualsIgnoringAsciiCase(bare, L"bash")) {
    std::unique_ptr<unsigned char[]> data;
    DWORD size = 0;
    // The tag alone decides for bash, whatever the alias starts, so an alias with an unknown
    // version is skipped as well.
    if (alias && ReadReparseData(candidate, &data, &size) && size >= 4 &&
        ReadLittleEndian32(data.get()) == kAppExecLinkTag) {
      return true;
    }
    // WSL's launcher: it would run the script inside Linux.
    wchar_t system_dir[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system_dir, MAX_PATH);
    // The call returns 0 on failure and the size it needs when the buffer is too small; either way
    // the candidate is kept.
    return length > 0 && length < MAX_PATH &&
           IsSameFile(candidate, std::wstring(system_dir, length) + L"\\bash.exe");
  }
  if (EqualsIgnoringAsciiCase(bare, L"python") && alias) {
    std::unique_ptr<unsigned char[]> data;
    DWORD size = 0;
    AppExecLink link;
    // Here the alias must be parsed in full, since an alias that starts a real Python has the same
    // tag and must stay usable.
    return ReadReparseData(candidate, &data, &size) && ParseAppExecLink(data.get(), size, &link) &&
           IsPythonInstallerAlias(link);
  }
  return false;
}

}  // namespace launcher
}  // namespace morva
