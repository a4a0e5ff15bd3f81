// Launcher copies that start real interpreters. Under Wine they are the Linux bash and python3
// of the Unix root (Wine's Z: drive): Wine starts a Linux program named by a Windows path,
// splitting the command line by the Microsoft rules, and reports exit code 0 at once without
// waiting, so each test waits for what its script writes. On Windows they are a bash.exe and a
// python.exe found on PATH (Git for Windows' bash, a python.org Python), passed over as the
// launcher passes them over; a test skips, saying why, when there is none.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <memory>

#include "launcher/interpreter_search.h"
#include "launcher/launcher_util.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::BuildProgram;
using morva::testing::ForwardSlashes;
using morva::testing::MakeLauncherCopy;
using morva::testing::ProcessResult;
using morva::testing::RemoveTree;
using morva::testing::RunProcess;
using morva::testing::ScopedEnv;
using morva::testing::TempDir;
using morva::testing::Utf8;
using morva::testing::Wide;
using morva::testing::WriteFileBytes;

// Wine's ntdll exports its version; Windows' does not.
bool UnderWine() {
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

class RealInterpreterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!UnderWine()) {
      temp_.reset(new TempDir());
      dir_ = temp_->path();
    } else if (BuildProgram(L"").compare(0, 3, L"Z:\\") == 0) {
      // Unique on the machine (a random part: two suites in two prefixes get the same process
      // ids), and removed only when this test made it.
      std::wstring dir;
      bool made = false;
      do {
        dir = L"Z:\\tmp\\launcher_real_" + MakeRandomName(10);
        made = CreateDirectoryW(dir.c_str(), nullptr) != 0;
      } while (!made && GetLastError() == ERROR_ALREADY_EXISTS);
      ASSERT_TRUE(made) << GetLastError();
      dir_ = dir;
    } else {
      GTEST_SKIP() << "needs Wine with the Unix root as Z: and the build tree on it";
    }
    out_ = dir_ + L"\\out";
    env_.reset(new ScopedEnv(L"RECORD_ARGS_OUT", Wide(InterpreterPath(out_))));
  }
  void TearDown() override {
    env_.reset();
    if (!temp_ && !dir_.empty()) RemoveTree(dir_);
  }

  // The interpreter for `name`: under Wine the Linux one at `linux_path`, on Windows the one the
  // launcher would find on PATH. Says which ran; false, with the reason, when there is none.
  bool FindInterpreter(const wchar_t* name, const wchar_t* linux_path, std::wstring* found,
                       std::string* why_not) {
    if (UnderWine()) {
      *found = linux_path;
      if (GetFileAttributesW(linux_path) == INVALID_FILE_ATTRIBUTES) {
        *why_not = "no " + Utf8(linux_path) + " on this Wine's Unix root";
        return false;
      }
      std::printf("[ interpreter ] the Linux %s through Wine\n", Utf8(linux_path).c_str());
      return true;
    }
    std::wstring path;
    ReadEnv(L"PATH", &path);
    if (!FindOnPath(name, path, found, IsPassedOverOnPath)) {
      *why_not = "no " + Utf8(name) + ".exe on PATH that the launcher would run";
      return false;
    }
    std::printf("[ interpreter ] %s from PATH\n", Utf8(*found).c_str());
    return true;
  }

  // A path as the interpreter reads it: a Unix path for a Linux one (on Wine's Z: drive), with
  // forward slashes on Windows, as a MANIFEST written there holds it.
  static std::string InterpreterPath(const std::wstring& windows_path) {
    return Utf8(ForwardSlashes(UnderWine() ? windows_path.substr(2) : windows_path));
  }

  // Runs the launcher copy and waits for the script's record: the arguments it received.
  std::vector<std::string> RunAndWait(const std::vector<std::wstring>& args) {
    DeleteFileW(out_.c_str());
    const ProcessResult result = RunProcess(launcher_, args);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0u);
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

  std::unique_ptr<TempDir> temp_;  // on Windows
  std::wstring dir_;
  std::wstring out_;
  std::wstring launcher_;
  std::unique_ptr<ScopedEnv> env_;
  ScopedEnv manifest_env_{L"RUNFILES_MANIFEST_FILE"};
  ScopedEnv dir_env_{L"RUNFILES_DIR"};
};

TEST_F(RealInterpreterTest, BashScriptGetsHostileArgumentsUnchanged) {
  std::wstring bash;
  std::string why_not;
  if (!FindInterpreter(L"bash", L"Z:\\bin\\bash", &bash, &why_not)) GTEST_SKIP() << why_not;
  launcher_ = dir_ + L"\\tool.exe";
  WriteFileBytes(launcher_ + L".runfiles_manifest",
                 "ws/record_args.sh " + InterpreterPath(BuildProgram(L"record_args.sh")) + "\n");
  MakeLauncherCopy(launcher_, {{"binary_type", "Bash"},
                               {"workspace_name", "ws"},
                               {"symlink_runfiles_enabled", "0"},
                               {"bash_bin_path", Utf8(bash)},
                               {"bash_file_rlocationpath", "ws/record_args.sh"}});
  // Files that an unquoted *.txt would expand to.
  WriteFileBytes(dir_ + L"\\a.txt", "");
  WriteFileBytes(dir_ + L"\\b.txt", "");
  testing::ScopedCurrentDirectory cwd_scope(dir_);
  ASSERT_TRUE(cwd_scope.ok());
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
  // Nothing was written through a stray redirection.
  EXPECT_EQ(GetFileAttributesW((dir_ + L"\\b").c_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(RealInterpreterTest, PythonGetsTheProgramAndExactlyTheArguments) {
  std::wstring python;
  std::string why_not;
  if (!FindInterpreter(L"python", L"Z:\\usr\\bin\\python3", &python, &why_not)) {
    GTEST_SKIP() << why_not;
  }
  launcher_ = dir_ + L"\\py_tool.exe";
  const std::string script = InterpreterPath(BuildProgram(L"record_argv.py"));
  WriteFileBytes(launcher_ + L".runfiles_manifest", "ws/pkg/rec.py " + script + "\n");
  MakeLauncherCopy(launcher_, {{"binary_type", "Python"},
                               {"workspace_name", "ws"},
                               {"symlink_runfiles_enabled", "0"},
                               {"python_bin_path", Utf8(python)},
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
