// The start of a child process, in one place: its standard handles, the handles it inherits,
// the job it joins as it is created, its resume, and its record as the running child (for the
// console control handler).
#ifndef LAUNCHER_PROCESS_CHILD_START_H_
#define LAUNCHER_PROCESS_CHILD_START_H_

#include <windows.h>

#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {

// True when the process is attached to a console.
bool HasConsole();

enum class StartResult { kStarted, kFailed, kStopRequested };

// How a child starts.
struct LaunchOptions {
  const wchar_t* image = nullptr;        // the program's file: whether the child joins the console
  bool suppress_console_window = false;  // CREATE_NO_WINDOW in every case
  const HANDLE* standard_handles = nullptr;  // see CreateChildProcess; null: the situation's
  HANDLE job = nullptr;                      // the job it joins; null: none
  bool target = true;                        // false: a step of the run (the jar tool)
};

// Starts `command_line` suspended through CreateChildProcess inside the job, assigns it to the
// job after the start where it could not join at creation, resumes it and records it as the
// running child (RecordRunningChild), all under the run lock; *in_job says whether it is in the
// job. A child whose resume fails is ended (kFailed). kFailed leaves the start's error in
// GetLastError(); kStopRequested (a console event came while no child ran) starts nothing.
StartResult StartChild(wchar_t* command_line, const LaunchOptions& options,
                       PROCESS_INFORMATION* process_info, bool* in_job);

// True when a process of the program file `image` (started without CREATE_NO_WINDOW,
// DETACHED_PROCESS or a console of its own) attaches to the launcher's console as it starts: the
// launcher has one and the image is of the console subsystem (a GUI program, or a program that is
// no Windows image, never attaches; a file that cannot be read counts as none that attaches).
bool JoinsLauncherConsole(const wchar_t* image);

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
// the error in GetLastError(), and *process_info and *in_job untouched.
bool CreateChildProcess(wchar_t* command_line, DWORD creation_flags, const HANDLE* standard_handles,
                        HANDLE job, PROCESS_INFORMATION* process_info, bool* in_job);

// The handles that a child with these standard handles (input, output, error; null: none) is
// given to inherit, each once (the same handle may serve two streams): their number, in `list`.
DWORD InheritedHandleList(const HANDLE* standard_handles, HANDLE* list);

// Resumes a child started suspended. When that fails and the child is still suspended (a wait
// of no time times out), the child is ended: false, the resume's error in GetLastError().
bool ResumeChild(HANDLE thread, HANDLE process);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_PROCESS_CHILD_START_H_
