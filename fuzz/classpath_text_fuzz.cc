// The classpath as text and the JVM's argument list: the classpath that the JVM gets has no empty
// element and, when no entry holds ';', splits into the entries that are not empty (one that holds
// ';' takes the classpath jar's route); a Class-Path entry decodes back, by a reading of the
// percent-encoding and of UTF-8 of its own, into its entry ('\' as '/', a lone surrogate as
// U+FFFD); the jar manifest's bytes read back, line by line, into the Class-Path text (a first
// line of at most 71 characters, continuation lines of one blank and at most 71 more, CR LF).
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "launcher/java/classpath_text.h"
#include "launcher/java/jvm_arguments.h"

namespace {

// The code points of UTF-16 units: pairs combined, a lone surrogate U+FFFD.
std::vector<uint32_t> CodePoints(const std::wstring& text) {
  std::vector<uint32_t> points;
  for (size_t i = 0; i < text.size(); ++i) {
    const uint32_t c = static_cast<uint32_t>(text[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      points.push_back(0x10000 + ((c - 0xD800) << 10) +
                       (static_cast<uint32_t>(text[++i]) - 0xDC00));
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      points.push_back(0xFFFD);
    } else {
      points.push_back(c);
    }
  }
  return points;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The code points that an encoded entry stands for; false for text that no entry encodes to.
bool Decode(const std::string& encoded, std::vector<uint32_t>* points) {
  std::string bytes;
  for (size_t i = 0; i < encoded.size(); ++i) {
    const char c = encoded[i];
    if (c == '%') {
      if (i + 2 >= encoded.size()) return false;
      const int high = HexValue(encoded[i + 1]);
      const int low = HexValue(encoded[i + 2]);
      if (high < 0 || low < 0) return false;
      bytes += static_cast<char>(high << 4 | low);
      i += 2;
    } else if (c == '/') {
      bytes += '\\';
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '-' || c == '_' || c == '~') {
      bytes += c;
    } else {
      return false;
    }
  }
  // UTF-8, each sequence in its shortest form.
  for (size_t i = 0; i < bytes.size();) {
    const unsigned char b = static_cast<unsigned char>(bytes[i]);
    const size_t more = b < 0x80 ? 0 : b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 9;
    if (more == 9 || i + more >= bytes.size()) return false;
    uint32_t code = more == 0 ? b : b & (0x3F >> more);
    for (size_t k = 1; k <= more; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = code << 6 | (next & 0x3F);
    }
    const uint32_t least[] = {0, 0x80, 0x800, 0x10000};
    if (code < least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    points->push_back(code);
    i += more + 1;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace morva::launcher;
  const morva::fuzz::ExactBytes input(data, size);
  const std::vector<std::wstring> entries = morva::fuzz::WordsFromBytes(input);
  // An entry may hold ';' (a real path from a MANIFEST, a directory name): such a classpath
  // goes by the classpath jar, whatever its length and Java version, when there is a jar tool.
  bool separator = false;
  for (const std::wstring& entry : entries) {
    for (const wchar_t c : entry) separator = separator || c == L';';
  }
  FUZZ_EXPECT(AnyEntryHoldsSeparator(entries) == separator);
  if (separator) {
    for (const int32_t version : {0, 8, 11}) {
      FUZZ_EXPECT(ChooseClasspathRoute(size, UINT64_MAX, version, true, true, true) ==
                  ClasspathRoute::kClasspathJar);
    }
  }

  const std::wstring text = JoinClasspath(entries);
  std::vector<std::wstring> pieces(1);
  for (const wchar_t c : text) {
    if (c == L';') {
      pieces.emplace_back();
    } else {
      pieces.back() += c;
    }
  }
  std::vector<std::wstring> non_empty;
  size_t counted = 0;
  for (const std::wstring& entry : entries) {
    counted += entry.size() + 1;
    if (!entry.empty()) non_empty.push_back(entry);
  }
  if (text.empty()) {
    FUZZ_EXPECT(non_empty.empty());
  } else if (!separator) {
    FUZZ_EXPECT(pieces == non_empty);
  }
  FUZZ_EXPECT(ClasspathRouteLength(entries) == counted);

  std::string class_path = "Class-Path:";
  for (const std::wstring& entry : non_empty) {
    const std::string encoded = EncodeClassPathEntry(entry);
    std::vector<uint32_t> points;
    FUZZ_EXPECT(Decode(encoded, &points));
    FUZZ_EXPECT(points == CodePoints(entry));
    class_path += ' ' + encoded;
  }

  const std::string manifest = JarManifestBytes(class_path);
  const std::string head = "Manifest-Version: 1.0\r\n";
  FUZZ_EXPECT(manifest.compare(0, head.size(), head) == 0);
  std::string joined;
  size_t pos = head.size();
  for (bool first = true; pos < manifest.size(); first = false) {
    const size_t end = manifest.find("\r\n", pos);
    FUZZ_EXPECT(end != std::string::npos);
    const std::string line = manifest.substr(pos, end - pos);
    if (first) {
      FUZZ_EXPECT(!line.empty() && line.size() <= 71);
      joined += line;
    } else {
      FUZZ_EXPECT(line.size() >= 2 && line.size() <= 72 && line[0] == ' ');
      joined += line.substr(1);
    }
    pos = end + 2;
  }
  FUZZ_EXPECT(joined == class_path);

  // The JVM's argument list from the same words: the classpath second, each flag list's non-empty
  // pieces in order (counted by a reading of the separators of its own), the main class after
  // every flag, the program's arguments last and unchanged.
  JvmArgumentParts parts;
  parts.classpath = text;
  const size_t n = entries.size();
  if (n > 0) parts.environment_flags = entries[0];
  if (n > 1) parts.launch_data_flags = entries[1];
  if (n > 2) parts.tmpdir = entries[2];
  if (n > 3) parts.debug_agent = entries[3];
  parts.start_class = L"Main";
  for (size_t i = 4; i < n; ++i) {
    (i % 2 == 0 ? parts.command_line_flags : parts.program_arguments).push_back(entries[i]);
  }
  const auto pieces_of = [](const std::wstring& list, wchar_t separator) {
    size_t count = 0;
    bool in_piece = false;
    for (const wchar_t c : list) {
      if (c == separator) {
        in_piece = false;
      } else if (!in_piece) {
        in_piece = true;
        ++count;
      }
    }
    return count;
  };
  const std::vector<std::wstring> jvm = JvmArgumentList(parts);
  const size_t flags = (parts.debug_agent.empty() ? 0 : 1) +
                       pieces_of(parts.environment_flags, L' ') +
                       pieces_of(parts.launch_data_flags, L'\t') + (parts.tmpdir.empty() ? 0 : 1) +
                       parts.command_line_flags.size();
  FUZZ_EXPECT(jvm.size() == 2 + flags + 1 + parts.program_arguments.size());
  FUZZ_EXPECT(jvm.size() >= 3 && jvm[0] == L"-classpath" && jvm[1] == text);
  FUZZ_EXPECT(jvm.size() >= 3 + parts.program_arguments.size() &&
              jvm[jvm.size() - 1 - parts.program_arguments.size()] == L"Main");
  for (size_t i = 0; i < parts.program_arguments.size() && i < jvm.size(); ++i) {
    FUZZ_EXPECT(jvm[jvm.size() - parts.program_arguments.size() + i] == parts.program_arguments[i]);
  }
  // No flag that the lists gave is empty (the command line's are taken as they are).
  const size_t listed = flags - parts.command_line_flags.size();
  for (size_t i = 2; i < 2 + listed && i < jvm.size(); ++i) FUZZ_EXPECT(!jvm[i].empty());
  return 0;
}
