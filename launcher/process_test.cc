// The pieces of a child's start: the console control handler's answer to each event (Wine
// cannot deliver Ctrl+Break, so the handler is called directly) and the duplicated standard
// handles. What the job does is shown by processes (process_lifetime_test.cc).
#include "launcher/process.h"

#include <gtest/gtest.h>

#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::BuildProgram;
using morva::testing::CapturedProcess;
using morva::testing::CommandLineOf;
using morva::testing::ScopedEnv;

TEST(ConsoleControlHandlerTest, AnswersWithoutARunningChild) {
  const struct {
    DWORD event;
    BOOL handled;
    bool stop;
  } cases[] = {
      {CTRL_C_EVENT, TRUE, true},          {CTRL_BREAK_EVENT, TRUE, true},
      {CTRL_CLOSE_EVENT, FALSE, false},    {CTRL_LOGOFF_EVENT, FALSE, false},
      {CTRL_SHUTDOWN_EVENT, FALSE, false}, {77, FALSE, false},
  };
  SetRunningChildForTesting(nullptr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    EXPECT_EQ(ConsoleControlHandler(c.event), c.handled);
    EXPECT_EQ(TakeStopRequestForTesting(), c.stop);
  }
}

TEST(ConsoleControlHandlerTest, AnswersWhileAChildRuns) {
  // For close, logoff and shutdown the child ends by itself a moment later, and the handler
  // must not return before it has; for the others it sleeps on, and the handler returns at once.
  ScopedEnv sleep(L"RECORDER_SLEEP_MS");
  ScopedEnv out(L"RECORDER_OUT");
  const struct {
    DWORD event;
    BOOL handled;
    bool waits;
  } cases[] = {
      {CTRL_C_EVENT, TRUE, false},       {CTRL_BREAK_EVENT, TRUE, false},
      {CTRL_CLOSE_EVENT, TRUE, true},    {CTRL_LOGOFF_EVENT, TRUE, true},
      {CTRL_SHUTDOWN_EVENT, TRUE, true}, {77, FALSE, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", c.waits ? L"300" : L"60000");
    const std::wstring recorder = BuildProgram(L"recorder.exe");
    CapturedProcess child(recorder, CommandLineOf(recorder, {}));  // ended when it goes
    ASSERT_TRUE(child.started());
    SetRunningChildForTesting(child.process());
    EXPECT_EQ(ConsoleControlHandler(c.event), c.handled);
    SetRunningChildForTesting(nullptr);
    EXPECT_FALSE(TakeStopRequestForTesting());
    EXPECT_EQ(WaitForSingleObject(child.process(), 0),
              c.waits ? WAIT_OBJECT_0 : static_cast<DWORD>(WAIT_TIMEOUT));
  }
}

// The jar tool runs without a window, in a console of its own that Ctrl+C does not reach: the
// launcher stops before the JVM instead.
TEST(ConsoleControlHandlerTest, CtrlCDuringAChildOfAnotherConsole) {
  const HANDLE some_process = GetCurrentProcess();
  for (const DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
    SCOPED_TRACE(event);
    SetRunningChildForTesting(some_process, false);
    EXPECT_TRUE(ConsoleControlHandler(event));
    SetRunningChildForTesting(nullptr);
    EXPECT_TRUE(TakeStopRequestForTesting());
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
  SetStdHandle(STD_INPUT_HANDLE, input);
  SetStdHandle(STD_OUTPUT_HANDLE, old_output);
  SetStdHandle(STD_ERROR_HANDLE, old_error);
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
