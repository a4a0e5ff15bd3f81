#include "tools/launch_data_writer.h"

#include <windows.h>

#include <cstdint>
#include <set>

#include "launcher/launch_info.h"
#include "launcher/pe_layout.h"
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

bool WriteWholeFile(const std::wstring& path, const std::string& data, std::string* error) {
  // A new file, not the old one rewritten in place: a process that ran the old copy a moment
  // ago may still have its image mapped.
  DeleteFileW(path.c_str());
  ScopedFileHandle out(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!out.IsValid() ||
      !WriteFile(out.Get(), data.data(), static_cast<DWORD>(data.size()), &written, nullptr) ||
      written != data.size()) {
    *error = SystemError("cannot write", path);
    return false;
  }
  return true;
}

}  // namespace

bool ReadWholeFile(const std::wstring& path, std::string* data, std::string* error) {
  ScopedFileHandle in(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  DWORD read = 0;
  if (!in.IsValid() || !GetFileSizeEx(in.Get(), &size) || size.QuadPart > 0x7fffffff) {
    *error = SystemError("cannot read", path);
    return false;
  }
  data->resize(static_cast<size_t>(size.QuadPart));
  if (!data->empty() &&
      (!ReadFile(in.Get(), &(*data)[0], static_cast<DWORD>(data->size()), &read, nullptr) ||
       read != data->size())) {
    *error = SystemError("cannot read", path);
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
  return ReadWholeFile(launcher, &data, error) && WriteWholeFile(output, data + appended, error);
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
  return WriteWholeFile(output, data + EncodeLaunchData(entries), error);
}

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
