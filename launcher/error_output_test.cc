#include "launcher/error_output.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::RunChildAction;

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
  EXPECT_EQ(Format("%q %"), "%q %");
  // Narrow text that is not UTF-8 is system text in the ANSI code page.
  const std::string ansi = Format("%hs", "\xe9");
  EXPECT_FALSE(ansi.empty());
  EXPECT_NE(ansi, "\xe9");
}

TEST(PrintErrorTest, OneLineWithPrefixAndCrLf) {
  std::string captured;
  SetErrorCaptureForTesting(&captured);
  PrintError("Cannot find key \"%hs\" from launch data.\n", "workspace_name");
  PrintError("x");
  PrintError("\na\r\nb\n\n%hs", "system text\r\n");
  SetErrorCaptureForTesting(nullptr);
  EXPECT_EQ(captured,
            "LAUNCHER ERROR: Cannot find key \"workspace_name\" from launch data.\r\n\r\n"
            "LAUNCHER ERROR: x\r\n"
            "LAUNCHER ERROR: \r\na\r\nb\r\n\r\nsystem text\r\n\r\n");
}

TEST_CHILD_ACTION(print_then_die) {
  PrintError("caf\u00e9 %s %hs", L"\u4e2d \U0001F600", "end");
  fputs("narrow after\n", stderr);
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

TEST(DescribeLastErrorTest, EmptyForZeroElseCodeAndSystemText) {
  SetLastError(0);
  EXPECT_EQ(DescribeLastError(), "");
  SetLastError(ERROR_FILE_NOT_FOUND);
  const std::string text = DescribeLastError();
  EXPECT_EQ(text.find("(error: 2): "), 0u);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
}

}  // namespace
}  // namespace launcher
}  // namespace morva
