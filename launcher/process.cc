// The start of a child process: its standard handles, the job object, the record of the running
// child and the console control handler of the launch.
#include "launcher/process.h"

#include <algorithm>
#include <vector>

#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "launcher/run_lock.h"
#include "src/main/native/windows/number_text.h"

namespace morva {
namespace launcher {
namespace {

// Shared with the console control handler, which runs on a thread of its own; under the run
// lock.
HANDLE running_child = nullptr;  // the process handle, owned by RunChildProcess
HANDLE running_job = nullptr;    // its job, owned by RunChildProcess; null: none
bool stop_requested = false;     // no further child starts, no further file is made
bool running_target = false;     // the running child is the target's, not a step of the run
bool target_ended = false;       // the target's child has ended: its exit code is the launcher's
ULONGLONG running_since = 0;     // when the running child was resumed

VOID WINAPI TerminateSelf(UINT code) { TerminateProcess(GetCurrentProcess(), code); }
VOID(WINAPI* end_process)(UINT) = &TerminateSelf;

// How long the handler waits for a child that left the console to end, and for an ended tree
// to be gone.
constexpr DWORD kAnswerMs = 500;
constexpr DWORD kTreeEndMs = 5000;
// A child resumed less than this before an event may have attached to the console after the
// event was dispatched, and so not have heard it, though it is on the console's list now.
constexpr ULONGLONG kFreshChildMs = 200;
// How long a close or a shutdown waits for a child that hears it: well inside the 5 s that the
// system gives the launcher before it ends it.
constexpr DWORD kCloseWaitMs = 3000;

bool SetJobLimits(HANDLE job, DWORD limits) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info = {};
  info.BasicLimitInformation.LimitFlags = limits;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof(info));
}

// The ids of the processes of `job` (of `process` alone without a job); false when they
// cannot be had.
bool TreeProcessIds(HANDLE process, HANDLE job, std::vector<DWORD>* ids) {
  if (job == nullptr) {
    ids->assign(1, GetProcessId(process));
    return true;
  }
  std::vector<ULONG_PTR> buffer(16);
  for (;;) {
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(ULONG_PTR));
    const bool queried =
        QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, size, nullptr) ||
        GetLastError() == ERROR_MORE_DATA;
    if (!queried) return false;
    if (list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) {
      ids->assign(list->ProcessIdList, list->ProcessIdList + list->NumberOfProcessIdsInList);
      return true;
    }
    buffer.resize(list->NumberOfAssignedProcesses + 8);
  }
}

enum class Hearing { kOnConsole, kOffConsole, kUnknown };

// Whether a process of the child's tree is attached to the launcher's console; kUnknown when
// the console's or the job's list of processes cannot be had.
Hearing TreeHearing(HANDLE process, HANDLE job) {
  std::vector<DWORD> console(16);
  for (;;) {
    const DWORD count = GetConsoleProcessList(console.data(), static_cast<DWORD>(console.size()));
    if (count == 0) return Hearing::kUnknown;
    if (count <= console.size()) {
      console.resize(count);
      break;
    }
    console.resize(count + 8);
  }
  std::vector<DWORD> tree;
  if (!TreeProcessIds(process, job, &tree)) return Hearing::kUnknown;
  for (const DWORD id : tree) {
    if (std::find(console.begin(), console.end(), id) != console.end()) return Hearing::kOnConsole;
  }
  return Hearing::kOffConsole;
}

// Removes the run's files and ends the launcher, as a console program ends at Ctrl+C. The
// process ends from the handler's thread without detaching its DLLs, which could wait on a lock
// that the launcher's thread holds.
void StopRun() {
  stop_requested = true;
  ReleaseRunFiles();
  end_process(STATUS_CONTROL_C_EXIT);
}

}  // namespace

bool EndTree(HANDLE process, HANDLE job, DWORD deadline_ms) {
  if (job == nullptr || !TerminateJobObject(job, STATUS_CONTROL_C_EXIT)) {
    TerminateProcess(process, STATUS_CONTROL_C_EXIT);
  }
  const ULONGLONG deadline = GetTickCount64() + deadline_ms;
  if (WaitForSingleObject(process, deadline_ms) != WAIT_OBJECT_0) return false;
  if (job == nullptr) return true;
  // Every process that the job still lists, waited for by a handle of its own: a process's handle
  // is signalled when it exits, whoever still holds a reference to it, whereas the job's count of
  // active processes may keep one that has exited while a handle to it is open (the caller holds
  // the child's). A listed process that cannot be opened has gone.
  for (;;) {
    std::vector<DWORD> ids;
    if (!TreeProcessIds(process, job, &ids)) return false;
    bool all_gone = true;
    for (const DWORD id : ids) {
      windows::ScopedKernelHandle member(OpenProcess(SYNCHRONIZE, FALSE, id));
      if (!member.IsValid()) continue;
      const ULONGLONG now = GetTickCount64();
      const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
      if (WaitForSingleObject(member.Get(), left) != WAIT_OBJECT_0) all_gone = false;
    }
    if (all_gone) return true;
    if (GetTickCount64() >= deadline) return false;
  }
}

DWORD InheritedHandleList(const HANDLE* standard_handles, HANDLE* list) {
  DWORD count = 0;
  for (int i = 0; i < 3; ++i) {
    const HANDLE handle = standard_handles[i];
    if (handle != nullptr && std::find(list, list + count, handle) == list + count) {
      list[count++] = handle;
    }
  }
  return count;
}

RunFileStep::RunFileStep() {
  EnterRunLock();
  if (!stop_requested) return;
  LeaveRunLock();
  WaitForTheStop();
}

RunFileStep::~RunFileStep() { LeaveRunLock(); }

void WaitForTheStop() {
  for (;;) Sleep(INFINITE);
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

bool OutputTail::Start(windows::ScopedKernelHandle* write_end) {
  const std::wstring name = L"\\\\.\\pipe\\launcher-" +
                            windows::DecimalText(GetCurrentProcessId()) + L"-" + MakeRandomName(10);
  pipe_read_end.Reset(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 4096, 0, nullptr));
  if (!pipe_read_end.IsValid()) return false;
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  write_end->Reset(
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
  if (write_end->Get() == INVALID_HANDLE_VALUE) {
    write_end->Release();
    return false;
  }
  read_event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  stop_event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!read_event.IsValid() || !stop_event.IsValid()) return false;
  reader_thread.Reset(CreateThread(nullptr, 0, &OutputTail::Read, this, 0, nullptr));
  return reader_thread.IsValid();
}

std::wstring OutputTail::Finish(DWORD wait_ms) {
  WaitForSingleObject(reader_thread.Get(), wait_ms);
  Stop();
  std::wstring text(tail_bytes.size(), L'\0');
  text.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, tail_bytes.data(),
                                                      static_cast<int>(tail_bytes.size()), &text[0],
                                                      static_cast<int>(text.size()))));
  // The error line's own end follows; a line feed inside gets its CR there.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return text;
}

void OutputTail::Stop() {
  if (!reader_thread.IsValid()) return;
  SetEvent(stop_event.Get());
  WaitForSingleObject(reader_thread.Get(), INFINITE);
  reader_thread.Reset(nullptr);
}

DWORD WINAPI OutputTail::Read(void* context) {
  OutputTail* self = static_cast<OutputTail*>(context);
  const HANDLE pipe = self->pipe_read_end.Get();
  char buffer[4096];
  // The stop is looked at before every read: while writers keep the pipe fed, each read completes
  // at once and never waits on it.
  while (WaitForSingleObject(self->stop_event.Get(), 0) != WAIT_OBJECT_0) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = self->read_event.Get();
    DWORD read = 0;
    bool last = false;
    if (!ReadFile(pipe, buffer, sizeof(buffer), &read, &overlapped)) {
      // The pipe's end (every write end closed) or a failure ends the reading.
      if (GetLastError() != ERROR_IO_PENDING) break;
      const HANDLE events[2] = {self->read_event.Get(), self->stop_event.Get()};
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        // Told to stop: a read that completed before the cancel keeps its bytes.
        CancelIoEx(pipe, &overlapped);
        last = true;
      }
      if (!GetOverlappedResult(pipe, &overlapped, &read, TRUE)) break;
    }
    self->tail_bytes.append(buffer, read);
    if (self->tail_bytes.size() > 2 * self->byte_limit) {
      self->tail_bytes.erase(0, self->tail_bytes.size() - self->byte_limit);
    }
    if (last) break;
  }
  if (self->tail_bytes.size() > self->byte_limit)
    self->tail_bytes.erase(0, self->tail_bytes.size() - self->byte_limit);
  return 0;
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
                                PROCESS_INFORMATION* process_info, bool* in_job, bool target) {
  // Under the lock, so that a Ctrl+C either finds the child recorded or stops this start.
  RunLock lock;
  if (stop_requested) return StartResult::kStopRequested;
  const DWORD flags = CREATE_SUSPENDED | (suppress_console_window ? CREATE_NO_WINDOW : 0);
  if (!CreateChildProcess(command_line, flags, standard_handles, job, process_info, in_job)) {
    return StartResult::kFailed;
  }
  if (!*in_job) *in_job = job != nullptr && AssignProcessToJobObject(job, process_info->hProcess);
  // Resumed under the lock too: a console event finds the child not started at all, or started,
  // running and recorded, never suspended (it would run its own code after the event was
  // dispatched, and be ended without having heard it).
  if (!ResumeChild(process_info->hThread, process_info->hProcess)) return StartResult::kFailed;
  running_child = process_info->hProcess;
  running_job = *in_job ? job : nullptr;
  running_target = target;
  running_since = GetTickCount64();
  return StartResult::kStarted;
}

void ClearRunningChild(bool target) {
  RunLock lock;
  running_child = nullptr;
  running_job = nullptr;
  target_ended = target_ended || target;
}

BOOL WINAPI ConsoleControlHandler(DWORD event) {
  // As near the event's dispatch as the handler comes: before it waits for the lock.
  const ULONGLONG event_tick = GetTickCount64();
  // Logoff reaches the console programs of services whenever any user logs off; the child, a
  // program of the same service, gets it itself.
  if (event == CTRL_LOGOFF_EVENT) return TRUE;
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  if (!interrupt && event != CTRL_CLOSE_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
  // Held to the end: the launcher's own thread neither starts nor gives up a child, nor makes a
  // file of the run, meanwhile.
  RunLock lock;
  if (target_ended) {
    // The target has answered: its exit code is the launcher's, which ends in a moment. Close
    // and shutdown take the run's files first.
    if (!interrupt) ReleaseRunFiles();
    return TRUE;
  }
  if (running_child == nullptr) {
    // Nothing runs (the work before the first child, or between the jar tool and the JVM): the
    // launcher ends at once, wherever its own thread is.
    StopRun();
    return TRUE;
  }
  Hearing hearing = TreeHearing(running_child, running_job);
  // A child that was resumed just before the event may have attached after its dispatch: one not
  // seen on the console by then counts as one that did not hear it (it gets its moment to end
  // below all the same).
  if (hearing == Hearing::kOnConsole && event_tick - running_since < kFreshChildMs) {
    hearing = Hearing::kOffConsole;
  }
  // A process of the child's tree gets the same event: answering it is theirs. Where the lists
  // cannot be had, the event is the child's too.
  if (hearing != Hearing::kOffConsole) {
    if (interrupt) return TRUE;
    // Close or shutdown. Console hosts have told the launcher before its child (oldest first),
    // and the system ends a process some 5 s after its event: the child must outlive the
    // launcher to get its own event (the job would end it with the launcher), and the launcher
    // waits for it within its own time only. Its files go either way.
    stop_requested = true;
    if (running_job != nullptr) ReleaseLifetimeJob(running_job);
    DWORD code = STATUS_CONTROL_C_EXIT;
    if (WaitForSingleObject(running_child, kCloseWaitMs) == WAIT_OBJECT_0) {
      GetExitCodeProcess(running_child, &code);
    }
    ReleaseRunFiles();
    end_process(code);
    return TRUE;
  }
  // Nothing of the tree is on the console. A child that ended on the event may have left the
  // console's list before its handle is signalled: a moment for it to end, with its own code.
  // A step of the run (the jar tool) that ends then does not save the run from the event.
  if (WaitForSingleObject(running_child, kAnswerMs) == WAIT_OBJECT_0 && running_target) {
    if (!interrupt) ReleaseRunFiles();
    return TRUE;
  }
  // A GUI program, a child that freed its console, one still suspended: the launcher stops the
  // run, as a terminal's interrupt would on Unix.
  EndTree(running_child, running_job, kTreeEndMs);
  StopRun();
  return TRUE;
}

void InstallConsoleControlHandler() { SetConsoleCtrlHandler(&ConsoleControlHandler, TRUE); }

void SetRunningChildForTesting(HANDLE process, HANDLE job, bool target, bool fresh) {
  RunLock lock;
  running_child = process;
  running_job = job;
  running_target = target;
  running_since = fresh ? GetTickCount64() : 0;
}

void SetEndProcessForTesting(VOID(WINAPI* end)(UINT)) {
  end_process = end != nullptr ? end : &TerminateSelf;
}

bool TakeStopRequestForTesting() {
  RunLock lock;
  const bool requested = stop_requested;
  stop_requested = false;
  target_ended = false;
  return requested;
}

}  // namespace launcher
}  // namespace morva
