/*
 * Checks the path conversions and directory operations against the real file system and the
 * process's real current directory. Path cases sit in tables whose loops trace the input, so a
 * failure names its row. Tests that need a known current directory use a fixture that sets one,
 * and file tests build their trees in temporary directories. Paths that end the process are tried
 * in a child process, and the parent compares its exit code and error output.
 */
#include "src/main/cpp/util/file_windows.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "test/test_support.h"

namespace wyrle_util {
namespace {

using morva::testing::RunChildAction;
using morva::testing::TempDir;
using morva::testing::Utf8;

// Runs a test with <temporary directory>\work\dir as the current directory, restored after
// it. Expect() writes the expected paths: "<w>" stands for the work directory as the library
// gives it (ASCII capitals lowered), "<p>" for its parent and "<d>" for its drive letter.
class WorkDirTest : public ::testing::Test {
 protected:
  WorkDirTest()
      : work_(morva::testing::AsciiLower(temp_.Path(L"work"))),
        made_(CreateDirectoryW(temp_.Path(L"work").c_str(), nullptr) &&
              CreateDirectoryW(temp_.Path(L"work\\dir").c_str(), nullptr)),
        cwd_(temp_.Path(L"work\\dir")) {}
  // Google Test's ASSERT macros cannot be used in a constructor, so the results of the set-up are
  // checked here, before the test body runs.
  void SetUp() override { ASSERT_TRUE(made_ && cwd_.ok()); }

  std::wstring Expect(const wchar_t* pattern) const {
    std::wstring text = pattern;
    // For a work directory `c:\t\work` the tokens stand for `c:\t\work`, `c:\t` and `c`.
    const std::pair<std::wstring, std::wstring> tokens[] = {
        {L"<w>", work_},
        {L"<p>", work_.substr(0, work_.rfind(L'\\'))},
        {L"<d>", work_.substr(0, 1)}};
    for (const auto& token : tokens) {
      // The search resumes behind the inserted text, so a path put in for a token is not itself
      // searched for that token.
      for (size_t at = text.find(token.first); at != std::wstring::npos;
           at = text.find(token.first, at + token.second.size())) {
        text.replace(at, token.first.size(), token.second);
      }
    }
    return text;
  }

 private:
  // Members are initialized in this order, whatever the constructor's list says: the directories
  // must be made in temp_ before cwd_ can enter them. Destruction runs backwards, so cwd_ goes
  // while temp_ still exists.
  TempDir temp_;
  const std::wstring work_;
  const bool made_;
  morva::testing::ScopedCurrentDirectory cwd_;
};

// Runs each input through both conversions. Absolute results are resolved against `<w>\dir`:
// `..\..\a` leaves first `dir` and then the work directory, which gives `<p>\a`.
TEST_F(WorkDirTest, WindowsAndAbsoluteForms) {
  const char* const kNetwork = "network paths are unsupported";
  const char* const kRelative = "working-directory relative paths are unsupported";
  const char* const kUnix = "Unix-style paths are unsupported";
  // A row with a refusal leaves both expected paths null, and the loop then does not read them.
  const struct {
    const wchar_t* input;
    const wchar_t* windows;  // or the refusal below
    const wchar_t* absolute;
    const char* refusal;
  } cases[] = {
      {L"", L"", L"", nullptr},
      {L"/dev/null", L"NUL", L"NUL", nullptr},
      {L"nul", L"NUL", L"NUL", nullptr},
      {L"NuL", L"NUL", L"NUL", nullptr},
      {L"nul.txt", L"nul.txt", L"\\\\?\\<w>\\dir\\nul.txt", nullptr},
      {L"\\\\?\\C:/x/../y", L"\\\\?\\C:/x/../y", L"\\\\?\\C:\\y", nullptr},
      {L"\\??\\C:\\x", L"\\??\\C:\\x", L"\\\\?\\C:\\x", nullptr},
      {L"//server/share", nullptr, nullptr, kNetwork},
      {L"\\\\server\\share", nullptr, nullptr, kNetwork},
      {L"\\/x", nullptr, nullptr, kNetwork},
      {L"C:", nullptr, nullptr, kRelative},
      {L"C:foo", nullptr, nullptr, kRelative},
      {L"/", nullptr, nullptr, kUnix},
      {L"/usr/bin", nullptr, nullptr, kUnix},
      {L"c:/foo/bar/", L"c:\\foo\\bar", L"\\\\?\\c:\\foo\\bar", nullptr},
      {L"C:/", L"C:\\", L"\\\\?\\C:\\", nullptr},
      {L"C:\\..\\..", L"C:\\", L"\\\\?\\C:\\", nullptr},
      {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c", L"\\\\?\\C:\\a\\c", nullptr},
      {L"\\", L"<d>:\\", L"\\\\?\\<d>:\\", nullptr},
      {L"\\foo\\..\\bar", L"<d>:\\bar", L"\\\\?\\<d>:\\bar", nullptr},
      {L"foo/bar", L"foo\\bar", L"\\\\?\\<w>\\dir\\foo\\bar", nullptr},
      {L"a//b", L"a\\b", L"\\\\?\\<w>\\dir\\a\\b", nullptr},
      {L"./foo", L"foo", L"\\\\?\\<w>\\dir\\foo", nullptr},
      {L".", L".", L"\\\\?\\<w>\\dir", nullptr},
      {L".\\.", L".", L"\\\\?\\<w>\\dir", nullptr},
      {L"a\\..", L"", L"\\\\?\\<w>\\dir", nullptr},
      {L"a/../..", L"..", L"\\\\?\\<w>", nullptr},
      {L"..\\..\\a", L"..\\..\\a", L"\\\\?\\<p>\\a", nullptr},
      {L"a\\..\\..\\b", L"..\\b", L"\\\\?\\<w>\\b", nullptr},
      {L"...\\. x", L"...\\. x", L"\\\\?\\<w>\\dir\\...\\. x", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.input));
    // The marker text shows whether a refusal left the result alone; an empty start value could
    // not be told apart from a cleared one.
    std::wstring windows = L"untouched";
    std::wstring absolute = L"untouched";
    std::string windows_error;
    std::string absolute_error;
    const bool windows_ok = AsWindowsPath(c.input, &windows, &windows_error);
    const bool absolute_ok = MakeAbsoluteWindowsPathW(c.input, &absolute, &absolute_error);
    if (c.refusal != nullptr) {
      EXPECT_FALSE(windows_ok);
      EXPECT_FALSE(absolute_ok);
      EXPECT_EQ(windows, L"untouched");
      EXPECT_EQ(absolute, L"untouched");
      EXPECT_EQ(windows_error, c.refusal);
      EXPECT_EQ(absolute_error, c.refusal);
      // The error pointer is optional, and a refusal must work without it.
      EXPECT_FALSE(AsWindowsPath(c.input, &windows, nullptr));
    } else {
      EXPECT_TRUE(windows_ok);
      EXPECT_TRUE(absolute_ok);
      EXPECT_EQ(windows, Expect(c.windows));
      EXPECT_EQ(absolute, Expect(c.absolute));
      EXPECT_EQ(windows_error, "");
    }
  }
}

TEST_F(WorkDirTest, CurrentDriveLetterIsLowerCase) {
  // The comparison is exact, so it also shows that the directory comes back lower-cased.
  EXPECT_EQ(CurrentDirectoryW(), Expect(L"<w>\\dir"));
  EXPECT_EQ(std::wstring(1, static_cast<wchar_t>(CurrentDriveLetter())), Expect(L"<d>"));
}

// In `./../x` the "." is a placeholder that ".." replaces, and with nothing left to cancel the
// ".." stays: `..\x`. In `a/./b/../../..` the first two ".." remove b and a, and the third is
// kept. `\\.\c:` loses its prefix and gains the root's separator.
TEST(NormalizePathSegmentsTest, Table) {
  const struct {
    const wchar_t* input;
    const wchar_t* expected;
  } cases[] = {
      {L"", L""},
      {L"\\\\?\\C:\\a\\..\\b", L"C:\\b"},
      {L"\\\\.\\c:", L"c:\\"},
      {L"//a//b//", L"a\\b"},
      {L"///", L""},
      {L"1:\\..", L""},  // not a drive letter, so ".." removes it like any segment
      {L"./../x", L"..\\x"},
      {L"a/./b/../../..", L".."},
      {L"...", L"..."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.input));
    EXPECT_EQ(NormalizePathSegments(c.input), c.expected);
  }
}

// Each path is tested for both properties, since a root is also absolute but `C:\x` is only
// absolute. `C:` and `C:foo` depend on the drive's current directory and are neither.
TEST(PathPredicatesTest, AbsoluteRootAndNullDevice) {
  const struct {
    const wchar_t* path;
    bool absolute;
    bool root;
  } cases[] = {
      {L"", false, false},
      {L"\\", true, true},
      {L"/", true, true},
      {L"\\foo", true, false},
      {L"C:\\", true, true},
      {L"c:/", true, true},
      {L"C:\\x", true, false},
      {L"C:", false, false},
      {L"C:foo", false, false},
      {L"\\\\?\\C:\\", true, true},
      {L"\\\\?\\C:\\x", true, false},
      {L"x\\y", false, false},
      {L"\u00e9:\\", true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    EXPECT_EQ(IsAbsolutePathW(c.path), c.absolute);
    EXPECT_EQ(IsRootPathW(c.path), c.root);
  }
  EXPECT_FALSE(IsNullDevicePath(nullptr));
  EXPECT_FALSE(IsNullDevicePath(L""));
  EXPECT_TRUE(IsNullDevicePath(L"/dev/null"));
  EXPECT_TRUE(IsNullDevicePath(L"nUL"));
  // The whole text must match: a trailing separator, one letter more or one letter less makes it
  // an ordinary path.
  EXPECT_FALSE(IsNullDevicePath(L"/dev/null/"));
  EXPECT_FALSE(IsNullDevicePath(L"NULL"));
  EXPECT_FALSE(IsNullDevicePath(L"NU"));
}

// A trailing separator is the last one, so `C:\foo\` has an empty name. The parent of `\\?\C:\` is
// that same root, so code that climbs by parents needs a root test to stop, as MakeDirectoriesW
// has.
TEST(SplitDirAndNameTest, Table) {
  const struct {
    const wchar_t* path;
    const wchar_t* dir;
    const wchar_t* name;
  } cases[] = {
      {L"", L"", L""},
      {L"foo", L"", L"foo"},
      {L"C:\\foo", L"C:\\", L"foo"},
      {L"\\\\?\\C:\\foo\\bar", L"\\\\?\\C:\\foo", L"bar"},
      {L"\\\\?\\C:\\", L"\\\\?\\C:\\", L""},
      {L"C:\\foo\\", L"C:\\foo", L""},
      {L"\\foo", L"\\", L"foo"},
      {L"/foo", L"/", L"foo"},
      {L"a/b\\c", L"a/b", L"c"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    const auto split = SplitDirAndName(c.path);
    EXPECT_EQ(split.first, c.dir);
    EXPECT_EQ(split.second, c.name);
  }
}

TEST(PrefixTest, PrefixLongPathAndSkipNamespacePrefix) {
  // Three characters of drive root and 256 letters make 259, the longest path left alone; one
  // letter more reaches MAX_PATH and gets the prefix.
  std::wstring short_path = L"C:\\" + std::wstring(256, L'a');  // 259 characters
  PrefixLongPath(&short_path);
  EXPECT_EQ(short_path.size(), 259u);
  std::wstring long_path = L"C:\\" + std::wstring(257, L'a');  // 260 characters
  PrefixLongPath(&long_path);
  EXPECT_EQ(long_path, L"\\\\?\\C:\\" + std::wstring(257, L'a'));
  // A second call must change nothing: 260 characters and one prefix of four make 264.
  PrefixLongPath(&long_path);
  EXPECT_EQ(long_path.size(), 264u);
  // The other two prefixes count as well, so 4 + 300 characters stay 304.
  for (const wchar_t* prefix : {L"\\\\.\\", L"\\??\\"}) {
    std::wstring prefixed = prefix + std::wstring(300, L'a');
    PrefixLongPath(&prefixed);
    EXPECT_EQ(prefixed.size(), 304u);
  }

  for (const wchar_t* text : {L"\\\\?\\C:\\x", L"\\\\.\\C:\\x", L"\\??\\C:\\x"}) {
    EXPECT_STREQ(SkipNamespacePrefix(text), L"C:\\x");
  }
  // Incomplete or misordered prefixes. EXPECT_EQ compares the pointers here, so the function must
  // return the very pointer it was given.
  for (const wchar_t* text : {L"", L"\\\\", L"\\\\?", L"\\\\?x", L"C:\\x", L"\\?\\\\x"}) {
    EXPECT_EQ(SkipNamespacePrefix(text), text);
  }
}

TEST(CurrentDirectoryTest, ReadsALongCurrentDirectoryWhole) {
  TempDir dir;
  std::wstring deep = dir.path();
  // More than 300 characters do not fit CurrentDirectoryW's first buffer of MAX_PATH, which forces
  // it to ask again with a larger one. The tree itself can only be built with the prefix once it
  // passes the limit.
  while (deep.size() <= 300) {
    deep += L"\\Segment_Of_A_Long_Path";
    ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr)) << GetLastError();
  }
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW((L"\\\\?\\" + deep).c_str())) << GetLastError();
  const std::wstring current = CurrentDirectoryW();
  // Restored before the comparison and before `dir` is destroyed, so that the process no longer
  // sits inside the temporary tree.
  SetCurrentDirectoryW(previous);
  std::wstring lowered = deep;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), towlower);
  // The directory was set with a prefix and may be reported with it, so the prefix is skipped
  // before comparing.
  EXPECT_EQ(SkipNamespacePrefix(current.c_str()), lowered);
}

// Collects what ForEachDirectoryEntryW reports.
class Collector : public DirectoryEntryConsumerW {
 public:
  void OnEntry(const std::wstring& path, bool is_directory) override {
    // Reported paths use backslashes, so a '/' at the end can mark a directory without being
    // mistaken for part of the path.
    entries.push_back(path + (is_directory ? L"/" : L""));
  }
  std::vector<std::wstring> entries;
};

TEST(DirectoryTest, ForEachDirectoryEntry) {
  TempDir dir;
  ASSERT_TRUE(CreateDirectoryW(dir.Path(L"sub").c_str(), nullptr));
  morva::testing::WriteFileBytes(dir.Path(L"a.jar"), "");
  Collector collector;
  // Forward slashes are accepted; entries come back in Windows form without prefix.
  std::wstring forward = dir.path();
  std::replace(forward.begin(), forward.end(), L'\\', L'/');
  ForEachDirectoryEntryW(forward, &collector);
  // The order of entries is up to the file system, so both sides are compared sorted.
  std::sort(collector.entries.begin(), collector.entries.end());
  EXPECT_EQ(collector.entries,
            (std::vector<std::wstring>{dir.Path(L"a.jar"), dir.Path(L"sub") + L"/"}));

  // None of these may report an entry or end the process: the empty path, the null device, a
  // missing directory, and a file, below which the search finds nothing.
  Collector quiet;
  for (const wchar_t* path : {L"", L"/dev/null", L"NUL"}) ForEachDirectoryEntryW(path, &quiet);
  ForEachDirectoryEntryW(dir.Path(L"missing"), &quiet);
  ForEachDirectoryEntryW(dir.Path(L"a.jar"), &quiet);
  EXPECT_TRUE(quiet.entries.empty());
}

TEST(DirectoryTest, ListFilesUnderIsDepthFirstAndAppends) {
  TempDir dir;
  ASSERT_TRUE(CreateDirectoryW(dir.Path(L"d").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(dir.Path(L"d\\e").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(dir.Path(L"empty").c_str(), nullptr));
  morva::testing::WriteFileBytes(dir.Path(L"d\\e\\deep.txt"), "");
  morva::testing::WriteFileBytes(dir.Path(L"d\\mid.txt"), "");
  morva::testing::WriteFileBytes(dir.Path(L"top.txt"), "");
  // The element already present must stay in front, which shows that the walk appends and does not
  // clear the list.
  std::vector<std::wstring> files = {L"earlier"};
  ListFilesUnderW(dir.path(), &files);
  // One earlier element plus three files: directories themselves are not listed, so `empty` leaves
  // no trace.
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0], L"earlier");
  std::vector<std::wstring> found(files.begin() + 1, files.end());
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::wstring>{dir.Path(L"d\\e\\deep.txt"), dir.Path(L"d\\mid.txt"),
                                              dir.Path(L"top.txt")}));
  // The files of d\e come right after each other, with nothing from outside d between them.
  const auto mid = std::find(files.begin(), files.end(), dir.Path(L"d\\mid.txt"));
  const auto deep = std::find(files.begin(), files.end(), dir.Path(L"d\\e\\deep.txt"));
  // Either file may come first, depending on whether `e` or `mid.txt` is met first in `d`;
  // `top.txt` must not come between them.
  EXPECT_EQ(std::abs(static_cast<int>(mid - deep)), 1);
}

TEST(DirectoryTest, MakeDirectories) {
  TempDir dir;
  // The empty path is a plain failure, unlike the refused forms tested below, which end the
  // process.
  EXPECT_FALSE(MakeDirectoriesW(L"", 0755));
  EXPECT_TRUE(MakeDirectoriesW(L"C:\\", 0755));
  EXPECT_TRUE(MakeDirectoriesW(L"C:/", 0755));
  EXPECT_TRUE(MakeDirectoriesW(dir.path(), 0755));

  // Three missing levels, so the call has to recurse up to the temporary directory. The repeated
  // call finds the directory and succeeds without creating anything.
  const std::wstring deep = dir.Path(L"a\\b\\c");
  EXPECT_TRUE(MakeDirectoriesW(deep, 0755));
  EXPECT_NE(GetFileAttributesW(deep.c_str()) & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_TRUE(MakeDirectoriesW(deep, 0755));

  morva::testing::WriteFileBytes(dir.Path(L"a\\file"), "");
  // The recursion climbs to `a\file`, which exists but is no directory, so creating it fails. That
  // failure is passed up before `x` is attempted.
  EXPECT_FALSE(MakeDirectoriesW(dir.Path(L"a\\file\\x\\y"), 0755));
  EXPECT_EQ(GetFileAttributesW(dir.Path(L"a\\file\\x").c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_FALSE(MakeDirectoriesW(dir.Path(L"a\\file"), 0755));
}

// The return is reached only if the call does not end the process; the parent would then see 0
// where it expects 36.
TEST_CHILD_ACTION(walk_unix_path) {
  Collector collector;
  ForEachDirectoryEntryW(L"/usr", &collector);
  return 0;
}
TEST_CHILD_ACTION(make_relative_to_drive) {
  MakeDirectoriesW(L"C:foo", 0755);
  return 0;
}
TEST_CHILD_ACTION(make_null_device) {
  // Gives the last error a known start value, since the message ends with its text.
  SetLastError(0);
  MakeDirectoriesW(L"NUL", 0755);
  return 0;
}

TEST(DirectoryTest, UnusablePathsEndTheProcess) {
  const struct {
    const char* action;
    std::string err;
  } cases[] = {
      {"walk_unix_path",
       "FATAL: ForEachDirectoryEntryW(/usr): AsWindowsPath failed: Unix-style paths are "
       "unsupported\r\n"},
      {"make_relative_to_drive",
       "FATAL: MakeDirectoriesW(C:foo): working-directory relative paths are unsupported\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.action);
    const auto result = RunChildAction(c.action);
    EXPECT_EQ(result.exit_code, 36u);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  // "NUL" is accepted as a path but has no parent directory. Only the start of the message is
  // compared, because the rest is the last error's text, which the calls made on the way can
  // change.
  const auto result = RunChildAction("make_null_device");
  EXPECT_EQ(result.exit_code, 36u);
  EXPECT_EQ(result.err.find("FATAL: MakeDirectoriesW(NUL) could not find dirname: "), 0u)
      << result.err;
}

TEST(LastErrorTextTest, Texts) {
  SetLastError(0);
  EXPECT_EQ(LastErrorText(), "success");
  SetLastError(ERROR_FILE_NOT_FOUND);
  const std::string text = LastErrorText();
  // The system's wording depends on its language, so only the part in front is fixed. That part
  // has 12 characters, and a size above 14 shows that some text follows it.
  EXPECT_EQ(text.find("(error: 2): "), 0u);
  EXPECT_GT(text.size(), 14u);
  // A code without a text of the system's: the native layer's sentence that names both codes.
  SetLastError(0x2000FFFF);
  // 536936447 is 0x2000FFFF in decimal, the form in which the code is printed.
  EXPECT_EQ(LastErrorText().find("(error: 536936447): Error code 536936447; cannot format message"),
            0u);
}

}  // namespace
}  // namespace wyrle_util
