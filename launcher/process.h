// What ties a child process to the launcher: a job object that ends the child's whole tree when
// the launcher dies, the console control handler that lets the child answer Ctrl+C, and the
// standard handles of a launcher without a console.
#ifndef LAUNCHER_PROCESS_H_
#define LAUNCHER_PROCESS_H_

#include <windows.h>

#include <string>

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

// The handles that a child with these standard handles (input, output, error; null: none) is
// given to inherit, each once (the same handle may serve two streams): their number, in `list`.
DWORD InheritedHandleList(const HANDLE* standard_handles, HANDLE* list);

// What a child writes into a pipe, its last `limit` bytes, read by a thread of its own while the
// child runs (a child that fills the pipe would otherwise wait for ever). The pipe is a named
// one, read overlapped, so that the reader ends for certain when it is told to: a process that
// the child left holding the write end cannot keep it.
class OutputTail {
 public:
  explicit OutputTail(size_t limit) : byte_limit(limit) {}
  OutputTail(const OutputTail&) = delete;
  OutputTail& operator=(const OutputTail&) = delete;
  ~OutputTail() { Stop(); }

  // The pipe and its reader; false when the system refuses either. `write_end` is inheritable.
  bool Start(windows::ScopedKernelHandle* write_end);
  // The text once the child has ended and the caller's write end is closed, decoded from the
  // ANSI code page, without its last line end. The pipe ends when the last write end closes; a
  // process that the child left holding one is waited for `wait_ms` at most.
  std::wstring Finish(DWORD wait_ms = 2000);

 private:
  // Tells the reader to end and waits for it: its reads wait on the stop event too, so it ends
  // at once, and touches nothing of this object afterwards.
  void Stop();
  static DWORD WINAPI Read(void* context);

  const size_t byte_limit;
  windows::ScopedFileHandle pipe_read_end;
  windows::ScopedKernelHandle read_event;
  windows::ScopedKernelHandle stop_event;
  windows::ScopedKernelHandle reader_thread;
  std::string tail_bytes;
};

// Resumes a child started suspended. When that fails and the child is still suspended (a wait
// of no time times out), the child is ended: false, the resume's error in GetLastError().
bool ResumeChild(HANDLE thread, HANDLE process);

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

// Ends `process` and, with a `job`, every process of the job, and waits until each process that
// the job lists has exited (by a handle of its own, which is signalled at the exit whoever holds
// the process), at most `deadline_ms`: false when one had not, or the list could not be had.
bool EndTree(HANDLE process, HANDLE job, DWORD deadline_ms);

// Held by the launcher's thread while it makes one of the run's files and records it, under the
// run lock: a console event that stops the run either finds the file made and recorded, and
// removes it, or stops the thread here, before it makes it.
class RunFileStep {
 public:
  RunFileStep();
  ~RunFileStep();
  RunFileStep(const RunFileStep&) = delete;
  RunFileStep& operator=(const RunFileStep&) = delete;
};
// Where the launcher's thread waits when a console event has stopped the run: the handler ends
// the process.
[[noreturn]] void WaitForTheStop();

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

#endif  // LAUNCHER_PROCESS_H_
