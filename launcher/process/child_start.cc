#include "launcher/process/child_start.h"

#include "launcher/launch_data/pe_layout.h"
#include "launcher/process/console_control.h"
#include "launcher/process/run_lock.h"

namespace morva {
namespace launcher {

DWORD InheritedHandleList(const HANDLE* standard_handles, HANDLE* list) {
  DWORD count = 0;
  for (int i = 0; i < 3; ++i) {
    const HANDLE handle = standard_handles[i];
    bool listed = handle == nullptr;
    for (DWORD j = 0; j < count; ++j) listed = listed || list[j] == handle;
    if (!listed) list[count++] = handle;
  }
  return count;
}

bool CreateChildProcess(wchar_t* command_line, DWORD flags, const HANDLE* standard_handles,
                        HANDLE job, PROCESS_INFORMATION* process_info, bool* in_job) {
  STARTUPINFOEXW startup = {};
  StandardHandles standard;
  HANDLE own[3];
  if (standard_handles == nullptr && !HasConsole()) {
    // Without a console the child would get a new one and none of the launcher's handles: hand
    // them on explicitly, and inherit nothing else.
    DuplicateStandardHandles(&standard);
    for (int i = 0; i < 3; ++i) own[i] = standard.handles[i].Get();
    standard_handles = own;
    flags |= CREATE_NO_WINDOW;
  }
  // With a console and no handles of its own, the child shares the console and the system gives
  // it the launcher's standard handles.
  HANDLE inherited[3];
  DWORD count = 0;
  if (standard_handles != nullptr) {
    count = InheritedHandleList(standard_handles, inherited);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard_handles[0];
    startup.StartupInfo.hStdOutput = standard_handles[1];
    startup.StartupInfo.hStdError = standard_handles[2];
  }
  // The child joins the job as it is created, so that no moment passes in which a killed
  // launcher would leave it suspended and outside the job. Where the system does not know that
  // attribute, or the job cannot be joined (CreateProcessW then fails), it starts once more
  // without it and the caller assigns it.
  for (bool with_job = job != nullptr;; with_job = false) {
    const DWORD attribute_count = (count > 0 ? 1 : 0) + (with_job ? 1 : 0);
    windows::ScopedProcThreadAttributeList attributes;
    if (attribute_count > 0 && !attributes.Initialize(attribute_count)) return false;
    const LPPROC_THREAD_ATTRIBUTE_LIST list = attributes.Get();
    const bool listed = count == 0 || UpdateProcThreadAttribute(
                                          list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                          count * sizeof(HANDLE), nullptr, nullptr);
    const bool job_listed = listed && with_job &&
                            UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_JOB_LIST, &job,
                                                      sizeof(job), nullptr, nullptr);
    startup.lpAttributeList = attribute_count > 0 ? list : nullptr;
    startup.StartupInfo.cb = attribute_count > 0 ? sizeof(startup) : sizeof(startup.StartupInfo);
    const DWORD extended = attribute_count > 0 ? EXTENDED_STARTUPINFO_PRESENT : 0;
    const bool started =
        listed && job_listed == with_job &&
        CreateProcessW(nullptr, command_line, nullptr, nullptr, count > 0, flags | extended,
                       nullptr, nullptr, &startup.StartupInfo, process_info);
    if (started) {
      *in_job = with_job;
      return true;
    }
    if (!with_job || !listed) return false;
  }
}

bool ResumeChild(HANDLE thread, HANDLE process) {
  if (ResumeThread(thread) != static_cast<DWORD>(-1)) return true;
  const DWORD error = GetLastError();
  // Under Wine a Linux program runs at once: its resume fails, and so does a wait on it. A child
  // that is still suspended would wait for ever: it is ended.
  if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return true;
  TerminateProcess(process, error);
  WaitForSingleObject(process, INFINITE);
  SetLastError(error);
  return false;
}

StartResult StartChild(wchar_t* command_line, const LaunchOptions& options,
                       PROCESS_INFORMATION* process_info, bool* in_job) {
  // Under the lock, so that a Ctrl+C either finds the child recorded or stops this start.
  RunLock lock;
  if (StopRequested()) return StartResult::kStopRequested;
  const DWORD flags = CREATE_SUSPENDED | (options.suppress_console_window ? CREATE_NO_WINDOW : 0);
  if (!CreateChildProcess(command_line, flags, options.standard_handles, options.job, process_info,
                          in_job)) {
    return StartResult::kFailed;
  }
  if (!*in_job) {
    *in_job =
        options.job != nullptr && AssignProcessToJobObject(options.job, process_info->hProcess);
  }
  const bool joins = !options.suppress_console_window && options.image != nullptr &&
                     JoinsLauncherConsole(options.image);
  // Resumed under the lock too: a console event finds the child not started at all, or started,
  // running and recorded, never suspended.
  if (!ResumeChild(process_info->hThread, process_info->hProcess)) return StartResult::kFailed;
  RecordRunningChild(process_info->hProcess, *in_job ? options.job : nullptr, options.target,
                     joins);
  return StartResult::kStarted;
}

bool HasConsole() {
  DWORD process = 0;
  return GetConsoleProcessList(&process, 1) != 0;
}

bool JoinsLauncherConsole(const wchar_t* image) {
  if (!HasConsole()) return false;
  const windows::ScopedFileHandle file(
      CreateFileW(image, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, 0, nullptr));
  unsigned char head[kPeHeadSize];
  DWORD read = 0;
  if (!file.IsValid() || !ReadFile(file.Get(), head, sizeof(head), &read, nullptr)) return false;
  PeLayout layout;
  std::string error;
  return ParsePeLayout(head, read, UINT64_MAX, &layout, &error) && layout.is_pe &&
         layout.subsystem == kSubsystemConsole;
}

void DuplicateStandardHandles(StandardHandles* standard) {
  const DWORD kinds[3] = {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE};
  for (int i = 0; i < 3; ++i) {
    const HANDLE own = GetStdHandle(kinds[i]);
    HANDLE duplicate = nullptr;
    if (own != nullptr && own != INVALID_HANDLE_VALUE &&
        DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &duplicate, 0, TRUE,
                        DUPLICATE_SAME_ACCESS)) {
      standard->handles[i].Reset(duplicate);
    }
  }
}

}  // namespace launcher
}  // namespace morva
