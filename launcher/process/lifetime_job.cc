#include "launcher/process/lifetime_job.h"

namespace morva {
namespace launcher {
namespace {

bool SetJobLimits(HANDLE job, DWORD limits) {
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION info = {};
  info.BasicLimitInformation.LimitFlags = limits;
  return SetInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof(info));
}

}  // namespace

bool TreeProcessIds(HANDLE process, HANDLE job, std::vector<DWORD>* ids) {
  ids->clear();
  if (job == nullptr) {
    ids->push_back(GetProcessId(process));
    return true;
  }
  // The list's memory as the vector type that the ids use already (a heap block is aligned for
  // the list's ULONG_PTR entries): two DWORDs a process, two for the list's counts.
  std::vector<DWORD> buffer(32);
  for (;;) {
    auto* list = reinterpret_cast<JOBOBJECT_BASIC_PROCESS_ID_LIST*>(buffer.data());
    const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(DWORD));
    const bool queried =
        QueryInformationJobObject(job, JobObjectBasicProcessIdList, list, size, nullptr) ||
        GetLastError() == ERROR_MORE_DATA;
    if (!queried) return false;
    if (list->NumberOfProcessIdsInList >= list->NumberOfAssignedProcesses) {
      for (DWORD i = 0; i < list->NumberOfProcessIdsInList; ++i) {
        ids->push_back(static_cast<DWORD>(list->ProcessIdList[i]));
      }
      return true;
    }
    buffer = std::vector<DWORD>(2 * (list->NumberOfAssignedProcesses + 8));
  }
}

bool EndTree(HANDLE process, HANDLE job, DWORD deadline_ms) {
  if (job == nullptr || !TerminateJobObject(job, STATUS_CONTROL_C_EXIT)) {
    TerminateProcess(process, STATUS_CONTROL_C_EXIT);
  }
  const ULONGLONG deadline = GetTickCount64() + deadline_ms;
  if (WaitForSingleObject(process, deadline_ms) != WAIT_OBJECT_0) return false;
  if (job == nullptr) return true;
  // Every process that the job still lists, waited for by a handle of its own: a process's handle
  // is signalled when it exits, whoever still holds a reference to it, whereas the job's count of
  // active processes may keep one that has exited while a handle to it is open (the caller holds
  // the child's). A listed process that cannot be opened has gone.
  for (;;) {
    std::vector<DWORD> ids;
    if (!TreeProcessIds(process, job, &ids)) return false;
    bool all_gone = true;
    for (const DWORD id : ids) {
      windows::ScopedKernelHandle member(OpenProcess(SYNCHRONIZE, FALSE, id));
      if (!member.IsValid()) continue;
      const ULONGLONG now = GetTickCount64();
      const DWORD left = now >= deadline ? 0 : static_cast<DWORD>(deadline - now);
      if (WaitForSingleObject(member.Get(), left) != WAIT_OBJECT_0) all_gone = false;
    }
    if (all_gone) return true;
    if (GetTickCount64() >= deadline) return false;
  }
}

windows::ScopedKernelHandle CreateLifetimeJob() {
  windows::ScopedKernelHandle job(CreateJobObjectW(nullptr, nullptr));
  if (job.IsValid() && !SetJobLimits(job.Get(), JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE |
                                                    JOB_OBJECT_LIMIT_BREAKAWAY_OK)) {
    job.Reset(nullptr);
  }
  return job;
}

bool LiftKillOnClose(HANDLE job) { return SetJobLimits(job, JOB_OBJECT_LIMIT_BREAKAWAY_OK); }

}  // namespace launcher
}  // namespace morva
