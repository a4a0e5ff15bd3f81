// The launch data: the block's entries against a reading of their rules of its own (entries
// between NUL bytes, empty ones skipped, the key before the first '=' and not empty), and the
// block's place in a file (a launcher copy, signed or not, or any bytes): found within the file,
// right after the image of a PE file or in front of its 8-byte trailer.
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "launcher/launch_data/launch_data.h"
#include "launcher/launch_data/pe_layout.h"

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The rules: false at the first entry without '=' or with an empty key.
bool Model(const std::string& block, Entries* entries) {
  std::string entry;
  for (size_t i = 0; i <= block.size(); ++i) {
    if (i < block.size() && block[i] != '\0') {
      entry += block[i];
      continue;
    }
    if (entry.empty()) continue;
    const size_t equal = entry.find('=');
    if (equal == std::string::npos || equal == 0) return false;
    entries->emplace_back(entry.substr(0, equal), entry.substr(equal + 1));
    entry.clear();
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morva::launcher;
  const morva::fuzz::ExactBytes input(data, size);

  Entries model;
  const bool model_ok = Model(std::string(input.data(), input.size()), &model);
  Entries split;
  std::string refusal;
  const bool split_ok = ForEachLaunchDataEntry(
      input.data(), input.size(),
      [&split](const std::string& key, const std::string& value) {
        split.emplace_back(key, value);
        return true;
      },
      &refusal);
  FUZZ_EXPECT(split_ok == model_ok);
  FUZZ_EXPECT(split == model);
  FUZZ_EXPECT(split_ok == refusal.empty());

  // The input as a whole file.
  const std::string file(input.data(), input.size());
  const MemoryBytes bytes(file);
  uint64_t offset = 0;
  uint64_t block_size = 0;
  std::string error;
  switch (LocateLaunchData(bytes, &offset, &block_size, &error)) {
    case LaunchDataStatus::kFound: {
      FUZZ_EXPECT(block_size > 0);
      FUZZ_EXPECT(offset <= file.size() && block_size <= file.size() - offset);
      PeLayout layout;
      std::string layout_error;
      FUZZ_EXPECT(ReadPeLayout(bytes, &layout, &layout_error));
      // Right after the image and the bare launcher's empty trailer, or right in front of the
      // trailer that ends the file.
      FUZZ_EXPECT(offset == layout.image_end + 8 || offset + block_size + 8 == file.size());
      break;
    }
    case LaunchDataStatus::kNoData:
      FUZZ_EXPECT(error.empty());
      break;
    case LaunchDataStatus::kInvalid:
      FUZZ_EXPECT(!error.empty() && error.find('\n') == std::string::npos);
      break;
  }
  return 0;
}
