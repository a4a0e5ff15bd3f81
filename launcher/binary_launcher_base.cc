#include "launcher/binary_launcher_base.h"

#include <windows.h>

#include <cwchar>
#include <memory>

#include "launcher/error_output.h"
#include "launcher/interpreter_search.h"
#include "launcher/launcher_util.h"
#include "launcher/process/child_start.h"
#include "launcher/process/console_control.h"
#include "launcher/process/lifetime_job.h"
#include "launcher/process/run_lock.h"
#include "launcher/process/standard_streams.h"
#include "launcher/process/windowless.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/path_text.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {

BinaryLauncherBase::BinaryLauncherBase(const LaunchInfoMap& info, const std::wstring& path,
                                       int argc, wchar_t* argv[],
                                       const std::vector<RunfileRequest>& wanted)
    : launcher_path(path), launch_info(info), runfiles(path), symlink_runfiles(false) {
  const std::wstring workspace = LookupLaunchInfo("workspace_name");
  symlink_runfiles = LookupLaunchInfo("symlink_runfiles_enabled") == L"1";
  for (int i = 0; i < argc; ++i) arguments.push_back(argv[i]);
  runfiles.Read(workspace, wanted);
}

std::wstring BinaryLauncherBase::LookupLaunchInfo(const char* key) const {
  const auto entry = launch_info.find(key);
  if (entry == launch_info.end()) {
    Die("Cannot find key \"%hs\" from launch data.\n", key);
  }
  return entry->second;
}

std::wstring LaunchInfoValue(const LaunchInfoMap& launch_info, const char* key) {
  const auto entry = launch_info.find(key);
  return entry == launch_info.end() ? std::wstring() : entry->second;
}

std::vector<RunfileRequest> RunfileRequestsOf(const LaunchInfoMap& launch_info,
                                              std::initializer_list<RunfilePathKey> keys) {
  std::vector<RunfileRequest> requests;
  for (const RunfilePathKey& key : keys) {
    requests.push_back({LaunchInfoValue(launch_info, key.key), key.has_workspace_name});
  }
  return requests;
}

std::wstring BinaryLauncherBase::LookupLaunchInfoOrEmpty(const char* key) const {
  return LaunchInfoValue(launch_info, key);
}

std::wstring BinaryLauncherBase::EscapeArgument(const std::wstring& argument) const {
  return launcher::EscapeWindowsArgument(argument);
}

std::wstring BinaryLauncherBase::EscapeWindowsArgument(const std::wstring& argument) {
  return launcher::EscapeWindowsArgument(argument);
}

std::wstring BinaryLauncherBase::JoinCommandLine(const std::wstring& executable,
                                                 const std::vector<std::wstring>& arguments) {
  return launcher::JoinCommandLine(executable, arguments);
}

void BinaryLauncherBase::BuildCommandLine(const std::wstring& executable,
                                          const std::vector<std::wstring>& arguments,
                                          wchar_t* command_line) {
  const std::wstring line = launcher::JoinCommandLine(executable, arguments);
  if (line.size() > kMaxCommandLineLength) Die("Command line too long: %s", line.c_str());
  wmemcpy(command_line, line.c_str(), line.size() + 1);
}

std::wstring BinaryLauncherBase::GetRunfilesPath() const {
  std::wstring path = runfiles.DirBesideLauncher();
  windows::ReplaceAll(&path, L'/', L'\\');
  return path;
}

ExitCode BinaryLauncherBase::RunChildProcess(const std::wstring& program,
                                             const std::vector<std::wstring>& child_arguments,
                                             const ChildOptions& options) const {
  // A windowless copy's target: the windowed interpreter where one stands beside.
  const std::wstring executable =
      options.target && IsWindowlessCopy() ? WindowedInterpreter(program) : program;
  std::vector<std::wstring> escaped;
  escaped.reserve(child_arguments.size());
  for (const std::wstring& argument : child_arguments) escaped.push_back(EscapeArgument(argument));

  for (const std::wstring& argument : escaped) {
    if (argument != L"--print_launcher_command") continue;
    // The dry run: the program and its escaped child_arguments, one per line.
    std::wstring listing = executable + L"\r\n";
    for (const std::wstring& line : escaped) listing += line + L"\r\n";
    WriteUtf8(STD_OUTPUT_HANDLE, wyrle_util::WstringToCstring(listing));
    return 0;
  }

  runfiles.ExportToChild(symlink_runfiles);

  std::unique_ptr<wchar_t[]> command_line(new wchar_t[kCommandLineBufferSize]);
  BuildCommandLine(executable, escaped, command_line.get());

  // The job exists before the child runs a single instruction, so that every process of its
  // tree is in it. Without a job the child runs as it would have without one.
  windows::ScopedKernelHandle job;
  PROCESS_INFORMATION process_info = {};
  StartResult start = StartResult::kFailed;
  bool in_job = false;
  if (options.executable_exists) {
    job = CreateLifetimeJob();
    LaunchOptions launch;
    launch.image = executable.c_str();
    launch.suppress_console_window = options.suppress_console_window;
    launch.standard_handles = static_cast<const HANDLE*>(options.standard_handles);
    launch.job = job.Get();
    launch.target = options.target;
    start = StartChild(command_line.get(), launch, &process_info, &in_job);
  } else {
    SetLastError(ERROR_FILE_NOT_FOUND);
  }
  // A console event came while no child ran: its handler removes the run's files and ends the
  // process.
  if (start == StartResult::kStopRequested) WaitForTheStop();
  // Released in reverse order: the process handle first, then the thread handle.
  windows::ScopedKernelHandle thread(process_info.hThread);
  windows::ScopedKernelHandle process(process_info.hProcess);
  if (!in_job) job.Reset(nullptr);
  if (start == StartResult::kFailed) {
    const DWORD error = GetLastError();
    const std::string reason = DescribeLastError();
    PrintError("Cannot launch process: %s\nReason: %hs", command_line.get(), reason.c_str());
    // What was looked for: the launch data key that named the program, and the PATH search.
    if (options.program_key != nullptr) {
      PrintError("The program is the launch data's %hs, \"%s\"%hs", options.program_key,
                 LookupLaunchInfoOrEmpty(options.program_key).c_str(),
                 options.not_on_path ? ": not found on PATH either" : "");
    }
    return error;
  }
  if (options.target && IsWindowlessCopy()) SettleWindowlessCopy();
  const ULONGLONG started = GetTickCount64();
  Trace("child: process %u started: %s", static_cast<unsigned>(process_info.dwProcessId),
        command_line.get());
  WaitForSingleObject(process.Get(), INFINITE);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.Get(), &exit_code);
  Trace("child: process %u ended after %u ms, exit code %u",
        static_cast<unsigned>(process_info.dwProcessId),
        static_cast<unsigned>(GetTickCount64() - started), static_cast<unsigned>(exit_code));
  ClearRunningChild(options.target, exit_code);
  // A normal end of the target: what it left running on purpose outlives the launcher. What a
  // step of the run (the jar tool) left behind ends with its job, here: it would hold the step's
  // pipes and outlast the run.
  if (job.IsValid() && options.target) LiftKillOnClose(job.Get());
  return exit_code;
}

}  // namespace launcher
}  // namespace morva
