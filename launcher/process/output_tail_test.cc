#include "launcher/process/output_tail.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <thread>

#include "src/main/native/windows/scoped_handle.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::BuildProgram;
using morva::testing::CapturedProcess;
using morva::testing::CommandLineOf;
using morva::testing::ScopedEnv;

// The reader of a child's error output ends within its bound although another process holds
// the pipe's write end, and keeps what was written.
TEST(OutputTailTest, EndsWhileAnotherProcessHoldsThePipe) {
  ScopedEnv sleep(L"RECORDER_SLEEP_MS", L"60000");
  ScopedEnv out(L"RECORDER_OUT");
  OutputTail tail(8);
  windows::ScopedKernelHandle write_end;
  ASSERT_TRUE(tail.Start(&write_end));
  DWORD written = 0;
  ASSERT_TRUE(WriteFile(write_end.Get(), "0123456789\r\n", 12, &written, nullptr));
  // Another process that holds the write end and keeps running.
  const std::wstring recorder = BuildProgram(L"recorder.exe");
  CapturedProcess holder(recorder, CommandLineOf(recorder, {}), DETACHED_PROCESS);
  ASSERT_TRUE(holder.started());
  HANDLE held = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), write_end.Get(), holder.process(), &held, 0,
                              FALSE, DUPLICATE_SAME_ACCESS));
  write_end.Reset(nullptr);
  const ULONGLONG start = GetTickCount64();
  EXPECT_EQ(tail.Finish(200), L"456789");
  EXPECT_LT(GetTickCount64() - start, 5000u);
}

// The reader ends within its bound while writers keep the pipe fed without a pause (every read
// can complete at once), and keeps the end of what was written.
TEST(OutputTailTest, EndsWhileWritersKeepThePipeFed) {
  auto tail = std::make_unique<OutputTail>(8);
  windows::ScopedKernelHandle write_end;
  ASSERT_TRUE(tail->Start(&write_end));
  std::atomic<int> writes(0);
  std::atomic<bool> writing(true);
  std::thread writer([&] {
    DWORD written = 0;
    while (writing && WriteFile(write_end.Get(), "0123456789\r\n", 12, &written, nullptr)) ++writes;
  });
  // The pipe has been fed through its buffer many times over: the reader is reading.
  while (writes < 2000) SwitchToThread();
  const ULONGLONG start = GetTickCount64();
  const std::wstring text = tail->Finish(100);
  const ULONGLONG elapsed = GetTickCount64() - start;
  writing = false;
  tail.reset();  // the read end closes: a write that waits on a full pipe fails
  writer.join();
  printf("[ fed      ] the reader ended %llu ms after it was told to\n", elapsed);
  EXPECT_LT(elapsed, 5000u);
  EXPECT_FALSE(text.empty());
  EXPECT_LE(text.size(), 8u);
}

}  // namespace
}  // namespace launcher
}  // namespace morva
