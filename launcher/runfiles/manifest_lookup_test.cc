// The MANIFEST's scan and lookup against a reading of the rules of their own.
#include "launcher/runfiles/manifest_lookup.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_map>

#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::Utf8;

// Every entry of MANIFEST text as the launcher reads it, the first line of a runfile path
// winning: the model that the lookup's results are held against, a reading of the rules of its
// own, a line at a time. A line ends at LF (the last one may lack it); a NUL
// ends its text, else a CR at its end belongs to the line end; the text is split at its first
// blank, and a text without one (an empty one too) is refused as the bad line.
using RunfilesManifest = std::unordered_map<std::wstring, std::wstring>;
bool ModelOfManifest(const char* text, size_t size, RunfilesManifest* manifest,
                     std::string* bad_line) {
  for (size_t pos = 0; pos < size;) {
    size_t end = pos;
    while (end < size && text[end] != '\n') ++end;
    std::string line(text + pos, end - pos);
    pos = end + 1;
    const size_t nul = line.find('\0');
    if (nul != std::string::npos) {
      line.resize(nul);
    } else if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) {
      *bad_line = line;
      return false;
    }
    std::wstring key;
    std::wstring value;
    EXPECT_TRUE(ManifestTextToWide(line.data(), blank, &key));
    EXPECT_TRUE(ManifestTextToWide(line.data() + blank + 1, line.size() - blank - 1, &value));
    manifest->emplace(key, value);
  }
  return true;
}

// The same entries as the scan gives them (ForEachManifestLine, the code under test).
bool ParseManifest(const char* text, size_t size, RunfilesManifest* manifest,
                   std::string* bad_line) {
  return ForEachManifestLine(
      text, size,
      [manifest](const char* key, size_t key_size, const char* value, size_t value_size) {
        std::wstring wide_key;
        std::wstring wide_value;
        EXPECT_TRUE(ManifestTextToWide(key, key_size, &wide_key));
        EXPECT_TRUE(ManifestTextToWide(value, value_size, &wide_value));
        manifest->emplace(wide_key, wide_value);
      },
      bad_line);
}

TEST(ParseManifestTest, Lines) {
  const struct {
    std::string text;
    RunfilesManifest expected;
  } cases[] = {
      {"", {}},
      {"a/b C:\\x y\\b.txt\n", {{L"a/b", L"C:\\x y\\b.txt"}}},
      {"a 1\r\nb 2\r\n", {{L"a", L"1"}, {L"b", L"2"}}},
      {"a 1\nb 2", {{L"a", L"1"}, {L"b", L"2"}}},
      {" rest of line\n", {{L"", L"rest of line"}}},
      {"empty \n", {{L"empty", L""}}},
      {"a first\na second\n", {{L"a", L"first"}}},
      {"caf\xc3\xa9/\xf0\x9f\x98\x80 r\xc3\xa9"
       "el\n",
       {{L"caf\u00e9/\U0001F600", L"r\u00e9el"}}},
      {"a b\rc\n", {{L"a", L"b\rc"}}},
      {"a 1\nb 2\r", {{L"a", L"1"}, {L"b", L"2"}}},
      {"a 1\r\r\n", {{L"a", L"1\r"}}},
      {std::string("a 1\0junk\nb 2\n", 13), {{L"a", L"1"}, {L"b", L"2"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RunfilesManifest manifest;
    std::string bad_line = "untouched";
    EXPECT_TRUE(ParseManifest(c.text.data(), c.text.size(), &manifest, &bad_line));
    EXPECT_EQ(manifest, c.expected);
    EXPECT_EQ(bad_line, "untouched");
    RunfilesManifest model;
    EXPECT_TRUE(ModelOfManifest(c.text.data(), c.text.size(), &model, &bad_line));
    EXPECT_EQ(model, c.expected);
  }
}

TEST(ParseManifestTest, BadLines) {
  const struct {
    std::string text;
    std::string bad_line;
  } cases[] = {
      {"a 1\n\n", ""},
      {"a 1\r\n\r\nb 2\n", ""},
      {"a 1\nnospace\nb 2\n", "nospace"},
      {"tab\tonly\n", "tab\tonly"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RunfilesManifest manifest;
    std::string bad_line;
    EXPECT_FALSE(ParseManifest(c.text.data(), c.text.size(), &manifest, &bad_line));
    EXPECT_EQ(bad_line, c.bad_line);
    EXPECT_FALSE(ModelOfManifest(c.text.data(), c.text.size(), &manifest, &bad_line));
    EXPECT_EQ(bad_line, c.bad_line);
  }
}

// Random texts of the bytes that matter, each in an allocation of its own size: the parser
// keeps no line end, NUL or blank in a runfile path and no line end or NUL in a real path, and
// a refused line is the text of one line before its first NUL, without a blank.
TEST(ParseManifestTest, Fuzz) {
  std::mt19937 random(20261222);
  const char alphabet[] = {'a', ' ', '\n', '\r', '\0', '\xc3', '\xa9', '\xff'};
  const std::wstring line_end_or_nul(L"\n\0", 2);
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 40, 'a');
    for (char& c : text) c = alphabet[random() % sizeof(alphabet)];
    std::unique_ptr<char[]> exact(new char[text.size() + 1]);
    std::copy(text.begin(), text.end(), exact.get());
    RunfilesManifest manifest;
    std::string bad_line;
    if (ParseManifest(exact.get(), text.size(), &manifest, &bad_line)) {
      ASSERT_LE(manifest.size(),
                static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
      for (const auto& entry : manifest) {
        ASSERT_EQ(entry.first.find_first_of(line_end_or_nul + L" "), std::wstring::npos) << round;
        ASSERT_EQ(entry.second.find_first_of(line_end_or_nul), std::wstring::npos) << round;
      }
    } else {
      ASSERT_EQ(bad_line.find_first_of(std::string("\n\0 ", 3)), std::string::npos) << round;
    }
  }
}

// The lookup's answer for `key` in the form of the model's: the wide value, or nothing.
bool LookedUp(const ManifestLookup& lookup, const std::wstring& key, std::wstring* value) {
  std::string utf8_key;
  std::string utf8_value;
  if (!RunfilePathToUtf8(key, &utf8_key) ||
      lookup.Find(utf8_key, &utf8_value) != ManifestLookup::Result::kFound) {
    return false;
  }
  EXPECT_TRUE(ManifestTextToWide(utf8_value.data(), utf8_value.size(), value));
  return true;
}

// `text` in an allocation of exactly its size, so that reading past its end is caught.
std::unique_ptr<char[]> ExactCopy(const std::string& text) {
  std::unique_ptr<char[]> exact(new char[text.size() + (text.empty() ? 1 : 0)]);
  std::copy(text.begin(), text.end(), exact.get());
  return exact;
}

// What the system reads the UTF-8 bytes `bytes` as, replacing what is not UTF-8.
std::wstring SystemReading(const std::string& bytes) {
  std::wstring wide(bytes.size(), L'\0');
  wide.resize(static_cast<size_t>(MultiByteToWideChar(CP_UTF8, 0, bytes.data(),
                                                      static_cast<int>(bytes.size()), &wide[0],
                                                      static_cast<int>(wide.size()))));
  return wide;
}

TEST(ManifestLookupTest, FindsTheFirstLineOfEachWantedPath) {
  const struct {
    std::string text;
    std::vector<std::pair<std::wstring, const wchar_t*>> lookups;  // nullptr: missing
  } cases[] = {
      // Paths that are prefixes of each other.
      {"ws/a 1\nws/ab 2\nws/a/b 3\nws/a\xc3\xa9 4\n",
       {{L"ws/a", L"1"},
        {L"ws/ab", L"2"},
        {L"ws/a/b", L"3"},
        {L"ws/a\u00e9", L"4"},
        {L"ws/", nullptr},
        {L"ws/abc", nullptr},
        {L"ws/a ", nullptr}}},
      // The last line without its LF, and with a CR alone.
      {"a 1\nlast value", {{L"last", L"value"}, {L"a", L"1"}}},
      {"a 1\r\nlast v\r", {{L"last", L"v"}, {L"a", L"1"}}},
      // The first line wins; exact comparison (case and separators as written).
      {"k first\nK upper\nk second\nd\\e back\n",
       {{L"k", L"first"}, {L"K", L"upper"}, {L"d/e", nullptr}, {L"d\\e", L"back"}}},
      // An empty runfile path, an empty value, a NUL that ends the text.
      {std::string(" v\ne \nn 1\0rest\n", 15), {{L"", L"v"}, {L"e", L""}, {L"n", L"1"}}},
      // A path that is not well-formed UTF-8 reads as its replacement characters.
      {"caf\xff x\nbad\xc3 y\n", {{L"caf\ufffd", L"x"}, {L"bad\ufffd", L"y"}, {L"caf", nullptr}}},
      // A key with an encoded surrogate (not UTF-8) is compared by the system's reading of it
      // (SystemReading below), not by its bytes.
      {"ws/x\xed\xa0\x80 s\n", {{L"ws/x" + SystemReading("\xed\xa0\x80"), L"s"}}},
      // A sequence above U+10FFFF, an overlong lead byte, one byte 0x80 in ASCII: compared as
      // the system reads them.
      {"k\xf4\x90\x80\x80 v\na\xc0\xaf w\nplain\x80 x\n",
       {{L"k" + SystemReading("\xf4\x90\x80\x80"), L"v"},
        {L"a" + SystemReading("\xc0\xaf"), L"w"},
        {L"plain" + SystemReading("\x80"), L"x"}}},
      // Characters outside the Basic Multilingual Plane whose low surrogate ends in 3FF, 7FF,
      // BFF and FFF, in a key and in a value.
      {"\xf0\x9f\x8f\xbf/k \xf0\xa0\x8f\xbf\n\xf0\x9f\x9f\xbf \xf0\xa0\xaf\xbf\xf0\xa0\xbf\xbf\n",
       {{L"\U0001F3FF/k", L"\U000203FF"}, {L"\U0001F7FF", L"\U00020BFF\U00020FFF"}}},
      // A lone surrogate never matches, not even the replacement character.
      {"\xef\xbf\xbd z\n", {{std::wstring(1, wchar_t(0xD800)), nullptr}, {L"\ufffd", L"z"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ManifestLookup lookup;
    for (const auto& l : c.lookups) {
      std::string key;
      if (RunfilePathToUtf8(l.first, &key)) lookup.Want(key);
    }
    const std::unique_ptr<char[]> exact = ExactCopy(c.text);
    std::string bad_line;
    ASSERT_TRUE(lookup.Scan(exact.get(), c.text.size(), &bad_line));
    for (const auto& l : c.lookups) {
      SCOPED_TRACE(Utf8(l.first));
      std::wstring value;
      EXPECT_EQ(LookedUp(lookup, l.first, &value), l.second != nullptr);
      if (l.second != nullptr) {
        EXPECT_EQ(value, l.second);
      }
    }
  }
}

TEST(ManifestLookupTest, ManyPathsAcrossTheTable) {
  // Enough paths for the table to grow several times, each given twice in the text (the
  // second line loses), and paths that are asked for but absent.
  ManifestLookup lookup;
  std::string text;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 5000; ++i) {
      text += "ws/p" + std::to_string(i) + " v" + std::to_string(i) + "." + std::to_string(round) +
              "\n";
    }
  }
  for (int i = 0; i < 6000; ++i) lookup.Want("ws/p" + std::to_string(i));
  lookup.Want("ws/p1");  // twice: kept once
  std::string bad_line;
  ASSERT_TRUE(lookup.Scan(text.data(), text.size(), &bad_line));
  EXPECT_EQ(lookup.lines_seen(), 10000u);
  for (int i = 0; i < 6000; ++i) {
    std::string value;
    const ManifestLookup::Result result = lookup.Find("ws/p" + std::to_string(i), &value);
    if (i < 5000) {
      ASSERT_EQ(result, ManifestLookup::Result::kFound) << i;
      ASSERT_EQ(value, "v" + std::to_string(i) + ".0");
    } else {
      ASSERT_EQ(result, ManifestLookup::Result::kMissing) << i;
    }
  }
  std::string value;
  EXPECT_EQ(lookup.Find("ws/p6000", &value), ManifestLookup::Result::kNotWanted);
}

// Random texts against the model: the same lines accepted or the same line refused, and for
// every runfile path of the text (and a few others) the same answer.
TEST(ManifestLookupTest, FuzzAgainstTheModel) {
  std::mt19937 random(20261221);
  const char alphabet[] = {'a', 'b', ' ', '\n', '\r', '\0', '\xc3', '\xa9', '\xff', '/'};
  for (int round = 0; round < 5000; ++round) {
    std::string text(random() % 60, 'a');
    for (char& c : text) c = alphabet[random() % sizeof(alphabet)];
    RunfilesManifest model;
    std::string model_bad_line;
    const std::unique_ptr<char[]> exact = ExactCopy(text);
    const bool model_ok = ModelOfManifest(exact.get(), text.size(), &model, &model_bad_line);
    std::vector<std::wstring> keys = {L"a", L"ab", L"a/b", L"\u00e9", L"a\ufffd"};
    for (const auto& entry : model) keys.push_back(entry.first);
    ManifestLookup lookup;
    for (const std::wstring& key : keys) {
      std::string utf8;
      if (RunfilePathToUtf8(key, &utf8)) lookup.Want(utf8);
    }
    std::string bad_line;
    ASSERT_EQ(lookup.Scan(exact.get(), text.size(), &bad_line), model_ok) << round;
    if (!model_ok) {
      ASSERT_EQ(bad_line, model_bad_line) << round;
      continue;
    }
    for (const std::wstring& key : keys) {
      std::wstring value;
      const auto expected = model.find(key);
      ASSERT_EQ(LookedUp(lookup, key, &value), expected != model.end()) << round;
      if (expected != model.end()) {
        ASSERT_EQ(value, expected->second) << round;
      }
    }
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
