// The start of a child process: its standard handles, the job object, the record of the running
// child and the console control handler of the launch.
#include "launcher/process.h"

namespace morva {
namespace launcher {
namespace {

// Shared with the console control handler, which runs on a thread of its own.
SRWLOCK child_lock = SRWLOCK_INIT;
HANDLE running_child = nullptr;     // the process handle, owned by RunChildProcess
bool child_in_our_console = false;  // it receives the console's Ctrl+C itself
bool stop_requested = false;

class ChildLock {
 public:
  ChildLock() { AcquireSRWLockExclusive(&child_lock); }
  ~ChildLock() { ReleaseSRWLockExclusive(&child_lock); }
  ChildLock(const ChildLock&) = delete;
  ChildLock& operator=(const ChildLock&) = delete;
};

bool SetJobLimits(HANDLE job, DWORD limits) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info = {};
  info.BasicLimitInformation.LimitFlags = limits;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof(info));
}

}  // namespace

bool CreateChildProcess(wchar_t* command_line, DWORD flags, const HANDLE* standard_handles,
                        PROCESS_INFORMATION* process_info) {
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup.StartupInfo);
  StandardHandles standard;
  HANDLE own[3];
  if (standard_handles == nullptr) {
    if (HasConsole()) {
      // The child shares the console; the system gives it the launcher's standard handles.
      return CreateProcessW(nullptr, command_line, nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                            &startup.StartupInfo, process_info);
    }
    // Without a console the child would get a new one and none of the launcher's handles: hand
    // them on explicitly, and inherit nothing else.
    DuplicateStandardHandles(&standard);
    for (int i = 0; i < 3; ++i) own[i] = standard.handles[i].Get();
    standard_handles = own;
    flags |= CREATE_NO_WINDOW;
  }
  HANDLE inherited[3];
  DWORD count = 0;
  for (int i = 0; i < 3; ++i) {
    if (standard_handles[i] != nullptr) inherited[count++] = standard_handles[i];
  }
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = standard_handles[0];
  startup.StartupInfo.hStdOutput = standard_handles[1];
  startup.StartupInfo.hStdError = standard_handles[2];
  // Room for a list of one attribute (48 bytes on x64).
  alignas(16) char attributes[256];
  if (count > 0) {
    SIZE_T size = sizeof(attributes);
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes);
    if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return false;
    startup.StartupInfo.cb = sizeof(startup);
    startup.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
    if (!UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
      DeleteProcThreadAttributeList(list);
      return false;
    }
  }
  const bool started = CreateProcessW(nullptr, command_line, nullptr, nullptr, count > 0, flags,
                                      nullptr, nullptr, &startup.StartupInfo, process_info);
  const DWORD error = GetLastError();
  if (startup.lpAttributeList != nullptr) DeleteProcThreadAttributeList(startup.lpAttributeList);
  SetLastError(error);
  return started;
}

bool HasConsole() {
  DWORD process = 0;
  return GetConsoleProcessList(&process, 1) != 0;
}

windows::ScopedKernelHandle CreateLifetimeJob() {
  windows::ScopedKernelHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job.IsValid() && !SetJobLimits(job.Get(), JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                                    JOB_OBJECT_LIMIT_BREAKAWAY_OK)) {
    job.Reset(nullptr);
  }
  return job;
}

bool ReleaseLifetimeJob(HANDLE job) { return SetJobLimits(job, JOB_OBJECT_LIMIT_BREAKAWAY_OK); }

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

StartResult StartSuspendedChild(wchar_t* command_line, bool suppress_console_window,
                                const HANDLE* standard_handles, PROCESS_INFORMATION* process_info) {
  // Under the lock, so that a Ctrl+C either finds the child recorded or stops this start.
  ChildLock lock;
  if (stop_requested) return StartResult::kStopRequested;
  const DWORD flags = CREATE_SUSPENDED | (suppress_console_window ? CREATE_NO_WINDOW : 0);
  if (!CreateChildProcess(command_line, flags, standard_handles, process_info)) {
    return StartResult::kFailed;
  }
  running_child = process_info->hProcess;
  // A child without a window has a console of its own, which the user's Ctrl+C never reaches.
  child_in_our_console = !suppress_console_window;
  return StartResult::kStarted;
}

void ClearRunningChild() {
  ChildLock lock;
  running_child = nullptr;
}

BOOL WINAPI ConsoleControlHandler(DWORD event) {
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  windows::ScopedKernelHandle child;
  {
    ChildLock lock;
    if (interrupt && (running_child == nullptr || !child_in_our_console)) {
      // Nothing that hears it runs (or only the jar tool, in a console of its own): stop at
      // the next start.
      stop_requested = true;
      return TRUE;
    }
    if (running_child == nullptr) return FALSE;
    // A handle of the handler's own: the launcher closes its handle when the child ends.
    HANDLE duplicate = nullptr;
    if (!interrupt && DuplicateHandle(GetCurrentProcess(), running_child, GetCurrentProcess(),
                                      &duplicate, SYNCHRONIZE, FALSE, 0)) {
      child.Reset(duplicate);
    }
  }
  if (interrupt) return TRUE;
  if (event != CTRL_CLOSE_EVENT && event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT) {
    return FALSE;
  }
  if (child.IsValid()) WaitForSingleObject(child.Get(), INFINITE);
  return TRUE;
}

void InstallConsoleControlHandler() { SetConsoleCtrlHandler(&ConsoleControlHandler, TRUE); }

void SetRunningChildForTesting(HANDLE process, bool in_our_console) {
  ChildLock lock;
  running_child = process;
  child_in_our_console = in_our_console;
}

bool TakeStopRequestForTesting() {
  ChildLock lock;
  const bool requested = stop_requested;
  stop_requested = false;
  return requested;
}

}  // namespace launcher
}  // namespace morva
