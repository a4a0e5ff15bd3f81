/*
 * Checks the path, environment, file and random name helpers, mostly with tables of inputs and
 * exact results in the test process itself. A helper that ends its process is run as a child
 * action instead, and the child's exit code and stderr are compared. Results are preset to a
 * marker value where a refusal must leave them alone. Error lines are collected by pointing the
 * error capture at a local string, and the capture is set back to null before that string goes
 * away.
 */
#include "launcher/launcher_util.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <set>

#include "launcher/error_output.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::RunChildAction;
using morva::testing::TempDir;
using morva::testing::Utf8;

// Both separators count, so "a\b/c" splits at the slash. A trailing separator leaves an empty base
// name, a path without one is its own base and directory, and a root keeps its separator, also
// behind the "\\?\" prefix.
TEST(PathTextTest, BaseNameAndDirName) {
  const struct {
    const wchar_t* path;
    const wchar_t* base;
    const wchar_t* dir;
  } cases[] = {
      {L"a\\b/c", L"c", L"a\\b"},    {L"abc", L"abc", L"abc"},
      {L"a\\b\\", L"", L"a\\b"},     {L"\\x", L"x", L"\\"},
      {L"/x", L"x", L"/"},           {L"", L"", L""},
      {L"C:\\x", L"x", L"C:\\"},     {L"C:\\", L"", L"C:\\"},
      {L"C:\\a\\b", L"b", L"C:\\a"}, {L"\\\\?\\C:\\x", L"x", L"\\\\?\\C:\\"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    EXPECT_EQ(BaseNameOf(c.path), c.base);
    EXPECT_EQ(DirNameOf(c.path), c.dir);
  }
}

// Only the very end of the path matters: "a.exe.txt" still gets a suffix. An existing suffix keeps
// its case, and ".exe" without it is empty.
TEST(PathTextTest, ExeSuffix) {
  const struct {
    const wchar_t* path;
    const wchar_t* with;
    const wchar_t* without;
  } cases[] = {
      {L"a.EXE", L"a.EXE", L"a"},
      {L"a.eXe", L"a.eXe", L"a"},
      {L"abc", L"abc.exe", L"abc"},
      {L".exe", L".exe", L""},
      {L"a.exe.txt", L"a.exe.txt.exe", L"a.exe.txt"},
      {L"", L".exe", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    EXPECT_EQ(PathWithExeSuffix(c.path), c.with);
    EXPECT_EQ(PathWithoutExeSuffix(c.path), c.without);
  }
}

TEST(EnvTest, ReadAndWrite) {
  std::wstring value = L"untouched";
  EXPECT_FALSE(ReadEnv(L"LAUNCHER_TEST_UNSET_VARIABLE", &value));
  EXPECT_EQ(value, L"untouched");
  EXPECT_TRUE(WriteEnv(L"LAUNCHER_TEST_VARIABLE", L"v \u00e9"));
  EXPECT_TRUE(ReadEnv(L"LAUNCHER_TEST_VARIABLE", &value));
  EXPECT_EQ(value, L"v \u00e9");
  // Set but empty: the write succeeds, yet the read below must report the variable as absent.
  EXPECT_TRUE(WriteEnv(L"LAUNCHER_TEST_VARIABLE", L""));
  value = L"untouched";
  EXPECT_FALSE(ReadEnv(L"LAUNCHER_TEST_VARIABLE", &value));
  EXPECT_EQ(value, L"untouched");
  // Null deletes the variable, so that it does not reach later tests or child processes.
  SetEnvironmentVariableW(L"LAUNCHER_TEST_VARIABLE", nullptr);
}

TEST(FileTest, ExistenceAndRemoval) {
  TempDir dir;
  const std::wstring file = dir.Path(L"f.txt");
  const std::wstring sub = dir.Path(L"sub");
  testing::WriteFileBytes(file, "x");
  ASSERT_TRUE(CreateDirectoryW(sub.c_str(), nullptr));
  EXPECT_TRUE(IsExistingFile(file.c_str()));
  EXPECT_FALSE(IsExistingDirectory(file.c_str()));
  EXPECT_TRUE(IsExistingDirectory(sub.c_str()));
  EXPECT_FALSE(IsExistingFile(sub.c_str()));
  const std::wstring missing = dir.Path(L"missing");
  EXPECT_FALSE(IsExistingFile(missing.c_str()));
  EXPECT_FALSE(IsExistingDirectory(missing.c_str()));

  // The call for the wrong kind must fail and leave the file in place, or the removal on the next
  // line would find nothing.
  EXPECT_FALSE(RemoveDirectoryPath(file.c_str()));
  EXPECT_TRUE(RemoveFilePath(file.c_str()));
  // The file is gone by now, and removing a missing file is a failure.
  EXPECT_FALSE(RemoveFilePath(file.c_str()));
  EXPECT_TRUE(RemoveDirectoryPath(sub.c_str()));
  EXPECT_FALSE(IsExistingDirectory(sub.c_str()));
}

// Runs in a child process because the conversion is expected to end it. The return is reached only
// if the path is accepted, and exit code 0 would then fail the test.
TEST_CHILD_ACTION(exists_unix_path) {
  IsExistingFile(L"/usr/bin");
  return 0;
}

TEST(FileTest, AnUnconvertiblePathEndsTheProcess) {
  const auto result = RunChildAction("exists_unix_path");
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err,
            "LAUNCHER ERROR: Couldn't convert /usr/bin to absolute Windows path: Unix-style paths "
            "are unsupported\r\n");
  // An empty path is not refused but comes back empty, so this call can be made in the test
  // process.
  EXPECT_EQ(ToAbsoluteWindowsPath(L""), L"");
}

TEST(RandomNameTest, UnbiasedIndex) {
  // Lies outside the valid range 0 to 61, so an index that was not written can be told apart.
  uint32_t index = 99;
  // Products whose low half is below 4 are rejected and leave the index alone.
  EXPECT_FALSE(RandomIndexFrom(0, &index));
  EXPECT_EQ(index, 99u);
  EXPECT_TRUE(RandomIndexFrom(1, &index));  // 62: low half 62
  EXPECT_EQ(index, 0u);
  // The product is 62 * 2^32 - 62, whose high half is 61, the last index.
  EXPECT_TRUE(RandomIndexFrom(0xFFFFFFFFu, &index));
  EXPECT_EQ(index, 61u);
  // The only four rejected values (2^32 mod 62 = 4), which leave exactly 69273666 values for
  // each index; their neighbours are accepted.
  for (uint32_t r : {0u, 1039104991u, 2147483648u, 3186588639u}) {
    SCOPED_TRACE(r);
    EXPECT_FALSE(RandomIndexFrom(r, &index));
    EXPECT_TRUE(RandomIndexFrom(r + 1, &index));
    // Zero has no lower neighbour; r - 1 would wrap to the largest value.
    if (r > 0) {
      EXPECT_TRUE(RandomIndexFrom(r - 1, &index));
    }
  }

  // Every index is reached, and the boundaries between indices are where 62 equal slices
  // of the 32-bit range put them.
  for (uint32_t k = 1; k < 62; ++k) {
    // The smallest r whose product reaches k * 2^32, which is that number divided by 62 and
    // rounded up. For k = 1 it is 69273667.
    const uint32_t first = static_cast<uint32_t>(((static_cast<uint64_t>(k) << 32) + 61) / 62);
    // The first value of a slice can be one of the rejected ones, as 2147483648 is for k = 31; the
    // slice then starts with the next value.
    ASSERT_TRUE(RandomIndexFrom(first, &index) || RandomIndexFrom(first + 1, &index));
    EXPECT_EQ(index, k);
    // The value just before belongs to the previous index. Its product falls short of k * 2^32 by
    // at most 62, so its low half is large and it is not rejected.
    ASSERT_TRUE(RandomIndexFrom(first - 1, &index));
    EXPECT_EQ(index, k - 1);
  }
}

TEST(RandomNameTest, Names) {
  EXPECT_EQ(MakeRandomName(0), L"");
  // Written out again here, so that a change to the alphabet in the code does not pass unnoticed.
  const std::wstring alphabet = L"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::set<std::wstring> names;
  std::set<wchar_t> seen;
  for (int i = 0; i < 200; ++i) {
    const std::wstring name = MakeRandomName(10);
    ASSERT_EQ(name.size(), 10u);
    ASSERT_EQ(name.find_first_not_of(alphabet), std::wstring::npos) << Utf8(name);
    names.insert(name);
    seen.insert(name.begin(), name.end());
  }
  // With 62^10 possible names, two equal ones among 200 would point to a broken random source
  // rather than to chance.
  EXPECT_EQ(names.size(), 200u);
  EXPECT_EQ(seen.size(), 62u);  // 2000 draws miss a character with odds of about 1e-12
}

TEST(CanonicalizePathTest, LowersAsciiCapitalsOnly) {
  std::wstring result = L"untouched";
  // The ".." removes the component with the capital umlaut, so this shows slashes, parent steps
  // and lowering; the next call shows that the umlaut itself stays a capital.
  EXPECT_TRUE(CanonicalizePath(L"C:/Dir/\u00c4x/../Y.TXT", &result));
  EXPECT_EQ(result, L"c:\\dir\\y.txt");
  EXPECT_TRUE(CanonicalizePath(L"C:/\u00c4BC", &result));
  EXPECT_EQ(result, L"c:\\\u00c4bc");

  std::string errors;
  SetErrorCaptureForTesting(&errors);
  result = L"untouched";
  EXPECT_FALSE(CanonicalizePath(L"//server/X", &result));
  SetErrorCaptureForTesting(nullptr);
  EXPECT_EQ(result, L"untouched");
  EXPECT_EQ(errors,
            "LAUNCHER ERROR: Failed to normalize //server/X: network paths are unsupported\r\n");
}

// Where the shared text stops inside a name, as for "c:\ab" and "c:\a", the whole name counts as
// different. For "a\b" from "a\c\d" two components are left in the base, hence two steps up.
TEST(MakeRelativePathTest, Examples) {
  const struct {
    const wchar_t* path;
    const wchar_t* base;
    const wchar_t* expected;
  } cases[] = {
      {L"c:\\a\\b\\c", L"c:\\a", L"b\\c"},
      {L"c:\\a", L"c:\\a\\b\\c", L"..\\..\\"},
      {L"c:\\a\\x", L"c:\\a\\b", L"..\\x"},
      {L"c:\\ab", L"c:\\a", L"..\\ab"},
      {L"c:\\a\\b", L"c:\\a\\", L"b"},
      {L"x", L"y", L"..\\x"},
      {L"c:\\a", L"c:\\a", L""},
      {L"a\\b", L"a\\c\\d", L"..\\..\\b"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path) + " from " + Utf8(c.base));
    std::wstring result = L"untouched";
    EXPECT_TRUE(MakeRelativePath(c.path, c.base, &result));
    EXPECT_EQ(result, c.expected);
  }
}

// The second row has the same drive letter in another case and is still refused, because the paths
// are compared exactly. The line breaks inside the message come out as CRLF in the printed form.
TEST(MakeRelativePathTest, Refusals) {
  const std::string different_drives =
      "LAUNCHER ERROR: Cannot calculate relative path from absolute path under different "
      "drives.\r\npath = ";
  const struct {
    const wchar_t* path;
    const wchar_t* base;
    std::string error;
  } cases[] = {
      {L"c:\\a", L"d:\\a", different_drives + "c:\\a\r\nbase = d:\\a\r\n"},
      {L"c:\\a", L"C:\\a", different_drives + "c:\\a\r\nbase = C:\\a\r\n"},
      {L"c:\\a", L"a",
       "LAUNCHER ERROR: Cannot calculate relative path from an absolute and a non-absolute "
       "path.\r\npath = c:\\a\r\nbase = a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path) + " from " + Utf8(c.base));
    std::wstring result = L"untouched";
    std::string errors;
    SetErrorCaptureForTesting(&errors);
    EXPECT_FALSE(MakeRelativePath(c.path, c.base, &result));
    SetErrorCaptureForTesting(nullptr);
    EXPECT_EQ(result, L"untouched");
    EXPECT_EQ(errors, c.error);
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
