#include "launcher/launch_info.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {
namespace {

constexpr int64_t kTrailerSize = 8;

bool ReadAt(HANDLE file, int64_t offset, void* buffer, DWORD size) {
  LARGE_INTEGER position;
  position.QuadPart = offset;
  DWORD read = 0;
  return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) &&
         ReadFile(file, buffer, size, &read, nullptr) && read == size;
}

}  // namespace

bool ReadLaunchInfo(const std::wstring& launcher_path, LaunchInfoMap* launch_info) {
  const std::wstring path = ToAbsoluteWindowsPath(launcher_path.c_str());
  windows::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    PrintError(L"Cannot open the binary to read launch data");
    return false;
  }
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(file.Get(), &file_size)) {
    PrintError(L"Cannot read the size of the binary to read launch data");
    return false;
  }
  if (file_size.QuadPart < kTrailerSize) {
    PrintError(L"The binary is too short to hold launch data");
    return false;
  }
  unsigned char trailer[kTrailerSize];
  if (!ReadAt(file.Get(), file_size.QuadPart - kTrailerSize, trailer, sizeof(trailer))) {
    PrintError(L"Cannot read the launch data size from the binary");
    return false;
  }
  uint64_t size = 0;
  for (int i = kTrailerSize - 1; i >= 0; --i) size = (size << 8) | trailer[i];
  if (size == 0) {
    PrintError(L"No data appended, cannot launch anything!");
    return false;
  }
  const uint64_t available = static_cast<uint64_t>(file_size.QuadPart - kTrailerSize);
  if (size > available || size > MAXDWORD) {
    PrintError(L"Launch data size %s is larger than the %s bytes in front of it",
               std::to_wstring(size).c_str(), std::to_wstring(available).c_str());
    return false;
  }
  std::unique_ptr<char[]> data(new char[size]);
  if (!ReadAt(file.Get(), static_cast<int64_t>(available - size), data.get(),
              static_cast<DWORD>(size))) {
    PrintError(L"Cannot read the launch data from the binary");
    return false;
  }
  return ParseLaunchInfo(launch_info, data.get(), static_cast<size_t>(size));
}

bool ParseLaunchInfo(LaunchInfoMap* launch_info, const char* data, size_t size) {
  size_t pos = 0;
  while (pos < size) {
    while (pos < size && data[pos] == '\0') ++pos;
    if (pos == size) return true;
    const char* entry = data + pos;
    const char* end = static_cast<const char*>(memchr(entry, '\0', size - pos));
    if (end == nullptr) end = data + size;
    const std::string line(entry, end);
    const size_t equal = line.find('=');
    if (equal == std::string::npos) {
      PrintError(L"Cannot find equal symbol in line: %hs", line.c_str());
      return false;
    }
    if (equal == 0) {
      PrintError(L"Key is empty string in line: %hs", line.c_str());
      return false;
    }
    std::string key = line.substr(0, equal);
    if (launch_info->count(key) != 0) {
      PrintError(L"Duplicated launch info key: %hs", key.c_str());
      return false;
    }
    launch_info->emplace(std::move(key), wyrle_util::CstringToWstring(line.substr(equal + 1)));
    pos = static_cast<size_t>(end - data) + 1;
  }
  return true;
}

}  // namespace launcher
}  // namespace morva
