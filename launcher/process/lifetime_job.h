// The job object that ties a child's whole tree to the launcher: it ends the tree when the
// launcher dies, lets it live on after a normal end, and ends it on request.
#ifndef LAUNCHER_PROCESS_LIFETIME_JOB_H_
#define LAUNCHER_PROCESS_LIFETIME_JOB_H_

#include <windows.h>

#include <vector>

#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {

// A job whose processes end when its last handle is closed and which lets them break away on
// request. Invalid when the system refuses one.
windows::ScopedKernelHandle CreateLifetimeJob();
// Lets the processes of `job` outlive its last handle. False when the system refuses.
bool LiftKillOnClose(HANDLE job);

// The ids of the processes of `job` (of `process` alone without a job); false, *ids untouched,
// when they cannot be had.
bool TreeProcessIds(HANDLE process, HANDLE job, std::vector<DWORD>* ids);

// Ends `process` and, with a `job`, every process of the job, and waits until each process that
// the job lists has exited (by a handle of its own, which is signalled at the exit whoever holds
// the process), at most `deadline_ms`: false when one had not, or the list could not be had.
bool EndTree(HANDLE process, HANDLE job, DWORD deadline_ms);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_PROCESS_LIFETIME_JOB_H_
