#include "launcher/process/lifetime_job.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "src/main/native/windows/scoped_handle.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::BuildProgram;
using morva::testing::CapturedProcess;
using morva::testing::CommandLineOf;
using morva::testing::ScopedEnv;

// The end of a tree waits for every process that the job lists, within its deadline: a member
// that the job handle cannot end (no right to) is not waited for longer.
TEST(EndTreeTest, EndsTheTreeWithinItsDeadline) {
  ScopedEnv sleep(L"RECORDER_SLEEP_MS", L"60000");
  ScopedEnv out(L"RECORDER_OUT");
  const std::wstring recorder = BuildProgram(L"recorder.exe");
  windows::ScopedKernelHandle job = CreateLifetimeJob();
  CapturedProcess child(recorder, CommandLineOf(recorder, {}), DETACHED_PROCESS);
  CapturedProcess other(recorder, CommandLineOf(recorder, {}), DETACHED_PROCESS);
  ASSERT_TRUE(child.started() && other.started());
  ASSERT_TRUE(AssignProcessToJobObject(job.Get(), child.process()));
  ASSERT_TRUE(AssignProcessToJobObject(job.Get(), other.process()));
  HANDLE query_only = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), job.Get(), GetCurrentProcess(), &query_only,
                              JOB_OBJECT_QUERY, FALSE, 0));
  windows::ScopedKernelHandle cannot_end(query_only);
  const ULONGLONG start = GetTickCount64();
  EXPECT_FALSE(EndTree(child.process(), cannot_end.Get(), 300));
  EXPECT_LT(GetTickCount64() - start, 5000u);
  EXPECT_EQ(WaitForSingleObject(child.process(), 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(other.process(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_TRUE(EndTree(child.process(), job.Get(), 5000));
  EXPECT_EQ(WaitForSingleObject(other.process(), 0), WAIT_OBJECT_0);
}

}  // namespace
}  // namespace launcher
}  // namespace morva
