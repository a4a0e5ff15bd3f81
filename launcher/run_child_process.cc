// The launcher's start of its child: dry run, runfiles environment, a suspended start inside a
// job object, wait, exit code.
#include <windows.h>

#include <memory>

#include "launcher/binary_launcher_base.h"
#include "launcher/console_control.h"
#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "launcher/lifetime_job.h"
#include "launcher/run_files.h"
#include "launcher/standard_streams.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {

ExitCode BinaryLauncherBase::RunChildProcess(const std::wstring& executable,
                                             const std::vector<std::wstring>& arguments,
                                             const ChildOptions& options) const {
  std::vector<std::wstring> escaped;
  escaped.reserve(arguments.size());
  for (const std::wstring& argument : arguments) escaped.push_back(EscapeArgument(argument));

  for (const std::wstring& argument : escaped) {
    if (argument != L"--print_launcher_command") continue;
    // The dry run: the program and its escaped arguments, one per line.
    std::wstring listing = executable + L"\r\n";
    for (const std::wstring& line : escaped) listing += line + L"\r\n";
    WriteUtf8(STD_OUTPUT_HANDLE, wyrle_util::WstringToCstring(listing));
    return 0;
  }

  if (symlink_runfiles || runfiles.ManifestFile().empty()) {
    WriteEnv(L"RUNFILES_DIR", runfiles.RunfilesDir());
  } else {
    WriteEnv(L"RUNFILES_MANIFEST_ONLY", L"1");
    WriteEnv(L"RUNFILES_MANIFEST_FILE", runfiles.ManifestFile());
  }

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
    start = StartSuspendedChild(command_line.get(), options.suppress_console_window,
                                static_cast<const HANDLE*>(options.standard_handles), job.Get(),
                                &process_info, &in_job, options.target);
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
    return error;
  }
  WaitForSingleObject(process.Get(), INFINITE);
  ClearRunningChild(options.target);
  DWORD exit_code = 0;
  GetExitCodeProcess(process.Get(), &exit_code);
  // A normal end of the target: what it left running on purpose outlives the launcher. What a
  // step of the run (the jar tool) left behind ends with its job, here: it would hold the step's
  // pipes and outlast the run.
  if (job.IsValid() && options.target) ReleaseLifetimeJob(job.Get());
  return exit_code;
}

}  // namespace launcher
}  // namespace morva
