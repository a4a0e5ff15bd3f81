// What the fuzz targets share: the bytes under test at the very end of a heap block of their
// own, so that the address sanitizer sees a read one byte past them; and the end of a run on a
// finding, with the input in hex.
#ifndef FUZZ_FUZZ_SUPPORT_H_
#define FUZZ_FUZZ_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace morva {
namespace fuzz {

// A copy of `size` bytes in a block of exactly that size.
class ExactBytes {
 public:
  ExactBytes(const uint8_t* data, size_t size)
      : size_(size), block_(new char[size == 0 ? 1 : size]) {
    if (size > 0) memcpy(block_.get(), data, size);
  }
  const char* data() const { return size_ == 0 ? block_.get() + 1 : block_.get(); }
  const unsigned char* bytes() const { return reinterpret_cast<const unsigned char*>(data()); }
  size_t size() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<char[]> block_;
};

// Words of wide text from the input: UTF-16 units from pairs of bytes, a 0xFFFF unit between two
// words, NUL units left out (a command line holds none). At least one word.
inline std::vector<std::wstring> WordsFromBytes(const ExactBytes& input) {
  std::vector<std::wstring> words(1);
  for (size_t i = 0; i + 1 < input.size(); i += 2) {
    const wchar_t unit = static_cast<wchar_t>(input.bytes()[i] | input.bytes()[i + 1] << 8);
    if (unit == 0xFFFF) {
      words.emplace_back();
    } else if (unit != 0) {
      words.back() += unit;
    }
  }
  return words;
}

// Ends the run: what differs, and the input in hex.
[[noreturn]] inline void Finding(const char* what, const uint8_t* data, size_t size) {
  fprintf(stderr, "finding: %s\ninput (%zu bytes):", what, size);
  for (size_t i = 0; i < size; ++i) fprintf(stderr, "%s%02x", i % 32 == 0 ? "\n  " : " ", data[i]);
  fprintf(stderr, "\n");
  abort();
}

}  // namespace fuzz
}  // namespace morva

#define FUZZ_EXPECT(condition)                                        \
  do {                                                                \
    if (!(condition)) ::morva::fuzz::Finding(#condition, data, size); \
  } while (false)

#endif  // FUZZ_FUZZ_SUPPORT_H_
