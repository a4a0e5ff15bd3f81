#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

#include "src/main/native/windows/scoped_handle.h"
#include "test/test_support.h"
#include "tools/host_file.h"
#include "tools/launch_data_writer.h"

namespace morva {
namespace tools {
namespace {

using morva::testing::BuildProgram;
using morva::testing::RunProcess;
using morva::testing::TempDir;

// The entries of a Bash copy that the writer takes, and what --print shows of them.
const std::vector<std::wstring> kBashEntries = {
    L"binary_type=Bash", L"workspace_name=ws", L"symlink_runfiles_enabled=0", L"bash_bin_path=bash",
    L"bash_file_rlocationpath=ws/t.sh"};
const char kBashPrinted[] =
    "binary_type=Bash\r\nworkspace_name=ws\r\nsymlink_runfiles_enabled=0\r\nbash_bin_path=bash\r\n"
    "bash_file_rlocationpath=ws/t.sh\r\n";

// mklauncher's arguments: `head`, the Bash entries, then `tail`.
std::vector<std::wstring> WithBashEntries(std::vector<std::wstring> head,
                                          const std::vector<std::wstring>& tail = {}) {
  head.insert(head.end(), kBashEntries.begin(), kBashEntries.end());
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

TEST(LaunchDataWriterTest, RefusesWhatTheReaderRejects) {
  const struct {
    LaunchDataEntries entries;
    std::string error;
  } cases[] = {
      {{}, "no KEY=VALUE entries: the launcher refuses a copy without launch data"},
      {{{"", "v"}}, "empty key (value \"v\")"},
      {{{"a=b", "v"}}, "key \"a=b\" holds \"=\""},
      {{{"a", std::string("x\0y", 3)}}, "entry \"a\" holds a NUL byte"},
      {{{"a", "1"}, {"b", "2"}, {"a", "3"}}, "key \"a\" is given twice"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    std::string error;
    EXPECT_FALSE(CheckEntries(c.entries, &error));
    EXPECT_EQ(error, c.error);
  }
  std::string error;
  EXPECT_TRUE(CheckEntries({{"a", ""}, {"A", "x=y"}}, &error));
}

TEST(LaunchDataWriterTest, Encoding) {
  EXPECT_EQ(EncodeLaunchData({}), std::string(8, '\0'));
  EXPECT_EQ(EncodeLaunchData({{"a", "b"}, {"c", ""}}),
            std::string("a=b\0c=\0\x07\0\0\0\0\0\0\0", 15));
}

TEST(MklauncherTest, MakesACopyAndPrintsItsEntries) {
  TempDir dir;
  const std::wstring copy = dir.Path(L"t.exe");
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  auto result = RunProcess(
      tool, WithBashEntries({L"--allow-unknown-keys", BuildProgram(L"launcher.exe"), copy},
                            {L"v=a=b \u00e9", L"empty="}));
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.err, "");

  result = RunProcess(tool, {L"--print", copy});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, std::string(kBashPrinted) + "v=a=b \xc3\xa9\r\nempty=\r\n");

  // The copy is the launcher itself with the entries behind it.
  const std::string launcher = testing::ReadFileBytes(BuildProgram(L"launcher.exe"));
  const std::string written = testing::ReadFileBytes(copy);
  EXPECT_EQ(written.substr(0, launcher.size()), launcher);

  // A file without launch data, and one that is no launcher copy, are named.
  result = RunProcess(tool, {L"--print", BuildProgram(L"launcher.exe")});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "mklauncher: no launch data in " +
                            testing::Utf8(BuildProgram(L"launcher.exe")) + "\r\n");
  testing::WriteFileBytes(dir.Path(L"note.txt"), "hello");
  result = RunProcess(tool, {L"--print", dir.Path(L"note.txt")});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err, "mklauncher: " + testing::Utf8(dir.Path(L"note.txt")) +
                            ": The binary is too short to hold launch data\r\n");
}

// Launch data that the launcher would not take is not printed: the reader's line, exit 1.
TEST(MklauncherTest, PrintRefusesWhatTheLauncherRefuses) {
  TempDir dir;
  const std::wstring copy = dir.Path(L"t.exe");
  const struct {
    std::string block;
    std::string err;
  } cases[] = {
      {std::string("binary_type=Bash\0novalue\0", 25), "Cannot find equal symbol in line: novalue"},
      {std::string("a=1\0a=2\0", 8), "Duplicated launch info key: a"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::string error;
    ASSERT_TRUE(WriteCopyWithAppendedBytes(BuildProgram(L"launcher.exe"), copy,
                                           c.block + SizeTrailer(c.block.size()), &error))
        << error;
    const auto result = RunProcess(BuildProgram(L"mklauncher.exe"), {L"--print", copy});
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err, "mklauncher: " + testing::Utf8(copy) +
                              ": the launcher refuses its launch data: " + c.err + "\r\n");
    EXPECT_EQ(result.out, "");
  }
}

// A value that is not UTF-8 the launcher takes, as its conversion reads it: --print shows it so,
// says so on stderr with the launcher version that the copy carries, and exits 0. The launcher's
// own dry run prints the same text.
TEST(MklauncherTest, PrintShowsAValueThatIsNotUtf8AsTheLauncherReadsIt) {
  TempDir dir;
  const std::wstring copy = dir.Path(L"t.exe");
  static const char kBlock[] =
      "binary_type=Python\0workspace_name=ws\0symlink_runfiles_enabled=0\0"
      "python_bin_path=python\0python_file_short_path=m\xFF\xE2\x82.py\0";
  const std::string block(kBlock, sizeof(kBlock) - 1);
  std::string error;
  ASSERT_TRUE(WriteCopyWithAppendedBytes(BuildProgram(L"launcher.exe"), copy,
                                         block + SizeTrailer(block.size()), &error))
      << error;
  const std::string read = "m\xEF\xBF\xBD\xEF\xBF\xBD.py";
  const auto printed = RunProcess(BuildProgram(L"mklauncher.exe"), {L"--print", copy});
  EXPECT_EQ(printed.exit_code, 0u) << printed.err;
  EXPECT_EQ(printed.out,
            "binary_type=Python\r\nworkspace_name=ws\r\nsymlink_runfiles_enabled=0\r\n"
            "python_bin_path=python\r\npython_file_short_path=" +
                read + "\r\n");
  EXPECT_EQ(printed.err,
            "mklauncher: " + testing::Utf8(copy) +
                ": the value of \"python_file_short_path\" is not UTF-8 text: the launcher "
                "reads each ill-formed sequence in it as U+FFFD, as shown\r\nmklauncher: " +
                testing::Utf8(copy) + ": a copy of launcher " LAUNCHER_VERSION "\r\n");
  const auto dry_run = RunProcess(copy, {L"--print_launcher_command"});
  EXPECT_EQ(dry_run.exit_code, 0u) << dry_run.err;
  // The program's path, the second line, ends in the value as the launcher read it.
  EXPECT_NE(dry_run.out.find("/" + read + "\r\n"), std::string::npos) << dry_run.out;
}

// Whatever launcher file it is given, a copy is the launcher part of it followed by the new
// entries: a copy made from a copy, from a copy whose signature was removed (its padding kept),
// or onto its own input is byte for byte the copy made from the bare launcher.
TEST(LaunchDataWriterTest, TakesTheLauncherPartOfItsInput) {
  TempDir dir;
  const std::wstring bare = BuildProgram(L"launcher.exe");
  const LaunchDataEntries entries = {{"binary_type", "Bash"}, {"n", "2"}};
  std::string error;
  ASSERT_TRUE(WriteLauncherCopy(bare, dir.Path(L"expected.exe"), entries, &error)) << error;
  const std::string expected = testing::ReadFileBytes(dir.Path(L"expected.exe"));
  const std::string first_block = std::string("binary_type=Python\0n=1", 22);
  const struct {
    const char* name;
    std::string appended;  // what follows the bare launcher in the input
  } inputs[] = {
      {"a copy", first_block + SizeTrailer(first_block.size())},
      {"a copy of a copy", first_block + SizeTrailer(first_block.size()) + "x=y" + SizeTrailer(3)},
      {"an unsigned copy with padding", first_block + SizeTrailer(first_block.size()) + "\0\0\0"},
  };
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.name);
    const std::wstring in = dir.Path(L"in.exe");
    ASSERT_TRUE(WriteCopyWithAppendedBytes(bare, in, input.appended, &error)) << error;
    ASSERT_TRUE(WriteLauncherCopy(in, dir.Path(L"out.exe"), entries, &error)) << error;
    EXPECT_EQ(testing::ReadFileBytes(dir.Path(L"out.exe")), expected);
    ASSERT_TRUE(WriteLauncherCopy(in, in, entries, &error)) << error;
    EXPECT_EQ(testing::ReadFileBytes(in), expected);
  }
  // A file whose image is not followed by the eight zero bytes is no launcher.
  const std::string image = testing::ReadFileBytes(bare);
  const std::wstring cut = dir.Path(L"cut.exe");
  testing::WriteFileBytes(cut, image.substr(0, image.size() - 8) + "12345678");
  const std::wstring text = dir.Path(L"text.exe");
  testing::WriteFileBytes(text, std::string(16, '\0'));
  for (const std::wstring& refused : {cut, text}) {
    EXPECT_FALSE(WriteLauncherCopy(refused, dir.Path(L"refused.exe"), entries, &error));
    EXPECT_EQ(error, testing::Utf8(refused) +
                         " is no launcher: its image is not followed by the eight zero bytes "
                         "that a bare launcher ends in");
    EXPECT_EQ(GetFileAttributesW(dir.Path(L"refused.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  }
}

// Paths as a shell hands them over: "/x/y" from the root of the current drive, "y" below the
// current directory, for writing and for --print alike. The directory lies where both readings
// of "/x/y" agree: under Wine such a path names the Unix file, so the test works below Z:\tmp
// (the Unix /tmp) where there is one, below the temporary directory elsewhere.
TEST(MklauncherTest, PathsFromTheRootOfTheDriveAndRelativeOnes) {
  TempDir temp;
  std::wstring dir = temp.path();
  if (GetFileAttributesW(L"Z:\\tmp") != INVALID_FILE_ATTRIBUTES) {
    dir = L"Z:\\tmp\\mklauncher_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
          std::to_wstring(GetTickCount64());
    ASSERT_TRUE(CreateDirectoryW(dir.c_str(), nullptr));
  }
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  const std::wstring launcher = BuildProgram(L"launcher.exe");
  {
    testing::ScopedCurrentDirectory cwd_scope(dir);
    ASSERT_TRUE(cwd_scope.ok());
    const std::wstring rooted = testing::ForwardSlashes(dir.substr(2) + L"\\rooted.exe");
    for (const std::wstring& path : {rooted, std::wstring(L"relative.exe")}) {
      SCOPED_TRACE(testing::Utf8(path));
      auto result = RunProcess(tool, WithBashEntries({launcher, path}));
      EXPECT_EQ(result.exit_code, 0u) << result.err;
      EXPECT_EQ(result.err, "");
      result = RunProcess(tool, {L"--print", path});
      EXPECT_EQ(result.exit_code, 0u);
      // The copy's own absolute path names it.
      EXPECT_EQ(result.err, "mklauncher: " + testing::Utf8(dir) +
                                (path == rooted ? "\\rooted.exe" : "\\relative.exe") +
                                ": a copy of launcher " LAUNCHER_VERSION "\r\n");
      EXPECT_EQ(result.out, kBashPrinted);
    }
  }
  // An output written with a namespace prefix is the same file as without.
  for (const wchar_t* prefix : {L"\\\\?\\", L"\\\\.\\"}) {
    const std::wstring path = prefix + dir + L"\\prefixed.exe";
    SCOPED_TRACE(testing::Utf8(path));
    auto result = RunProcess(tool, WithBashEntries({launcher, path}));
    EXPECT_EQ(result.exit_code, 0u) << result.err;
    result = RunProcess(tool, {L"--print", path});
    EXPECT_EQ(result.out, kBashPrinted) << result.err;
    EXPECT_EQ(RunProcess(tool, {L"--print", dir + L"\\prefixed.exe"}).out, kBashPrinted);
  }
  for (const wchar_t* name : {L"\\rooted.exe", L"\\relative.exe", L"\\prefixed.exe"}) {
    EXPECT_TRUE(DeleteFileW((dir + name).c_str())) << testing::Utf8(name);
  }
  if (dir != temp.path()) RemoveDirectoryW(dir.c_str());
}

TEST(MklauncherTest, Refusals) {
  TempDir dir;
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  const std::wstring launcher = BuildProgram(L"launcher.exe");
  const struct {
    std::vector<std::wstring> args;
    std::string err;
  } cases[] = {
      {{launcher, dir.Path(L"a.exe"), L"novalue"},
       "mklauncher: entry \"novalue\" has no \"=\"\r\n"},
      {{launcher, dir.Path(L"a.exe"), L"=v"}, "mklauncher: empty key (value \"v\")\r\n"},
      {{launcher, dir.Path(L"a.exe"), L"k=1", L"k=2"},
       "mklauncher: key \"k\" is given twice: at argument 3 and at argument 4\r\n"},
      {{launcher, dir.Path(L"a.exe")},
       "mklauncher: no KEY=VALUE entries: the launcher refuses a copy without launch data\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    const auto result = RunProcess(tool, c.args);
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(GetFileAttributesW(dir.Path(L"a.exe").c_str()), INVALID_FILE_ATTRIBUTES);
  }
  const auto usage = RunProcess(tool, {});
  EXPECT_EQ(usage.exit_code, 1u);
  EXPECT_EQ(usage.err.find(
                "usage: mklauncher [--allow-unknown-keys] [--gui] LAUNCHER OUTPUT ENTRY...\r\n"),
            0u);
  const auto help = RunProcess(tool, {L"--help"});
  EXPECT_EQ(help.exit_code, 0u);
  EXPECT_EQ(help.out, usage.err);
  EXPECT_EQ(help.err, "");
}

// What the launcher would refuse when the copy runs is refused when it is written, in one line
// that names the key; nothing is written.
TEST(MklauncherTest, RefusesLaunchDataThatTheLauncherWouldRefuse) {
  TempDir dir;
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  const std::wstring launcher = BuildProgram(L"launcher.exe");
  const std::wstring out = dir.Path(L"a.exe");
  const std::vector<std::wstring> common = {L"workspace_name=ws", L"symlink_runfiles_enabled=0"};
  const struct {
    std::vector<std::wstring> entries;
    std::string err;
  } cases[] = {
      {{L"workspace_name=ws"},
       "the key \"binary_type\" is missing: it names the target's type, Bash, Python or Java"},
      {{L"binary_type=Perl"},
       "binary_type \"Perl\" is unknown: the launcher runs Bash, Python or Java"},
      {{L"binary_type=bash"},
       "binary_type \"bash\" is unknown: the launcher runs Bash, Python or Java"},
      {{L"binary_type=Bash", L"workspace_name=ws", L"bash_bin_path=bash",
        L"bash_file_rlocationpath=ws/t.sh"},
       "the key \"symlink_runfiles_enabled\" is missing: a Bash copy cannot run without it"},
      {{L"binary_type=Python", L"workspace_name=ws", L"symlink_runfiles_enabled=0",
        L"python_bin_path=python", L"python_file_short_path="},
       "the key \"use_zip_file\" is missing: a Python copy cannot run without it when "
       "\"python_file_short_path\" is absent or empty"},
      {{L"binary_type=Java", L"workspace_name=ws", L"symlink_runfiles_enabled=0",
        L"java_bin_path=ws/java.exe", L"java_start_class=Main", L"classpath=ws/a.jar"},
       "the key \"jvm_flags\" is missing: a Java copy cannot run without it"},
      {{L"binary_type=Bash", L"bash bin=x"},
       "key \"bash bin\" holds a blank or a control character"},
      {{L"binary_type=Bash", L"a\tb=x"}, "key \"a\tb\" holds a blank or a control character"},
      {{L"binary_type=Bash", L"bash_bin_path=a\nb"},
       "the value of \"bash_bin_path\" holds a line feed, a CR or a NUL, which --print could not "
       "show"},
      {{L"binary_type=Bash", L"python_bin_path=python"},
       "unknown key \"python_bin_path\": a Bash copy reads binary_type, workspace_name, "
       "symlink_runfiles_enabled, bash_bin_path and bash_file_rlocationpath "
       "(--allow-unknown-keys writes it all the same)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    std::vector<std::wstring> args = {launcher, out};
    args.insert(args.end(), c.entries.begin(), c.entries.end());
    const auto result = RunProcess(tool, args);
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err, "mklauncher: " + c.err + "\r\n");
    EXPECT_EQ(GetFileAttributesW(out.c_str()), INVALID_FILE_ATTRIBUTES);
  }
  // Each type's own keys, and a build's own keys when it asks for them.
  const std::vector<std::wstring> good[] = {
      {L"binary_type=Python", L"python_bin_path=python", L"python_file_short_path=ws/a.py"},
      {L"binary_type=Python", L"python_bin_path=python", L"use_zip_file=1"},
      {L"binary_type=Java", L"java_bin_path=ws/java.exe", L"java_start_class=Main", L"classpath=",
       L"jvm_flags=", L"jar_bin_path=jdk/jar.exe"},
  };
  for (const auto& entries : good) {
    std::vector<std::wstring> args = {launcher, out};
    args.insert(args.end(), entries.begin(), entries.end());
    args.insert(args.end(), common.begin(), common.end());
    const auto result = RunProcess(tool, args);
    EXPECT_EQ(result.exit_code, 0u) << result.err;
  }
  EXPECT_EQ(RunProcess(tool, WithBashEntries({launcher, out}, {L"build_id=7"})).exit_code, 1u);
  const auto allowed =
      RunProcess(tool, WithBashEntries({L"--allow-unknown-keys", launcher, out}, {L"build_id=7"}));
  EXPECT_EQ(allowed.exit_code, 0u) << allowed.err;
}

// --version names the version that the build was given.
TEST(MklauncherTest, Version) {
  const auto result = RunProcess(BuildProgram(L"mklauncher.exe"), {L"--version"});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, "mklauncher " LAUNCHER_VERSION "\r\n");
  EXPECT_EQ(result.err, "");
}

// Runs `program` with `args` and its standard input from the file `input`.
testing::ProcessResult RunWithInput(const std::wstring& program,
                                    const std::vector<std::wstring>& args,
                                    const std::wstring& input, const TempDir& dir) {
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  const std::wstring out_path = dir.Path(L"run.out");
  const std::wstring err_path = dir.Path(L"run.err");
  windows::ScopedFileHandle in(CreateFileW(input.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                           &inheritable, OPEN_EXISTING, 0, nullptr));
  windows::ScopedFileHandle out(CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                            &inheritable, CREATE_ALWAYS, 0, nullptr));
  windows::ScopedFileHandle err(CreateFileW(err_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ,
                                            &inheritable, CREATE_ALWAYS, 0, nullptr));
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.Get();
  startup.hStdOutput = out.Get();
  startup.hStdError = err.Get();
  std::wstring command_line = testing::CommandLineOf(program, args);
  PROCESS_INFORMATION process = {};
  testing::ProcessResult result;
  EXPECT_TRUE(CreateProcessW(program.c_str(), &command_line[0], nullptr, nullptr, TRUE, 0, nullptr,
                             nullptr, &startup, &process));
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  out.Reset(INVALID_HANDLE_VALUE);
  err.Reset(INVALID_HANDLE_VALUE);
  result.exit_code = code;
  result.out = testing::ReadFileBytes(out_path);
  result.err = testing::ReadFileBytes(err_path);
  return result;
}

// Entries from files and standard input, mixed with those of the command line, in order: a
// classpath of 10,000 entries (about 580 KB, more than any command line holds) is printed back
// exactly.
TEST(MklauncherTest, EntriesFromAFileAndFromStandardInput) {
  TempDir dir;
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  const std::wstring launcher = BuildProgram(L"launcher.exe");
  std::string classpath;
  for (int i = 0; i < 10000; ++i) {
    classpath += "third_party/java/com_example_library_" + std::to_string(i) + "/library-1.0.jar;";
  }
  ASSERT_GT(classpath.size(), 560000u);
  // The other keys that a Java copy needs, from a second file.
  const char kJavaRest[] =
      "workspace_name=ws\r\nsymlink_runfiles_enabled=0\r\njava_bin_path=ws/jdk/java.exe\r\n"
      "java_start_class=Main\r\njvm_flags=\r\n";
  const std::wstring rest = dir.Path(L"java.txt");
  testing::WriteFileBytes(rest, kJavaRest);
  // A byte order mark, CR LF and LF line ends, blank lines, no line end at the end.
  testing::WriteFileBytes(dir.Path(L"entries.txt"),
                          "\xEF\xBB\xBF"
                          "binary_type=Java\r\n\r\nclasspath=" +
                              classpath + "\n  \nname=caf\xC3\xA9");
  const std::string expected = "first=1\r\nbinary_type=Java\r\nclasspath=" + classpath +
                               "\r\nname=caf\xC3\xA9\r\nlast=2\r\n" + kJavaRest;
  const std::wstring copy = dir.Path(L"t.exe");
  auto result = RunProcess(tool, {L"--allow-unknown-keys", launcher, copy, L"first=1",
                                  L"@" + dir.Path(L"entries.txt"), L"last=2", L"@" + rest});
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  result = RunProcess(tool, {L"--print", copy});
  EXPECT_EQ(result.out, expected);
  DeleteFileW(copy.c_str());
  result = RunWithInput(
      tool, {L"--allow-unknown-keys", launcher, copy, L"first=1", L"@-", L"last=2", L"@" + rest},
      dir.Path(L"entries.txt"), dir);
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  result = RunProcess(tool, {L"--print", copy});
  EXPECT_EQ(result.out, expected);
}

// A line that cannot be an entry is refused with its file and line number; nothing is written.
TEST(MklauncherTest, EntryFileRefusals) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"a=1\nnovalue\n", ":2: entry \"novalue\" has no \"=\""},
      {"a=1\r\n\r\n=v\r\n", ":3: empty key (value \"v\")"},
      {"a=1\nb=\xFF\n", ":2: the line is not UTF-8 text"},
      {std::string("a=1\nb=x\0y\n", 10), ":2: the entry holds a NUL byte"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    LaunchDataEntries entries;
    std::string error;
    EXPECT_FALSE(AddEntriesFromText(c.text, "list.txt", &entries, &error));
    EXPECT_EQ(error, "list.txt" + c.error);
  }
  TempDir dir;
  testing::WriteFileBytes(dir.Path(L"list.txt"), "a=1\nnovalue\n");
  const auto result =
      RunProcess(BuildProgram(L"mklauncher.exe"),
                 {BuildProgram(L"launcher.exe"), dir.Path(L"t.exe"), L"@" + dir.Path(L"list.txt")});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err, "mklauncher: " + testing::Utf8(dir.Path(L"list.txt")) +
                            ":2: entry \"novalue\" has no \"=\"\r\n");
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::wstring>{L"list.txt"});
  // A file that is not there: the file, the operation and the system's code.
  const auto missing =
      RunProcess(BuildProgram(L"mklauncher.exe"),
                 {BuildProgram(L"launcher.exe"), dir.Path(L"t.exe"), L"@" + dir.Path(L"none.txt")});
  EXPECT_EQ(missing.exit_code, 1u);
  const std::string head = "mklauncher: cannot read " + testing::Utf8(dir.Path(L"none.txt")) + ": ";
  EXPECT_EQ(missing.err.compare(0, head.size(), head), 0) << missing.err;
  EXPECT_NE(missing.err.find(" (error 2)\r\n"), std::string::npos) << missing.err;

  // A file without entries, a device, a directory, "@" alone, an empty OUTPUT, and a key given
  // in two files: each names what is wrong, with the file and line where there is one.
  testing::WriteFileBytes(dir.Path(L"empty.txt"), "");
  testing::WriteFileBytes(dir.Path(L"bom.txt"), "\xEF\xBB\xBF");
  testing::WriteFileBytes(dir.Path(L"one.txt"), "binary_type=Bash\nworkspace_name=ws\n");
  testing::WriteFileBytes(dir.Path(L"two.txt"), "\n\nworkspace_name=other\n");
  CreateDirectoryW(dir.Path(L"sub").c_str(), nullptr);
  const std::string at = testing::Utf8(dir.path()) + "\\";
  const struct {
    std::vector<std::wstring> args;
    std::string err;
  } refusals[] = {
      {{L"@" + dir.Path(L"empty.txt")}, at + "empty.txt: holds no KEY=VALUE entry"},
      {{L"@" + dir.Path(L"bom.txt")}, at + "bom.txt: holds no KEY=VALUE entry"},
      {{L"@nul"}, "cannot read \\\\.\\nul: it is a device, not a file"},
      {{L"@" + dir.Path(L"sub")}, "cannot read " + at + "sub: "},
      {{L"@"}, "\"@\" names no file: write @FILE, or @- for standard input"},
      {{L"@" + dir.Path(L"one.txt"), L"@" + dir.Path(L"two.txt")},
       "key \"workspace_name\" is given twice: at " + at + "one.txt:2 and at " + at + "two.txt:3"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.err);
    std::vector<std::wstring> args = {BuildProgram(L"launcher.exe"), dir.Path(L"t.exe")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const auto result = RunProcess(BuildProgram(L"mklauncher.exe"), args);
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err.compare(0, 12 + c.err.size(), "mklauncher: " + c.err), 0) << result.err;
  }
  const auto empty_output = RunProcess(BuildProgram(L"mklauncher.exe"),
                                       WithBashEntries({BuildProgram(L"launcher.exe"), L""}));
  EXPECT_EQ(empty_output.err, "mklauncher: the OUTPUT is empty: name the copy to write\r\n");
  EXPECT_EQ(GetFileAttributesW(dir.Path(L"t.exe").c_str()), INVALID_FILE_ATTRIBUTES);
}

// What a writer that was ended before its rename left in the directory goes with the next write;
// the file of one that is still at work (open without sharing) stays, and so does a moved-aside
// copy that no write can tell the output of (the form of earlier writers). An output name of 250
// characters, which leaves no room for a suffix, is written.
TEST(MklauncherTest, LeftBehindFilesAndLongNames) {
  TempDir dir;
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  const std::wstring launcher = BuildProgram(L"launcher.exe");
  testing::WriteFileBytes(dir.Path(L".~mkl-4000000-0"), "partial");
  testing::WriteFileBytes(dir.Path(L".~mkl-old-4000000-1"), "moved aside");
  testing::WriteFileBytes(dir.Path(L".~mkl-4000001-0"), "at work");
  testing::WriteFileBytes(dir.Path(L".~mkl-notours"), "kept");
  windows::ScopedFileHandle at_work(CreateFileW(dir.Path(L".~mkl-4000001-0").c_str(), GENERIC_WRITE,
                                                0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(at_work.IsValid());
  const std::wstring long_name = std::wstring(246, L'n') + L".exe";
  auto result = RunProcess(tool, WithBashEntries({launcher, dir.Path(long_name)}));
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  at_work.Reset(INVALID_HANDLE_VALUE);
  EXPECT_EQ(testing::ListDirectory(dir.path()),
            (std::vector<std::wstring>{L".~mkl-4000001-0", L".~mkl-notours", L".~mkl-old-4000000-1",
                                       long_name}));
  EXPECT_EQ(RunProcess(tool, {L"--print", dir.Path(long_name)}).out, kBashPrinted);
}

// A write that fails (a full volume) leaves the old copy byte for byte, and no file beside it.
TEST(LaunchDataWriterTest, AFailedWriteLeavesTheOldCopy) {
  TempDir dir;
  const std::wstring copy = dir.Path(L"t.exe");
  std::string error;
  ASSERT_TRUE(WriteLauncherCopy(BuildProgram(L"launcher.exe"), copy, {{"a", "1"}}, &error))
      << error;
  const std::string before = testing::ReadFileBytes(copy);
  SetWriteLimitForTesting(4096);
  const bool written = WriteLauncherCopy(copy, copy, {{"a", "2"}}, &error);
  SetWriteLimitForTesting(-1);
  EXPECT_FALSE(written);
  EXPECT_EQ(error.find("cannot write " + testing::Utf8(copy) + ": "), 0u) << error;
  EXPECT_NE(error.find(" (error 112)"), std::string::npos) << error;
  EXPECT_EQ(testing::ReadFileBytes(copy), before);
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::wstring>{L"t.exe"});
  // A read-only copy is refused, untouched.
  SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_READONLY);
  EXPECT_FALSE(WriteLauncherCopy(copy, copy, {{"a", "2"}}, &error));
  EXPECT_EQ(error, "cannot replace " + testing::Utf8(copy) + ": " +
                       error.substr(error.find(": ") + 2,
                                    error.find(" (error 5)") - error.find(": ") - 2) +
                       " (error 5): the file is read-only");
  SetFileAttributesW(copy.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(testing::ReadFileBytes(copy), before);
}

// A copy that runs is replaced: the run goes on and ends with its own exit code, the output is
// the new copy at once, and what had to be moved aside goes with a later write.
TEST(MklauncherTest, ReplacesACopyWhileItRuns) {
  TempDir dir;
  CreateDirectoryW(dir.Path(L"bin").c_str(), nullptr);
  const std::wstring interpreter = dir.Path(L"python.exe");
  ASSERT_TRUE(CopyFileW(BuildProgram(L"recorder.exe").c_str(), interpreter.c_str(), FALSE));
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  const std::wstring launcher = BuildProgram(L"launcher.exe");
  const std::wstring copy = dir.Path(L"bin\\t.exe");
  const std::vector<std::wstring> entries = {L"binary_type=Python", L"workspace_name=ws",
                                             L"symlink_runfiles_enabled=0",
                                             L"python_bin_path=" + interpreter, L"use_zip_file=0"};
  std::vector<std::wstring> args = {L"--allow-unknown-keys", launcher, copy};
  args.insert(args.end(), entries.begin(), entries.end());
  ASSERT_EQ(RunProcess(tool, args).exit_code, 0u);

  const testing::NamedEvent ready;
  testing::ScopedEnv ready_env(L"RECORDER_READY", ready.name());
  testing::ScopedEnv sleep(L"RECORDER_SLEEP_MS", L"60000");
  testing::ScopedEnv out(L"RECORDER_OUT", dir.Path(L"record"));
  testing::CapturedProcess run(copy, testing::CommandLineOf(copy, {}));
  ASSERT_TRUE(run.started());
  ASSERT_TRUE(ready.WaitSet(30000));
  args.push_back(L"second=1");
  auto result = RunProcess(tool, args);
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.err, "");
  result = RunProcess(tool, {L"--print", copy});
  EXPECT_NE(result.out.find("second=1\r\n"), std::string::npos) << result.out;
  const std::vector<std::wstring> beside = testing::ListDirectory(dir.Path(L"bin"));
  printf("[ replace  ] beside the running copy:");
  for (const std::wstring& name : beside) printf(" %s", testing::Utf8(name).c_str());
  printf("\n");

  // The run goes on with the image it started from, and ends with its child's code.
  const testing::Record record = testing::ReadRecord(dir.Path(L"record"));
  const HANDLE child = OpenProcess(PROCESS_TERMINATE, FALSE, record.pid);
  ASSERT_NE(child, nullptr);
  TerminateProcess(child, 6);
  CloseHandle(child);
  EXPECT_EQ(run.Wait().exit_code, 6u);

  // As after a crash between the move aside and the rename: the moved-aside copy is the only
  // one of its output. A write of another output, and a write of this one that fails, keep it.
  const std::vector<std::wstring> after_run = testing::ListDirectory(dir.Path(L"bin"));
  ASSERT_EQ(after_run.size(), 2u);
  ASSERT_TRUE(DeleteFileW(copy.c_str()));
  std::vector<std::wstring> other = args;
  other[2] = dir.Path(L"bin\\u.exe");
  EXPECT_EQ(RunProcess(tool, other).exit_code, 0u);
  std::string error;
  SetWriteLimitForTesting(4096);
  EXPECT_FALSE(WriteLauncherCopy(launcher, copy, {{"binary_type", "Python"}}, &error));
  SetWriteLimitForTesting(-1);
  EXPECT_EQ(testing::ListDirectory(dir.Path(L"bin")),
            (std::vector<std::wstring>{after_run[0], L"u.exe"}));
  // A write of this output puts the new copy in place and then removes the old one.
  args.push_back(L"third=1");
  result = RunProcess(tool, args);
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(testing::ListDirectory(dir.Path(L"bin")),
            (std::vector<std::wstring>{L"t.exe", L"u.exe"}));
}

// A copy made onto itself while another process holds it open with delete sharing (indexers and
// scanners do): the new copy, or the old one intact with an error line; never no file.
TEST(MklauncherTest, OntoItselfWhileHeldOpen) {
  TempDir dir;
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  const std::wstring copy = dir.Path(L"t.exe");
  ASSERT_EQ(RunProcess(
                tool, WithBashEntries(
                          {L"--allow-unknown-keys", BuildProgram(L"launcher.exe"), copy}, {L"a=1"}))
                .exit_code,
            0u);
  const std::string before = testing::ReadFileBytes(copy);
  windows::ScopedFileHandle holder(CreateFileW(
      copy.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.IsValid());
  const auto result =
      RunProcess(tool, WithBashEntries({L"--allow-unknown-keys", copy, copy}, {L"a=2"}));
  holder.Reset(INVALID_HANDLE_VALUE);
  const auto print = RunProcess(tool, {L"--print", copy});
  if (result.exit_code == 0) {
    EXPECT_EQ(print.out, std::string(kBashPrinted) + "a=2\r\n");
  } else {
    EXPECT_EQ(result.err.find("mklauncher: cannot replace " + testing::Utf8(copy)), 0u)
        << result.err;
    EXPECT_EQ(testing::ReadFileBytes(copy), before);
  }
  printf("[ held     ] a copy onto itself while held: %s",
         result.exit_code == 0 ? "replaced\n" : result.err.c_str());
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::wstring>{L"t.exe"});

  // Held without delete sharing (an editor, a scanner that locks): the error says that another
  // process has it open, and the copy is as it was.
  const std::string held_before = testing::ReadFileBytes(copy);
  holder.Reset(
      CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.IsValid());
  const auto held =
      RunProcess(tool, WithBashEntries({L"--allow-unknown-keys", copy, copy}, {L"a=3"}));
  holder.Reset(INVALID_HANDLE_VALUE);
  EXPECT_EQ(held.exit_code, 1u);
  EXPECT_EQ(held.err.find("mklauncher: cannot replace " + testing::Utf8(copy) + ": "), 0u)
      << held.err;
  EXPECT_NE(held.err.find(" (error 32)\r\n"), std::string::npos) << held.err;
  EXPECT_EQ(testing::ReadFileBytes(copy), held_before);
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::wstring>{L"t.exe"});
}

// Eight writers into one directory at once, two of them to each output: all are written, and
// nothing of theirs stays beside the copies.
TEST(MklauncherTest, ParallelWritersIntoOneDirectory) {
  TempDir dir;
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  const std::wstring launcher = BuildProgram(L"launcher.exe");
  std::vector<std::thread> writers;
  uint32_t codes[8] = {};
  for (int w = 0; w < 8; ++w) {
    writers.emplace_back([&, w] {
      for (int round = 0; round < 4 && codes[w] == 0; ++round) {
        codes[w] =
            RunProcess(tool, WithBashEntries({L"--allow-unknown-keys", launcher,
                                              dir.Path(L"c" + std::to_wstring(w % 4) + L".exe")},
                                             {L"writer=" + std::to_wstring(w % 4)}))
                .exit_code;
      }
    });
  }
  for (std::thread& writer : writers) writer.join();
  for (int w = 0; w < 8; ++w) EXPECT_EQ(codes[w], 0u) << w;
  EXPECT_EQ(testing::ListDirectory(dir.path()),
            (std::vector<std::wstring>{L"c0.exe", L"c1.exe", L"c2.exe", L"c3.exe"}));
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(RunProcess(tool, {L"--print", dir.Path(L"c" + std::to_wstring(c) + L".exe")}).out,
              kBashPrinted + ("writer=" + std::to_string(c) + "\r\n"));
  }
}

}  // namespace
}  // namespace tools
}  // namespace morva
