// The console control handler's answer to each event, called directly (Wine cannot deliver
// Ctrl+Break), with real children on and off the console; the start of a child inside the job.
// What the job does is shown by processes (process_lifetime_test.cc).
#include "launcher/process/console_control.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "launcher/process/child_start.h"
#include "launcher/process/lifetime_job.h"
#include "launcher/process/run_lock.h"
#include "src/main/native/windows/scoped_handle.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::BuildProgram;
using morva::testing::CapturedProcess;
using morva::testing::ChildCheckFailed;
using morva::testing::CommandLineOf;
using morva::testing::ScopedEnv;

// What the handler would end the process with (its call of ExitProcess, for the tests), whether
// it released the run's files, and the deadline it gave their removal.
UINT end_code = 0;
bool released = false;
ULONGLONG release_deadline = 0;
VOID WINAPI RecordEnd(UINT code) { end_code = code; }
// Set: the release takes all the time it is given, as one whose file another process holds.
bool release_takes_its_time = false;
void RecordRelease(const void*, unsigned long long deadline) {
  released = true;
  release_deadline = deadline;
  while (release_takes_its_time && GetTickCount64() < deadline) Sleep(10);
}

// Calls the handler with the child and job that it sees running (or as a start left them,
// `child` null and `keep` set), for an event of `stamp` (0: now), and gives what it did.
struct Answer {
  BOOL handled;
  bool stop;
  bool released;
  UINT end_code;
};
Answer Handle(DWORD event, HANDLE child = nullptr, HANDLE job = nullptr, bool target = true,
              LONGLONG stamp = 0, bool keep = false) {
  end_code = 0;
  released = false;
  SetEndProcessForTesting(&RecordEnd);
  SetRunFilesOwner(&RecordRelease, nullptr);
  if (!keep) SetRunningChildForTesting(child, job, target);
  const BOOL handled =
      ConsoleControlHandlerForTesting(event, stamp != 0 ? stamp : ConsoleEventStampForTesting());
  SetRunningChildForTesting(nullptr);
  SetRunFilesOwner(nullptr, nullptr);
  SetEndProcessForTesting(nullptr);
  return {handled, TakeStopRequestForTesting(), released, end_code};
}

// Without a running child (before the first one, between the jar tool and the JVM) every
// event but logoff stops the run at once: its files go and the launcher ends. Logoff goes on to
// the default handler. After the target's child has ended, the event changes nothing: the
// child's code is the launcher's, and close and shutdown end the launcher with it themselves.
TEST(ConsoleControlHandlerTest, AnswersWithoutARunningChild) {
  const struct {
    DWORD event;
    BOOL handled;
    bool stop;
    bool released;
    UINT end_code;
  } cases[] = {
      {CTRL_C_EVENT, TRUE, true, true, STATUS_CONTROL_C_EXIT},
      {CTRL_BREAK_EVENT, TRUE, true, true, STATUS_CONTROL_C_EXIT},
      {CTRL_CLOSE_EVENT, TRUE, true, true, STATUS_CONTROL_C_EXIT},
      {CTRL_SHUTDOWN_EVENT, TRUE, true, true, STATUS_CONTROL_C_EXIT},
      {CTRL_LOGOFF_EVENT, FALSE, false, false, 0},
      {77, FALSE, false, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.event);
    const Answer answer = Handle(c.event);
    EXPECT_EQ(answer.handled, c.handled);
    EXPECT_EQ(answer.stop, c.stop);
    EXPECT_EQ(answer.released, c.released);
    EXPECT_EQ(answer.end_code, c.end_code);
  }
  // The jar tool's end is no target's end; a target's is.
  ClearRunningChild(false);
  EXPECT_EQ(Handle(CTRL_C_EVENT).end_code, static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}, DWORD{CTRL_CLOSE_EVENT},
                            DWORD{CTRL_SHUTDOWN_EVENT}}) {
    SCOPED_TRACE(event);
    ClearRunningChild(true, 9);
    const bool close = event == CTRL_CLOSE_EVENT || event == CTRL_SHUTDOWN_EVENT;
    const ULONGLONG start = GetTickCount64();
    const Answer answer = Handle(event);
    EXPECT_TRUE(answer.handled);
    EXPECT_FALSE(answer.stop);
    EXPECT_EQ(answer.released, close);
    EXPECT_EQ(answer.end_code, close ? 9u : 0u);
    // The files' removal ends by the handler's one deadline, 4 s after the event.
    if (close) {
      EXPECT_LE(release_deadline, start + 4000 + 50);
    }
  }
}

// A handle of `job` that may end its processes but not list them (invalid when none is made).
windows::ScopedKernelHandle TerminateOnly(HANDLE job) {
  HANDLE handle = nullptr;
  DuplicateHandle(GetCurrentProcess(), job, GetCurrentProcess(), &handle, JOB_OBJECT_TERMINATE,
                  FALSE, 0);
  return windows::ScopedKernelHandle(handle);
}

// Runs in a console of its own: `check` returns 0 when all held, else the number of the first
// check that failed.
int InOwnConsole(int (*check)()) {
  FreeConsole();
  if (!AllocConsole()) return ChildCheckFailed("a console of its own could not be made");
  return check();
}

// A child of a console of its own (the jar tool's hidden console, a GUI program, a child that
// left the console) never hears the launcher's console: Ctrl+C, Ctrl+Break, close and shutdown
// end its tree after a moment, the run's files go, and the launcher ends with
// STATUS_CONTROL_C_EXIT. Logoff is the child's. With a job, without one, and for a child still
// suspended.
TEST_CHILD_ACTION(handler_with_a_child_off_the_console) {
  return InOwnConsole([] {
    SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", L"60000");
    SetEnvironmentVariableW(L"RECORDER_OUT", nullptr);
    const std::wstring recorder = BuildProgram(L"recorder.exe");
    for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}, DWORD{CTRL_CLOSE_EVENT},
                              DWORD{CTRL_SHUTDOWN_EVENT}, DWORD{CTRL_LOGOFF_EVENT}}) {
      for (const int kind : {0, 1, 2}) {  // in a job, without one, suspended in a job
        const std::string where = " (event " + std::to_string(event) + ", " +
                                  (kind == 0   ? "in a job"
                                   : kind == 1 ? "without a job"
                                               : "suspended in a job") +
                                  ")";
        CapturedProcess child(recorder, CommandLineOf(recorder, {}),
                              CREATE_NO_WINDOW | (kind == 2 ? CREATE_SUSPENDED : 0));
        if (!child.started()) return ChildCheckFailed("the child did not start" + where);
        windows::ScopedKernelHandle job;
        if (kind != 1) {
          job = CreateLifetimeJob();
          if (!AssignProcessToJobObject(job.Get(), child.process())) {
            return ChildCheckFailed("the child could not join its job" + where);
          }
        }
        const Answer answer = Handle(event, child.process(), job.Get());
        if (event == CTRL_LOGOFF_EVENT) {
          if (answer.handled || answer.stop || answer.end_code != 0) {
            return ChildCheckFailed("logoff stopped the run" + where);
          }
          if (WaitForSingleObject(child.process(), 0) != WAIT_TIMEOUT) {
            return ChildCheckFailed("logoff ended the child" + where);
          }
          continue;
        }
        if (!answer.handled) return ChildCheckFailed("the handler did not take the event" + where);
        if (!answer.stop || !answer.released) {
          return ChildCheckFailed("the run was not stopped or its files stayed" + where);
        }
        if (answer.end_code != STATUS_CONTROL_C_EXIT) {
          return ChildCheckFailed("the launcher did not end with 0xC000013A" + where);
        }
        DWORD code = 0;
        if (WaitForSingleObject(child.process(), 0) != WAIT_OBJECT_0 ||
            !GetExitCodeProcess(child.process(), &code) || code != STATUS_CONTROL_C_EXIT) {
          return ChildCheckFailed("the child's tree was not ended with 0xC000013A" + where);
        }
      }
    }
    return 0;
  });
}

TEST(ConsoleControlHandlerTest, StopsARunThatNothingOfItsTreeHears) {
  const auto result = testing::RunChildAction("handler_with_a_child_off_the_console");
  EXPECT_EQ(result.exit_code, 0u) << result.out;
}

// A child that answered Ctrl+C and left the console's list before its handle is signalled:
// the handler gives it a moment, and its own exit code is the launcher's; a step of the run that
// ends so stops the run all the same. Where the console's or the job's list cannot be had, the
// event is the child's.
TEST_CHILD_ACTION(handler_with_a_child_that_answered) {
  const int first = InOwnConsole([] {
    SetEnvironmentVariableW(L"RECORDER_OUT", nullptr);
    SetEnvironmentVariableW(L"RECORDER_EXIT", L"7");
    const std::wstring recorder = BuildProgram(L"recorder.exe");
    const testing::NamedEvent ready;
    SetEnvironmentVariableW(L"RECORDER_READY", ready.name().c_str());
    SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", L"100");
    CapturedProcess answered(recorder, CommandLineOf(recorder, {}), CREATE_NO_WINDOW);
    if (!answered.started() || !ready.WaitSet(60000))
      return ChildCheckFailed("the child that answers did not start");
    const Answer answer = Handle(CTRL_C_EVENT, answered.process());
    if (!answer.handled || answer.stop || answer.released || answer.end_code != 0) {
      return ChildCheckFailed("a child that answered did not keep the run");
    }
    if (answered.Wait().exit_code != 7)
      return ChildCheckFailed("the child that answered did not end with its own code");
    // A step of the run (the jar tool) that ends as the event comes does not save the run.
    ready.Reset();
    CapturedProcess step(recorder, CommandLineOf(recorder, {}), CREATE_NO_WINDOW);
    if (!step.started() || !ready.WaitSet(60000)) return ChildCheckFailed("the step did not start");
    const Answer stopped = Handle(CTRL_C_EVENT, step.process(), nullptr, false);
    if (!stopped.handled || !stopped.stop || !stopped.released) {
      return ChildCheckFailed("a step that ended on the event saved the run");
    }
    if (stopped.end_code != STATUS_CONTROL_C_EXIT)
      return ChildCheckFailed("the stopped run did not end with 0xC000013A");

    // A job handle that cannot list its processes.
    SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", L"60000");
    CapturedProcess sleeper(recorder, CommandLineOf(recorder, {}), DETACHED_PROCESS);
    windows::ScopedKernelHandle job = CreateLifetimeJob();
    if (!sleeper.started() || !AssignProcessToJobObject(job.Get(), sleeper.process())) {
      return ChildCheckFailed("the sleeper did not start in its job");
    }
    const windows::ScopedKernelHandle unlisted = TerminateOnly(job.Get());
    if (!unlisted.IsValid()) return ChildCheckFailed("a job handle without the query right");
    for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_BREAK_EVENT}}) {
      const Answer unknown = Handle(event, sleeper.process(), unlisted.Get());
      if (!unknown.handled || unknown.stop || unknown.end_code != 0) {
        return ChildCheckFailed("lists that cannot be had did not leave the event to the child");
      }
    }
    if (WaitForSingleObject(sleeper.process(), 0) != WAIT_TIMEOUT)
      return ChildCheckFailed("the sleeper was ended");
    // A step of the run never hears the launcher's console, whatever the lists say: Ctrl+C and
    // close stop the run, and close ends the step with its job rather than let it outlive it.
    for (const DWORD event : {DWORD{CTRL_C_EVENT}, DWORD{CTRL_CLOSE_EVENT}}) {
      CapturedProcess step_sleeper(recorder, CommandLineOf(recorder, {}), DETACHED_PROCESS);
      windows::ScopedKernelHandle step_job = CreateLifetimeJob();
      if (!step_sleeper.started() ||
          !AssignProcessToJobObject(step_job.Get(), step_sleeper.process())) {
        return ChildCheckFailed("the step did not start in its job");
      }
      const windows::ScopedKernelHandle step_unlisted = TerminateOnly(step_job.Get());
      if (!step_unlisted.IsValid()) return ChildCheckFailed("a job handle without the query right");
      const Answer step_answer = Handle(event, step_sleeper.process(), step_unlisted.Get(), false);
      if (!step_answer.handled || !step_answer.stop || !step_answer.released ||
          step_answer.end_code != STATUS_CONTROL_C_EXIT) {
        return ChildCheckFailed("an event during a step whose lists cannot be had kept the run");
      }
      if (WaitForSingleObject(step_sleeper.process(), 5000) != WAIT_OBJECT_0)
        return ChildCheckFailed("the step outlived the stopped run");
    }
    return 0;
  });
  if (first != 0) return first;
  // Without a console its list cannot be had.
  FreeConsole();
  const std::wstring recorder = BuildProgram(L"recorder.exe");
  SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", L"60000");
  CapturedProcess sleeper(recorder, CommandLineOf(recorder, {}), DETACHED_PROCESS);
  if (!sleeper.started()) return ChildCheckFailed("the sleeper did not start without a console");
  const Answer answer = Handle(CTRL_C_EVENT, sleeper.process());
  if (!answer.handled || answer.stop || answer.end_code != 0) {
    return ChildCheckFailed("without a console the event was not left to the child");
  }
  if (WaitForSingleObject(sleeper.process(), 0) != WAIT_TIMEOUT)
    return ChildCheckFailed("the sleeper was ended without a console");
  return 0;
}

TEST(ConsoleControlHandlerTest, AChildThatAnsweredAndListsThatCannotBeHad) {
  ScopedEnv ready(L"RECORDER_READY");
  const auto result = testing::RunChildAction("handler_with_a_child_that_answered");
  EXPECT_EQ(result.exit_code, 0u) << result.out;
}

// In a console of its own, with a recorder child that shares it: Ctrl+C is the child's (the
// child lives on, nothing stops) unless the event came before the child was on the console,
// and close waits for the child's own end. Exit codes: 0 when all held, else the number of the
// first check that failed.
TEST_CHILD_ACTION(handler_with_a_child_on_the_console) {
  return InOwnConsole([] {
    const std::wstring recorder = BuildProgram(L"recorder.exe");
    SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", L"60000");
    // Set by the child once it runs, and so is on the console.
    const testing::NamedEvent ready;
    SetEnvironmentVariableW(L"RECORDER_READY", ready.name().c_str());
    CapturedProcess sleeper(recorder, CommandLineOf(recorder, {}));
    if (!sleeper.started() || !ready.WaitSet(60000))
      return ChildCheckFailed("the sleeper did not start on the console");
    Answer answer = Handle(CTRL_C_EVENT, sleeper.process());
    if (!answer.handled || answer.stop || answer.released || answer.end_code != 0) {
      return ChildCheckFailed("Ctrl+C to a child on the console stopped the run");
    }
    if (WaitForSingleObject(sleeper.process(), 0) != WAIT_TIMEOUT)
      return ChildCheckFailed("Ctrl+C ended the child on the console");
    TerminateProcess(sleeper.process(), 1);
    // Started as the launcher starts its child: the start returns once the child is on the
    // console's list. An event stamped before the start missed the child: the run stops at once
    // and the child is ended; one stamped after the start reached it: it is the child's.
    for (const bool before : {true, false}) {
      const std::string where = before ? " (an event before the start)" : " (an event after it)";
      const LONGLONG early = ConsoleEventStampForTesting();
      windows::ScopedKernelHandle job = CreateLifetimeJob();
      std::wstring command_line = CommandLineOf(recorder, {});
      PROCESS_INFORMATION info = {};
      bool in_job = false;
      LaunchOptions launch;
      launch.image = recorder.c_str();
      launch.job = job.Get();
      if (StartChild(&command_line[0], launch, &info, &in_job) != StartResult::kStarted) {
        return ChildCheckFailed("the child did not start" + where);
      }
      windows::ScopedKernelHandle thread(info.hThread);
      windows::ScopedKernelHandle process(info.hProcess);
      DWORD ids[64];
      const DWORD count = GetConsoleProcessList(ids, 64);
      const DWORD listed = count < 64 ? count : 64;
      if (std::find(ids, ids + listed, info.dwProcessId) == ids + listed) {
        return ChildCheckFailed("the start returned before its child was on the console");
      }
      const LONGLONG stamp = before ? early : ConsoleEventStampForTesting();
      answer = Handle(CTRL_C_EVENT, nullptr, nullptr, true, stamp, true);
      const bool ended = WaitForSingleObject(process.Get(), 0) == WAIT_OBJECT_0;
      ClearRunningChild(false);
      TerminateProcess(process.Get(), 1);
      if (!answer.handled) return ChildCheckFailed("the handler did not take the event" + where);
      if (before && (!answer.stop || !answer.released || !ended ||
                     answer.end_code != STATUS_CONTROL_C_EXIT)) {
        return ChildCheckFailed("a child that missed the event was not ended at once" + where);
      }
      if (!before && (answer.stop || answer.released || ended || answer.end_code != 0)) {
        return ChildCheckFailed("a child that heard the event was cut short" + where);
      }
    }
    SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", L"300");
    ready.Reset();
    CapturedProcess short_lived(recorder, CommandLineOf(recorder, {}));
    if (!short_lived.started() || !ready.WaitSet(60000))
      return ChildCheckFailed("the short-lived child did not start");
    answer = Handle(CTRL_CLOSE_EVENT, short_lived.process());
    if (!answer.handled || !answer.stop || !answer.released || answer.end_code != 0) {
      return ChildCheckFailed("close did not stop the run with the child's code");
    }
    if (WaitForSingleObject(short_lived.process(), 0) != WAIT_OBJECT_0)
      return ChildCheckFailed("close did not wait for the child's end");
    return 0;
  });
}

// Close with a child on the console that has not been told (a console that told the launcher
// first): the handler waits within its deadline, not for the child's end, leaves the run's files
// to the child that may still use them (a later run sweeps them), ends with
// STATUS_CONTROL_C_EXIT, and the child lives on, outside its job's kill-on-close. A close whose
// child is off the console and whose files take all the time they are given ends within the
// handler's deadline too.
TEST_CHILD_ACTION(close_before_the_child_is_told) {
  return InOwnConsole([] {
    const std::wstring recorder = BuildProgram(L"recorder.exe");
    SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", L"60000");
    const testing::NamedEvent ready;
    SetEnvironmentVariableW(L"RECORDER_READY", ready.name().c_str());
    windows::ScopedKernelHandle job = CreateLifetimeJob();
    CapturedProcess sleeper(recorder, CommandLineOf(recorder, {}));
    if (!sleeper.started() || !AssignProcessToJobObject(job.Get(), sleeper.process()) ||
        !ready.WaitSet(60000)) {
      return ChildCheckFailed("the sleeper did not start in its job on the console");
    }
    ULONGLONG start = GetTickCount64();
    const Answer answer = Handle(CTRL_CLOSE_EVENT, sleeper.process(), job.Get());
    ULONGLONG elapsed = GetTickCount64() - start;
    printf("[ close    ] the handler ended the launcher %llu ms after the close\n", elapsed);
    if (!answer.handled || !answer.stop || answer.released) {
      return ChildCheckFailed("close did not stop the run, or took the files of a live child");
    }
    if (answer.end_code != STATUS_CONTROL_C_EXIT)
      return ChildCheckFailed("close did not end with 0xC000013A");
    if (elapsed < 2900 || elapsed > 3500) {
      return ChildCheckFailed("close waited " + std::to_string(elapsed) + " ms, not its bound");
    }
    job.Reset(nullptr);  // the launcher's end closes it
    const bool lives_on = WaitForSingleObject(sleeper.process(), 200) == WAIT_TIMEOUT;
    TerminateProcess(sleeper.process(), 1);
    if (!lives_on) return ChildCheckFailed("the child did not outlive its job");

    ready.Reset();
    SetEnvironmentVariableW(L"RECORDER_FREE_CONSOLE", L"1");
    windows::ScopedKernelHandle off_job = CreateLifetimeJob();
    CapturedProcess off(recorder, CommandLineOf(recorder, {}));
    SetEnvironmentVariableW(L"RECORDER_FREE_CONSOLE", nullptr);
    if (!off.started() || !AssignProcessToJobObject(off_job.Get(), off.process()) ||
        !ready.WaitSet(60000)) {
      return ChildCheckFailed("the child off the console did not start in its job");
    }
    release_takes_its_time = true;
    start = GetTickCount64();
    const Answer slow = Handle(CTRL_CLOSE_EVENT, off.process(), off_job.Get());
    elapsed = GetTickCount64() - start;
    release_takes_its_time = false;
    printf("[ close    ] with files that take their time: ended %llu ms after the close\n",
           elapsed);
    if (!slow.handled || !slow.stop || !slow.released || slow.end_code != STATUS_CONTROL_C_EXIT) {
      return ChildCheckFailed("close of a child off the console did not stop the run");
    }
    if (elapsed > 4100) {
      return ChildCheckFailed("close took " + std::to_string(elapsed) + " ms, past its deadline");
    }
    return 0;
  });
}

TEST(ConsoleControlHandlerTest, CloseDoesNotWaitForAChildThatWasNotTold) {
  ScopedEnv sleep(L"RECORDER_SLEEP_MS");
  ScopedEnv ready(L"RECORDER_READY");
  ScopedEnv out(L"RECORDER_OUT");
  const auto result = testing::RunChildAction("close_before_the_child_is_told");
  EXPECT_EQ(result.exit_code, 0u) << result.out;
}

TEST(ConsoleControlHandlerTest, LeavesCtrlCToATreeOnTheConsole) {
  ScopedEnv sleep(L"RECORDER_SLEEP_MS");
  ScopedEnv out(L"RECORDER_OUT");
  ScopedEnv ready(L"RECORDER_READY");
  const auto result = testing::RunChildAction("handler_with_a_child_on_the_console");
  EXPECT_EQ(result.exit_code, 0u) << result.out;
}

}  // namespace
}  // namespace launcher
}  // namespace morva
