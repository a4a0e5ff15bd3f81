// The run's state as a console event finds it (no child yet, a child running, the target's child
// ended: the record of the running child, which the child's start writes) and the console
// control handler that answers by it: a running child answers Ctrl+C itself when it hears it;
// otherwise the run stops.
#ifndef LAUNCHER_PROCESS_CONSOLE_CONTROL_H_
#define LAUNCHER_PROCESS_CONSOLE_CONTROL_H_

#include <windows.h>

namespace morva {
namespace launcher {

// Records `process` (resumed) as the running child, with its `job` (null: none), under the run
// lock that its start holds. A child that joins the launcher's console (`joins_console`) is then
// waited for, a bounded time, until it is seen on the console's list or has ended: a console
// event stamped before the last look that did not find it missed it. A child that is no `target`
// (the jar tool) is a step of the run: a console event during it stops the run.
void RecordRunningChild(HANDLE process, HANDLE job, bool target, bool joins_console);
// Records that the child started last has ended; a `target` child's end means that the run has
// its exit code, `exit_code` (a console event no longer stops it).
void ClearRunningChild(bool target, DWORD exit_code = 0);

// The launch's console control handler. For close and shutdown it ends the launcher itself,
// with the code it decided, after the run's files: a handler that returns would have the
// system end the process with a code of its own. Every wait and retry inside it ends within
// one deadline, 4 s after the event, inside the time that the system gives.
// - Before the first child starts, between the jar tool's end and the JVM's start, and while
//   the jar tool runs (in a hidden console of its own, it never hears the event), Ctrl+C,
//   Ctrl+Break, close and shutdown end the step's tree, remove the run's files and end the
//   launcher with STATUS_CONTROL_C_EXIT at once, wherever its own thread is.
// - A child that joined the console after the event was dispatched missed it: the same.
// - While a child that may have heard the event runs and a process of its tree is attached to
//   the launcher's console (or the lists that say so cannot be had), the event is theirs: for
//   Ctrl+C and Ctrl+Break the launcher keeps waiting, however long the answer takes; for close
//   and shutdown it lets the child outlive its job (it may not have been told yet: consoles have
//   told the oldest process first) and waits for the child's end within the deadline. Ended, the
//   run's files go and its exit code is the launcher's; still running, the launcher ends with
//   STATUS_CONTROL_C_EXIT and leaves the files to the child, marked for a later run's sweep.
// - While a child runs and nothing of its tree is on the console, the child has a moment to end
//   (it may have answered and left the console's list already), and its exit code is the
//   launcher's; otherwise the launcher ends the tree, removes the run's files and ends with
//   STATUS_CONTROL_C_EXIT.
// - After the target's child has ended, its exit code is the launcher's: the event changes
//   nothing (close and shutdown remove the run's files).
// Logoff goes on to the default handler (FALSE).
BOOL WINAPI ConsoleControlHandler(DWORD event);
void InstallConsoleControlHandler();

// For tests: the child (null: none) and job that the handler sees as running, not placed on
// the console; the stop request (taking it also forgets a target's end); what the handler
// calls to end the process (null: the process's own TerminateProcess); the handler's answer to
// an event of the given stamp (ConsoleEventStampForTesting: now).
void SetRunningChildForTesting(HANDLE process, HANDLE job = nullptr, bool target = true);
bool TakeStopRequestForTesting();
void SetEndProcessForTesting(VOID(WINAPI* end)(UINT));
LONGLONG ConsoleEventStampForTesting();
BOOL ConsoleControlHandlerForTesting(DWORD event, LONGLONG stamp);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_PROCESS_CONSOLE_CONTROL_H_
