#include <gtest/gtest.h>
#include <windows.h>

#include "test/test_support.h"
#include "tools/launch_data_writer.h"

namespace morva {
namespace tools {
namespace {

using morva::testing::BuildProgram;
using morva::testing::RunProcess;
using morva::testing::TempDir;

TEST(LaunchDataWriterTest, RefusesWhatTheReaderRejects) {
  const struct {
    LaunchDataEntries entries;
    std::string error;
  } cases[] = {
      {{}, "no KEY=VALUE entries: the launcher refuses a copy without launch data"},
      {{{"", "v"}}, "empty key (value \"v\")"},
      {{{"a=b", "v"}}, "key \"a=b\" holds \"=\""},
      {{{"a", std::string("x\0y", 3)}}, "entry \"a\" holds a NUL byte"},
      {{{"a", "1"}, {"b", "2"}, {"a", "3"}}, "key \"a\" is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::string error;
    EXPECT_FALSE(CheckEntries(c.entries, &error));
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  EXPECT_TRUE(CheckEntries({{"a", ""}, {"A", "x=y"}}, &error));
}

TEST(LaunchDataWriterTest, Encoding) {
  EXPECT_EQ(EncodeLaunchData({}), std::string(8, '\0'));
  EXPECT_EQ(EncodeLaunchData({{"a", "b"}, {"c", ""}}),
            std::string("a=b\0c=\0\x07\0\0\0\0\0\0\0", 15));
}

TEST(MklauncherTest, MakesACopyAndPrintsItsEntries) {
  TempDir dir;
  const std::wstring copy = dir.Path(L"t.exe");
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  auto result = RunProcess(
      tool, {BuildProgram(L"launcher.exe"), copy, L"binary_type=Bash", L"v=a=b \u00e9", L"empty="});
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.err, "");

  result = RunProcess(tool, {L"--print", copy});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, "binary_type=Bash\r\nv=a=b \xc3\xa9\r\nempty=\r\n");

  // The copy is the launcher itself with the entries behind it.
  const std::string launcher = testing::ReadFileBytes(BuildProgram(L"launcher.exe"));
  const std::string written = testing::ReadFileBytes(copy);
  EXPECT_EQ(written.substr(0, launcher.size()), launcher);

  result = RunProcess(tool, {L"--print", BuildProgram(L"launcher.exe")});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, "");
}

// Launch data that the launcher would not take is not printed: the reader's line, exit 1.
TEST(MklauncherTest, PrintRefusesWhatTheLauncherRefuses) {
  TempDir dir;
  const std::wstring copy = dir.Path(L"t.exe");
  const struct {
    std::string block;
    std::string err;
  } cases[] = {
      {std::string("binary_type=Bash\0novalue\0", 25),
       "LAUNCHER ERROR: Cannot find equal symbol in line: novalue\r\n"},
      {std::string("a=1\0a=2\0", 8), "LAUNCHER ERROR: Duplicated launch info key: a\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::string error;
    ASSERT_TRUE(WriteCopyWithAppendedBytes(BuildProgram(L"launcher.exe"), copy,
                                           c.block + SizeTrailer(c.block.size()), &error))
        << error;
    const auto result = RunProcess(BuildProgram(L"mklauncher.exe"), {L"--print", copy});
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
}

// Whatever launcher file it is given, a copy is the launcher part of it followed by the new
// entries: a copy made from a copy, from a copy whose signature was removed (its padding kept),
// or onto its own input is byte for byte the copy made from the bare launcher.
TEST(LaunchDataWriterTest, TakesTheLauncherPartOfItsInput) {
  TempDir dir;
  const std::wstring bare = BuildProgram(L"launcher.exe");
  const LaunchDataEntries entries = {{"binary_type", "Bash"}, {"n", "2"}};
  std::string error;
  ASSERT_TRUE(WriteLauncherCopy(bare, dir.Path(L"expected.exe"), entries, &error)) << error;
  const std::string expected = testing::ReadFileBytes(dir.Path(L"expected.exe"));
  const std::string first_block = std::string("binary_type=Python\0n=1", 22);
  const struct {
    const char* name;
    std::string appended;  // what follows the bare launcher in the input
  } inputs[] = {
      {"a copy", first_block + SizeTrailer(first_block.size())},
      {"a copy of a copy", first_block + SizeTrailer(first_block.size()) + "x=y" + SizeTrailer(3)},
      {"an unsigned copy with padding", first_block + SizeTrailer(first_block.size()) + "\0\0\0"},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    const std::wstring in = dir.Path(L"in.exe");
    ASSERT_TRUE(WriteCopyWithAppendedBytes(bare, in, input.appended, &error)) << error;
    ASSERT_TRUE(WriteLauncherCopy(in, dir.Path(L"out.exe"), entries, &error)) << error;
    EXPECT_EQ(testing::ReadFileBytes(dir.Path(L"out.exe")), expected);
    ASSERT_TRUE(WriteLauncherCopy(in, in, entries, &error)) << error;
    EXPECT_EQ(testing::ReadFileBytes(in), expected);
  }
  // A file whose image is not followed by the eight zero bytes is no launcher.
  const std::string image = testing::ReadFileBytes(bare);
  const std::wstring cut = dir.Path(L"cut.exe");
  testing::WriteFileBytes(cut, image.substr(0, image.size() - 8) + "12345678");
  const std::wstring text = dir.Path(L"text.exe");
  testing::WriteFileBytes(text, std::string(16, '\0'));
  for (const std::wstring& refused : {cut, text}) {
    EXPECT_FALSE(WriteLauncherCopy(refused, dir.Path(L"refused.exe"), entries, &error));
    EXPECT_EQ(error, testing::Utf8(refused) +
                         " is no launcher: its image is not followed by the eight zero bytes "
                         "that a bare launcher ends in");
    EXPECT_EQ(GetFileAttributesW(dir.Path(L"refused.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// Paths as a shell hands them over: "/x/y" from the root of the current drive, "y" below the
// current directory, for writing and for --print alike. The directory lies where both readings
// of "/x/y" agree: under Wine such a path names the Unix file, so the test works below Z:\tmp
// (the Unix /tmp) where there is one, below the temporary directory elsewhere.
TEST(MklauncherTest, PathsFromTheRootOfTheDriveAndRelativeOnes) {
  TempDir temp;
  std::wstring dir = temp.path();
  if (GetFileAttributesW(L"Z:\\tmp") != INVALID_FILE_ATTRIBUTES) {
    dir = L"Z:\\tmp\\mklauncher_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
          std::to_wstring(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  }
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  const std::wstring launcher = BuildProgram(L"launcher.exe");
  wchar_t old_cwd[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, old_cwd);
  ASSERT_TRUE(SetCurrentDirectoryW(dir.c_str()));
  const std::wstring rooted = testing::ForwardSlashes(dir.substr(2) + L"\\rooted.exe");
  for (const std::wstring& path : {rooted, std::wstring(L"relative.exe")}) {
    SCOPED_TRACE(testing::Utf8(path));
    auto result = RunProcess(tool, {launcher, path, L"binary_type=Bash"});
    EXPECT_EQ(result.exit_code, 0u) << result.err;
    EXPECT_EQ(result.err, "");
    result = RunProcess(tool, {L"--print", path});
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.out, "binary_type=Bash\r\n");
  }
  SetCurrentDirectoryW(old_cwd);
  for (const wchar_t* name : {L"\\rooted.exe", L"\\relative.exe"}) {
    EXPECT_TRUE(DeleteFileW((dir + name).c_str())) << testing::Utf8(name);
  }
  if (dir != temp.path()) RemoveDirectoryW(dir.c_str());
}

TEST(MklauncherTest, Refusals) {
  TempDir dir;
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  const std::wstring launcher = BuildProgram(L"launcher.exe");
  const struct {
    std::vector<std::wstring> args;
    std::string err;
  } cases[] = {
      {{launcher, dir.Path(L"a.exe"), L"novalue"},
       "mklauncher: entry \"novalue\" has no \"=\"\r\n"},
      {{launcher, dir.Path(L"a.exe"), L"=v"}, "mklauncher: empty key (value \"v\")\r\n"},
      {{launcher, dir.Path(L"a.exe"), L"k=1", L"k=2"}, "mklauncher: key \"k\" is given twice\r\n"},
      {{launcher, dir.Path(L"a.exe")},
       "mklauncher: no KEY=VALUE entries: the launcher refuses a copy without launch data\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const auto result = RunProcess(tool, c.args);
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(GetFileAttributesW(dir.Path(L"a.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  }
  const auto usage = RunProcess(tool, {});
  EXPECT_EQ(usage.exit_code, 1u);
  EXPECT_EQ(usage.err.find("mklauncher: usage: mklauncher LAUNCHER OUTPUT KEY=VALUE..."), 0u);
}

}  // namespace
}  // namespace tools
}  // namespace morva
