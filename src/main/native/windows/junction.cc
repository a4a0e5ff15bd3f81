/*
 * Makes an NTFS directory junction, or recognises the one already in place. CreateJunction checks
 * both paths, drops the namespace prefix from the target and puts one on the name, then has
 * OpenJunctionDirectory make or open the directory. An existing reparse point is read back and
 * compared by ReparseDataNamesTarget; a directory made by this call gets the bytes from
 * BuildMountPointReparseData. Both work on one zero-filled buffer through the offsets below. Path
 * and length checks must come before the directory is made, since later failures leave it on disk.
 */
#include "src/main/native/windows/junction.h"

#include <windows.h>
#include <winioctl.h>

#include <cstring>
#include <cwchar>
#include <memory>

#include "src/main/native/windows/file.h"
#include "src/main/native/windows/number_text.h"
#include "src/main/native/windows/path_text.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace windows {
namespace {

constexpr uint32_t kMountPointTag = 0xA0000003;

// Offsets of the mount-point reparse data fields.
constexpr size_t kTagOffset = 0;
// Counts the bytes after the first eight (tag, this length and the reserved field), not the whole
// buffer.
constexpr size_t kDataLengthOffset = 4;
constexpr size_t kSubstituteOffsetOffset = 8;
constexpr size_t kSubstituteLengthOffset = 10;
constexpr size_t kPrintOffsetOffset = 12;
constexpr size_t kPrintLengthOffset = 14;
// The name offsets stored in the data count from here, not from the start of the buffer.
constexpr size_t kPathBufferOffset = 16;

// Low byte first, and only the low 16 bits are kept. The largest value stored for a target of 4089
// characters is 4 * 4089 + 20 = 16376, so nothing is cut.
void Put16(uint8_t* buffer, size_t offset, size_t value) {
  buffer[offset] = static_cast<uint8_t>(value & 0xff);
  buffer[offset + 1] = static_cast<uint8_t>((value >> 8) & 0xff);
}

size_t Get16(const uint8_t* buffer, size_t offset) { return ReadLittleEndian16(buffer + offset); }

// Writes two bytes per character and no terminator; the caller adds it.
void PutChars(uint8_t* buffer, size_t offset, const wchar_t* text, size_t count) {
  for (size_t i = 0; i < count; ++i) Put16(buffer, offset + 2 * i, text[i]);
}

// The line number is passed as a literal, so the text does not follow the position of the call.
// The tests compare some of these numbers.
std::wstring Error(int line, const wchar_t* function, const std::wstring& argument,
                   const wchar_t* message) {
  return FormatNativeError(kFileSourcePath, line, function, argument, message);
}

std::wstring Error(int line, const wchar_t* function, const std::wstring& argument, uint32_t code) {
  return FormatNativeError(kFileSourcePath, line, function, argument, code);
}

}  // namespace

size_t BuildMountPointReparseData(const std::wstring& target, uint8_t* buffer) {
  const size_t n = target.size();
  // The tag goes in as two halves, 0x0003 and then 0xA000, which gives the bytes 03 00 00 A0.
  Put16(buffer, kTagOffset, kMountPointTag & 0xffff);
  Put16(buffer, kTagOffset + 2, kMountPointTag >> 16);
  // Eight bytes of name offsets and lengths, then 4n + 12 bytes of names: prefix 8, target 2n,
  // terminator 2, target 2n, terminator 2. For n = 4 that is 36.
  Put16(buffer, kDataLengthOffset, 4 * n + 20);  // the reserved field after it stays zero
  Put16(buffer, kSubstituteOffsetOffset, 0);
  // Lengths leave out the terminators, so the print name starts two bytes past this length, at 2n
  // + 10.
  Put16(buffer, kSubstituteLengthOffset, 2 * n + 8);
  Put16(buffer, kPrintOffsetOffset, 2 * n + 10);
  Put16(buffer, kPrintLengthOffset, 2 * n);
  // The substitute name is the one the system follows, and it must be an NT path, hence this
  // prefix. The print name is for display and goes without it.
  PutChars(buffer, kPathBufferOffset, L"\\??\\", 4);
  PutChars(buffer, kPathBufferOffset + 8, target.c_str(), n);
  Put16(buffer, kPathBufferOffset + 8 + 2 * n, 0);
  PutChars(buffer, kPathBufferOffset + 10 + 2 * n, target.c_str(), n);
  // With n = 4089 this terminator lands at 16382 and fills the last two bytes of the buffer.
  Put16(buffer, kPathBufferOffset + 10 + 4 * n, 0);
  return 4 * n + 28;
}

bool ReparseDataNamesTarget(const uint8_t* buffer, const std::wstring& target) {
  const size_t n = target.size();
  const size_t offset = Get16(buffer, kSubstituteOffsetOffset);
  // Comparing lengths first means that a target which is merely a prefix of the stored one, or
  // longer than it, does not match.
  if (Get16(buffer, kSubstituteLengthOffset) != 2 * (n + 4)) return false;
  // The offset is read from the data because another program may have placed the names in a
  // different order. The 8 skips the four characters of the NT prefix.
  const size_t start = kPathBufferOffset + offset + 8;
  // The stored offset can be as large as 65535; this keeps the loop below inside the buffer.
  if (start + 2 * n > kReparseBufferSize) return false;
  std::wstring stored(n, L'\0');
  for (size_t i = 0; i < n; ++i) stored[i] = static_cast<wchar_t>(Get16(buffer, start + 2 * i));
  return _wcsnicmp(stored.c_str(), target.c_str(), n) == 0;
}

namespace {

// The directory `name` (prefixed) as a new empty one, opened for writing its reparse data
// (*created true), or, where it cannot be made (it exists), the one there, opened to read its
// attributes and reparse data (*created false). JUNCTION_OK with *handle open, or the result of
// a directory that cannot be opened.
JunctionResult OpenJunctionDirectory(const std::wstring& name, ScopedFileHandle* handle,
                                     bool* created, std::wstring* error) {
  // Opening a directory needs the backup flag. The reparse flag opens the junction itself; without
  // it the call would follow the junction to its target.
  const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT;
  *created = false;
  if (CreateDirectoryW(name.c_str(), nullptr)) {
    // *created reports that this open succeeded, not just that the directory was made. When it
    // fails, the attempt below runs with *created false.
    handle->Reset(CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, flags, nullptr));
    *created = handle->IsValid();
  }
  if (*created) return JUNCTION_OK;
  // Access 0 is enough to query attributes and reparse data, and the wide sharing tolerates others
  // who have the directory open.
  handle->Reset(CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                            nullptr, OPEN_EXISTING, flags, nullptr));
  if (handle->IsValid()) return JUNCTION_OK;
  const DWORD code = GetLastError();
  // This result and the next leave *error as it was; the code alone tells the caller what
  // happened.
  if (code == ERROR_SHARING_VIOLATION) return JUNCTION_IN_USE;
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) return JUNCTION_MISSING;
  if (error) *error = Error(332, L"CreateFileW", name, code);
  return JUNCTION_ERROR;
}

}  // namespace

JunctionResult CreateJunction(const std::wstring& junction_name,
                              const std::wstring& junction_target, std::wstring* error) {
  if (!IsWellFormedAbsolutePath(junction_name)) {
    if (error) {
      *error = Error(234, L"CreateJunction", junction_name,
                     L"expected an absolute Windows path for junction_name");
    }
    return JUNCTION_ERROR;
  }
  if (!IsWellFormedAbsolutePath(junction_target)) {
    if (error) {
      *error = Error(242, L"CreateJunction", junction_target,
                     L"expected an absolute Windows path for junction_target");
    }
    return JUNCTION_ERROR;
  }
  // The reparse data brings its own prefix, so the four characters of the namespace prefix must
  // go. They do not count towards the length limit either.
  const std::wstring target =
      HasNamespacePrefix(junction_target) ? junction_target.substr(4) : junction_target;
  if (target.size() > kMaxJunctionTarget) {
    if (error) *error = Error(277, L"CreateJunction", target, L"target path is too long");
    return JUNCTION_TARGET_TOO_LONG;
  }
  // The prefix lifts the MAX_PATH limit from the calls that take the name.
  const std::wstring name =
      HasNamespacePrefix(junction_name) ? junction_name : L"\\\\?\\" + junction_name;

  ScopedFileHandle handle;
  bool created = false;
  const JunctionResult opened = OpenJunctionDirectory(name, &handle, &created, error);
  if (opened != JUNCTION_OK) return opened;

  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle.Get(), &info)) {
    if (error) *error = Error(346, L"GetFileInformationByHandle", name, GetLastError());
    return JUNCTION_ERROR;
  }
  if (info.dwFileAttributes == INVALID_FILE_ATTRIBUTES) {
    if (error) *error = Error(356, L"GetFileInformationByHandle", name, GetLastError());
    return JUNCTION_ERROR;
  }

  // The parentheses zero the buffer, which the builder relies on for the reserved field it never
  // writes.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[kReparseBufferSize]());
  DWORD bytes = 0;
  // Tested before `created`, so that a junction already there is compared instead of being
  // reported as something in the way.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    if (!DeviceIoControl(handle.Get(), FSCTL_GET_REPARSE_POINT, nullptr, 0, buffer.get(),
                         kReparseBufferSize, &bytes, nullptr)) {
      if (error) *error = Error(481, L"DeviceIoControl", name, GetLastError());
      return JUNCTION_ERROR;
    }
    return ReparseDataNamesTarget(buffer.get(), target) ? JUNCTION_OK : JUNCTION_OTHER_TARGET;
  }
  // A plain directory found here is left alone even when it is empty.
  if (!created) return JUNCTION_EXISTS_NOT_JUNCTION;
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
    const size_t size = BuildMountPointReparseData(target, buffer.get());
    if (DeviceIoControl(handle.Get(), FSCTL_SET_REPARSE_POINT, buffer.get(),
                        static_cast<DWORD>(size), nullptr, 0, &bytes, nullptr)) {
      return JUNCTION_OK;
    }
    const DWORD code = GetLastError();
    // Something was put into the new directory before the reparse data could be set.
    if (code == ERROR_DIR_NOT_EMPTY) return JUNCTION_EXISTS_NOT_JUNCTION;
    if (code == ERROR_INVALID_FUNCTION) return JUNCTION_UNSUPPORTED;
    if (error) *error = Error(466, L"DeviceIoControl", name, code);
    return JUNCTION_ERROR;
  }
  // The attributes are padded to eight digits: 0x80 reads "attrs=0x00000080".
  if (error) {
    *error = Error(381, L"GetFileInformationByHandle", name,
                   (L"attrs=0x" + HexText(info.dwFileAttributes, 8)).c_str());
  }
  return JUNCTION_ERROR;
}

}  // namespace windows
}  // namespace morva
