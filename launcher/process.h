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
// child gets exactly those, in either case. A `job` (null: none) the child joins as it is
// created (PROC_THREAD_ATTRIBUTE_JOB_LIST); where the system does not know that attribute or the
// job cannot be joined, it is started once more without, and *in_job says which. False leaves
// the error in GetLastError().
bool CreateChildProcess(wchar_t* command_line, DWORD creation_flags, const HANDLE* standard_handles,
                        HANDLE job, PROCESS_INFORMATION* process_info, bool* in_job);

// Resumes a child started suspended. When that fails and the child is still suspended (a wait
// of no time times out), the child is ended: false, the resume's error in GetLastError().
bool ResumeChild(HANDLE thread, HANDLE process);

enum class StartResult { kStarted, kFailed, kStopRequested };

// Starts `command_line` suspended through CreateChildProcess inside `job` (null: none), assigns
// it to the job after the start where it could not join at creation, and records it as the
// running child; *in_job says whether it is in the job. `suppress_console_window` adds
// CREATE_NO_WINDOW in every case. kFailed leaves the start's error in GetLastError();
// kStopRequested (a console event came while no child ran) starts nothing.
StartResult StartSuspendedChild(wchar_t* command_line, bool suppress_console_window,
                                const HANDLE* standard_handles, HANDLE job,
                                PROCESS_INFORMATION* process_info, bool* in_job);
// Records that the child started last has ended.
void ClearRunningChild();

// The launch's console control handler. Ctrl+C and Ctrl+Break: while a process of the running
// child's tree is attached to the launcher's console it gets them too, and answering is its
// (the launcher keeps waiting); when none is (a GUI program, a child that freed its console, one
// still suspended, the jar tool in its hidden console), the launcher ends the tree, waits until
// it has gone, removes the run's files and ends with STATUS_CONTROL_C_EXIT. Without a child they
// request a stop, which the next start turns into the end of the launcher. Close and shutdown
// set the stop request too: with a process of the tree on the console the handler waits for the
// child (its own shutdown is not cut short), else it stops the run as for Ctrl+C; either way the
// run's files go before it returns. Logoff is answered at once and left to the child.
BOOL WINAPI ConsoleControlHandler(DWORD event);
void InstallConsoleControlHandler();

// For tests: the child (null: none) and job that the handler sees as running, the stop request,
// and what the handler calls to end the process (ExitProcess).
void SetRunningChildForTesting(HANDLE process, HANDLE job = nullptr);
bool TakeStopRequestForTesting();
void SetEndProcessForTesting(VOID(WINAPI* end)(UINT));

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_PROCESS_H_
