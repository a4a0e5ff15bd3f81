#include "launcher/java/java_launcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "launcher/process/console_control.h"
#include "launcher/process/run_lock.h"
#include "src/main/native/windows/junction.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::RunChildAction;
using morva::testing::ScopedEnv;
using morva::testing::TempDir;
using morva::testing::Utf8;
using morva::testing::WriteFileBytes;

// Exposes the settings.
class TestJavaLauncher : public JavaBinaryLauncher {
 public:
  using JavaBinaryLauncher::BeginRunFiles;
  using JavaBinaryLauncher::classpath_limit;
  using JavaBinaryLauncher::GetManifestJarDir;
  using JavaBinaryLauncher::java_version;
  using JavaBinaryLauncher::JavaBinaryLauncher;
  using JavaBinaryLauncher::jvm_debug_port;
  using JavaBinaryLauncher::jvm_flags_cmdline;
  using JavaBinaryLauncher::main_advice;
  using JavaBinaryLauncher::main_advice_classpath;
  using JavaBinaryLauncher::print_javabin;
  using JavaBinaryLauncher::random_name;
  using JavaBinaryLauncher::run_files;
  using JavaBinaryLauncher::singlejar;
};

const LaunchInfoMap kInfo = {{"workspace_name", L"ws"}, {"symlink_runfiles_enabled", L"0"}};

// Runs ProcessWrapperArguments over the launcher's name and `args`.
struct Processed {
  std::vector<std::wstring> program;
  std::unique_ptr<TestJavaLauncher> launcher;
};
Processed Process(std::vector<std::wstring> args) {
  args.insert(args.begin(), L"launcher.exe");
  std::vector<wchar_t*> argv;
  for (std::wstring& arg : args) argv.push_back(&arg[0]);
  Processed p;
  p.launcher.reset(new TestJavaLauncher(kInfo, L"C:\\out\\tool.exe", static_cast<int>(argv.size()),
                                        argv.data()));
  p.program = p.launcher->ProcessWrapperArguments();
  return p;
}

TEST(JavaWrapperFlagsTest, Defaults) {
  ScopedEnv no_manifest(L"RUNFILES_MANIFEST_FILE");
  const Processed p = Process({});
  EXPECT_TRUE(p.program.empty());
  EXPECT_EQ(p.launcher->jvm_debug_port, L"");
  EXPECT_FALSE(p.launcher->singlejar);
  EXPECT_FALSE(p.launcher->print_javabin);
  EXPECT_EQ(p.launcher->classpath_limit, 7000);
  EXPECT_EQ(p.launcher->java_version, kJavaVersionUnknown);
  EXPECT_EQ(p.launcher->random_name.size(), 10u);
  EXPECT_NE(Process({}).launcher->random_name, p.launcher->random_name);
}

TEST(JavaWrapperFlagsTest, FlagsBeforeTheFirstProgramArgument) {
  ScopedEnv port(L"DEFAULT_JVM_DEBUG_PORT");
  Processed p = Process({L"--singlejar", L"--debug", L"app-arg", L"--jvm_flag=-Xmx1g"});
  EXPECT_TRUE(p.launcher->singlejar);
  EXPECT_EQ(p.launcher->jvm_debug_port, L"5005");
  EXPECT_EQ(p.program, (std::vector<std::wstring>{L"app-arg", L"--jvm_flag=-Xmx1g"}));
  EXPECT_TRUE(p.launcher->jvm_flags_cmdline.empty());

  p = Process({L"app-arg", L"--wrapper_script_flag=--jvm_flag=-Xmx1g"});
  EXPECT_EQ(p.program, (std::vector<std::wstring>{L"app-arg"}));
  EXPECT_EQ(p.launcher->jvm_flags_cmdline, (std::vector<std::wstring>{L"-Xmx1g"}));

  // Near misses are program arguments and end the flags.
  for (const wchar_t* near_miss : {L"--singlejar=1", L"--Debug", L"--print_javabin=1"}) {
    p = Process({near_miss, L"--singlejar"});
    EXPECT_EQ(p.program, (std::vector<std::wstring>{near_miss, L"--singlejar"}));
    EXPECT_FALSE(p.launcher->singlejar);
  }
}

TEST(JavaWrapperFlagsTest, Values) {
  ScopedEnv port(L"DEFAULT_JVM_DEBUG_PORT", L"8000");
  Processed p = Process({L"--debug"});
  EXPECT_EQ(p.launcher->jvm_debug_port, L"8000");
  p = Process({L"--debug", L"--debug="});
  EXPECT_EQ(p.launcher->jvm_debug_port, L"");
  p = Process({L"--debug=\"host:1\"", L"--main_advice=Adv", L"--main_advice_classpath=a;b",
               L"--print_javabin", L"--classpath_limit= 12abc", L"--java_version=11",
               L"--classpath_limit=-1"});
  EXPECT_EQ(p.launcher->jvm_debug_port, L"host:1");
  EXPECT_EQ(p.launcher->main_advice, L"Adv");
  EXPECT_EQ(p.launcher->main_advice_classpath, L"a;b");
  EXPECT_TRUE(p.launcher->print_javabin);
  EXPECT_EQ(p.launcher->classpath_limit, -1);
  EXPECT_EQ(p.launcher->java_version, 11);
  EXPECT_EQ(Process({L"--classpath_limit= 12abc"}).launcher->classpath_limit, 12);
}

TEST(JavaWrapperFlagsTest, JvmFlagsSplitting) {
  const struct {
    std::vector<std::wstring> args;
    std::vector<std::wstring> flags;
  } cases[] = {
      {{L"--jvm_flags=\"-Xmx1g -Dk=v\""}, {L"-Xmx1g", L"-Dk=v"}},
      {{L"--jvm_flags=a  b"}, {L"a", L"b"}},
      {{L"--jvm_flags=a "}, {L"a"}},
      {{L"--jvm_flags= a"}, {L"a"}},
      {{L"--jvm_flags=  "}, {}},
      {{L"--jvm_flags="}, {}},
      {{L"--jvm_flags=a\tb"}, {L"a\tb"}},
      {{L"--jvm_flag="}, {}},
      {{L"--jvm_flag=\"\""}, {}},
      {{L"--jvm_flag=\""}, {L"\""}},
      {{L"--jvm_flag=a b", L"--jvm_flags=c", L"--jvm_flag=\"x\"y\""}, {L"a b", L"c", L"x\"y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.args[0]));
    EXPECT_EQ(Process(c.args).launcher->jvm_flags_cmdline, c.flags);
  }
}

TEST(JavaWrapperFlagsTest, GetFlagValue) {
  std::wstring value = L"untouched";
  EXPECT_FALSE(GetFlagValue(L"--de", L"--debug=", &value));
  EXPECT_FALSE(GetFlagValue(L"--Debug=1", L"--debug=", &value));
  EXPECT_EQ(value, L"untouched");
  EXPECT_TRUE(GetFlagValue(L"--debug=", L"--debug=", &value));
  EXPECT_EQ(value, L"");
  EXPECT_TRUE(GetFlagValue(L"--debug=\"\"a\"\"", L"--debug=", &value));
  EXPECT_EQ(value, L"\"a\"");
}

TEST_CHILD_ACTION(wrapper) {
  Process(args);
  return 0;
}

TEST(JavaWrapperFlagsTest, Refusals) {
  const struct {
    std::wstring arg;
    std::string err;
  } cases[] = {
      {L"--wrapper_script_flag=--foo",
       "LAUNCHER ERROR: invalid wrapper argument '--wrapper_script_flag=--foo'\r\n"},
      {L"--wrapper_script_flag=",
       "LAUNCHER ERROR: invalid wrapper argument '--wrapper_script_flag='\r\n"},
      {L"--classpath_limit=x1",
       "LAUNCHER ERROR: Invalid value of --classpath_limit=\"x1\": expected a decimal number in "
       "the signed 32-bit range\r\n"},
      {L"--java_version=2147483648",
       "LAUNCHER ERROR: Invalid value of --java_version=\"2147483648\": expected a decimal "
       "number in the signed 32-bit range\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScopedEnv no_manifest(L"RUNFILES_MANIFEST_FILE");
    const auto result = RunChildAction("wrapper", {c.arg, L"app"});
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err, c.err);
  }
}

// Child actions: a run file that cannot be made, because a directory (or, for the junction
// directory, a file) stands where it goes. args: the file ("flagfile", "manifest",
// "junctions") and the launcher's path.
TEST_CHILD_ACTION(unwritable_run_file) {
  std::wstring name = L"tool.exe";
  wchar_t* argv[] = {&name[0]};
  TestJavaLauncher launcher(kInfo, args[1], 1, argv);
  launcher.BeginRunFiles();
  if (args[0] == L"flagfile") {
    CreateDirectoryW(launcher.run_files->Path(RunFile::kFlagfile).c_str(), nullptr);
    launcher.WriteClasspathFlagfile(L"C:\\a.jar;");
  } else if (args[0] == L"manifest") {
    CreateDirectoryW(launcher.run_files->Path(RunFile::kJarManifest).c_str(), nullptr);
    launcher.CreateClasspathJar({L"C:\\a.jar"});
  } else {
    WriteFileBytes(launcher.GetJunctionBaseDir(), "x");
    launcher.CreateClasspathJar({L"C:\\a.jar"});
  }
  return 0;
}

// A run file that cannot be made is named with the system's reason, on one line.
TEST(ClasspathFilesTest, RunFilesThatCannotBeMadeSayWhy) {
  ScopedEnv no_manifest(L"RUNFILES_MANIFEST_FILE");
  ScopedEnv no_dir(L"RUNFILES_DIR");
  TempDir dir;
  const std::wstring launcher = dir.Path(L"tool.exe");
  const struct {
    const wchar_t* file;
    std::string start;  // up to the system's text
    const wchar_t* suffix;
  } cases[] = {
      {L"flagfile", "Couldn't write classpath flagfile: ", L"-classpath.txt"},
      {L"manifest", "Couldn't write jar manifest file: ", L".jar_manifest"},
      {L"junctions", "Couldn't create junction directory: ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.file));
    const auto result = RunChildAction("unwritable_run_file", {c.file, launcher});
    EXPECT_EQ(result.exit_code, 1u);
    const std::string prefix = "LAUNCHER ERROR: " + c.start;
    ASSERT_EQ(result.err.compare(0, prefix.size(), prefix), 0) << result.err;
    const std::string rest = result.err.substr(prefix.size());
    const std::string code = c.suffix == nullptr ? "(error: 183): " : "(error: 5): ";
    EXPECT_NE(rest.find(": " + code), std::string::npos) << result.err;
    if (c.suffix != nullptr) {
      EXPECT_NE(rest.find(testing::Utf8(c.suffix) + ": " + code), std::string::npos) << result.err;
    }
    // One line: the system's text without its own line end, then the line's.
    EXPECT_EQ(result.err.find("\r\n"), result.err.size() - 2) << result.err;
    EXPECT_GT(rest.size(), rest.find(code) + code.size() + 2) << result.err;
    testing::RemoveTree(dir.path());
    CreateDirectoryW(dir.path().c_str(), nullptr);
  }
}

// Child action: a console's close while the classpath jar's files are made, the handler called
// on a second thread as soon as the first of them appears. args: the launcher's path and the
// jar tool. The handler ends the process; 0 would mean it did not.
TEST_CHILD_ACTION(close_while_making_the_jar_files) {
  FreeConsole();
  if (!AllocConsole()) return testing::ChildCheckFailed("a console of its own could not be made");
  std::wstring name = L"tool.exe";
  wchar_t* argv[] = {&name[0]};
  LaunchInfoMap info = kInfo;
  info["jar_bin_path"] = args[1];
  const TestJavaLauncher launcher(info, args[0], 1, argv);
  SetRunFilesOwner(
      [](const void* owner, unsigned long long deadline) {
        static_cast<const TestJavaLauncher*>(owner)->RemoveTemporaryFiles(deadline);
      },
      &launcher);
  const std::wstring dir = args[0].substr(0, args[0].rfind(L'\\'));
  const size_t before = testing::ListDirectory(dir).size();
  std::thread closer([&] {
    while (testing::ListDirectory(dir).size() == before) Sleep(1);
    ConsoleControlHandler(CTRL_CLOSE_EVENT);
  });
  std::vector<std::wstring> classpath;
  for (int i = 0; i < 10000; ++i) {
    classpath.push_back(dir + L"\\lib\\library-number-" + std::to_wstring(i) + L".jar");
  }
  const_cast<TestJavaLauncher&>(launcher).CreateClasspathJar(classpath);
  closer.join();
  return 0;
}

// Close while a run makes its files: the handler either finds them made and removes them, or
// stops the making before the next one; nothing of the run is left either way.
TEST(ClasspathFilesTest, CloseWhileTheJarFilesAreMade) {
  ScopedEnv no_manifest(L"RUNFILES_MANIFEST_FILE");
  ScopedEnv no_dir(L"RUNFILES_DIR");
  ScopedEnv sleep(L"RECORDER_SLEEP_MS", L"60000");
  ScopedEnv out(L"RECORDER_OUT");
  TempDir dir;
  WriteFileBytes(dir.Path(L"tool.exe"), "");
  const std::wstring jar_tool = dir.Path(L"jar.exe");
  ASSERT_TRUE(CopyFileW(testing::BuildProgram(L"recorder.exe").c_str(), jar_tool.c_str(), FALSE));
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto result =
        RunChildAction("close_while_making_the_jar_files", {dir.Path(L"tool.exe"), jar_tool});
    EXPECT_EQ(result.exit_code, static_cast<uint32_t>(STATUS_CONTROL_C_EXIT)) << result.err;
    EXPECT_EQ(testing::ListDirectory(dir.path()),
              (std::vector<std::wstring>{L"jar.exe", L"tool.exe"}));
  }
}

// Child action: a run whose memory runs out once its files are made. args: the launcher's path.
// ExitOutOfMemory ends the process; 0 would mean it did not.
TEST_CHILD_ACTION(out_of_memory_with_run_files) {
  std::wstring name = L"tool.exe";
  wchar_t* argv[] = {&name[0]};
  TestJavaLauncher launcher(kInfo, args[0], 1, argv);
  SetRunFilesOwner(
      [](const void* owner, unsigned long long deadline) {
        static_cast<const TestJavaLauncher*>(owner)->RemoveTemporaryFiles(deadline);
      },
      &launcher);
  launcher.BeginRunFiles();
  testing::WriteFileBytes(launcher.run_files->Path(RunFile::kClasspathJar), "x");
  const std::wstring jar_tmp = launcher.run_files->Path(RunFile::kJarToolDir);
  CreateDirectoryW(jar_tmp.c_str(), nullptr);
  testing::WriteFileBytes(jar_tmp + L"\\left.tmp", "x");
  CreateDirectoryW(launcher.GetJunctionBaseDir().c_str(), nullptr);
  ExitOutOfMemory();
}

// Out of memory removes the run's files (without a word, which would allocate) and ends with
// STATUS_NO_MEMORY.
TEST(ClasspathFilesTest, OutOfMemoryRemovesTheRunsFiles) {
  ScopedEnv no_manifest(L"RUNFILES_MANIFEST_FILE");
  ScopedEnv no_dir(L"RUNFILES_DIR");
  testing::TempDir dir;
  testing::WriteFileBytes(dir.Path(L"tool.exe"), "");
  const auto result = RunChildAction("out_of_memory_with_run_files", {dir.Path(L"tool.exe")});
  EXPECT_EQ(result.exit_code, kOutOfMemoryExitCode);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::wstring>{L"tool.exe"});
}

// What a stopped run removes (a Ctrl+C during the jar tool or after it, an error): every file of
// the run, made or not, what the jar tool left and the junctions' directory, then its lock; and
// nothing of another run.
TEST(ClasspathFilesTest, RemoveTemporaryFiles) {
  ScopedEnv no_manifest(L"RUNFILES_MANIFEST_FILE");
  ScopedEnv no_dir(L"RUNFILES_DIR");
  testing::TempDir dir;
  std::wstring name = L"tool.exe";
  wchar_t* argv[] = {&name[0]};
  TestJavaLauncher launcher(kInfo, dir.Path(L"tool.exe"), 1, argv);
  TestJavaLauncher other(kInfo, dir.Path(L"tool.exe"), 1, argv);
  testing::WriteFileBytes(dir.Path(L"other.txt"), "stays");
  launcher.BeginRunFiles();
  other.BeginRunFiles();  // its sweep leaves the live run's lock alone
  for (const RunFile file : {RunFile::kFlagfile, RunFile::kJarManifest, RunFile::kClasspathJar}) {
    testing::WriteFileBytes(launcher.run_files->Path(file), "x");
  }
  const std::wstring jar_tmp = launcher.run_files->Path(RunFile::kJarToolDir);
  ASSERT_TRUE(CreateDirectoryW(jar_tmp.c_str(), nullptr));
  testing::WriteFileBytes(jar_tmp + L"\\left.tmp", "x");
  ASSERT_TRUE(CreateDirectoryW(launcher.GetJunctionBaseDir().c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW((launcher.GetJunctionBaseDir() + L"\\0").c_str(), nullptr));
  EXPECT_EQ(testing::ListDirectory(dir.path()).size(), 8u);
  launcher.RemoveTemporaryFiles(GetTickCount64() + 1000);
  EXPECT_EQ(testing::ListDirectory(dir.path()),
            (std::vector<std::wstring>{L"other.txt", L"tool-" + other.random_name + L"-run.lock"}));
  launcher.RemoveTemporaryFiles(GetTickCount64());  // nothing there: nothing to say
  other.RemoveTemporaryFiles(GetTickCount64());
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::wstring>{L"other.txt"});
}

}  // namespace
}  // namespace launcher
}  // namespace morva
