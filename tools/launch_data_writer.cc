#include "tools/launch_data_writer.h"

#include <windows.h>

#include <cstdint>
#include <set>

#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace tools {
namespace {

using windows::ScopedFileHandle;

std::string SystemError(const char* what, const std::wstring& path) {
  const DWORD code = GetLastError();
  return std::string(what) + " " + wyrle_util::WstringToCstring(path) + " (error " +
         std::to_string(code) + ")";
}

bool ReadAll(HANDLE file, std::string* data) {
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size) || size.QuadPart > 0x7fffffff) return false;
  data->resize(static_cast<size_t>(size.QuadPart));
  DWORD read = 0;
  return data->empty() ||
         (ReadFile(file, &(*data)[0], static_cast<DWORD>(data->size()), &read, nullptr) &&
          read == data->size());
}

}  // namespace

bool CheckEntries(const LaunchDataEntries& entries, std::string* error) {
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

std::string EncodeLaunchData(const LaunchDataEntries& entries) {
  std::string block;
  for (const auto& entry : entries) {
    block += entry.first;
    block += '=';
    block += entry.second;
    block += '\0';
  }
  uint64_t size = block.size();
  for (int i = 0; i < 8; ++i, size >>= 8) block += static_cast<char>(size & 0xff);
  return block;
}

bool WriteCopyWithAppendedBytes(const std::wstring& launcher, const std::wstring& output,
                                const std::string& appended, std::string* error) {
  ScopedFileHandle in(CreateFileW(launcher.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string data;
  if (!in.IsValid() || !ReadAll(in.Get(), &data)) {
    *error = SystemError("cannot read", launcher);
    return false;
  }
  data += appended;
  ScopedFileHandle out(CreateFileW(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!out.IsValid() ||
      !WriteFile(out.Get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
      written != data.size()) {
    *error = SystemError("cannot write", output);
    return false;
  }
  return true;
}

bool WriteLauncherCopy(const std::wstring& launcher, const std::wstring& output,
                       const LaunchDataEntries& entries, std::string* error) {
  return CheckEntries(entries, error) &&
         WriteCopyWithAppendedBytes(launcher, output, EncodeLaunchData(entries), error);
}

bool ReadLaunchDataEntries(const std::wstring& path, std::vector<std::string>* entries,
                           std::string* error) {
  ScopedFileHandle in(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  std::string data;
  if (!in.IsValid() || !ReadAll(in.Get(), &data)) {
    *error = SystemError("cannot read", path);
    return false;
  }
  if (data.size() < 8) {
    *error = "the file is too short to hold launch data";
    return false;
  }
  uint64_t size = 0;
  for (int i = 7; i >= 0; --i) {
    size = (size << 8) | static_cast<unsigned char>(data[data.size() - 8 + i]);
  }
  if (size > data.size() - 8) {
    *error = "the launch data size " + std::to_string(size) + " is larger than the file";
    return false;
  }
  entries->clear();
  const size_t end = data.size() - 8;
  size_t pos = end - static_cast<size_t>(size);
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
