#include "launcher/process/run_lock.h"

#include <windows.h>

namespace morva {
namespace launcher {
namespace {

// Made before main runs, so that neither thread can find it unmade.
struct RunLockSection {
  RunLockSection() { InitializeCriticalSection(&section); }
  CRITICAL_SECTION section;
} run_lock;

// How long, in all, the removal of the run's files tries again a file that another process
// holds for a moment (a virus scanner, an indexer).
constexpr unsigned long long kRunFileRetryMs = 1000;

// Under the run lock.
void (*release_on_die)(const void*, unsigned long long) = nullptr;
const void* release_context = nullptr;
bool stop_requested = false;
// Set once, when memory has run out.
volatile bool out_of_memory = false;

}  // namespace

void EnterRunLock() { EnterCriticalSection(&run_lock.section); }
void LeaveRunLock() { LeaveCriticalSection(&run_lock.section); }

void RemoveRunFiles() { RemoveRunFilesBy(GetTickCount64() + kRunFileRetryMs); }

void RemoveRunFilesBy(unsigned long long deadline) {
  // Under the run lock, which the console control handler holds while it removes the files:
  // the files go once, on whichever thread comes first. Taken before the call: a Die inside the
  // release ends the process without a second one.
  RunLock lock;
  void (*const release)(const void*, unsigned long long) = release_on_die;
  release_on_die = nullptr;
  if (release != nullptr) release(release_context, deadline);
}

bool RunFilesReportable() { return !out_of_memory; }

void ExitOutOfMemory() {
  // A second failure inside the removal ends the process at once.
  if (!out_of_memory) {
    out_of_memory = true;
    RemoveRunFilesBy(GetTickCount64());
  }
  TerminateProcess(GetCurrentProcess(), kOutOfMemoryExitCode);
  for (;;) Sleep(INFINITE);
}

void SetRunFilesOwner(void (*release)(const void* context, unsigned long long deadline),
                      const void* context) {
  RunLock lock;
  release_on_die = release;
  release_context = context;
}

bool StopRequested() { return stop_requested; }
void SetStopRequested(bool requested) { stop_requested = requested; }

RunFileStepLock::RunFileStepLock() {
  EnterRunLock();
  if (!stop_requested) return;
  LeaveRunLock();
  WaitForTheStop();
}

RunFileStepLock::~RunFileStepLock() { LeaveRunLock(); }

void WaitForTheStop() {
  for (;;) Sleep(INFINITE);
}

}  // namespace launcher
}  // namespace morva
