// The MANIFEST line scan and lookup against a reading of the rules of its own, a byte at a
// time: the same lines, the same refused line, the same value for every runfile path; and the
// pass in blocks (small ones, so that lines are carried from block to block) against one pass
// over the whole text.
#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "launcher/runfiles/manifest_lookup.h"

namespace morva {
namespace launcher {

// The system's conversion stands behind this seam on Windows; here a conversion with the
// replacement rule that Unicode recommends for ill-formed UTF-8: each maximal subpart of a
// sequence that cannot be completed (a lead byte and the continuation bytes that could still
// follow it, or one byte that can start nothing) becomes one U+FFFD, written as UTF-8;
// well-formed sequences stay as they are. The lookup must compare such a key by this text
// whatever the rule's details.
bool ConvertedManifestText(const char* text, size_t size, std::string* utf8) {
  // For each lead byte from 0xC2: the sequence's length and its second byte's bounds (every
  // later byte is 0x80 to 0xBF).
  struct Lead {
    unsigned char first, last, length, low, high;
  };
  static const Lead kLeads[] = {
      {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
      {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
      {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
  };
  utf8->clear();
  for (size_t i = 0; i < size;) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      utf8->push_back(text[i++]);
      continue;
    }
    const Lead* rule = nullptr;
    for (const Lead& candidate : kLeads) {
      if (lead >= candidate.first && lead <= candidate.last) rule = &candidate;
    }
    size_t taken = 1;
    while (rule != nullptr && taken < rule->length && i + taken < size) {
      const unsigned char next = static_cast<unsigned char>(text[i + taken]);
      const unsigned char low = taken == 1 ? rule->low : 0x80;
      const unsigned char high = taken == 1 ? rule->high : 0xBF;
      if (next < low || next > high) break;
      ++taken;
    }
    if (rule != nullptr && taken == rule->length) {
      utf8->append(text + i, taken);
    } else {
      utf8->append("\xEF\xBF\xBD");
    }
    i += taken;
  }
  return true;
}

}  // namespace launcher
}  // namespace morva

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The rules, a line at a time: a line ends at LF (the last may lack it); a NUL ends its text,
// else one CR at its end belongs to the line end; the text splits at its first blank, and a text
// without one is the refused line.
bool Model(const std::string& text, Entries* entries, std::string* bad_line) {
  size_t pos = 0;
  while (pos < text.size()) {
    std::string line;
    while (pos < text.size() && text[pos] != '\n') line += text[pos++];
    ++pos;
    const size_t nul = line.find('\0');
    if (nul != std::string::npos) {
      line.resize(nul);
    } else if (!line.empty() && line[line.size() - 1] == '\r') {
      line.resize(line.size() - 1);
    }
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      *bad_line = line;
      return false;
    }
    entries->emplace_back(line.substr(0, blank), line.substr(blank + 1));
  }
  return true;
}

// Well-formed UTF-8, read apart from the product's table of second-byte bounds: each sequence
// decoded to its code point by the lead byte's length bits, then the code point checked: in the
// shortest form for its length, no surrogate, nothing above U+10FFFF.
bool WellFormed(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const uint32_t lead = static_cast<unsigned char>(text[i]);
    size_t length;
    uint32_t point;
    if ((lead & 0x80) == 0) {
      length = 1;
      point = lead;
    } else if ((lead & 0xE0) == 0xC0) {
      length = 2;
      point = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3;
      point = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4;
      point = lead & 0x07;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const uint32_t next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      point = (point << 6) | (next & 0x3F);
    }
    const uint32_t shortest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (point < shortest[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF) {
      return false;
    }
    i += length;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using morva::launcher::ManifestLookup;
  const morva::fuzz::ExactBytes input(data, size);
  const std::string text(input.data(), input.size());

  Entries model;
  std::string model_bad_line;
  const bool model_ok = Model(text, &model, &model_bad_line);

  Entries scanned;
  std::string bad_line;
  const bool scanned_ok = morva::launcher::ForEachManifestLine(
      input.data(), input.size(),
      [&scanned](const char* key, size_t key_size, const char* value, size_t value_size) {
        scanned.emplace_back(std::string(key, key_size), std::string(value, value_size));
      },
      &bad_line);
  FUZZ_EXPECT(scanned_ok == model_ok);
  if (!model_ok) {
    FUZZ_EXPECT(bad_line == model_bad_line);
    FUZZ_EXPECT(scanned.size() == model.size());
  } else {
    FUZZ_EXPECT(scanned == model);
  }

  // The lookup: every runfile path of the text as the launcher reads it (an ill-formed one as
  // its converted text, which a well-formed line may hold too: the first of them counts), and
  // one that is not there.
  for (auto& entry : model) {
    if (!WellFormed(entry.first)) {
      std::string converted;
      FUZZ_EXPECT(morva::launcher::ConvertedManifestText(entry.first.data(), entry.first.size(),
                                                         &converted) &&
                  WellFormed(converted));
      entry.first = converted;
    }
  }
  ManifestLookup lookup;
  std::vector<std::string> keys = {"not/in/the/text"};
  for (const auto& entry : model) keys.push_back(entry.first);
  for (const std::string& key : keys) lookup.Want(key);
  std::string lookup_bad_line;
  FUZZ_EXPECT(lookup.Scan(input.data(), input.size(), &lookup_bad_line) == model_ok);

  // The pass in blocks of 1 to 16 bytes, the size taken from the last byte.
  struct Reader {
    const char* data;
    size_t size;
    size_t at;
    static bool Read(void* context, char* buffer, size_t size, size_t* read) {
      Reader* reader = static_cast<Reader*>(context);
      *read = std::min(size, reader->size - reader->at);
      memcpy(buffer, reader->data + reader->at, *read);
      reader->at += *read;
      return true;
    }
  } reader = {input.data(), input.size(), 0};
  const size_t block = size == 0 ? 1 : 1 + data[size - 1] % 16;
  const size_t skipped = morva::launcher::HasByteOrderMark(input.data(), input.size()) ? 3 : 0;
  ManifestLookup whole;
  ManifestLookup blocks;
  for (const std::string& key : keys) {
    whole.Want(key);
    blocks.Want(key);
  }
  std::string whole_bad_line;
  std::string blocks_bad_line;
  const bool whole_ok = whole.Scan(input.data() + skipped, input.size() - skipped, &whole_bad_line);
  const morva::launcher::BlockScan scan = morva::launcher::ScanManifestInBlocks(
      &Reader::Read, &reader, block, &blocks, &blocks_bad_line);
  FUZZ_EXPECT(scan != morva::launcher::BlockScan::kReadFailed);
  FUZZ_EXPECT((scan == morva::launcher::BlockScan::kDone) == whole_ok);
  if (whole_ok) {
    FUZZ_EXPECT(blocks.lines_seen() == whole.lines_seen());
    for (const std::string& key : keys) {
      std::string a;
      std::string b;
      FUZZ_EXPECT(whole.Find(key, &a) == blocks.Find(key, &b));
      FUZZ_EXPECT(a == b);
    }
  } else {
    FUZZ_EXPECT(blocks_bad_line == whole_bad_line);
  }

  if (!model_ok) return 0;
  FUZZ_EXPECT(lookup.lines_seen() == model.size());
  for (const std::string& key : keys) {
    const std::string* first = nullptr;
    for (const auto& entry : model) {
      if (entry.first == key) {
        first = &entry.second;
        break;
      }
    }
    std::string value;
    const ManifestLookup::Result result = lookup.Find(key, &value);
    FUZZ_EXPECT((result == ManifestLookup::Result::kFound) == (first != nullptr));
    if (first != nullptr) FUZZ_EXPECT(value == *first);
  }
  return 0;
}
