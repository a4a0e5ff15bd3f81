/*
 * Pins the text of each quoting rule in a table, then chains BuildBashCommand,
 * EscapeForBashRuntime and JoinCommandLine in the order a launch uses them. The last test splits
 * the finished line again with CygwinSplit and expects the command string it started from. That
 * round trip covers the runtime's layer only; what bash makes of the string is pinned by the
 * expected texts.
 */
#include "launcher/bash_command.h"

#include <gtest/gtest.h>

#include "launcher/command_line.h"
#include "test/bash_runtime_model.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::CygwinSplit;

using morva::testing::Utf8;

TEST(BashQuotingTest, EscapeBashArgument) {
  // The tab case stays unquoted because this function looks for a blank only; QuoteForBashCommand
  // catches tabs before it gets here.
  const struct {
    const wchar_t* argument;
    const wchar_t* expected;
  } cases[] = {
      {L"", L"\"\""},
      {L"x y", L"\"x y\""},
      {L"z", L"z"},
      {L"q\"r", L"q\\\"r"},
      {L"a\\b", L"a\\\\b"},
      {L"a\tb", L"a\tb"},
      {L"C:\\w\\my tests\\t.sh", L"\"C:\\\\w\\\\my tests\\\\t.sh\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.argument));
    EXPECT_EQ(EscapeBashArgument(c.argument), c.expected);
  }
}

TEST(BashQuotingTest, PiecesWithSpecialCharactersGoInSingleQuotes) {
  // The form of quoting decides what happens to backslashes: C:\x\$y holds a $, so it goes in
  // single quotes and keeps its backslashes single. Without the $ they would be doubled.
  const struct {
    const wchar_t* piece;
    const wchar_t* expected;
  } cases[] = {
      {L"plain", L"plain"},
      {L"x y", L"\"x y\""},
      {L"$HOME", L"'$HOME'"},
      {L"a;b", L"'a;b'"},
      {L"it's", L"'it'\"'\"'s'"},
      {L"a\tb", L"'a\tb'"},
      {L"*.txt", L"'*.txt'"},
      {L"C:\\x\\$y", L"'C:\\x\\$y'"},
      {L"~", L"'~'"},
      {L"{a,b}", L"'{a,b}'"},
      {L"--print_launcher_command", L"--print_launcher_command"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.piece));
    EXPECT_EQ(QuoteForBashCommand(c.piece), c.expected);
  }
}

TEST(BashQuotingTest, EscapeForBashRuntime) {
  // The second case holds every punctuation character that may stay unquoted. The letter é is
  // outside the ASCII ranges, so it brings double quotes.
  const struct {
    const wchar_t* argument;
    const wchar_t* expected;
  } cases[] = {
      {L"-c", L"-c"},
      {L"a_b-c.d/e:f=g+h,i%j", L"a_b-c.d/e:f=g+h,i%j"},
      {L"", L"\"\""},
      {L"a\\b", L"\"a\\\\b\""},
      {L"a\"b", L"\"a\\\"b\""},
      {L"x y", L"\"x y\""},
      {L"caf\u00e9", L"\"caf\u00e9\""},
      {L"'a'", L"\"'a'\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.argument));
    EXPECT_EQ(EscapeForBashRuntime(c.argument), c.expected);
  }
}

TEST(BashQuotingTest, WorkedExample) {
  const std::wstring command =
      BuildBashCommand(L"C:\\w\\my tests\\t.sh", {L"launcher.exe", L"x y", L"z", L"q\"r"});
  EXPECT_EQ(command, L"\"C:\\\\w\\\\my tests\\\\t.sh\" \"x y\" z q\\\"r");
  const std::wstring line = JoinCommandLine(
      L"C:\\m\\bin\\bash.exe", {EscapeForBashRuntime(L"-c"), EscapeForBashRuntime(command)});
  // Each layer doubles the backslashes, so one in the script path becomes two in the command and
  // four here. Likewise q"r becomes q\"r and then q\\\"r.
  EXPECT_EQ(line,
            L"\"C:\\m\\bin\\bash.exe\" -c "
            L"\"\\\"C:\\\\\\\\w\\\\\\\\my tests\\\\\\\\t.sh\\\" \\\"x y\\\" z q\\\\\\\"r\"");
  EXPECT_EQ(BuildBashCommand(L"/s.sh", {L"launcher.exe"}), L"/s.sh");
  // An empty argument still takes its place as "", so the script's argument count is right.
  EXPECT_EQ(BuildBashCommand(L"/s.sh", {L"launcher.exe", L""}), L"/s.sh \"\"");
}

TEST(BashQuotingTest, TheRuntimeHandsTheCommandStringToBashUnchanged) {
  // Backslashes at the end, in runs and before quotes are the hard cases: an undoubled one at the
  // end of the command would escape the closing double quote.
  const std::vector<std::vector<std::wstring>> lists = {
      {L"a\\b", L"c\\\\d", L"trailing\\"},
      {L"\\\"", L"x \\ y", L"\\\\\\"},
      {L"'\\'", L"C:\\path with blank\\", L"$x\\n"},
      {L"a\"\"b", L"\"", L"\\\"\\"},
  };
  for (const auto& list : lists) {
    std::vector<std::wstring> arguments = {L"launcher.exe"};
    arguments.insert(arguments.end(), list.begin(), list.end());
    const std::wstring command = BuildBashCommand(L"C:\\s dir\\t.sh", arguments);
    SCOPED_TRACE(Utf8(command));
    const std::wstring line = JoinCommandLine(
        L"C:\\bin\\bash.exe", {EscapeForBashRuntime(L"-c"), EscapeForBashRuntime(command)});
    EXPECT_EQ(CygwinSplit(line), (std::vector<std::wstring>{L"C:\\bin\\bash.exe", L"-c", command}));
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
