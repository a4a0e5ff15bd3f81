// The run's state as a console event finds it (no child yet, a child running, the target's child
// ended) and the console control handler that answers by it: a running child answers Ctrl+C
// itself when it hears it; otherwise the run stops.
#ifndef LAUNCHER_CONSOLE_CONTROL_H_
#define LAUNCHER_CONSOLE_CONTROL_H_

#include <windows.h>

namespace morva {
namespace launcher {

enum class StartResult { kStarted, kFailed, kStopRequested };

// Starts `command_line` suspended through CreateChildProcess inside `job` (null: none), assigns
// it to the job after the start where it could not join at creation, resumes it and records it
// as the running child, all under the run lock; *in_job says whether it is in the job. A child
// whose resume fails is ended (kFailed). `suppress_console_window` adds
// CREATE_NO_WINDOW in every case. kFailed leaves the start's error in GetLastError();
// kStopRequested (a console event came while no child ran) starts nothing. A child that is no
// `target` (the jar tool) is a step of the run: a console event that it outlasts, or that comes
// as it ends, stops the run all the same.
StartResult StartSuspendedChild(wchar_t* command_line, bool suppress_console_window,
                                const HANDLE* standard_handles, HANDLE job,
                                PROCESS_INFORMATION* process_info, bool* in_job,
                                bool target = true);
// Records that the child started last has ended; a `target` child's end means that the run has
// its exit code (a console event no longer stops it).
void ClearRunningChild(bool target);

// The launch's console control handler.
// - Before the first child starts, and between the jar tool's end and the JVM's start, Ctrl+C,
//   Ctrl+Break, close and shutdown remove the run's files and end the launcher with
//   STATUS_CONTROL_C_EXIT at once, wherever its own thread is.
// - While a child runs and a process of its tree is attached to the launcher's console (or the
//   lists that say so cannot be had), the event is theirs (a child resumed less than 200 ms
//   before the event may have attached after it, and counts as off the console): for Ctrl+C and
//   Ctrl+Break the launcher keeps waiting; for close and shutdown it lets the child outlive its job
//   (it may not have been told yet: consoles have told the oldest process first), waits for the
//   child's end 3 s at most, removes the run's files and ends with the child's exit code, or with
//   STATUS_CONTROL_C_EXIT when the child still runs.
// - While a child runs and nothing of its tree is on the console, the child has a moment to end
//   (it may have answered and left the console's list already), and its exit code is the
//   launcher's; otherwise the launcher ends the tree, removes the run's files and ends with
//   STATUS_CONTROL_C_EXIT.
// - After the target's child has ended, its exit code is the launcher's: the event changes
//   nothing (close and shutdown remove the run's files).
// Logoff is answered at once and left to the child.
BOOL WINAPI ConsoleControlHandler(DWORD event);
void InstallConsoleControlHandler();

// For tests: the child (null: none) and job that the handler sees as running (`fresh`: resumed
// just now, else long ago), the stop request (taking it also forgets a target's end), and what
// the handler calls to end the process (null: the process's own TerminateProcess).
void SetRunningChildForTesting(HANDLE process, HANDLE job = nullptr, bool target = true,
                               bool fresh = false);
bool TakeStopRequestForTesting();
void SetEndProcessForTesting(VOID(WINAPI* end)(UINT));

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_CONSOLE_CONTROL_H_
