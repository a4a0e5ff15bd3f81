#include "launcher/run_lock.h"

#include <windows.h>

namespace morva {
namespace launcher {
namespace {

// Made before main runs, so that neither thread can find it unmade.
struct RunLockSection {
  RunLockSection() { InitializeCriticalSection(&section); }
  CRITICAL_SECTION section;
} run_lock;

}  // namespace

void EnterRunLock() { EnterCriticalSection(&run_lock.section); }
void LeaveRunLock() { LeaveCriticalSection(&run_lock.section); }

}  // namespace launcher
}  // namespace morva
