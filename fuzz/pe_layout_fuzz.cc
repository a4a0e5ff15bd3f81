// The PE layout of any bytes: what it reports lies within the file (the image's end, the
// certificate table, the symbol and string tables), and a signed copy's size trailer that it
// finds is one that fits its rule: in front of 0 to 7 zero bytes of padding, its block ending
// right there and starting at the image's end.
#include <algorithm>
#include <string>

#include "fuzz/fuzz_support.h"
#include "launcher/launch_data/pe_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morva::launcher;
  const morva::fuzz::ExactBytes input(data, size);
  const uint64_t file_size = input.size();
  const size_t head_size = std::min<size_t>(input.size(), kPeHeadSize);
  const morva::fuzz::ExactBytes head(input.bytes(), head_size);
  PeLayout layout;
  std::string error;
  if (ParsePeLayout(head.bytes(), head.size(), file_size, &layout, &error)) {
    FUZZ_EXPECT(error.empty());
    if (layout.is_pe) {
      FUZZ_EXPECT(layout.image_end <= file_size);
      FUZZ_EXPECT(layout.certificate_size == 0 ||
                  (layout.certificate_offset <= file_size &&
                   layout.certificate_size <= file_size - layout.certificate_offset));
      FUZZ_EXPECT(layout.symbols_end <= file_size);
      if (layout.symbols_end != 0 && layout.symbols_end + 4 <= file_size) {
        PeLayout with_strings = layout;
        const uint32_t strings = ReadLittleEndian32(input.bytes() + layout.symbols_end);
        if (AddStringTable(strings, file_size, &with_strings, &error)) {
          FUZZ_EXPECT(with_strings.image_end <= file_size);
        }
      }
    } else {
      FUZZ_EXPECT(size < 2 || input.data()[0] != 'M' || input.data()[1] != 'Z');
    }
  } else {
    FUZZ_EXPECT(!error.empty() && error.find('\n') == std::string::npos);
  }

  // The signed trailer's search over the last up to 15 bytes, the table at the end of the input
  // and the block's start taken from the input's first bytes.
  if (size < 8) return 0;
  const size_t count = std::min<size_t>(size, 15);
  const morva::fuzz::ExactBytes before(input.bytes() + size - count, count);
  const uint64_t block_start = ReadLittleEndian64(input.bytes()) % (file_size + 1);
  uint64_t found = 0;
  if (FindSignedTrailer(before.bytes(), count, file_size, block_start, &found) ==
      SignedTrailer::kFound) {
    FUZZ_EXPECT(found > 0 && block_start + found + 8 <= file_size);
    const uint64_t padding = file_size - (block_start + found + 8);
    FUZZ_EXPECT(padding <= 7);
    FUZZ_EXPECT(ReadLittleEndian64(input.bytes() + size - padding - 8) == found);
    for (uint64_t i = 0; i < padding; ++i) FUZZ_EXPECT(input.bytes()[size - 1 - i] == 0);
  }
  return 0;
}
