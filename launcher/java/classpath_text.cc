/*
 * Turns classpath entries into the texts that the JVM reads, by string rules alone and without a
 * system call. On a launch the route length and the test for ';' feed ChooseClasspathRoute. Its
 * answer decides whether the joined text goes out, directly or in an argument file, or whether
 * percent-encoded entries are folded into a jar manifest. No function keeps state between calls,
 * and an empty list is valid input for each that takes one.
 */
#include "launcher/java/classpath_text.h"

namespace morva {
namespace launcher {
namespace {

// The JAR format allows 72 bytes in a manifest line before its line end. A continuation line
// spends one on its leading blank, which leaves 71 for text.
constexpr size_t kManifestLineLength = 71;

// The ranges are ASCII only, so EncodeClassPathEntry can cast an accepted character to char
// without loss. '/' is not among them: inside an entry it becomes %2F.
bool IsUnreserved(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
         c == L'.' || c == L'-' || c == L'_' || c == L'~';
}

// The UTF-8 bytes of the Unicode scalar value `code`.
void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | code >> 6);
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | code >> 12);
    *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | code >> 18);
    *out += static_cast<char>(0x80 | (code >> 12 & 0x3F));
    *out += static_cast<char>(0x80 | (code >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

}  // namespace

std::wstring JoinClasspath(const std::vector<std::wstring>& entries) {
  std::wstring text;
  for (const std::wstring& entry : entries) {
    if (entry.empty()) continue;
    // Testing the text instead of the index keeps skipped entries from leaving a ';' behind: "",
    // "a", "", "b" gives "a;b".
    if (!text.empty()) text += L';';
    text += entry;
  }
  return text;
}

size_t ClasspathRouteLength(const std::vector<std::wstring>& entries) {
  size_t length = 0;
  // This can exceed the joined text's size: "a" and "" count as 2 + 1 = 3, though JoinClasspath
  // gives one character.
  for (const std::wstring& entry : entries) length += entry.size() + 1;
  return length;
}

std::string EncodeClassPathEntry(const std::wstring& entry) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (size_t i = 0; i < entry.size(); ++i) {
    const wchar_t c = entry[i];
    if (IsUnreserved(c)) {
      encoded += static_cast<char>(c);
    } else if (c == L'\\') {
      encoded += '/';
    } else {
      // The JVM decodes Class-Path URLs as UTF-8: percent-encode the character's UTF-8 bytes
      // (a surrogate pair is one character; a lone surrogate becomes U+FFFD).
      uint32_t code = static_cast<uint32_t>(c);
      if (code >= 0xD800 && code <= 0xDBFF && i + 1 < entry.size() && entry[i + 1] >= 0xDC00 &&
          entry[i + 1] <= 0xDFFF) {
        // The ++i consumes the low half, which would otherwise be encoded again as a lone
        // surrogate. D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
        code = 0x10000 + ((code - 0xD800) << 10) + (static_cast<uint32_t>(entry[++i]) - 0xDC00);
      } else if ((code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) {
        code = 0xFFFD;
      }
      std::string utf8;
      AppendUtf8(code, &utf8);
      for (const char byte : utf8) {
        // Where char is signed, a byte from 0x80 up is negative, and its shifted value would index
        // before kHex.
        const unsigned char b = static_cast<unsigned char>(byte);
        encoded += '%';
        encoded += kHex[b >> 4];
        encoded += kHex[b & 0xF];
      }
    }
  }
  return encoded;
}

std::string JarManifestBytes(const std::string& class_path) {
  std::string bytes = "Manifest-Version: 1.0\r\n";
  if (class_path.empty()) return bytes;
  for (size_t pos = 0; pos < class_path.size(); pos += kManifestLineLength) {
    // A cut may fall inside a %XX; the manifest reader drops the line end and this one blank,
    // which joins the halves again.
    if (pos > 0) bytes += ' ';
    bytes += class_path.substr(pos, kManifestLineLength);
    bytes += "\r\n";
  }
  return bytes;
}

bool AnyEntryHoldsSeparator(const std::vector<std::wstring>& entries) {
  for (const std::wstring& entry : entries) {
    if (entry.find(L';') != std::wstring::npos) return true;
  }
  return false;
}

bool HoldsUnpassableCharacter(const std::wstring& entry) {
  return entry.find_first_of(L"\"\r\n") != std::wstring::npos;
}

ClasspathRoute ChooseClasspathRoute(size_t length, uint64_t limit, int32_t java_version,
                                    bool representable, bool separator_in_entry,
                                    bool has_jar_tool) {
  // This test comes before the length, since even a short classpath can need the jar. Without a
  // jar tool, length and version decide alone.
  if ((!representable || separator_in_entry) && has_jar_tool) return ClasspathRoute::kClasspathJar;
  if (length <= limit) return ClasspathRoute::kCommandLine;
  return java_version > 8 ? ClasspathRoute::kArgumentFile : ClasspathRoute::kClasspathJar;
}

}  // namespace launcher
}  // namespace morva
