#include "launcher/process/console_control.h"

#include <vector>

#include "launcher/error_output.h"
#include "launcher/process/lifetime_job.h"
#include "launcher/process/run_lock.h"

namespace morva {
namespace launcher {
namespace {

// Shared with the console control handler, which runs on a thread of its own; under the run
// lock.
HANDLE running_child = nullptr;  // the process handle, owned by RunChildProcess
HANDLE running_job = nullptr;    // its job, owned by RunChildProcess; null: none
bool running_target = false;     // the running child is the target's, not a step of the run
bool target_ended = false;       // the target's child has ended: its exit code is the launcher's
DWORD target_exit_code = 0;      // that exit code
// Where the running child stands against the console, for a child that joins it: an event
// stamped before `absent_at` (the last look that did not find it on the console's list) was
// dispatched before it had joined and missed it. Performance counter values, only compared.
bool placed_on_console = false;
LONGLONG absent_at = 0;

VOID WINAPI TerminateSelf(UINT code) { TerminateProcess(GetCurrentProcess(), code); }
VOID(WINAPI* end_process)(UINT) = &TerminateSelf;

// The whole handler's time, from the event: the system ends a process some 5 s after a close
// or a shutdown (less where the hung-application timeout is lowered), and the run's files must
// be gone before. Its last kFilesReserveMs are kept for their removal.
constexpr DWORD kHandlerBudgetMs = 4000;
constexpr DWORD kFilesReserveMs = 1000;
// How long the handler gives a child that left the console to end with its own code.
constexpr DWORD kAnswerMs = 500;
// How long a start waits for a child that joins the console to be seen on its list.
constexpr DWORD kConsoleJoinMs = 3000;

LONGLONG PerformanceCounter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// The milliseconds left until `deadline` (GetTickCount64), 0 once it has passed.
DWORD MsUntil(ULONGLONG deadline) {
  const ULONGLONG now = GetTickCount64();
  return now < deadline ? static_cast<DWORD>(deadline - now) : 0;
}

// The ids of the processes attached to the launcher's console; false without a console.
bool ConsoleProcessIds(std::vector<DWORD>* ids) {
  ids->resize(16);
  DWORD count;
  while ((count = GetConsoleProcessList(ids->data(), static_cast<DWORD>(ids->size()))) >
         ids->size()) {
    ids->resize(count + 8);
  }
  ids->resize(count);
  return count != 0;
}

bool Listed(const std::vector<DWORD>& ids, DWORD id) {
  for (const DWORD listed : ids) {
    if (listed == id) return true;
  }
  return false;
}

enum class Hearing { kOnConsole, kOffConsole, kUnknown };

// Whether a process of the child's tree is attached to the launcher's console; kUnknown when
// the console's or the job's list of processes cannot be had.
Hearing TreeHearing(HANDLE process, HANDLE job) {
  std::vector<DWORD> console;
  if (!ConsoleProcessIds(&console)) return Hearing::kUnknown;
  std::vector<DWORD> tree;
  if (!TreeProcessIds(process, job, &tree)) return Hearing::kUnknown;
  for (const DWORD id : tree) {
    if (Listed(console, id)) return Hearing::kOnConsole;
  }
  return Hearing::kOffConsole;
}

// Waits, at most kConsoleJoinMs, until the child `process` (resumed) is seen on the console's
// list or has ended, and records the last look that did not find it there. An event stamped
// after that look cannot be shown to have missed the child: it counts as heard.
void PlaceOnConsole(HANDLE process) {
  const DWORD id = GetProcessId(process);
  const ULONGLONG deadline = GetTickCount64() + kConsoleJoinMs;
  std::vector<DWORD> console;
  placed_on_console = true;
  for (int look = 0;; ++look) {
    const LONGLONG before = PerformanceCounter();
    if (!ConsoleProcessIds(&console) || Listed(console, id)) return;
    absent_at = before;
    // The first looks yield the processor only: a child joins within milliseconds, and a
    // timed wait costs a whole timer period on Windows.
    if (look < 200) {
      Sleep(0);
      if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) return;
    } else if (WaitForSingleObject(process, 1) != WAIT_TIMEOUT || MsUntil(deadline) == 0) {
      return;
    }
  }
}

// Removes the run's files and ends the launcher, as a console program ends at Ctrl+C. The
// process ends from the handler's thread without detaching its DLLs, which could wait on a lock
// that the launcher's thread holds.
// The trace of what the handler decided for `event`.
void Decided(DWORD event, const char* decision) {
  Trace("console event %u: %hs", static_cast<unsigned>(event), decision);
}

void StopRun(ULONGLONG deadline) {
  SetStopRequested(true);
  RemoveRunFilesBy(deadline);
  end_process(STATUS_CONTROL_C_EXIT);
}

}  // namespace

void RecordRunningChild(HANDLE process, HANDLE job, bool target, bool joins_console) {
  RunLock lock;
  running_child = process;
  running_job = job;
  running_target = target;
  placed_on_console = false;
  if (joins_console) PlaceOnConsole(process);
}

void ClearRunningChild(bool target, DWORD exit_code) {
  RunLock lock;
  running_child = nullptr;
  running_job = nullptr;
  if (target) {
    target_ended = true;
    target_exit_code = exit_code;
  }
}

namespace {

BOOL AnswerEvent(DWORD event, LONGLONG event_stamp) {
  const ULONGLONG deadline = GetTickCount64() + kHandlerBudgetMs;
  const ULONGLONG wait_deadline = deadline - kFilesReserveMs;
  // Logoff goes to the default handler. An interactive program ends at logoff anyway, and a
  // service's console program has a default handler that leaves it running, as its child does:
  // TRUE would have the system end the launcher, and its child with it, whenever any user logs
  // off.
  if (event == CTRL_LOGOFF_EVENT) return FALSE;
  const bool interrupt = event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT;
  // Shutdown is answered as close: the system ends the launcher in moments either way, and a
  // service's launcher has its files to remove and its child's code to end with, as any other.
  if (!interrupt && event != CTRL_CLOSE_EVENT && event != CTRL_SHUTDOWN_EVENT) return FALSE;
  // Held to the end: the launcher's own thread neither starts nor gives up a child, nor makes a
  // file of the run, meanwhile.
  RunLock lock;
  // For close and shutdown a handler that returns lets the system end the process, with a code
  // of its own: the launcher ends itself, with the code it decided, before it returns.
  DWORD code = target_exit_code;
  if (target_ended) {
    // The target has answered: its exit code is the launcher's.
    Decided(event, "the target has ended");
    if (interrupt) return TRUE;
  } else if (running_child == nullptr || !running_target ||
             (placed_on_console && event_stamp < absent_at)) {
    // Nothing runs (the work before the first child, or between the jar tool and the JVM), a
    // step of the run runs (the jar tool, in a hidden console of its own, never hears the event),
    // or the child joined the console after the event was dispatched and missed it: the run
    // stops now, wherever the launcher's own thread is.
    Decided(event, running_child == nullptr ? "no child runs: the run stops"
                   : running_target         ? "the child joined after it: the run stops"
                                            : "the jar tool runs: the run stops");
    if (running_child != nullptr) EndTree(running_child, running_job, MsUntil(wait_deadline));
    StopRun(deadline);
    return TRUE;
  } else if (TreeHearing(running_child, running_job) != Hearing::kOffConsole) {
    // A process of the child's tree hears the same event: answering it is theirs, in the time
    // it takes. Where the lists cannot be had, the event is the child's too.
    Decided(event, "the tree hears it");
    if (interrupt) return TRUE;
    // Close or shutdown. Console hosts have told the launcher before its child (oldest first),
    // and the system ends a process some seconds after its event: the child must outlive the
    // launcher to get its own event (the job would end it with the launcher), and the launcher
    // waits for it within its own time only.
    SetStopRequested(true);
    if (running_job != nullptr) LiftKillOnClose(running_job);
    if (WaitForSingleObject(running_child, MsUntil(wait_deadline)) != WAIT_OBJECT_0) {
      // Still answering: its files stay for it (a jar it holds could not go anyway), marked as
      // a run's that a later run of the copy removes once this one is gone.
      end_process(STATUS_CONTROL_C_EXIT);
      return TRUE;
    }
    GetExitCodeProcess(running_child, &code);
  } else {
    // Nothing of the tree is on the console. A child that ended on the event may have left the
    // console's list before its handle is signalled: a moment for it to end, with its own code.
    // Otherwise (a GUI program, a child that freed its console) the launcher stops the run, as a
    // terminal's interrupt would on Unix.
    Decided(event, "the tree is off the console");
    const DWORD answer_ms = MsUntil(wait_deadline) < kAnswerMs ? MsUntil(wait_deadline) : kAnswerMs;
    if (WaitForSingleObject(running_child, answer_ms) != WAIT_OBJECT_0) {
      EndTree(running_child, running_job, MsUntil(wait_deadline));
      StopRun(deadline);
      return TRUE;
    }
    if (interrupt) return TRUE;
    GetExitCodeProcess(running_child, &code);
  }
  // Close or shutdown after the target's end: its exit code, after the run's files.
  RemoveRunFilesBy(deadline);
  end_process(code);
  return TRUE;
}

}  // namespace

BOOL WINAPI ConsoleControlHandler(DWORD event) {
  // As near the event's dispatch as the handler comes: before it waits for the lock, which a
  // start holds until its child is placed on the console.
  return AnswerEvent(event, PerformanceCounter());
}

void InstallConsoleControlHandler() { SetConsoleCtrlHandler(&ConsoleControlHandler, TRUE); }

void SetRunningChildForTesting(HANDLE process, HANDLE job, bool target) {
  RunLock lock;
  running_child = process;
  running_job = job;
  running_target = target;
  placed_on_console = false;
}

LONGLONG ConsoleEventStampForTesting() { return PerformanceCounter(); }

BOOL ConsoleControlHandlerForTesting(DWORD event, LONGLONG stamp) {
  return AnswerEvent(event, stamp);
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
