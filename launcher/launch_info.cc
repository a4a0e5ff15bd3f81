#include "launcher/launch_info.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "launcher/pe_layout.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/number_text.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {
namespace {

constexpr uint64_t kTrailerSize = 8;

class FileBytes : public ByteSource {
 public:
  FileBytes(HANDLE file, uint64_t size) : file_(file), size_(size) {}
  uint64_t Size() const override { return size_; }
  bool Read(uint64_t offset, void* buffer, size_t size) const override {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    DWORD read = 0;
    return size <= MAXDWORD && SetFilePointerEx(file_, position, nullptr, FILE_BEGIN) &&
           ReadFile(file_, buffer, static_cast<DWORD>(size), &read, nullptr) && read == size;
  }

 private:
  const HANDLE file_;
  const uint64_t size_;
};

LaunchDataStatus Invalid(const std::string& message, std::string* error) {
  *error = message;
  return LaunchDataStatus::kInvalid;
}

}  // namespace

bool MemoryBytes::Read(uint64_t offset, void* buffer, size_t size) const {
  if (offset > data_.size() || size > data_.size() - offset) return false;
  memcpy(buffer, data_.data() + offset, size);
  return true;
}

LaunchDataStatus LocateLaunchData(const ByteSource& file, uint64_t* offset, uint64_t* size,
                                  std::string* error) {
  const uint64_t file_size = file.Size();
  if (file_size < kTrailerSize)
    return Invalid("The binary is too short to hold launch data", error);
  unsigned char head[kPeHeadSize];
  const size_t head_size = static_cast<size_t>(std::min<uint64_t>(file_size, sizeof(head)));
  if (!file.Read(0, head, head_size))
    return Invalid("Cannot read the headers of the binary", error);
  PeLayout layout;
  std::string layout_error;
  if (!ParsePeLayout(head, head_size, file_size, &layout, &layout_error)) {
    return Invalid("The binary's headers are malformed: " + layout_error, error);
  }
  if (layout.certificate_size != 0 &&
      layout.certificate_offset + layout.certificate_size == file_size) {
    // A signed copy: the signer padded the file with zero bytes to a multiple of 8 and appended
    // the table. The block starts where an unsigned copy's starts, after the empty trailer that
    // the bare launcher ends in.
    const uint64_t table = layout.certificate_offset;
    const uint64_t block_start = layout.image_end + kTrailerSize;
    unsigned char before[15];
    const size_t count = static_cast<size_t>(std::min<uint64_t>(table, sizeof(before)));
    if (!file.Read(table - count, before, count)) {
      return Invalid("Cannot read the launch data size from the binary", error);
    }
    switch (FindSignedTrailer(before, count, table, block_start, size)) {
      case SignedTrailer::kFound:
        *offset = block_start;
        return LaunchDataStatus::kFound;
      case SignedTrailer::kNoData:
        return LaunchDataStatus::kNoData;
      case SignedTrailer::kInvalid:
        break;
    }
    return Invalid(
        "Invalid launch data in the signed binary: no size trailer in front of its certificate "
        "table fits the end of its image",
        error);
  }
  unsigned char trailer[kTrailerSize];
  if (!file.Read(file_size - kTrailerSize, trailer, sizeof(trailer))) {
    return Invalid("Cannot read the launch data size from the binary", error);
  }
  *size = ReadLittleEndian64(trailer);
  if (*size == 0) return LaunchDataStatus::kNoData;
  const uint64_t available = file_size - kTrailerSize;
  if (*size > available) {
    return Invalid("Launch data size " + windows::DecimalText<char>(*size) +
                       " is larger than the " + windows::DecimalText<char>(available) +
                       " bytes in front of it",
                   error);
  }
  *offset = available - *size;
  return LaunchDataStatus::kFound;
}

LaunchInfoMap::const_iterator LaunchInfoMap::find(const std::string& key) const {
  const_iterator entry = entries_.begin();
  while (entry != entries_.end() && entry->first != key) ++entry;
  return entry;
}

bool LaunchInfoMap::emplace(const std::string& key, const std::wstring& value) {
  if (find(key) != end()) return false;
  entries_.emplace_back(key, value);
  return true;
}

std::wstring& LaunchInfoMap::operator[](const std::string& key) {
  const size_t index = static_cast<size_t>(find(key) - begin());
  if (index == entries_.size()) entries_.emplace_back(key, std::wstring());
  return entries_[index].second;
}

bool ReadLaunchInfo(const std::wstring& launcher_path, LaunchInfoMap* launch_info) {
  const std::wstring path = ToAbsoluteWindowsPath(launcher_path.c_str());
  windows::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.IsValid()) {
    PrintError("Cannot open the binary to read launch data");
    return false;
  }
  LARGE_INTEGER file_size;
  if (!GetFileSizeEx(file.Get(), &file_size)) {
    PrintError("Cannot read the size of the binary to read launch data");
    return false;
  }
  const FileBytes bytes(file.Get(), static_cast<uint64_t>(file_size.QuadPart));
  uint64_t offset = 0;
  uint64_t size = 0;
  std::string error;
  switch (LocateLaunchData(bytes, &offset, &size, &error)) {
    case LaunchDataStatus::kFound:
      break;
    case LaunchDataStatus::kNoData:
      PrintError("No data appended, cannot launch anything!");
      return false;
    case LaunchDataStatus::kInvalid:
      PrintError("%hs", error.c_str());
      return false;
  }
  // Checked before the allocation, so an oversized block gets its own message instead of a failed
  // Read.
  if (size > MAXDWORD) {
    PrintError("Launch data size %s is larger than a launcher reads",
               windows::DecimalText(size).c_str());
    return false;
  }
  std::unique_ptr<char[]> data(new char[size]);
  if (!bytes.Read(offset, data.get(), static_cast<size_t>(size))) {
    PrintError("Cannot read the launch data from the binary");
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
      PrintError("Cannot find equal symbol in line: %hs", line.c_str());
      return false;
    }
    if (equal == 0) {
      PrintError("Key is empty string in line: %hs", line.c_str());
      return false;
    }
    std::string key = line.substr(0, equal);
    if (launch_info->count(key) != 0) {
      PrintError("Duplicated launch info key: %hs", key.c_str());
      return false;
    }
    launch_info->emplace(key, wyrle_util::CstringToWstring(line.substr(equal + 1)));
    pos = static_cast<size_t>(end - data) + 1;
  }
  return true;
}

}  // namespace launcher
}  // namespace morva
