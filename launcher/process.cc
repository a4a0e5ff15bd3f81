// The start of a child process: its standard handles, the job object, the record of the running
// child and the console control handler of the launch.
#include "launcher/process.h"

#include <algorithm>
#include <vector>

#include "launcher/error_output.h"

namespace morva {
namespace launcher {
namespace {

// Shared with the console control handler, which runs on a thread of its own.
SRWLOCK child_lock = SRWLOCK_INIT;
HANDLE running_child = nullptr;  // the process handle, owned by RunChildProcess
HANDLE running_job = nullptr;    // its job, owned by RunChildProcess; null: none
bool stop_requested = false;
VOID(WINAPI* end_process)(UINT) = &ExitProcess;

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

// The ids of the processes of `job` (of `process` alone without a job); empty when they
// cannot be had.
std::vector<DWORD> TreeProcessIds(HANDLE process, HANDLE job) {
  std::vector<DWORD> ids;
  if (job == nullptr) {
    ids.push_back(GetProcessId(process));
    return ids;
  }
  std::vector<ULONG_PTR> buffer(16);
  for (;;) {
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR));
    const bool queried =
        QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, size, nullptr) ||
        GetLastError() == ERROR_MORE_DATA;
    if (!queried) return ids;
    if (list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) {
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        ids.push_back(static_cast<DWORD>(list->ProcessIdList[i]));
      }
      return ids;
    }
    buffer.resize(list->NumberOfAssignedProcesses + 8);
  }
}

// True when a process of the child's tree is attached to the launcher's console.
bool TreeOnOurConsole(HANDLE process, HANDLE job) {
  std::vector<DWORD> console(16);
  for (;;) {
    const DWORD count = GetConsoleProcessList(console.data(), static_cast<DWORD>(console.size()));
    if (count == 0) return false;
    if (count <= console.size()) {
      console.resize(count);
      break;
    }
    console.resize(count + 8);
  }
  for (const DWORD id : TreeProcessIds(process, job)) {
    if (std::find(console.begin(), console.end(), id) != console.end()) return true;
  }
  return false;
}

// Ends the child's tree and waits until it has gone.
void EndTree(HANDLE process, HANDLE job) {
  if (job == nullptr || !TerminateJobObject(job, STATUS_CONTROL_C_EXIT)) {
    TerminateProcess(process, STATUS_CONTROL_C_EXIT);
  }
  WaitForSingleObject(process, INFINITE);
  if (job == nullptr) return;
  // The job's other processes leave its list as they end.
  for (int round = 0; round < 100; ++round) {
    const std::vector<DWORD> ids = TreeProcessIds(process, job);
    if (ids.empty()) return;
    for (const DWORD id : ids) {
      windows::ScopedKernelHandle member(OpenProcess(SYNCHRONIZE, FALSE, id));
      if (member.IsValid()) WaitForSingleObject(member.Get(), INFINITE);
    }
  }
}

}  // namespace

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
    for (int i = 0; i < 3; ++i) {
      if (standard_handles[i] != nullptr) inherited[count++] = standard_handles[i];
    }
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
    alignas(16) char attributes[256];  // room for a list of two attributes
    auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes);
    SIZE_T size = sizeof(attributes);
    const DWORD attribute_count = (count > 0 ? 1 : 0) + (with_job ? 1 : 0);
    if (attribute_count > 0 &&
        !InitializeProcThreadAttributeList(list, attribute_count, 0, &size)) {
      return false;
    }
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
    const DWORD error = GetLastError();
    if (attribute_count > 0) DeleteProcThreadAttributeList(list);
    SetLastError(error);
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
                                const HANDLE* standard_handles, HANDLE job,
                                PROCESS_INFORMATION* process_info, bool* in_job) {
  // Under the lock, so that a Ctrl+C either finds the child recorded or stops this start.
  ChildLock lock;
  if (stop_requested) return StartResult::kStopRequested;
  const DWORD flags = CREATE_SUSPENDED | (suppress_console_window ? CREATE_NO_WINDOW : 0);
  if (!CreateChildProcess(command_line, flags, standard_handles, job, process_info, in_job)) {
    return StartResult::kFailed;
  }
  if (!*in_job) *in_job = job != nullptr && AssignProcessToJobObject(job, process_info->hProcess);
  running_child = process_info->hProcess;
  running_job = *in_job ? job : nullptr;
  return StartResult::kStarted;
}

void ClearRunningChild() {
  ChildLock lock;
  running_child = nullptr;
  running_job = nullptr;
}

BOOL WINAPI ConsoleControlHandler(DWORD event) {
  // Logoff reaches the console programs of services whenever any user logs off; the child, a
  // program of the same service, gets it itself.
  if (event == CTRL_LOGOFF_EVENT) return TRUE;
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (!interrupt && event != CTRL_CLOSE_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
  // Held to the end: the launcher's own thread neither starts nor gives up a child meanwhile.
  ChildLock lock;
  if (running_child == nullptr) {
    // Nothing runs: no further child starts, and the run's files go.
    stop_requested = true;
    if (interrupt) return TRUE;
    ReleaseRunFiles();
    return FALSE;
  }
  const bool heard = TreeOnOurConsole(running_child, running_job);
  // A process of the child's tree gets the same Ctrl+C: answering it is theirs.
  if (interrupt && heard) return TRUE;
  stop_requested = true;
  if (heard) {
    // Close or shutdown: the child gets it too, and its own shutdown is not cut short.
    WaitForSingleObject(running_child, INFINITE);
    ReleaseRunFiles();
    return TRUE;
  }
  // Nothing of the tree hears the console (a GUI program, a child that freed its console, one
  // still suspended): the launcher stops the run, as a terminal's interrupt would on Unix.
  EndTree(running_child, running_job);
  ReleaseRunFiles();
  end_process(STATUS_CONTROL_C_EXIT);
  return TRUE;
}

void InstallConsoleControlHandler() { SetConsoleCtrlHandler(&ConsoleControlHandler, TRUE); }

void SetRunningChildForTesting(HANDLE process, HANDLE job) {
  ChildLock lock;
  running_child = process;
  running_job = job;
}

void SetEndProcessForTesting(VOID(WINAPI* end)(UINT)) { end_process = end; }

bool TakeStopRequestForTesting() {
  ChildLock lock;
  const bool requested = stop_requested;
  stop_requested = false;
  return requested;
}

}  // namespace launcher
}  // namespace morva
