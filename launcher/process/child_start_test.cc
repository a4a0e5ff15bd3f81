/*
 * Exercises the start of a child against the real system: the handles it inherits, its end when
 * the resume fails, and its place in the job. Failures are provoked with handles that lack an
 * access right, so the real calls refuse. The running-child record and the standard handles belong
 * to the whole process, so the tests that change them also clear or restore them.
 */
#include "launcher/process/child_start.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "launcher/process/console_control.h"
#include "launcher/process/lifetime_job.h"
#include "src/main/native/windows/scoped_handle.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::BuildProgram;
using morva::testing::CapturedProcess;
using morva::testing::CommandLineOf;
using morva::testing::ScopedEnv;

// Each handle once in the list of handles that a child inherits.
TEST(InheritedHandleListTest, EachHandleOnce) {
  const HANDLE a = reinterpret_cast<HANDLE>(0x10);
  const HANDLE b = reinterpret_cast<HANDLE>(0x20);
  const struct {
    HANDLE standard[3];
    std::vector<HANDLE> list;
  } cases[] = {
      {{a, a, b}, {a, b}},    {{a, b, a}, {a, b}},       {{a, a, a}, {a}},
      {{nullptr, a, a}, {a}}, {{a, b, nullptr}, {a, b}}, {{nullptr, nullptr, nullptr}, {}},
  };
  for (const auto& c : cases) {
    HANDLE list[3] = {};
    // For {null, a, a} the null is skipped, the first a takes slot 0 and the second is found
    // there, so the count is 1.
    const DWORD count = InheritedHandleList(c.standard, list);
    EXPECT_EQ(std::vector<HANDLE>(list, list + count), c.list);
  }
}

// A resume that fails on a child that is still suspended ends the child and says so.
TEST(StartChildTest, AResumeThatFails) {
  const std::wstring recorder = BuildProgram(L"recorder.exe");
  ScopedEnv out(L"RECORDER_OUT");
  CapturedProcess child(recorder, CommandLineOf(recorder, {}), CREATE_SUSPENDED);
  ASSERT_TRUE(child.started());
  // SYNCHRONIZE does not include the right to resume a thread, so ResumeThread fails and the child
  // stays suspended.
  HANDLE thread = OpenThread(SYNCHRONIZE, FALSE, child.thread_id());
  ASSERT_NE(thread, nullptr);
  windows::ScopedKernelHandle no_resume_right(thread);
  SetLastError(0);
  EXPECT_FALSE(ResumeChild(no_resume_right.Get(), child.process()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  // A wait of no time is enough, because ResumeChild has already waited for the process it
  // terminated.
  EXPECT_EQ(WaitForSingleObject(child.process(), 0), WAIT_OBJECT_0);
}

// The child is in the job before it has run an instruction; a job it cannot join at creation
// (a handle without the right to assign) makes a start without it.
TEST(StartChildTest, InTheJobFromTheStart) {
  const std::wstring recorder = BuildProgram(L"recorder.exe");
  ScopedEnv out(L"RECORDER_OUT");
  windows::ScopedKernelHandle job = CreateLifetimeJob();
  ASSERT_TRUE(job.IsValid());
  HANDLE query_only = nullptr;
  // With options 0 the duplicate gets just the query right. The creation attribute and the later
  // AssignProcessToJobObject both need the right to assign, so the child ends up outside the job.
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), job.Get(), GetCurrentProcess(), &query_only,
                              JOB_OBJECT_QUERY, FALSE, 0));
  windows::ScopedKernelHandle refused(query_only);
  for (const HANDLE given : {job.Get(), refused.Get()}) {
    SCOPED_TRACE(given == job.Get() ? "the job" : "a job it cannot join");
    std::wstring command_line = CommandLineOf(recorder, {});
    PROCESS_INFORMATION info = {};
    bool in_job = false;
    LaunchOptions launch;
    launch.image = recorder.c_str();
    launch.suppress_console_window = true;
    launch.job = given;
    ASSERT_EQ(StartChild(&command_line[0], launch, &info, &in_job), StartResult::kStarted);
    windows::ScopedKernelHandle thread(info.hThread);
    windows::ScopedKernelHandle process(info.hProcess);
    BOOL member = FALSE;
    ASSERT_TRUE(IsProcessInJob(process.Get(), job.Get(), &member));
    EXPECT_EQ(member != FALSE, in_job);
    EXPECT_EQ(in_job, given == job.Get());
    // The record holds the raw process handle, which closes at the end of this round. Passing
    // false clears it without noting that a target has ended.
    ClearRunningChild(false);
    // In the second round the child is outside the job, so closing the job would not end it.
    TerminateProcess(process.Get(), 1);
  }
}

TEST(StandardHandlesTest, InheritableDuplicatesAndAMissingOneStaysMissing) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  const HANDLE output = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  const HANDLE old_output = GetStdHandle(STD_OUTPUT_HANDLE);
  const HANDLE old_error = GetStdHandle(STD_ERROR_HANDLE);
  SetStdHandle(STD_INPUT_HANDLE, nullptr);
  SetStdHandle(STD_OUTPUT_HANDLE, output);
  SetStdHandle(STD_ERROR_HANDLE, output);
  StandardHandles standard;
  DuplicateStandardHandles(&standard);
  // Restored before the first assertion: a failing ASSERT leaves the test at once, and later
  // output would go to NUL.
  SetStdHandle(STD_INPUT_HANDLE, input);
  SetStdHandle(STD_OUTPUT_HANDLE, old_output);
  SetStdHandle(STD_ERROR_HANDLE, old_error);
  // The original closes first, so the writes below show that the duplicates work without it.
  CloseHandle(output);

  EXPECT_FALSE(standard.handles[0].IsValid());
  ASSERT_TRUE(standard.handles[1].IsValid());
  ASSERT_TRUE(standard.handles[2].IsValid());
  // Two handles of their own, even for one shared stream, so the handle list has no repeats.
  EXPECT_NE(standard.handles[1].Get(), standard.handles[2].Get());
  for (int i = 1; i < 3; ++i) {
    DWORD flags = 0;
    ASSERT_TRUE(GetHandleInformation(standard.handles[i].Get(), &flags));
    EXPECT_TRUE(flags & HANDLE_FLAG_INHERIT);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(standard.handles[i].Get(), "x", 1, &written, nullptr));
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
