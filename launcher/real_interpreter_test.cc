// Launcher copies that start real Linux interpreters (bash, python3) through Wine. Wine starts a
// Linux program named by a Windows path, splitting the command line by the Microsoft rules, and
// reports exit code 0 at once without waiting, so each test waits for what its script writes.
#include <gtest/gtest.h>
#include <windows.h>

#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::BuildProgram;
using morva::testing::MakeLauncherCopy;
using morva::testing::ProcessResult;
using morva::testing::RemoveTree;
using morva::testing::RunProcess;
using morva::testing::ScopedEnv;
using morva::testing::Utf8;
using morva::testing::Wide;
using morva::testing::WriteFileBytes;

// The Unix path of a path on Wine's Z: drive (the Unix root).
std::string UnixPath(const std::wstring& windows_path) {
  std::string path = Utf8(windows_path.substr(2));
  for (char& c : path) c = c == '\\' ? '/' : c;
  return path;
}

class RealInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GetFileAttributesW(L"Z:\\bin\\bash") == INVALID_FILE_ATTRIBUTES ||
        BuildProgram(L"").compare(0, 3, L"Z:\\") != 0) {
      GTEST_SKIP() << "needs Wine with the Unix root as Z: and the build tree on it";
    }
    static int counter = 0;
    dir_ = L"Z:\\tmp\\launcher_real_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
           std::to_wstring(++counter);
    ASSERT_TRUE(CreateDirectoryW(dir_.c_str(), nullptr));
    out_ = dir_ + L"\\out";
    env_.reset(new ScopedEnv(L"RECORD_ARGS_OUT", Wide(UnixPath(out_))));
  }
  void TearDown() override {
    env_.reset();
    if (!dir_.empty()) RemoveTree(dir_);
  }

  // Runs the launcher copy and waits for the script's record: the arguments it received.
  std::vector<std::string> RunAndWait(const std::vector<std::wstring>& args) {
    DeleteFileW(out_.c_str());
    const ProcessResult result = RunProcess(launcher_, args);
    EXPECT_EQ(result.err, "");
    for (int i = 0; i < 200 && GetFileAttributesW(out_.c_str()) == INVALID_FILE_ATTRIBUTES; ++i) {
      Sleep(50);
    }
    const std::string bytes = testing::ReadFileBytes(out_);
    std::vector<std::string> received;
    for (size_t pos = 0; pos < bytes.size();) {
      const size_t nul = bytes.find('\0', pos);
      received.push_back(bytes.substr(pos, nul - pos));
      pos = nul + 1;
    }
    return received;
  }

  std::wstring dir_;
  std::wstring out_;
  std::wstring launcher_;
  std::unique_ptr<ScopedEnv> env_;
  ScopedEnv manifest_env_{L"RUNFILES_MANIFEST_FILE"};
  ScopedEnv dir_env_{L"RUNFILES_DIR"};
};

TEST_F(RealInterpreterTest, BashScriptGetsHostileArgumentsUnchanged) {
  launcher_ = dir_ + L"\\tool.exe";
  WriteFileBytes(launcher_ + L".runfiles_manifest",
                 "ws/record_args.sh " + UnixPath(BuildProgram(L"record_args.sh")) + "\n");
  MakeLauncherCopy(launcher_, {{"binary_type", "Bash"},
                               {"workspace_name", "ws"},
                               {"symlink_runfiles_enabled", "0"},
                               {"bash_bin_path", "Z:\\bin\\bash"},
                               {"bash_file_rlocationpath", "ws/record_args.sh"}});
  // Files that an unquoted *.txt would expand to.
  WriteFileBytes(dir_ + L"\\a.txt", "");
  WriteFileBytes(dir_ + L"\\b.txt", "");
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  ASSERT_TRUE(SetCurrentDirectoryW(dir_.c_str()));
  const std::vector<std::vector<std::wstring>> lists = {
      {L"a b", L"\tx\ty", L"", L"$HOME", L"$(id)", L"`id`", L"a;b", L"a&b", L"a|b", L"a<b", L"a>b"},
      {L"*.txt", L"it's", L"~", L"#x", L"{a,b}", L"\"q\"", L"'s'", L"--print_launcher_command",
       L"!x", L"a  b", L"caf\u00e9 \u4e2d"},
      {L"x\ny", L"[ab]", L"?", L"(x)", L"a\"b c", L"$((1+1))", L"\"$HOME\""},
  };
  for (const auto& list : lists) {
    std::vector<std::string> expected;
    for (const std::wstring& arg : list) expected.push_back(Utf8(arg));
    EXPECT_EQ(RunAndWait(list), expected);
  }
  SetCurrentDirectoryW(previous);
  // Nothing was written through a stray redirection.
  EXPECT_EQ(GetFileAttributesW((dir_ + L"\\b").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(RealInterpreterTest, PythonGetsTheProgramAndExactlyTheArguments) {
  launcher_ = dir_ + L"\\py_tool.exe";
  const std::string script = UnixPath(BuildProgram(L"record_argv.py"));
  WriteFileBytes(launcher_ + L".runfiles_manifest", "ws/pkg/rec.py " + script + "\n");
  MakeLauncherCopy(launcher_, {{"binary_type", "Python"},
                               {"workspace_name", "ws"},
                               {"symlink_runfiles_enabled", "0"},
                               {"python_bin_path", "Z:\\usr\\bin\\python3"},
                               {"python_file_short_path", "pkg/rec.py"}});
  const std::vector<std::wstring> args = {L"a b",
                                          L"",
                                          L"\t",
                                          L"\"",
                                          L"a\\\\\"b",
                                          L"end\\",
                                          L"C:\\x y\\",
                                          L"caf\u00e9 \U0001F600",
                                          L"--print_launcher_command=x",
                                          L"$HOME"};
  std::vector<std::string> expected = {script};
  for (const std::wstring& arg : args) expected.push_back(Utf8(arg));
  EXPECT_EQ(RunAndWait(args), expected);
}

}  // namespace
}  // namespace launcher
}  // namespace morva
