// The run's files and the lock of what the launcher's thread shares with the thread of its console
// control handler. The owner of the run's temporary files registers their removal; it happens
// once, under the run lock, whichever way the run ends: its normal end, an error (Die), a fatal
// line of the utility library, or a console event that stops the run.
#ifndef LAUNCHER_PROCESS_RUN_LOCK_H_
#define LAUNCHER_PROCESS_RUN_LOCK_H_

namespace morva {
namespace launcher {

// A thread that holds the lock may take it again: an error inside a locked step ends the process
// through the removal of the run's files, which takes it too.
void EnterRunLock();
void LeaveRunLock();

class RunLock {
 public:
  RunLock() { EnterRunLock(); }
  ~RunLock() { LeaveRunLock(); }
  RunLock(const RunLock&) = delete;
  RunLock& operator=(const RunLock&) = delete;
};

// The owner of a run's temporary files: `release(context, deadline)` is called once, when the
// run ends (RemoveRunFiles), after an error line (Die), when a console event stops the run or
// when memory runs out, so that no way out leaves a file of the run behind. A file that another
// process holds for a moment is tried again until `deadline` (GetTickCount64). A null `release`
// clears it.
void SetRunFilesOwner(void (*release)(const void* context, unsigned long long deadline),
                      const void* context);
// Calls that release now, once, under the run lock: with a deadline a second from now, or the
// one given.
void RemoveRunFiles();
void RemoveRunFilesBy(unsigned long long deadline);

// False once memory has run out: the release must then neither allocate nor report.
bool RunFilesReportable();
// The end of a run whose heap is exhausted, or whose container failed for its length: the
// run's files go (without a report, which would allocate) and the process ends with
// kOutOfMemoryExitCode.
constexpr unsigned kOutOfMemoryExitCode = 0xC0000017;  // STATUS_NO_MEMORY
[[noreturn]] void ExitOutOfMemory();

// Whether a console event has stopped the run: no further child starts and no further file is
// made. The caller holds the run lock.
bool StopRequested();
void SetStopRequested(bool requested);

// Held by the launcher's thread while it makes one of the run's files and records it, under the
// run lock: a console event that stops the run either finds the file made and recorded, and
// removes it, or stops the thread here, before it makes it.
class RunFileStepLock {
 public:
  RunFileStepLock();
  ~RunFileStepLock();
  RunFileStepLock(const RunFileStepLock&) = delete;
  RunFileStepLock& operator=(const RunFileStepLock&) = delete;
};
// Where the launcher's thread waits when a console event has stopped the run: the handler ends
// the process.
[[noreturn]] void WaitForTheStop();

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_PROCESS_RUN_LOCK_H_
