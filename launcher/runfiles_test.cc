#include "launcher/runfiles.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <unordered_map>

#include "launcher/binary_launcher_base.h"
#include "launcher/manifest_lookup.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::RunChildAction;
using morva::testing::ScopedEnv;
using morva::testing::TempDir;
using morva::testing::Utf8;
using morva::testing::WriteFileBytes;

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

// The mapped pass and the pass in blocks read a file alike: a byte order mark, CR LF, a line
// longer than a block, a NUL run that crosses blocks, the last line without LF.
TEST(ReadManifestTest, MappedAndInBlocksAlike) {
  TempDir dir;
  const std::wstring path = dir.Path(L"MANIFEST");
  std::string text = "\xEF\xBB\xBFws/first 1\r\nws/long C:/" + std::string(3 << 20, 'y') +
                     "\nws/nul 2" + std::string(3 << 20, '\0') + "tail\n";
  for (int i = 0; i < 30000; ++i)
    text += "ws/f" + std::to_string(i) + " r" + std::to_string(i) + "\n";
  text += "ws/last end";
  WriteFileBytes(path, text);
  const std::vector<std::string> keys = {
      "ws/first", "ws/long", "ws/nul", "ws/f29999", "ws/last", "ws/none", "\xEF\xBB\xBFws/first"};
  std::vector<std::string> values[2];
  for (const bool mapped : {true, false}) {
    ManifestLookup lookup;
    for (const std::string& key : keys) lookup.Want(key);
    BinaryLauncherBase::ReadManifest(path, &lookup, mapped);
    EXPECT_EQ(lookup.lines_seen(), 30004u);
    for (const std::string& key : keys) {
      std::string value = "(missing)";
      lookup.Find(key, &value);
      values[mapped].push_back(value.size() > 20 ? value.substr(0, 20) : value);
    }
  }
  EXPECT_EQ(values[0], values[1]);
  EXPECT_EQ(values[1], (std::vector<std::string>{"1", "C:/yyyyyyyyyyyyyyyyy", "2", "r29999", "end",
                                                 "(missing)", "(missing)"}));
}

TEST(EnvironmentPathTest, PrefixedDriveForms) {
  const std::wstring long_rest = L"C:\\" + std::wstring(MAX_PATH, L'd') + L"/x";
  const std::wstring short_rest = L"C:\\" + std::wstring(MAX_PATH - 4, L'd');  // 259 characters
  // 260 characters: MAX_PATH counts the NUL, so the plain form would not fit.
  const std::wstring full_rest = L"C:\\" + std::wstring(MAX_PATH - 3, L'd');
  const struct {
    std::wstring path;
    std::wstring normalized;
  } cases[] = {
      {L"\\\\?\\C:\\x", L"C:\\x"},
      {L"\\\\?\\z:\\a b/c\\MANIFEST", L"z:\\a b/c\\MANIFEST"},
      {L"\\\\?\\" + short_rest, short_rest},
      {L"\\\\?\\" + full_rest, L"\\\\?\\" + full_rest},
      {L"\\\\?\\" + long_rest, L"\\\\?\\C:\\" + std::wstring(MAX_PATH, L'd') + L"\\x"},
      {L"C:\\plain/x", L"C:\\plain/x"},
      {L"\\\\?\\UNC\\server\\share", L"\\\\?\\UNC\\server\\share"},
      {L"\\\\.\\C:\\x", L"\\\\.\\C:\\x"},
      {L"\\??\\C:\\x", L"\\??\\C:\\x"},
      {L"\\\\?\\C:", L"\\\\?\\C:"},
      {L"\\\\?\\C:x", L"\\\\?\\C:x"},
      {L"", L""},
      // What was read, without a separator after it; a root keeps its own.
      {L"C:\\dir\\MANIFEST\\", L"C:\\dir\\MANIFEST"},
      {L"C:/dir/rd//", L"C:/dir/rd"},
      {L"\\\\?\\C:\\x\\", L"C:\\x"},
      {L"C:\\", L"C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    EXPECT_EQ(NormalizeEnvironmentPath(c.path), c.normalized);
  }
  // Rooted on the current drive: that drive, by the system's rules, the case kept.
  wchar_t cwd[MAX_PATH];
  ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, cwd), 2u);
  const std::wstring drive(cwd, 2);
  EXPECT_EQ(NormalizeEnvironmentPath(L"\\Dir\\MANIFEST"), drive + L"\\Dir\\MANIFEST");
  EXPECT_EQ(NormalizeEnvironmentPath(L"\\Dir/Sub\\..\\rd"), drive + L"\\Dir\\rd");
  EXPECT_EQ(NormalizeEnvironmentPath(L"\\Dir\\MANIFEST\\"), drive + L"\\Dir\\MANIFEST");
  EXPECT_EQ(JoinBelow(L"c:\\r", L"ws/a/b"), L"c:\\r/ws/a/b");
  EXPECT_EQ(JoinBelow(L"\\\\?\\c:\\r", L"ws/a/b"), L"\\\\?\\c:\\r\\ws\\a\\b");
}

// A file is mapped only when every answer says that its pages are on a local fixed volume.
TEST(MapDecisionTest, EveryDoubtReadsInBlocks) {
  OpenedFileFacts local;
  local.attributes_known = true;
  local.attributes = FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_READONLY;
  local.volume_known = true;
  local.drive_type = DRIVE_FIXED;
  EXPECT_TRUE(MayMapFile(local));
  const struct {
    const char* name;
    void (*change)(OpenedFileFacts*);
  } doubts[] = {
      {"attributes unknown", [](OpenedFileFacts* f) { f->attributes_known = false; }},
      {"offline", [](OpenedFileFacts* f) { f->attributes |= FILE_ATTRIBUTE_OFFLINE; }},
      {"recall on open", [](OpenedFileFacts* f) { f->attributes |= 0x00040000; }},
      {"recall on data access", [](OpenedFileFacts* f) { f->attributes |= 0x00400000; }},
      {"a redirector's file", [](OpenedFileFacts* f) { f->remote_protocol = true; }},
      {"volume unknown", [](OpenedFileFacts* f) { f->volume_known = false; }},
      {"network drive", [](OpenedFileFacts* f) { f->drive_type = DRIVE_REMOTE; }},
      {"removable drive", [](OpenedFileFacts* f) { f->drive_type = DRIVE_REMOVABLE; }},
      {"optical drive", [](OpenedFileFacts* f) { f->drive_type = DRIVE_CDROM; }},
      {"RAM disk", [](OpenedFileFacts* f) { f->drive_type = DRIVE_RAMDISK; }},
      {"unknown drive type", [](OpenedFileFacts* f) { f->drive_type = DRIVE_UNKNOWN; }},
  };
  for (const auto& doubt : doubts) {
    OpenedFileFacts facts = local;
    doubt.change(&facts);
    EXPECT_FALSE(MayMapFile(facts)) << doubt.name;
  }
}

// The facts of real files: a local one is mapped; one on a network drive is read in blocks
// (LAUNCHER_TEST_NETWORK_DIR names a directory there: Wine's runner of this build makes N: a
// network drive; on Windows set it to a mapped share, or the case is skipped and says so).
TEST(MapDecisionTest, RealFiles) {
  TempDir dir;
  WriteFileBytes(dir.Path(L"MANIFEST"), "ws/a b\n");
  const auto facts_of = [](const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << Utf8(path);
    const OpenedFileFacts facts = FactsOfOpenedFile(file);
    CloseHandle(file);
    return facts;
  };
  OpenedFileFacts facts = facts_of(dir.Path(L"MANIFEST"));
  EXPECT_TRUE(facts.attributes_known);
  EXPECT_FALSE(facts.remote_protocol);
  EXPECT_TRUE(facts.volume_known);
  EXPECT_EQ(facts.drive_type, static_cast<unsigned>(DRIVE_FIXED));
  EXPECT_TRUE(MayMapFile(facts));

  wchar_t network_dir[MAX_PATH];
  if (GetEnvironmentVariableW(L"LAUNCHER_TEST_NETWORK_DIR", network_dir, MAX_PATH) == 0) {
    printf("[ network  ] no LAUNCHER_TEST_NETWORK_DIR: the network case did not run\n");
    return;
  }
  const std::wstring remote =
      std::wstring(network_dir) + L"\\map_decision_" + std::to_wstring(GetCurrentProcessId());
  WriteFileBytes(remote, "ws/a b\n");
  facts = facts_of(remote);
  DeleteFileW(remote.c_str());
  printf("[ network  ] %s: drive type %u, remote-protocol answer %d\n", Utf8(network_dir).c_str(),
         facts.drive_type, facts.remote_protocol);
  EXPECT_TRUE(facts.drive_type == DRIVE_REMOTE || facts.remote_protocol);
  EXPECT_FALSE(MayMapFile(facts));
}

// The pass in blocks when reads give a few bytes at a time (a pipe or a redirector may): the
// byte order mark split over reads is still skipped, lines and NUL runs cross the blocks.
TEST(ReadManifestTest, ShortReads) {
  const std::string text = std::string("\xEF\xBB\xBFws/a 1\r\nws/nul 2\0junk\0\nws/b 3", 32);
  struct Reader {
    const std::string* text;
    size_t at;
    static bool Read(void* context, char* buffer, size_t size, size_t* read) {
      Reader* reader = static_cast<Reader*>(context);
      *read = std::min<size_t>({size, 2, reader->text->size() - reader->at});
      memcpy(buffer, reader->text->data() + reader->at, *read);
      reader->at += *read;
      return true;
    }
  };
  for (const size_t block : {size_t{1}, size_t{2}, size_t{5}}) {
    SCOPED_TRACE(block);
    Reader reader = {&text, 0};
    ManifestLookup lookup;
    for (const char* key : {"ws/a", "ws/nul", "ws/b"}) lookup.Want(key);
    std::string bad_line;
    ASSERT_EQ(ScanManifestInBlocks(&Reader::Read, &reader, block, &lookup, &bad_line),
              BlockScan::kDone)
        << bad_line;
    std::string value;
    EXPECT_EQ(lookup.Find("ws/a", &value), ManifestLookup::Result::kFound);
    EXPECT_EQ(value, "1");
    EXPECT_EQ(lookup.Find("ws/nul", &value), ManifestLookup::Result::kFound);
    EXPECT_EQ(value, "2");
    EXPECT_EQ(lookup.Find("ws/b", &value), ManifestLookup::Result::kFound);
    EXPECT_EQ(value, "3");
  }
}

// A launcher whose Launch does nothing, for looking at what the base found.
class TestLauncher : public BinaryLauncherBase {
 public:
  using BinaryLauncherBase::BinaryLauncherBase;
  using BinaryLauncherBase::GetArguments;
  using BinaryLauncherBase::GetRunfilesPath;
  using BinaryLauncherBase::LookupLaunchInfoOrEmpty;
  using BinaryLauncherBase::Rlocation;
  ExitCode Launch() override { return 0; }
};

const LaunchInfoMap kInfo = {{"workspace_name", L"ws"}, {"symlink_runfiles_enabled", L"0"}};

// The runfiles variables are cleared for each test; tests set what they need.
class RunfilesTest : public ::testing::Test {
 protected:
  ScopedEnv manifest_env_{L"RUNFILES_MANIFEST_FILE"};
  ScopedEnv dir_env_{L"RUNFILES_DIR"};
  TempDir dir_;
  std::wstring launcher_ = dir_.Path(L"bin\\tool.exe");

  // A launcher whose $RUNFILES_MANIFEST_FILE holds `text`, asking for `wanted` before the pass.
  TestLauncher WithManifest(const std::string& text,
                            const std::vector<RunfileRequest>& wanted = {}) {
    const std::wstring manifest = dir_.Path(L"MANIFEST");
    WriteFileBytes(manifest, text);
    SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", manifest.c_str());
    wchar_t name[] = L"tool";
    wchar_t* argv[] = {name};
    return TestLauncher(kInfo, launcher_, 1, argv, wanted);
  }
};

TEST_F(RunfilesTest, LocateManifestSearchOrder) {
  CreateDirectoryW(dir_.Path(L"bin").c_str(), nullptr);
  CreateDirectoryW(dir_.Path(L"bin\\tool.exe.runfiles").c_str(), nullptr);
  CreateDirectoryW(dir_.Path(L"rd").c_str(), nullptr);
  const std::wstring env_file = dir_.Path(L"env_manifest");
  const std::wstring dir_file = dir_.Path(L"rd") + L"/MANIFEST";
  const std::wstring beside = launcher_ + L".runfiles/MANIFEST";
  const std::wstring sibling = launcher_ + L".runfiles_manifest";
  for (const std::wstring& f : {env_file, dir_file, beside, sibling}) WriteFileBytes(f, "");

  std::wstring found;
  SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", env_file.c_str());
  SetEnvironmentVariableW(L"RUNFILES_DIR", dir_.Path(L"rd").c_str());
  EXPECT_TRUE(BinaryLauncherBase::LocateManifest(launcher_, &found));
  EXPECT_EQ(found, env_file);

  // A variable naming a directory or nothing is passed over.
  SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", dir_.Path(L"rd").c_str());
  EXPECT_TRUE(BinaryLauncherBase::LocateManifest(launcher_, &found));
  EXPECT_EQ(found, dir_file);
  SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", dir_.Path(L"missing").c_str());
  SetEnvironmentVariableW(L"RUNFILES_DIR", dir_.Path(L"bin").c_str());
  EXPECT_TRUE(BinaryLauncherBase::LocateManifest(launcher_, &found));
  EXPECT_EQ(found, beside);

  SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", nullptr);
  SetEnvironmentVariableW(L"RUNFILES_DIR", nullptr);
  ASSERT_TRUE(DeleteFileW(beside.c_str()));
  EXPECT_TRUE(BinaryLauncherBase::LocateManifest(launcher_, &found));
  EXPECT_EQ(found, sibling);
  ASSERT_TRUE(DeleteFileW(sibling.c_str()));
  EXPECT_FALSE(BinaryLauncherBase::LocateManifest(launcher_, &found));

  // A launcher path without ".exe" gets it before ".runfiles".
  const std::wstring bare = dir_.Path(L"bin\\tool");
  EXPECT_FALSE(BinaryLauncherBase::LocateManifest(bare, &found));
  EXPECT_EQ(found, bare + L".exe.runfiles_manifest");
}

TEST_F(RunfilesTest, RunfilesDirIsAbsoluteNormalisedAndLowered) {
  const std::wstring lowered = testing::AsciiLower(dir_.path());
  EXPECT_EQ(BinaryLauncherBase::GetRunfilesDir(dir_.Path(L"Bin/Tool.EXE")),
            lowered + L"\\bin\\tool.exe.runfiles");
  SetEnvironmentVariableW(L"RUNFILES_DIR", (dir_.path() + L"/X/../Runfiles").c_str());
  EXPECT_EQ(BinaryLauncherBase::GetRunfilesDir(launcher_), lowered + L"\\runfiles");

  testing::ScopedCurrentDirectory cwd_scope(dir_.path());
  ASSERT_TRUE(cwd_scope.ok());
  SetEnvironmentVariableW(L"RUNFILES_DIR", L"Rel\\Dir");
  const std::wstring relative = BinaryLauncherBase::GetRunfilesDir(launcher_);
  EXPECT_EQ(relative, lowered + L"\\rel\\dir");
}

TEST_F(RunfilesTest, RlocationWithAManifest) {
  TestLauncher launcher = WithManifest("ws/pkg/f real-ws\npkg/f real-plain\nother/f real-other\n");
  EXPECT_EQ(launcher.Rlocation(L"pkg/f", false), L"real-ws");
  EXPECT_EQ(launcher.Rlocation(L"pkg/f", true), L"real-plain");
  EXPECT_EQ(launcher.Rlocation(L"../other/f", false), L"real-other");
  EXPECT_EQ(launcher.Rlocation(L"../other/f", true), L"real-other");
  EXPECT_EQ(launcher.Rlocation(L"C:/abs/f", false), L"C:/abs/f");
}

// A path asked for before the pass and one that was not (a pass of its own) read alike; the
// MANIFEST is neither open nor mapped afterwards, so that the target can rewrite it.
TEST_F(RunfilesTest, RlocationOfWantedPathsAndTheFileLeftFree) {
  TestLauncher launcher =
      WithManifest("ws/a real-a\nws/b real-b\n", {{L"a", false}, {L"C:/abs", false}});
  const std::wstring manifest = dir_.Path(L"MANIFEST");
  EXPECT_EQ(launcher.Rlocation(L"a", false), L"real-a");
  EXPECT_EQ(launcher.Rlocation(L"ws/b", true), L"real-b");
  HANDLE exclusive = CreateFileW(manifest.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE) << GetLastError();
  EXPECT_TRUE(SetEndOfFile(exclusive)) << GetLastError();
  CloseHandle(exclusive);
}

TEST_F(RunfilesTest, RlocationWithoutAManifest) {
  SetEnvironmentVariableW(L"RUNFILES_DIR", L"C:\\R");
  wchar_t name[] = L"tool";
  wchar_t* argv[] = {name};
  TestLauncher launcher(kInfo, launcher_, 1, argv);
  EXPECT_EQ(launcher.Rlocation(L"pkg/f", false), L"c:\\r/ws/pkg/f");
  EXPECT_EQ(launcher.Rlocation(L"pkg/f", true), L"c:\\r/pkg/f");
  EXPECT_EQ(launcher.Rlocation(L"a/../b", true), L"c:\\r/a/../b");
  // An empty MANIFEST file leaves the runfiles directory in charge.
  WriteFileBytes(dir_.Path(L"MANIFEST"), "");
  SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", dir_.Path(L"MANIFEST").c_str());
  TestLauncher with_empty_manifest(kInfo, launcher_, 1, argv);
  EXPECT_EQ(with_empty_manifest.Rlocation(L"pkg/f", true), L"c:\\r/pkg/f");
}

TEST_F(RunfilesTest, ArgumentsAndLookups) {
  wchar_t a0[] = L"prog", a1[] = L"x y", a2[] = L"";
  wchar_t* argv[] = {a0, a1, a2};
  LaunchInfoMap info = kInfo;
  info["empty"] = L"";
  TestLauncher launcher(info, L"C:\\out\\Tool.EXE", 3, argv);
  EXPECT_EQ(launcher.GetArguments(), (std::vector<std::wstring>{L"prog", L"x y", L""}));
  EXPECT_EQ(launcher.LookupLaunchInfoOrEmpty("empty"), L"");
  EXPECT_EQ(launcher.LookupLaunchInfoOrEmpty("missing"), L"");
  EXPECT_EQ(launcher.GetRunfilesPath(), L"C:\\out\\Tool.EXE.runfiles");
  TestLauncher without_exe(info, L"C:/out/tool", 3, argv);
  EXPECT_EQ(without_exe.GetRunfilesPath(), L"C:\\out\\tool.exe.runfiles");
}

// Child actions: construct a TestLauncher from "key=value" arguments.
TEST_CHILD_ACTION(construct) {
  LaunchInfoMap info;
  for (const std::wstring& arg : args) {
    const size_t equal = arg.find(L'=');
    info[Utf8(arg.substr(0, equal))] = arg.substr(equal + 1);
  }
  wchar_t name[] = L"tool";
  wchar_t* argv[] = {name};
  TestLauncher launcher(info, L"C:\\nowhere\\tool.exe", 1, argv);
  return 0;
}

TEST(BaseConstructionTest, MissingKeysAndBadManifests) {
  TempDir dir;
  WriteFileBytes(dir.Path(L"empty_line"), "a b\n\n");
  WriteFileBytes(dir.Path(L"no_space"), "a b\r\ncaf\xc3\xa9\r\n");
  // A line without a blank of 1,000,000 bytes: its start, cut before a character, and its length.
  const std::string long_line = std::string(299, 'x') + "\xc3\xa9" + std::string(999699, 'y');
  WriteFileBytes(dir.Path(L"long_line"), "a b\n" + long_line + "\n");
  const struct {
    std::vector<std::wstring> args;
    std::wstring manifest;
    std::string err;
  } cases[] = {
      {{}, L"", "LAUNCHER ERROR: Cannot find key \"workspace_name\" from launch data.\r\n\r\n"},
      {{L"workspace_name=ws"},
       L"",
       "LAUNCHER ERROR: Cannot find key \"symlink_runfiles_enabled\" from launch data.\r\n\r\n"},
      {{L"workspace_name=ws", L"symlink_runfiles_enabled=1"},
       dir.Path(L"empty_line"),
       "LAUNCHER ERROR: Wrong MANIFEST format at line: \r\n"},
      {{L"workspace_name=ws", L"symlink_runfiles_enabled=1"},
       dir.Path(L"no_space"),
       "LAUNCHER ERROR: Wrong MANIFEST format at line: caf\xc3\xa9\r\n"},
      {{L"workspace_name=ws", L"symlink_runfiles_enabled=1"},
       dir.Path(L"long_line"),
       "LAUNCHER ERROR: Wrong MANIFEST format at line: " + std::string(299, 'x') +
           "... (1000000 bytes in all)\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScopedEnv manifest(L"RUNFILES_MANIFEST_FILE", c.manifest);
    ScopedEnv runfiles_dir(L"RUNFILES_DIR");
    const auto result = RunChildAction("construct", c.args);
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err, c.err);
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
