// The lifetime of a launcher's child, as processes: the child's tree ends with a killed
// launcher and outlives a normal end; Ctrl+C is the child's to answer; a launcher with a
// console, without one and detached from one hands the same bytes and exit codes on.
#include <gtest/gtest.h>
#include <windows.h>
#include <winioctl.h>
// After <windows.h>, whose types it uses.
#include <psapi.h>

#include <algorithm>
#include <string>

#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::BuildProgram;
using morva::testing::CapturedProcess;
using morva::testing::ChildCheckFailed;
using morva::testing::CommandLineOf;
using morva::testing::MakeLauncherCopy;
using morva::testing::NamedEvent;
using morva::testing::ProcessResult;
using morva::testing::ReadRecord;
using morva::testing::Record;
using morva::testing::RunChildAction;
using morva::testing::RunProcess;
using morva::testing::ScopedEnv;
using morva::testing::TempDir;
using morva::testing::Utf8;

typedef std::vector<std::pair<std::string, std::string>> Entries;

constexpr DWORD kReadyTimeoutMs = 30000;
// A process that the system ends goes within this time (measured: about a millisecond).
constexpr DWORD kGoneTimeoutMs = 1000;
// A launcher that Ctrl+C ends goes within this time (measured: a few milliseconds; the bound
// leaves room for a loaded machine, far below the seconds its work would still take).
constexpr DWORD kGoneAfterCtrlCMs = 3000;

BOOL WINAPI KeepRunningOnCtrlC(DWORD event) { return event == CTRL_C_EVENT; }

// The working set of `process`, in MiB: it grows with the pages of a mapped file that the
// process reads.
size_t WorkingSetMb(HANDLE process) {
  PROCESS_MEMORY_COUNTERS memory = {};
  memory.cb = sizeof(memory);
  if (!GetProcessMemoryInfo(process, &memory, sizeof(memory))) return 0;
  return memory.WorkingSetSize >> 20;
}

// Runs in a console of its own, made the way a terminal would make it; gives the child's
// output on this process's original stdout and stderr and exits with its exit code. With
// "--ctrl-c=EVENT", it sends Ctrl+C to the console once the event named EVENT is set. With
// "--ctrl-c-busy=MB", once the child's working set has grown by MB MiB (it is then deep in the
// read of a large mapped file, its start long done); the child must end within
// kGoneAfterCtrlCMs after it (else it is ended: exit code 243), and a last line
// "ended after N ms" on stdout says when it did.
TEST_CHILD_ACTION(in_own_console) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  FreeConsole();
  if (!AllocConsole()) return ChildCheckFailed("a console of its own could not be made");
  SetConsoleCtrlHandler(&KeepRunningOnCtrlC, TRUE);
  std::vector<std::wstring> rest(args.begin(), args.end());
  std::wstring ready;
  size_t busy_mb = 0;
  if (!rest.empty() && rest[0].compare(0, 9, L"--ctrl-c=") == 0) {
    ready = rest[0].substr(9);
    rest.erase(rest.begin());
  } else if (!rest.empty() && rest[0].compare(0, 14, L"--ctrl-c-busy=") == 0) {
    busy_mb = static_cast<size_t>(_wtoi(rest[0].c_str() + 14));
    rest.erase(rest.begin());
  }
  const std::wstring program = rest[0];
  rest.erase(rest.begin());
  CapturedProcess child(program, CommandLineOf(program, rest));
  if (!ready.empty()) {
    const HANDLE event = OpenEventW(SYNCHRONIZE, FALSE, ready.c_str());
    const bool set =
        event != nullptr && WaitForSingleObject(event, kReadyTimeoutMs) == WAIT_OBJECT_0;
    if (event != nullptr) CloseHandle(event);
    if (!set) return ChildCheckFailed("the child never said it was ready");
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
      return ChildCheckFailed("Ctrl+C could not be sent");
  }
  std::string ended;
  if (busy_mb > 0) {
    const size_t start_mb = WorkingSetMb(child.process());
    while (WorkingSetMb(child.process()) < start_mb + busy_mb) {
      if (WaitForSingleObject(child.process(), 5) != WAIT_TIMEOUT) {
        return ChildCheckFailed("the child ended before it was busy");
      }
    }
    const ULONGLONG sent = GetTickCount64();
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
      return ChildCheckFailed("Ctrl+C could not be sent");
    if (WaitForSingleObject(child.process(), kGoneAfterCtrlCMs) != WAIT_OBJECT_0) {
      TerminateProcess(child.process(), 243);
    }
    ended = "ended after " + std::to_string(GetTickCount64() - sent) + " ms\n";
  }
  ProcessResult result = child.Wait();
  result.out += ended;
  DWORD written = 0;
  WriteFile(out, result.out.data(), static_cast<DWORD>(result.out.size()), &written, nullptr);
  WriteFile(err, result.err.data(), static_cast<DWORD>(result.err.size()), &written, nullptr);
  return static_cast<int>(result.exit_code);
}

// Runs in a console of its own and sweeps a Ctrl+C over the start of a launcher's child:
// "ctrl_c_sweep COPY RECORD MARK MAX_MS STEP_MS" starts COPY for each delay from 0 to MAX_MS,
// sends Ctrl+C that long after the launcher is on the console, and sorts how each run ended: by
// the child's own Ctrl+C answer (its RECORDER_CTRL_C_EXIT code, 7), by the child's default
// handling (0xC000013A on Windows, 0 under Wine), cut short in its answer (it heard the event:
// its MARK exists, and the run ended otherwise), or stopped by the launcher (0xC000013A) after
// its child had run (its RECORD exists: it was ended unheard) or before. A run that goes on 5 s
// after the Ctrl+C (nobody acted) is ended and counted; the action fails (exit 1) if one went on
// or was cut short. The counts are printed on stdout.
TEST_CHILD_ACTION(ctrl_c_sweep) {
  const HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  FreeConsole();
  if (!AllocConsole()) return ChildCheckFailed("a console of its own could not be made");
  SetConsoleCtrlHandler(&KeepRunningOnCtrlC, TRUE);
  const std::wstring copy = args.at(0);
  const std::wstring record = args.at(1);
  const std::wstring mark = args.at(2);
  const int max_ms = _wtoi(args.at(3).c_str());
  const int step_ms = _wtoi(args.at(4).c_str());
  int runs = 0, answered = 0, by_default = 0, unheard = 0, before = 0, went_on = 0, cut_short = 0;
  for (int delay = 0; delay <= max_ms; delay += step_ms, ++runs) {
    DeleteFileW(record.c_str());
    DeleteFileW(mark.c_str());
    CapturedProcess launcher(copy, CommandLineOf(copy, {}));
    if (!launcher.started()) return ChildCheckFailed("the launcher copy did not start");
    const DWORD id = GetProcessId(launcher.process());
    for (bool attached = false; !attached;) {
      DWORD ids[64];
      const DWORD count = GetConsoleProcessList(ids, 64);
      attached =
          std::find(ids, ids + std::min<DWORD>(count, 64), id) != ids + std::min<DWORD>(count, 64);
      if (!attached && WaitForSingleObject(launcher.process(), 0) != WAIT_TIMEOUT) {
        return ChildCheckFailed("the launcher ended before it was on the console");
      }
    }
    Sleep(static_cast<DWORD>(delay));  // the sweep's variable, not a wait for anything
    if (!GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0))
      return ChildCheckFailed("Ctrl+C could not be sent");
    if (WaitForSingleObject(launcher.process(), 5000) != WAIT_OBJECT_0) {
      ++went_on;
      TerminateProcess(launcher.process(), 1);
    }
    const DWORD code = launcher.Wait().exit_code;
    const bool child_ran = GetFileAttributesW(record.c_str()) != INVALID_FILE_ATTRIBUTES;
    const bool heard = GetFileAttributesW(mark.c_str()) != INVALID_FILE_ATTRIBUTES;
    if (heard && code != 7) {
      ++cut_short;
    } else if (code == 7) {
      ++answered;
    } else if (code == 0) {
      ++by_default;
    } else if (code == STATUS_CONTROL_C_EXIT) {
      ++(child_ran ? unheard : before);
    }
  }
  const std::string counts = "runs " + std::to_string(runs) + ": answered by the child " +
                             std::to_string(answered) + ", by its default handling " +
                             std::to_string(by_default) + ", stopped before the child ran " +
                             std::to_string(before) + ", ended unheard " + std::to_string(unheard) +
                             ", cut short in its answer " + std::to_string(cut_short) +
                             ", went on without anyone acting " + std::to_string(went_on) + "\n";
  DWORD written = 0;
  WriteFile(out, counts.data(), static_cast<DWORD>(counts.size()), &written, nullptr);
  return went_on == 0 && cut_short == 0 ? 0 : 1;
}

class ProcessLifetimeTest : public ::testing::Test {
 protected:
  ProcessLifetimeTest() {
    CreateDirectoryW(dir_.Path(L"bin").c_str(), nullptr);
    CopyFileW(BuildProgram(L"recorder.exe").c_str(), interpreter_.c_str(), FALSE);
  }

  void MakePythonCopy() {
    MakeLauncherCopy(launcher_, {{"binary_type", "Python"},
                                 {"workspace_name", "ws"},
                                 {"symlink_runfiles_enabled", "0"},
                                 {"python_bin_path", Utf8(interpreter_)},
                                 {"use_zip_file", "0"}});
  }

  void MakeJavaCopy() {
    MakeLauncherCopy(launcher_, {{"binary_type", "Java"},
                                 {"workspace_name", "ws"},
                                 {"symlink_runfiles_enabled", "0"},
                                 {"java_bin_path", Utf8(interpreter_)},
                                 {"jar_bin_path", Utf8(interpreter_)},
                                 {"java_start_class", "Main"},
                                 {"classpath", "a.jar;b.jar"},
                                 {"jvm_flags", ""}});
  }

  // A process that the record names, ended and closed when the test is done with it, so that no
  // sleeper outlives a failed test.
  class RecordedProcess {
   public:
    explicit RecordedProcess(uint32_t pid)
        : handle_(pid == 0
                      ? nullptr
                      : OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION,
                                    FALSE, pid)) {}
    ~RecordedProcess() {
      if (handle_ == nullptr) return;
      TerminateProcess(handle_, 1);
      CloseHandle(handle_);
    }
    RecordedProcess(const RecordedProcess&) = delete;
    RecordedProcess& operator=(const RecordedProcess&) = delete;
    HANDLE get() const { return handle_; }

   private:
    const HANDLE handle_;
  };

  TempDir dir_;
  const std::wstring interpreter_ = dir_.Path(L"interp.exe");
  const std::wstring launcher_ = dir_.Path(L"bin\\tool.exe");
  const std::wstring record_ = dir_.Path(L"record");
  NamedEvent ready_;
  ScopedEnv out_{L"RECORDER_OUT", record_};
  ScopedEnv ready_env_{L"RECORDER_READY", ready_.name()};
  ScopedEnv exit_{L"RECORDER_EXIT"};
  ScopedEnv sleep_{L"RECORDER_SLEEP_MS"};
  ScopedEnv spawn_{L"RECORDER_SPAWN"};
  ScopedEnv ctrl_c_{L"RECORDER_CTRL_C_EXIT"};
  ScopedEnv stdout_{L"RECORDER_STDOUT"};
  ScopedEnv stderr_{L"RECORDER_STDERR"};
  ScopedEnv manifest_env_{L"RUNFILES_MANIFEST_FILE"};
  ScopedEnv dir_env_{L"RUNFILES_DIR"};
};

TEST_F(ProcessLifetimeTest, AKilledLauncherTakesTheChildTreeWithIt) {
  MakePythonCopy();
  SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", L"60000");
  SetEnvironmentVariableW(L"RECORDER_SPAWN", L"60000");
  CapturedProcess launcher(launcher_, CommandLineOf(launcher_, {}));
  ASSERT_TRUE(launcher.started());
  ASSERT_TRUE(ready_.WaitSet(kReadyTimeoutMs));
  const Record record = ReadRecord(record_);
  const RecordedProcess child(record.pid);
  const RecordedProcess grandchild(record.spawned);
  ASSERT_NE(child.get(), nullptr);
  ASSERT_NE(grandchild.get(), nullptr);

  ASSERT_TRUE(TerminateProcess(launcher.process(), 9));
  EXPECT_EQ(WaitForSingleObject(child.get(), kGoneTimeoutMs), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(grandchild.get(), kGoneTimeoutMs), WAIT_OBJECT_0);
  EXPECT_EQ(launcher.Wait().exit_code, 9u);
}

TEST_F(ProcessLifetimeTest, ANormalEndLeavesABackgroundProcessRunning) {
  MakePythonCopy();
  SetEnvironmentVariableW(L"RECORDER_SPAWN", L"60000");
  SetEnvironmentVariableW(L"RECORDER_EXIT", L"4");
  const ProcessResult result = RunProcess(launcher_, {});
  EXPECT_EQ(result.exit_code, 4u) << result.err;
  const RecordedProcess background(ReadRecord(record_).spawned);
  ASSERT_NE(background.get(), nullptr);
  // The process of that id is the recorder's copy, still running.
  wchar_t image[MAX_PATH];
  DWORD size = MAX_PATH;
  ASSERT_TRUE(QueryFullProcessImageNameW(background.get(), 0, image, &size)) << GetLastError();
  EXPECT_EQ(testing::AsciiLower(image), testing::AsciiLower(interpreter_));
  EXPECT_EQ(WaitForSingleObject(background.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
}

// Ctrl+C in the launcher's console: the child cleans up and exits with its own code, and the
// launcher waits for it, returns that code and leaves no classpath file behind.
TEST_F(ProcessLifetimeTest, CtrlCIsTheChildsToAnswer) {
  SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", L"60000");
  SetEnvironmentVariableW(L"RECORDER_CTRL_C_EXIT", L"42");
  const struct {
    const char* name;
    bool java;
  } cases[] = {{"Python", false}, {"Java with an argument file", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    DeleteFileW(record_.c_str());
    ready_.Reset();
    std::vector<std::wstring> args = {L"--ctrl-c=" + ready_.name(), launcher_};
    if (c.java) {
      MakeJavaCopy();
      args.insert(args.end(), {L"--java_version=11", L"--classpath_limit=0"});
    } else {
      MakePythonCopy();
    }
    const ProcessResult result = RunChildAction("in_own_console", args);
    EXPECT_EQ(result.exit_code, 42u) << result.err;
    EXPECT_EQ(result.err, "");
    const Record record = ReadRecord(record_);
    EXPECT_GE(record.console_processes, 3u);  // its console is the launcher's and ours
    if (c.java) {
      ASSERT_GE(record.argv.size(), 3u);
      EXPECT_EQ(record.argv[2].substr(0, 1), L"@");  // the argument file was in use
      EXPECT_EQ(testing::ListDirectory(dir_.Path(L"bin")), std::vector<std::wstring>{L"tool.exe"});
    }
  }
}

// A Ctrl+C swept over the start of the child: every run ends, by the child's answer or by the
// launcher's stop; none goes on as if nothing had been pressed (a child that attached after the
// event was dispatched, or one found suspended and later resumed, did), and no child that heard
// the event is cut short in an answer that takes its time (0.7 s, a JVM's shutdown hooks).
TEST_F(ProcessLifetimeTest, CtrlCSweptOverTheChildsStart) {
  SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", L"60000");
  SetEnvironmentVariableW(L"RECORDER_CTRL_C_EXIT", L"7");
  SetEnvironmentVariableW(L"RECORDER_READY", nullptr);
  const std::wstring mark = dir_.Path(L"heard");
  ScopedEnv answer(L"RECORDER_CTRL_C_ANSWER_MS", L"700");
  ScopedEnv mark_env(L"RECORDER_CTRL_C_MARK", mark);
  MakePythonCopy();
  const ProcessResult result =
      RunChildAction("ctrl_c_sweep", {launcher_, record_, mark, L"90", L"6"});
  printf("[ sweep    ] %s", result.out.c_str());
  EXPECT_EQ(result.exit_code, 0u) << result.out << result.err;
}

// Ctrl+C while nothing of the child's tree is on the console (a child that left it, as a GUI
// program never joins it; under Wine a GUI program stays attached, so such a child stands in):
// the launcher ends the tree at once, removes its files and ends with STATUS_CONTROL_C_EXIT.
TEST_F(ProcessLifetimeTest, CtrlCThatNothingOfTheTreeHearsStopsTheRun) {
  SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", L"60000");
  ScopedEnv free_console(L"RECORDER_FREE_CONSOLE", L"1");
  for (const bool java : {false, true}) {
    SCOPED_TRACE(java ? "Java with an argument file" : "Python");
    DeleteFileW(record_.c_str());
    ready_.Reset();
    std::vector<std::wstring> args = {L"--ctrl-c=" + ready_.name(), launcher_};
    if (java) {
      MakeJavaCopy();
      args.insert(args.end(), {L"--java_version=11", L"--classpath_limit=0"});
    } else {
      MakePythonCopy();
    }
    const ProcessResult result = RunChildAction("in_own_console", args);
    EXPECT_EQ(result.exit_code, static_cast<uint32_t>(STATUS_CONTROL_C_EXIT)) << result.err;
    EXPECT_EQ(result.err, "");
    const Record record = ReadRecord(record_);
    EXPECT_LE(record.console_processes, 1u);  // it had left the console when it wrote this
    const RecordedProcess child(record.pid);
    if (child.get() != nullptr) {
      EXPECT_EQ(WaitForSingleObject(child.get(), kGoneTimeoutMs), WAIT_OBJECT_0);
    }
    if (java) {
      ASSERT_GE(record.argv.size(), 3u);
      EXPECT_EQ(record.argv[2].substr(0, 1), L"@");  // the argument file was in use
    }
    EXPECT_EQ(testing::ListDirectory(dir_.Path(L"bin")), std::vector<std::wstring>{L"tool.exe"});
  }
}

// Ctrl+C while the launcher reads a huge MANIFEST, before any child has started: it ends at
// once with STATUS_CONTROL_C_EXIT, a run and a dry run alike, and leaves nothing. The MANIFEST's
// line ends in a sparse NUL run of 64 GiB, which takes far longer to read than the bound.
TEST_F(ProcessLifetimeTest, CtrlCBeforeTheChildEndsTheLauncherAtOnce) {
  MakePythonCopy();
  const std::wstring manifest = launcher_ + L".runfiles_manifest";
  testing::WriteFileBytes(manifest, "ws/x C:\\x");
  {
    const HANDLE file = CreateFileW(manifest.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 64LL << 30;
    const bool grown = SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file);
    CloseHandle(file);
    ASSERT_TRUE(grown) << "a sparse file of 64 GiB cannot be made here";
  }
  for (const bool dry_run : {false, true}) {
    SCOPED_TRACE(dry_run ? "dry run" : "run");
    std::vector<std::wstring> args = {L"--ctrl-c-busy=256", launcher_};
    if (dry_run) args.push_back(L"--print_launcher_command");
    const ProcessResult result = RunChildAction("in_own_console", args);
    EXPECT_EQ(result.exit_code, static_cast<uint32_t>(STATUS_CONTROL_C_EXIT)) << result.err;
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.out.compare(0, 12, "ended after "), 0) << result.out;
    printf("[ ctrl-c   ] %s: %s", dry_run ? "dry run" : "run", result.out.c_str());
    EXPECT_LT(std::stoul(result.out.substr(12)), kGoneAfterCtrlCMs);
    EXPECT_EQ(GetFileAttributesW(record_.c_str()), INVALID_FILE_ATTRIBUTES);  // no child ran
    EXPECT_EQ(testing::ListDirectory(dir_.Path(L"bin")),
              (std::vector<std::wstring>{L"tool.exe", L"tool.exe.runfiles_manifest"}));
  }
  DeleteFileW(manifest.c_str());
}

// The main cases, with the launcher detached from any console and in a console of its own: the
// same exit codes, arguments and output bytes.
TEST_F(ProcessLifetimeTest, TheSameRunWithAndWithoutAConsole) {
  MakePythonCopy();
  const std::wstring broken = dir_.Path(L"bin\\broken.exe");
  MakeLauncherCopy(
      broken,
      {{"binary_type", "Python"}, {"workspace_name", "ws"}, {"symlink_runfiles_enabled", "0"}});
  SetEnvironmentVariableW(L"RECORDER_STDOUT", L"out \u00e9\n");
  SetEnvironmentVariableW(L"RECORDER_STDERR", L"err\r\n");
  SetEnvironmentVariableW(L"RECORDER_EXIT", L"3");
  const std::vector<std::wstring> args = {L"a b", L"", L"\"q\"", L"caf\u00e9\\"};
  for (const bool console : {false, true}) {
    SCOPED_TRACE(console ? "in a console" : "detached");
    auto run = [&](const std::wstring& program) {
      if (!console) return RunProcess(program, args, DETACHED_PROCESS);
      std::vector<std::wstring> action_args = {program};
      action_args.insert(action_args.end(), args.begin(), args.end());
      return RunChildAction("in_own_console", action_args);
    };
    DeleteFileW(record_.c_str());
    ProcessResult result = run(launcher_);
    EXPECT_EQ(result.exit_code, 3u);
    EXPECT_EQ(result.out, "out \xc3\xa9\n");
    EXPECT_EQ(result.err, "err\r\n");
    const Record record = ReadRecord(record_);
    std::vector<std::wstring> expected = {interpreter_, dir_.Path(L"bin\\tool")};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(record.argv, expected);
    // In a console the child shares it; without one it has a hidden console of its own.
    if (console) {
      EXPECT_GE(record.console_processes, 3u);
    } else {
      EXPECT_LE(record.console_processes, 1u);
    }

    result = run(broken);
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "LAUNCHER ERROR: Cannot find key \"python_bin_path\" from launch data.\r\n\r\n");
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
