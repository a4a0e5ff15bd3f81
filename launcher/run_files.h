// The run's files and the lock of what the launcher's thread shares with the thread of its console
// control handler. The owner of the run's temporary files registers their removal; it happens
// once, under the run lock, whichever way the run ends: its normal end, an error (Die), a fatal
// line of the utility library, or a console event that stops the run.
#ifndef LAUNCHER_RUN_FILES_H_
#define LAUNCHER_RUN_FILES_H_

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

// The owner of a run's temporary files: `release(context)` is called once, when the run ends
// (RemoveRunFiles), after an error line (Die) or when a console event stops the run, so that no
// way out leaves a file of the run behind. A null `release` clears it.
void SetRunFilesOwner(void (*release)(const void* context), const void* context);
// Calls that release now, once, under the run lock.
void RemoveRunFiles();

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

#endif  // LAUNCHER_RUN_FILES_H_
