// Where appended data may lie in a PE file: the end of its image's own bytes and its
// certificate table (the Authenticode signature, which a signer appends after everything
// else). Pure functions over bytes; every offset and size taken from the headers is checked
// against the file's size.
#ifndef LAUNCHER_LAUNCH_DATA_PE_LAYOUT_H_
#define LAUNCHER_LAUNCH_DATA_PE_LAYOUT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include "src/main/native/windows/path_text.h"

namespace morva {
namespace launcher {

// The bytes from the file's start that hold its headers: enough for any real image.
constexpr size_t kPeHeadSize = 4096;

// The headers' fields and the size trailer are little-endian numbers.
using windows::ReadLittleEndian32;
using windows::ReadLittleEndian64;

struct PeLayout {
  bool is_pe = false;  // the file starts with the "MZ" of an executable
  // The end of the headers and of the sections' raw data, and of a COFF symbol table after them.
  uint64_t image_end = 0;
  uint64_t certificate_offset = 0;  // a file offset, not an address
  uint64_t certificate_size = 0;    // 0: no certificate table
  // The end of a COFF symbol table that lies after the sections (an image linked without -s),
  // where its string table starts: see AddStringTable. 0: none to count.
  uint64_t symbols_end = 0;
  // The optional header's Subsystem field (kSubsystemConsole, kSubsystemGui, ...) and its file
  // offset.
  uint16_t subsystem = 0;
  uint64_t subsystem_offset = 0;
};

constexpr uint16_t kSubsystemGui = 2;
constexpr uint16_t kSubsystemConsole = 3;

// Reads the layout from `head`, the first `head_size` bytes (at most kPeHeadSize) of a file of
// `file_size` bytes. A file that does not start with "MZ" is no PE: true, is_pe false. False,
// with a one-line description in *error, for headers that are cut short or that point outside
// the file.
bool ParsePeLayout(const unsigned char* head, size_t head_size, uint64_t file_size,
                   PeLayout* layout, std::string* error);

// Counts the string table after the symbol table at layout->symbols_end into the image end;
// `string_table_size` is its first 4 bytes (its size, those 4 included). False, with a one-line
// description in *error, when it passes the end of the file of `file_size` bytes.
bool AddStringTable(uint32_t string_table_size, uint64_t file_size, PeLayout* layout,
                    std::string* error);

enum class SignedTrailer { kFound, kNoData, kInvalid };

// The size trailer of a signed copy. `before` holds the `count` bytes (at most 15) in front of
// the certificate table at `table_offset`. The signer padded with 0 to 7 zero bytes; the
// trailer that fits is the one, in front of some such padding, whose block of N > 0 bytes
// starts exactly at `block_start`. kFound sets *size to N; kNoData: the trailer right in front
// of `block_start`, or every candidate, reads N = 0 (a bare launcher, signed); kInvalid: nothing
// fits.
SignedTrailer FindSignedTrailer(const unsigned char* before, size_t count, uint64_t table_offset,
                                uint64_t block_start, uint64_t* size);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_LAUNCH_DATA_PE_LAYOUT_H_
