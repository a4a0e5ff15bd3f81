// The lock of what the launcher's thread shares with the thread of its console control handler:
// the running child, the stop of the run, the run's files and the hook that removes them.
#ifndef LAUNCHER_RUN_LOCK_H_
#define LAUNCHER_RUN_LOCK_H_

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

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_RUN_LOCK_H_
