#include "launcher/launch_data/pe_layout.h"

namespace morva {
namespace launcher {
namespace {

constexpr size_t kDosHeaderSize = 0x40;
constexpr size_t kFileHeaderSize = 20;
constexpr size_t kSectionHeaderSize = 40;
constexpr uint64_t kSymbolSize = 18;
constexpr uint64_t kStringTableSizeField = 4;
constexpr uint16_t kPe32Magic = 0x10b;
constexpr uint16_t kPe32PlusMagic = 0x20b;
constexpr uint32_t kSecurityDirectory = 4;
// The same offset in both formats of the optional header.
constexpr uint64_t kSubsystemField = 68;

uint32_t Read16(const unsigned char* p) { return windows::ReadLittleEndian16(p); }

bool Fail(const char* what, std::string* error) {
  *error = what;
  return false;
}

}  // namespace

bool ParsePeLayout(const unsigned char* head, size_t head_size, uint64_t file_size,
                   PeLayout* layout, std::string* error) {
  PeLayout result;
  if (head_size < 2 || head[0] != 'M' || head[1] != 'Z') {
    *layout = result;
    return true;
  }
  result.is_pe = true;
  if (head_size < kDosHeaderSize) return Fail("the DOS header is cut short", error);
  const uint64_t pe = ReadLittleEndian32(head + 0x3c);
  if (pe + 4 + kFileHeaderSize > head_size) {
    return Fail("the PE header lies outside the file's headers", error);
  }
  if (ReadLittleEndian32(head + pe) != 0x4550) return Fail("the PE signature is missing", error);
  const unsigned char* file_header = head + pe + 4;
  const uint32_t sections = Read16(file_header + 2);
  const uint64_t optional = pe + 4 + kFileHeaderSize;
  const uint64_t optional_size = Read16(file_header + 16);
  if (optional + optional_size > head_size || optional_size < 2) {
    return Fail("the optional header is cut short", error);
  }
  const unsigned char* optional_header = head + optional;
  // The data directories follow the count of directories, at an offset that depends on the
  // optional header's format.
  uint64_t count_offset;
  switch (Read16(optional_header)) {
    case kPe32Magic:
      count_offset = 92;
      break;
    case kPe32PlusMagic:
      count_offset = 108;
      break;
    default:
      return Fail("the optional header has an unknown format", error);
  }
  if (optional_size < count_offset + 4) return Fail("the optional header is cut short", error);
  result.subsystem_offset = optional + kSubsystemField;
  result.subsystem = static_cast<uint16_t>(Read16(optional_header + kSubsystemField));
  if (ReadLittleEndian32(optional_header + count_offset) > kSecurityDirectory) {
    const uint64_t entry = count_offset + 4 + 8 * kSecurityDirectory;
    if (optional_size < entry + 8) return Fail("the optional header is cut short", error);
    result.certificate_offset = ReadLittleEndian32(optional_header + entry);
    result.certificate_size = ReadLittleEndian32(optional_header + entry + 4);
    if (result.certificate_size != 0 &&
        result.certificate_offset + result.certificate_size > file_size) {
      return Fail("the certificate table lies outside the file", error);
    }
  }
  const uint64_t table = optional + optional_size;
  result.image_end = table + static_cast<uint64_t>(sections) * kSectionHeaderSize;
  if (result.image_end > head_size) return Fail("the section table is cut short", error);
  for (uint32_t i = 0; i < sections; ++i) {
    const unsigned char* section = head + table + i * kSectionHeaderSize;
    const uint64_t end =
        static_cast<uint64_t>(ReadLittleEndian32(section + 20)) + ReadLittleEndian32(section + 16);
    if (end > file_size) return Fail("a section lies outside the file", error);
    if (end > result.image_end) result.image_end = end;
  }
  const uint64_t symbols = ReadLittleEndian32(file_header + 8);
  if (symbols != 0) {
    const uint64_t symbols_end = symbols + kSymbolSize * ReadLittleEndian32(file_header + 12);
    if (symbols_end + kStringTableSizeField > file_size) {
      return Fail("the symbol table lies outside the file", error);
    }
    // A table inside the sections' data is theirs; one after them extends the image.
    if (symbols >= result.image_end) result.symbols_end = symbols_end;
  }
  *layout = result;
  return true;
}

bool AddStringTable(uint32_t string_table_size, uint64_t file_size, PeLayout* layout,
                    std::string* error) {
  const uint64_t size =
      string_table_size < kStringTableSizeField ? kStringTableSizeField : string_table_size;
  if (layout->symbols_end + size > file_size) {
    return Fail("the string table lies outside the file", error);
  }
  if (layout->symbols_end + size > layout->image_end)
    layout->image_end = layout->symbols_end + size;
  return true;
}

SignedTrailer FindSignedTrailer(const unsigned char* before, size_t count, uint64_t table_offset,
                                uint64_t block_start, uint64_t* size) {
  bool only_zero_sizes = true;
  for (size_t padding = 0; padding <= 7 && padding + 8 <= count; ++padding) {
    if (padding > 0 && before[count - padding] != 0) break;  // the padding is zero bytes
    const uint64_t n = ReadLittleEndian64(before + count - padding - 8);
    const uint64_t trailer = table_offset - padding - 8;
    if (n == 0) {
      // The empty trailer that ends the bare launcher's image: whatever the bytes in front of
      // it are, a larger padding would only read into the image.
      if (trailer + 8 == block_start) return SignedTrailer::kNoData;
      continue;
    }
    only_zero_sizes = false;
    if (n <= trailer && trailer - n == block_start) {
      *size = n;
      return SignedTrailer::kFound;
    }
  }
  return only_zero_sizes ? SignedTrailer::kNoData : SignedTrailer::kInvalid;
}

}  // namespace launcher
}  // namespace morva
