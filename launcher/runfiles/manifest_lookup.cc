#include "launcher/runfiles/manifest_lookup.h"

#include <cstring>

#include "launcher/launch_data/utf8_text.h"

namespace morva {
namespace launcher {
namespace {

constexpr uint64_t kMultiplier = 0x9E3779B97F4A7C15ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// A hash of the key's bytes, eight at a time; *ascii tells whether every byte is below 0x80.
inline uint64_t HashKey(const char* p, size_t size, bool* ascii) {
  uint64_t hash = size * kMultiplier;
  uint64_t bits = 0;
  for (; size >= 8; p += 8, size -= 8) {
    uint64_t word;
    memcpy(&word, p, 8);
    bits |= word;
    hash = (hash ^ word) * kMultiplier;
    hash ^= hash >> 29;
  }
  uint64_t tail = 0;
  for (size_t i = 0; i < size; ++i) tail |= uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  bits |= tail;
  hash = (hash ^ tail) * kMultiplier;
  *ascii = (bits & kHighBits) == 0;
  return hash ^ (hash >> 32);
}

uint64_t HashOf(const std::string& key) {
  bool ascii;
  return HashKey(key.data(), key.size(), &ascii);
}

// True when no byte of the `size` bytes at `p` is above 0x7F.
inline bool IsAscii(const char* p, size_t size) {
  uint64_t bits = 0;
  for (; size >= 8; p += 8, size -= 8) {
    uint64_t word;
    memcpy(&word, p, 8);
    bits |= word;
  }
  for (size_t i = 0; i < size; ++i) bits |= static_cast<unsigned char>(p[i]);
  return (bits & kHighBits) == 0;
}

}  // namespace

void ManifestLookup::Want(const std::string& key) {
  const uint64_t hash = HashOf(key);
  if (IndexOf(key.data(), key.size(), hash) >= 0) return;
  wanted_keys.push_back(Key{key, hash, false, std::string()});
  wanted_lengths |= uint64_t{1} << (key.size() & 63);
  // At most half of the slots are taken, so that a probe for an absent key ends soon.
  if (wanted_keys.size() * 2 > slot_table.size()) {
    slot_table = std::vector<uint32_t>(slot_table.empty() ? 16 : slot_table.size() * 2);
    for (uint32_t i = 0; i < wanted_keys.size(); ++i) Insert(i);
  } else {
    Insert(static_cast<uint32_t>(wanted_keys.size() - 1));
  }
}

void ManifestLookup::Insert(uint32_t index) {
  const size_t mask = slot_table.size() - 1;
  size_t slot = wanted_keys[index].hash & mask;
  while (slot_table[slot] != 0) slot = (slot + 1) & mask;
  slot_table[slot] = index + 1;
}

int64_t ManifestLookup::IndexOf(const char* key, size_t size, uint64_t hash) const {
  if (slot_table.empty()) return -1;
  const size_t mask = slot_table.size() - 1;
  for (size_t slot = hash & mask; slot_table[slot] != 0; slot = (slot + 1) & mask) {
    const Key& candidate = wanted_keys[slot_table[slot] - 1];
    if (candidate.hash == hash && candidate.text.size() == size &&
        memcmp(candidate.text.data(), key, size) == 0) {
      return slot_table[slot] - 1;
    }
  }
  return -1;
}

void ManifestLookup::OnLine(const char* key, size_t key_size, const char* value,
                            size_t value_size) {
  // A key of a length that no wanted key has (by its length's last six bits) cannot be one, but
  // for a key with a byte above 0x7F, which is compared by its converted text: the hash of most
  // lines is not needed.
  if (((wanted_lengths >> (key_size & 63)) & 1) == 0 && IsAscii(key, key_size)) return;
  bool ascii;
  uint64_t hash = HashKey(key, key_size, &ascii);
  if (!ascii && !IsUtf8Text(key, key_size)) {
    if (!ConvertedManifestText(key, key_size, &converted_key)) {
      return;  // no text that a runfile path could equal
    }
    key = converted_key.data();
    key_size = converted_key.size();
    hash = HashKey(key, key_size, &ascii);
  }
  const int64_t index = IndexOf(key, key_size, hash);
  if (index < 0 || wanted_keys[index].found) return;
  wanted_keys[index].found = true;
  wanted_keys[index].value.assign(value, value_size);
}

bool ManifestLookup::Scan(const char* text, size_t size, std::string* bad_line) {
  return ForEachManifestLine(
      text, size,
      [this](const char* key, size_t key_size, const char* value, size_t value_size) {
        ++line_count;
        OnLine(key, key_size, value, value_size);
      },
      bad_line);
}

ManifestLookup::Result ManifestLookup::Find(const std::string& key, std::string* value) const {
  const int64_t index = IndexOf(key.data(), key.size(), HashOf(key));
  if (index < 0) return Result::kNotWanted;
  if (!wanted_keys[index].found) return Result::kMissing;
  *value = wanted_keys[index].value;
  return Result::kFound;
}

bool HasByteOrderMark(const char* text, size_t size) {
  return size >= 3 && text[0] == '\xEF' && text[1] == '\xBB' && text[2] == '\xBF';
}

BlockScan ScanManifestInBlocks(bool (*read_block)(void* context, char* buffer, size_t size,
                                                  size_t* read),
                               void* context, size_t block_size, ManifestLookup* lookup,
                               std::string* bad_line) {
  std::string text;  // the unfinished line carried over, then the block read after it
  // The first three bytes, which may be a byte order mark, are had whole before anything is
  // looked at: a read may give fewer.
  while (text.size() < 3) {
    char head[3];
    size_t read = 0;
    if (!read_block(context, head, 3 - text.size(), &read)) return BlockScan::kReadFailed;
    if (read == 0) break;
    text.append(head, read);
  }
  if (HasByteOrderMark(text.data(), text.size())) text.clear();
  // The bytes at the start of `text` that were looked at for a line end and a NUL already.
  size_t looked = 0;
  // A NUL ends a line's text: the rest of that line is read, but not kept.
  bool line_text_ended = false;
  for (;;) {
    const size_t kept = text.size();
    text.resize(kept + block_size);
    size_t read = 0;
    if (!read_block(context, &text[kept], block_size, &read)) return BlockScan::kReadFailed;
    text.resize(kept + read);
    const bool at_end = read == 0;
    if (line_text_ended) {
      const char* const newline =
          manifest_scan::FindNewline(text.data() + kept, text.data() + text.size());
      line_text_ended = newline == text.data() + text.size();
      text.erase(kept, static_cast<size_t>(newline - (text.data() + kept)));
    }
    // The bytes looked at hold no line end: only those after them can.
    size_t complete = at_end ? text.size() : 0;
    for (size_t i = text.size(); complete == 0 && i > looked; --i) {
      if (text[i - 1] == '\n') complete = i;
    }
    if (!lookup->Scan(text.data(), complete, bad_line)) return BlockScan::kBadLine;
    if (at_end) return BlockScan::kDone;
    text.erase(0, complete);
    if (complete > 0) looked = 0;
    const size_t nul = text.find('\0', looked);
    if (nul != std::string::npos) {
      text.resize(nul + 1);
      line_text_ended = true;
    }
    looked = text.size();
  }
}

}  // namespace launcher
}  // namespace morva
