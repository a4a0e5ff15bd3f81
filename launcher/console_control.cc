#include "launcher/console_control.h"

#include <vector>

#include "launcher/child_start.h"
#include "launcher/lifetime_job.h"
#include "launcher/run_files.h"

namespace morva {
namespace launcher {
namespace {

// Shared with the console control handler, which runs on a thread of its own; under the run
// lock.
HANDLE running_child = nullptr;  // the process handle, owned by RunChildProcess
HANDLE running_job = nullptr;    // its job, owned by RunChildProcess; null: none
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

enum class Hearing { kOnConsole, kOffConsole, kUnknown };

// Whether a process of the child's tree is attached to the launcher's console; kUnknown when
// the console's or the job's list of processes cannot be had.
Hearing TreeHearing(HANDLE process, HANDLE job) {
  std::vector<DWORD> console(16);
  DWORD count;
  while ((count = GetConsoleProcessList(console.data(), static_cast<DWORD>(console.size()))) >
         console.size()) {
    console = std::vector<DWORD>(count + 8);
  }
  if (count == 0) return Hearing::kUnknown;
  std::vector<DWORD> tree;
  if (!TreeProcessIds(process, job, &tree)) return Hearing::kUnknown;
  for (const DWORD id : tree) {
    for (DWORD i = 0; i < count; ++i) {
      if (console[i] == id) return Hearing::kOnConsole;
    }
  }
  return Hearing::kOffConsole;
}

// Removes the run's files and ends the launcher, as a console program ends at Ctrl+C. The
// process ends from the handler's thread without detaching its DLLs, which could wait on a lock
// that the launcher's thread holds.
void StopRun() {
  SetStopRequested(true);
  RemoveRunFiles();
  end_process(STATUS_CONTROL_C_EXIT);
}

}  // namespace

StartResult StartSuspendedChild(wchar_t* command_line, bool suppress_console_window,
                                const HANDLE* standard_handles, HANDLE job,
                                PROCESS_INFORMATION* process_info, bool* in_job, bool target) {
  // Under the lock, so that a Ctrl+C either finds the child recorded or stops this start.
  RunLock lock;
  if (StopRequested()) return StartResult::kStopRequested;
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
    if (!interrupt) RemoveRunFiles();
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
    SetStopRequested(true);
    if (running_job != nullptr) LiftKillOnClose(running_job);
    DWORD code = STATUS_CONTROL_C_EXIT;
    if (WaitForSingleObject(running_child, kCloseWaitMs) == WAIT_OBJECT_0) {
      GetExitCodeProcess(running_child, &code);
    }
    RemoveRunFiles();
    end_process(code);
    return TRUE;
  }
  // Nothing of the tree is on the console. A child that ended on the event may have left the
  // console's list before its handle is signalled: a moment for it to end, with its own code.
  // A step of the run (the jar tool) that ends then does not save the run from the event.
  if (WaitForSingleObject(running_child, kAnswerMs) == WAIT_OBJECT_0 && running_target) {
    if (!interrupt) RemoveRunFiles();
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
  const bool requested = StopRequested();
  SetStopRequested(false);
  target_ended = false;
  return requested;
}

}  // namespace launcher
}  // namespace morva
