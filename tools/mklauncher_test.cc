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
