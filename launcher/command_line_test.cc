/*
 * Checks how launcher arguments are quoted for Windows and joined into one command line. A table
 * fixes the exact spelling of chosen cases, and random lists must then come back unchanged from
 * the system's own parser. The last tests take the joined line up to its length limit and one
 * character past it, the latter in a child process because that call ends its process.
 */
#include <gtest/gtest.h>
#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include <random>

#include "launcher/binary_launcher_base.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::RunChildAction;
using morva::testing::Utf8;

std::wstring Escape(const std::wstring& argument) {
  return BinaryLauncherBase::EscapeWindowsArgument(argument);
}

// B is one backslash, Q one double quote, _ one blank.
std::wstring Spell(const char* pattern) {
  std::wstring text;
  for (const char* p = pattern; *p != 0; ++p) {
    text += *p == 'B' ? L'\\' : *p == 'Q' ? L'"' : *p == '_' ? L' ' : static_cast<wchar_t>(*p);
  }
  return text;
}

// Backslashes are doubled only where a quote follows them, either one in the argument or the added
// closing one. In aBBQ the two become four, a fifth escapes the quote, and the closing quote
// follows; in aBB_b they stay two.
TEST(EscapeWindowsArgumentTest, Table) {
  const struct {
    const char* argument;
    const char* expected;
  } cases[] = {
      {"", "QQ"},
      {"abc", "abc"},
      {"aBb", "aBb"},
      {"a_b", "Qa_bQ"},
      {"aQb", "QaBQbQ"},
      {"Q", "QBQQ"},
      {"aBQb", "QaBBBQbQ"},
      {"a_bB", "Qa_bBBQ"},
      {"aBBQ", "QaBBBBBQQ"},
      {"aBB_b", "QaBB_bQ"},
      {"C:Bmy_dirB", "QC:Bmy_dirBBQ"},
      {"aB", "aB"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    EXPECT_EQ(Escape(Spell(c.argument)), Spell(c.expected));
  }
  EXPECT_EQ(Escape(L"a\tb"), L"\"a\tb\"");
  EXPECT_EQ(Escape(L"a\nb"), L"a\nb");  // control characters other than the tab: unquoted
  EXPECT_EQ(Escape(L"\x01"), L"\x01");
}

// Parses a command line with the system's parser, program name first.
std::vector<std::wstring> SystemParse(const std::wstring& command_line) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(command_line.c_str(), &argc);
  // Copies the strings out first: argv and its strings are a single block, which LocalFree
  // releases.
  std::vector<std::wstring> args(argv, argv + argc);
  LocalFree(argv);
  return args;
}

TEST(EscapeWindowsArgumentTest, RandomListsRoundTripThroughTheSystemParser) {
  // The fixed seed gives the same lists on each run, so a failing round can be repeated.
  std::mt19937 random(1220);
  // The backslash stands twice to make runs of them, also before quotes, more frequent. The
  // surrogate halves are drawn singly, so unpaired ones must survive too.
  const wchar_t alphabet[] = {L' ',      L'\t',     L'"',      L'\\',     L'\\', L'a',
                              L'\u00e9', L'\u4e2d', L'\xd83d', L'\xde00', L'\n', L'x'};
  for (int round = 0; round < 3000; ++round) {
    std::vector<std::wstring> arguments(random() % 6);
    std::vector<std::wstring> escaped;
    for (std::wstring& argument : arguments) {
      // Lengths run from 0 to 8, so empty arguments are covered.
      argument.resize(random() % 9);
      for (wchar_t& c : argument) c = alphabet[random() % (sizeof(alphabet) / sizeof(wchar_t))];
      escaped.push_back(Escape(argument));
    }
    const std::wstring line = BinaryLauncherBase::JoinCommandLine(L"C:\\p q\\prog.exe", escaped);
    std::vector<std::wstring> expected = {L"C:\\p q\\prog.exe"};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    ASSERT_EQ(SystemParse(line), expected) << round << ": " << Utf8(line);
  }
}

TEST(BuildCommandLineTest, JoinsTheQuotedExecutableAndTheArguments) {
  wchar_t buffer[kCommandLineBufferSize];
  BinaryLauncherBase::BuildCommandLine(L"C:\\a b\\x.exe", {}, buffer);
  EXPECT_STREQ(buffer, L"\"C:\\a b\\x.exe\"");
  // The arguments are passed already escaped: the pair of quotes is an empty argument and is
  // copied as it stands.
  BinaryLauncherBase::BuildCommandLine(L"x", {L"\"\"", L"a"}, buffer);
  EXPECT_STREQ(buffer, L"\"x\" \"\" a");
  // 32766 characters: "x", a blank and the argument.
  const std::wstring longest(32766 - 4, L'a');
  BinaryLauncherBase::BuildCommandLine(L"x", {longest}, buffer);
  EXPECT_EQ(wcslen(buffer), 32766u);
  EXPECT_EQ(std::wstring(buffer), L"\"x\" " + longest);
}

TEST_CHILD_ACTION(command_line_too_long) {
  wchar_t buffer[kCommandLineBufferSize];
  BinaryLauncherBase::BuildCommandLine(L"x", {std::wstring(32767 - 4, L'a')}, buffer);
  // Reached only if the call returns; exit code 0 then fails the test's check for 1.
  return 0;
}

// CreateProcessW counts the terminating NUL: 32767 characters would lose their last one.
TEST(BuildCommandLineTest, ALineOf32767CharactersEndsTheProcess) {
  const auto result = RunChildAction("command_line_too_long");
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err,
            "LAUNCHER ERROR: Command line too long: \"x\" " + std::string(32767 - 4, 'a') + "\r\n");
}

}  // namespace
}  // namespace launcher
}  // namespace morva
