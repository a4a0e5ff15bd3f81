/*
 * Loads the launch data of a launcher file into a map. ReadLaunchInfo wraps the open file as a
 * ByteSource, lets LocateLaunchData find the block, copies the block into memory and hands it to
 * ParseLaunchInfo, which fills the map entry by entry. Each step that fails prints its error line
 * and ends the load with false.
 */
#include "launcher/launch_data/launch_info.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "launcher/error_output.h"
#include "launcher/launch_data/pe_layout.h"
#include "launcher/launcher_util.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/number_text.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {
namespace {

// Borrows the handle without closing it, so the handle must stay open as long as this object is
// used. Each Read moves the handle's file position.
class FileBytes : public ByteSource {
 public:
  FileBytes(HANDLE file, uint64_t size) : file_handle(file), byte_count(size) {}
  uint64_t Size() const override { return byte_count; }
  bool Read(uint64_t offset, void* buffer, size_t size) const override {
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    DWORD read = 0;
    // ReadFile takes a 32-bit count, so a larger size is refused before the cast could cut it.
    // ReadFile also succeeds with fewer bytes at the end of the file, hence the comparison with
    // read.
    return size <= MAXDWORD && SetFilePointerEx(file_handle, position, nullptr, FILE_BEGIN) &&
           ReadFile(file_handle, buffer, static_cast<DWORD>(size), &read, nullptr) && read == size;
  }

 private:
  const HANDLE file_handle;
  const uint64_t byte_count;
};

}  // namespace

bool ReadLaunchInfo(const std::wstring& launcher_path, LaunchInfoMap* launch_info) {
  const std::wstring path = ToAbsoluteWindowsPath(launcher_path.c_str());
  // Sharing write access lets the open succeed while another handle has the file open for writing.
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
  // Where the block lies: right before the trailer that ends the file, or, in a signed copy,
  // before the signature.
  // Sizes and offsets below 4 GiB: the file was read whole.
  Trace("launch data: %s, %u bytes: a block of %u bytes at %u%hs", launcher_path.c_str(),
        static_cast<unsigned>(bytes.Size()), static_cast<unsigned>(size),
        static_cast<unsigned>(offset),
        offset + size + 8 < bytes.Size() ? ", before a signature" : "");
  // FileBytes::Read refuses more than MAXDWORD bytes. Testing here gives a clearer message and
  // comes before the allocation.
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
  std::string refusal;
  // Both the entry loop and the callback write to refusal, so whichever stops the parse supplies
  // the single line printed below. For the entries a=1, b=2, a=3 that line names the key a, and
  // the map keeps a and b.
  const bool parsed = ForEachLaunchDataEntry(
      data, size,
      [launch_info, &refusal](const std::string& key, const std::string& value) {
        // Checked ahead of emplace, which would otherwise keep the first value and drop the second
        // without an error.
        if (launch_info->count(key.c_str()) != 0) {
          refusal = "Duplicated launch info key: " + key;
          return false;
        }
        // Only the value is converted; the key stays as raw bytes, so lookups compare bytes and K
        // and k are different keys.
        launch_info->emplace(key, wyrle_util::CstringToWstring(value));
        return true;
      },
      &refusal);
  // The refusal can quote bytes of the block, so it is passed as an argument and not as the
  // format.
  if (!parsed) PrintError("%hs", refusal.c_str());
  return parsed;
}

}  // namespace launcher
}  // namespace morva
