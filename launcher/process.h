// What ties a child process to the launcher: a job object that ends the child's whole tree when
// the launcher dies, the console control handler that lets the child answer Ctrl+C, and the
// standard handles of a launcher without a console.
#ifndef LAUNCHER_PROCESS_H_
#define LAUNCHER_PROCESS_H_

#include <windows.h>

#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {

// True when the process is attached to a console.
bool HasConsole();

// A job whose processes end when its last handle is closed and which lets them break away on
// request. Invalid when the system refuses one.
windows::ScopedKernelHandle CreateLifetimeJob();
// Lets the processes of `job` outlive its last handle. False when the system refuses.
bool ReleaseLifetimeJob(HANDLE job);

// Inheritable duplicates of the launcher's standard input, output and error, in that order; a
// missing standard handle stays null.
struct StandardHandles {
  windows::ScopedKernelHandle handles[3];
};
void DuplicateStandardHandles(StandardHandles* standard);

// CreateProcessW of `command_line` with these creation flags and the standard handles that the
// launcher's situation calls for. With a console the child shares it, and the system gives it
// the launcher's standard handles. Without one the child would get a new console and none of
// them: it gets exactly the launcher's standard handles, inherits no other handle, and starts
// with CREATE_NO_WINDOW. With `standard_handles` (input, output and error, inheritable) the
// child gets exactly those, in either case. False leaves the error in GetLastError().
bool CreateChildProcess(wchar_t* command_line, DWORD creation_flags, const HANDLE* standard_handles,
                        PROCESS_INFORMATION* process_info);

enum class StartResult { kStarted, kFailed, kStopRequested };

// Starts `command_line` suspended through CreateChildProcess and records it as the running
// child; `suppress_console_window` adds CREATE_NO_WINDOW in every case. kFailed leaves
// the start's error in GetLastError(); kStopRequested (Ctrl+C or Ctrl+Break came while no child
// ran) starts nothing.
StartResult StartSuspendedChild(wchar_t* command_line, bool suppress_console_window,
                                const HANDLE* standard_handles, PROCESS_INFORMATION* process_info);
// Records that the child started last has ended.
void ClearRunningChild();

// The launch's console control handler. While a child of the launcher's console runs, Ctrl+C
// and Ctrl+Break are left to it and the launcher keeps waiting; otherwise (no child, or the jar
// tool in a console of its own) they request a stop, which the next start turns into the end of
// the launcher. For close, logoff and shutdown it waits for the running child to end first, so
// that the child's own shutdown is not cut short.
BOOL WINAPI ConsoleControlHandler(DWORD event);
void InstallConsoleControlHandler();

// For tests: the child that the handler sees as running (null: none) and whether it shares the
// launcher's console, and the stop request.
void SetRunningChildForTesting(HANDLE process, bool in_our_console = true);
bool TakeStopRequestForTesting();

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_PROCESS_H_
