#include "launcher/error_output.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "launcher/process/run_lock.h"
#include "launcher/process/windowless.h"
#include "src/main/cpp/util/logging.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/scoped_handle.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::RunChildAction;

// FormatUtf8 takes a va_list, so this wraps the variadic call. Nothing checks the arguments
// against the format: %s needs a wide string and %hs a narrow one.
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = FormatUtf8(format, args);
  va_end(args);
  return text;
}

TEST(FormatTest, ConversionsOfTheMessageFormats) {
  EXPECT_EQ(Format("plain"), "plain");
  EXPECT_EQ(Format("%s|%hs|%d|%ls|%u|100%%", L"w\u00e9", "n\xc3\xa9", -7, L"l", 7u),
            "w\xc3\xa9|n\xc3\xa9|-7|l|7|100%");
  EXPECT_EQ(Format("\u4e2d %s \U0001F600", L"\U0001F600"),
            "\xe4\xb8\xad \xf0\x9f\x98\x80 \xf0\x9f\x98\x80");
  // Neither '%' starts a known conversion, the last one having only the terminator after it, so
  // both are copied as they stand.
  EXPECT_EQ(Format("%q %"), "%q %");
  // Narrow text that is not UTF-8 is system text in the ANSI code page.
  const std::string ansi = Format("%hs", "\xe9");
  // The converted character depends on the machine's ANSI code page, so only a change from the raw
  // byte is checked.
  EXPECT_FALSE(ansi.empty());
  EXPECT_NE(ansi, "\xe9");
}

TEST(PrintErrorTest, OneLineWithPrefixAndCrLf) {
  std::string captured;
  SetErrorCaptureForTesting(&captured);
  PrintError("Cannot find key \"%hs\" from launch data.\n", "workspace_name");
  PrintError("x");
  // The bare line feeds each gain a CR, the two CR LF pairs stay single, and the line's own end
  // follows the one from the argument.
  PrintError("\na\r\nb\n\n%hs", "system text\r\n");
  // The capture is a global pointer to a local string, so it must be cleared before the string
  // goes out of scope.
  SetErrorCaptureForTesting(nullptr);
  EXPECT_EQ(captured,
            "LAUNCHER ERROR: Cannot find key \"workspace_name\" from launch data.\r\n\r\n"
            "LAUNCHER ERROR: x\r\n"
            "LAUNCHER ERROR: \r\na\r\nb\r\n\r\nsystem text\r\n\r\n");
}

TEST_CHILD_ACTION(print_then_die) {
  PrintError("caf\u00e9 %s %hs", L"\u4e2d \U0001F600", "end");
  // A log line between two launcher lines shows that both writers keep their order on one stream.
  wyrle_util::LogLine(wyrle_util::LOGLEVEL_USER, 0) << "narrow after";
  Die("dying %d", 5);
}

TEST(PrintErrorTest, RedirectedStderrGetsUtf8AndDieExitsWithOne) {
  const auto result = RunChildAction("print_then_die");
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err,
            "LAUNCHER ERROR: caf\xc3\xa9 \xe4\xb8\xad \xf0\x9f\x98\x80 end\r\n"
            "narrow after\r\n"
            "LAUNCHER ERROR: dying 5\r\n");
  EXPECT_EQ(result.out, "");
}

// The utility library's fatal ends keep their status and text, and remove the run's files
// first through the hook that the launcher registers. args: the end ("log" or "conversion")
// and a file that stands for the run's files.
TEST_CHILD_ACTION(fatal_end_with_run_files) {
  static std::wstring run_file;
  run_file = args[1];
  testing::WriteFileBytes(run_file, "x");
  SetRunFilesOwner([](const void*, unsigned long long) { DeleteFileW(run_file.c_str()); }, nullptr);
  wyrle_util::SetFatalExitHook(&RemoveRunFiles);
  if (args[0] == L"log") {
    wyrle_util::LogLine(wyrle_util::LOGLEVEL_FATAL, 36) << "fatal path problem";
  }
  wyrle_util::DieOfFailedConversion(std::string("bad"), 1113);
}

TEST(FatalEndTest, TheRunsFilesGoFirst) {
  testing::TempDir dir;
  const struct {
    const wchar_t* end;
    uint32_t status;
    const char* err;
  } cases[] = {
      {L"log", 36, "FATAL: fatal path problem\r\n"},
      {L"conversion", 37, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Utf8(c.end));
    const std::wstring file = dir.Path(L"run-file");
    const auto result = RunChildAction("fatal_end_with_run_files", {c.end, file});
    EXPECT_EQ(result.exit_code, c.status);
    // A null err leaves the exact text open; the message must then only contain "bad".
    if (c.err != nullptr) {
      EXPECT_EQ(result.err, c.err);
    }
    EXPECT_NE(result.err.find(c.err != nullptr ? "fatal path problem" : "bad"), std::string::npos);
    EXPECT_EQ(GetFileAttributesW(file.c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// A handle's release keeps the thread's last error, even a release that fails.
TEST(ScopedHandleTest, AReleaseKeepsTheLastError) {
  {
    windows::ScopedKernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    ASSERT_TRUE(event.IsValid());
    SetLastError(ERROR_DISK_FULL);
    event.Reset(nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
  }
  windows::ScopedFindHandle bogus(reinterpret_cast<HANDLE>(0x7ff0));  // no search of ours
  SetLastError(ERROR_DISK_FULL);
  // Closing this value fails, which would leave another error code if the release did not restore
  // the old one.
  bogus.Reset(INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
}

TEST(DescribeLastErrorTest, EmptyForZeroElseCodeAndSystemText) {
  SetLastError(0);
  EXPECT_EQ(DescribeLastError(), "");
  SetLastError(ERROR_FILE_NOT_FOUND);
  const std::string text = DescribeLastError();
  EXPECT_EQ(text.find("(error: 2): "), 0u);
  // The system text keeps its line end, so callers that want it gone must trim it.
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

// Where a copy's error lines go: a console copy writes them to its standard error whatever it
// is; a windowless copy to its standard error where a caller redirected it, else to a message
// box (no box is shown here: the choice is tested).
TEST(ErrorSinkTest, AWindowlessCopyWithoutStandardErrorUsesAMessageBox) {
  const HANDLE file = GetStdHandle(STD_OUTPUT_HANDLE);
  const struct {
    bool windowless;
    HANDLE standard_error;
    bool box;
  } cases[] = {
      {false, nullptr, false}, {false, INVALID_HANDLE_VALUE, false}, {false, file, false},
      {true, nullptr, true},   {true, INVALID_HANDLE_VALUE, true},   {true, file, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.windowless);
    EXPECT_EQ(ErrorsGoToMessageBox(c.windowless, c.standard_error), c.box);
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
