/*
 * Finds the launch data block of a launcher file and keeps parsed entries in a small ordered map.
 * LocateLaunchData gets the layout from ReadPeLayout, derives from its image end the offset where
 * a block should start, and weighs the bytes near the end of the file against that offset to
 * choose a size trailer. It reports only where the block lies; reading it is left to the caller.
 */
#include "launcher/launch_data/launch_data.h"

#include <algorithm>
#include <cstring>

#include "launcher/launch_data/pe_layout.h"
#include "src/main/native/windows/number_text.h"

namespace morva {
namespace launcher {
namespace {

constexpr uint64_t kTrailerSize = 8;

LaunchDataStatus Invalid(const std::string& message, std::string* error) {
  *error = message;
  return LaunchDataStatus::kInvalid;
}

}  // namespace

bool MemoryBytes::Read(uint64_t offset, void* buffer, size_t size) const {
  // Subtracting after the first test avoids the sum offset + size, which could wrap. An offset
  // equal to the file's size passes only with size 0.
  if (offset > file_bytes.size() || size > file_bytes.size() - offset) return false;
  memcpy(buffer, file_bytes.data() + offset, size);
  return true;
}

bool ReadPeLayout(const ByteSource& file, PeLayout* result, std::string* error) {
  // Filled locally and copied out at the end, so a failure halfway leaves *result untouched.
  PeLayout read;
  PeLayout* const layout = &read;
  const uint64_t file_size = file.Size();
  unsigned char head[kPeHeadSize];
  const size_t head_size = static_cast<size_t>(std::min<uint64_t>(file_size, sizeof(head)));
  if (!file.Read(0, head, head_size)) {
    *error = "Cannot read the headers of the binary";
    return false;
  }
  std::string layout_error;
  unsigned char string_table_size[4];
  // The parse must come first: it sets symbols_end, where the 4-byte size of the string table is
  // read.
  if (!ParsePeLayout(head, head_size, file_size, layout, &layout_error) ||
      (layout->symbols_end != 0 &&
       (!file.Read(layout->symbols_end, string_table_size, sizeof(string_table_size)) ||
        !AddStringTable(ReadLittleEndian32(string_table_size), file_size, layout,
                        &layout_error)))) {
    *error = "The binary's headers are malformed: " + layout_error;
    return false;
  }
  *result = read;
  return true;
}

LaunchDataStatus LocateLaunchData(const ByteSource& file, uint64_t* offset, uint64_t* size,
                                  std::string* error) {
  const uint64_t file_size = file.Size();
  // Keeps file_size - kTrailerSize from wrapping and gives an unsigned file at least 8 tail bytes.
  if (file_size < kTrailerSize)
    return Invalid("The binary is too short to hold launch data", error);
  PeLayout layout;
  if (!ReadPeLayout(file, &layout, error)) return LaunchDataStatus::kInvalid;
  // The block of a copy starts where the bare launcher ends: after its image and the empty
  // trailer that follows it.
  const uint64_t block_start = layout.image_end + kTrailerSize;
  const bool signed_copy = layout.certificate_size != 0 &&
                           layout.certificate_offset + layout.certificate_size == file_size;
  // Where the trailer and the zero padding in front of a certificate table end: the table of a
  // signed copy, or the end of a copy whose signature was removed with its table alone.
  const uint64_t padded_end = signed_copy ? layout.certificate_offset : file_size;
  unsigned char before[15];
  const size_t count = static_cast<size_t>(std::min<uint64_t>(padded_end, sizeof(before)));
  if (!file.Read(padded_end - count, before, count)) {
    return Invalid("Cannot read the launch data size from the binary", error);
  }
  if (signed_copy) {
    // The signer padded the file with zero bytes to a multiple of 8 and appended the table.
    uint64_t signed_size = 0;
    switch (FindSignedTrailer(before, count, padded_end, block_start, &signed_size)) {
      case SignedTrailer::kFound:
        *size = signed_size;
        *offset = block_start;
        return LaunchDataStatus::kFound;
      case SignedTrailer::kNoData:
        return LaunchDataStatus::kNoData;
      case SignedTrailer::kInvalid:
        break;
    }
    // The file's last 8 bytes are no fallback here, as they belong to the certificate table.
    return Invalid(
        "Invalid launch data in the signed binary: no size trailer in front of its certificate "
        "table fits the end of its image",
        error);
  }
  const uint64_t trailer = ReadLittleEndian64(before + count - kTrailerSize);
  const uint64_t available = file_size - kTrailerSize;
  // With block_start 1008 and a block of 34 bytes, the file has 1050 bytes, available is 1042, and
  // 1042 - 34 gives 1008.
  const bool fits = trailer != 0 && trailer <= available && available - trailer == block_start;
  uint64_t padded_size = 0;
  // Must precede the test for 0: leftover padding shifts the last 8 bytes, so with one zero byte a
  // trailer of 70000 reads as 273, and one of 34 reads as 0, as if there were no data.
  if (layout.is_pe && !fits &&
      FindSignedTrailer(before, count, padded_end, block_start, &padded_size) ==
          SignedTrailer::kFound) {
    // A signed copy whose signature was removed: the signer's padding is still there.
    *size = padded_size;
    *offset = block_start;
    return LaunchDataStatus::kFound;
  }
  if (trailer == 0) return LaunchDataStatus::kNoData;
  if (trailer > available) {
    return Invalid("Launch data size " + windows::DecimalText<char>(trailer) +
                       " is larger than the " + windows::DecimalText<char>(available) +
                       " bytes in front of it",
                   error);
  }
  *size = trailer;
  *offset = available - trailer;
  // The offset may differ from block_start: in a copy made from a copy, the last block follows the
  // earlier one.
  return LaunchDataStatus::kFound;
}

LaunchInfoMap::const_iterator LaunchInfoMap::find(const char* key) const {
  const_iterator entry = entry_list.begin();
  while (entry != entry_list.end() && entry->first != key) ++entry;
  return entry;
}

bool LaunchInfoMap::emplace(const std::string& key, const std::wstring& value) {
  if (find(key.c_str()) != end()) return false;
  entry_list.emplace_back(key, value);
  return true;
}

std::wstring& LaunchInfoMap::operator[](const std::string& key) {
  // An index stays valid when emplace_back reallocates, and for a missing key it equals the old
  // size, which is the new entry's position.
  const size_t index = static_cast<size_t>(find(key.c_str()) - begin());
  if (index == entry_list.size()) entry_list.emplace_back(key, std::wstring());
  return entry_list[index].second;
}

}  // namespace launcher
}  // namespace morva
