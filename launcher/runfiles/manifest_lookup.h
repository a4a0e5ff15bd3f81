// MANIFEST text: one validating pass over its lines that finds the runfile paths asked for. No
// Windows header: the conversions, which need the system, are in manifest_text.h.
//
// The text is never copied or widened as a whole: a pass looks at each line once, and only the
// values of the runfile paths that were asked for are kept (as their UTF-8 bytes).
#ifndef LAUNCHER_RUNFILES_MANIFEST_LOOKUP_H_
#define LAUNCHER_RUNFILES_MANIFEST_LOOKUP_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "launcher/runfiles/manifest_text.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define LAUNCHER_MANIFEST_SSE2 1
#endif
#if defined(_MSC_VER) && !defined(__clang__)
#include <intrin.h>
#endif

namespace morva {
namespace launcher {

namespace manifest_scan {

// The bytes that a scan stops at.
enum Stop : unsigned { kNewline = 1, kNul = 2, kSpace = 4 };

// The first byte in [p, end) that is one of kStops, or end. Sixteen bytes at a time where the
// machine has SSE2.
template <unsigned kStops>
inline const char* FindFirst(const char* p, const char* end) {
#if defined(LAUNCHER_MANIFEST_SSE2)
  const __m128i newline = _mm_set1_epi8('\n');
  const __m128i space = _mm_set1_epi8(' ');
  const __m128i zero = _mm_setzero_si128();
  for (; end - p >= 16; p += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_cmpeq_epi8(bytes, newline);
    if (kStops & kNul) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, zero));
    if (kStops & kSpace) hits = _mm_or_si128(hits, _mm_cmpeq_epi8(bytes, space));
    const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) {
#if defined(_MSC_VER) && !defined(__clang__)
      unsigned long index;
      _BitScanForward(&index, mask);
      return p + index;
#else
      return p + __builtin_ctz(mask);
#endif
    }
  }
#endif
  while (p < end && *p != '\n' && (!(kStops & kNul) || *p != '\0') &&
         (!(kStops & kSpace) || *p != ' ')) {
    ++p;
  }
  return p;
}

// The first '\n' in [p, end), or end: after a NUL only the line end matters.
inline const char* FindNewline(const char* p, const char* end) {
  return FindFirst<kNewline>(p, end);
}

}  // namespace manifest_scan

// Calls on_line(key, key_size, value, value_size) for each line of MANIFEST text, in order, and
// returns true; or returns false at the first line that is empty or has no blank, with that
// line's text in *bad_line. Lines end in LF; the last one may lack it. A CR right before the
// LF, or at the end of the last line, belongs to the line end; a NUL ends a line's text. A line
// is split at its first blank. Every byte is looked at a bounded number of times.
template <typename OnLine>
bool ForEachManifestLine(const char* text, size_t size, OnLine&& on_line, std::string* bad_line) {
  using manifest_scan::kNewline;
  using manifest_scan::kNul;
  using manifest_scan::kSpace;
  const char* const end = text + size;
  for (const char* line = text; line < end;) {
    const char* stop = manifest_scan::FindFirst<kNewline | kNul | kSpace>(line, end);
    const char* space = nullptr;
    if (stop < end && *stop == ' ') {
      space = stop;
      stop = manifest_scan::FindFirst<kNewline | kNul>(space + 1, end);
    }
    const bool nul = stop < end && *stop == '\0';
    const char* text_end = stop;
    if (!nul && text_end > line && text_end[-1] == '\r') --text_end;
    if (space == nullptr) {
      bad_line->assign(line, text_end);
      return false;
    }
    const char* const newline = nul ? manifest_scan::FindNewline(stop, end) : stop;
    on_line(line, static_cast<size_t>(space - line), space + 1,
            static_cast<size_t>(text_end - space - 1));
    line = newline < end ? newline + 1 : end;
  }
  return true;
}

// The runfile paths to find in a MANIFEST, and what passes over its text found for them: for
// each, the value of the first line that names it. Runfile paths compare as UTF-8 bytes, exactly
// (case and separators as written); a MANIFEST path that is not well-formed UTF-8 compares as
// its text with replacement characters, as it reads when converted.
class ManifestLookup {
 public:
  enum class Result { kNotWanted, kMissing, kFound };

  // Asks for `key` (UTF-8) in the passes to come; a key asked for twice is kept once.
  void Want(const std::string& key);
  // One validating pass over MANIFEST text that ends at a line end or at the end of the file
  // (see ForEachManifestLine). False with the refused line in *bad_line.
  bool Scan(const char* text, size_t size, std::string* bad_line);
  // The lines that the passes so far have seen.
  uint64_t lines_seen() const { return line_count; }
  // What the passes found for `key`; kFound stores the value's UTF-8 bytes in *value.
  Result Find(const std::string& key, std::string* value) const;

 private:
  struct Key {
    std::string text;
    uint64_t hash;
    bool found;
    std::string value;
  };
  // The index of `key` with `hash` in wanted_keys, or -1.
  int64_t IndexOf(const char* key, size_t size, uint64_t hash) const;
  void Insert(uint32_t index);
  void OnLine(const char* key, size_t key_size, const char* value, size_t value_size);

  std::vector<Key> wanted_keys;
  std::vector<uint32_t> slot_table;  // open addressing: index into wanted_keys + 1, 0 when free
  uint64_t line_count = 0;
  uint64_t wanted_lengths = 0;  // bit (n & 63) set when a wanted key has n bytes
  std::string converted_key;    // scratch: a MANIFEST path that is not well-formed UTF-8, converted
};

// True when MANIFEST text starts with the UTF-8 byte order mark that some editors write.
bool HasByteOrderMark(const char* text, size_t size);

enum class BlockScan { kDone, kBadLine, kReadFailed };

// The validating pass over MANIFEST text read in blocks of `block_size` bytes through
// read(context, buffer, size, &read), which gives 0 bytes at the end and false on a failure: a
// byte order mark at the start is skipped, the complete lines of each block are scanned, and the
// unfinished last line is carried into the next block (the rest of a line after its NUL is
// read, but not kept). Every byte is looked at a bounded number of times, so a line of any
// length costs time linear in its length. kBadLine puts the refused line in *bad_line.
BlockScan ScanManifestInBlocks(bool (*read)(void* context, char* buffer, size_t size, size_t* read),
                               void* context, size_t block_size, ManifestLookup* lookup,
                               std::string* bad_line);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_RUNFILES_MANIFEST_LOOKUP_H_
