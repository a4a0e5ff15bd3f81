// Launcher copies run end to end as processes, with the recording stand-in as interpreter.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "src/main/native/windows/scoped_handle.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::AsciiLower;
using morva::testing::BuildProgram;
using morva::testing::ForwardSlashes;
using morva::testing::MakeLauncherCopy;
using morva::testing::ProcessResult;
using morva::testing::ReadRecord;
using morva::testing::Record;
using morva::testing::RunProcess;
using morva::testing::ScopedCurrentDirectory;
using morva::testing::ScopedEnv;
using morva::testing::TempDir;
using morva::testing::Utf8;
using morva::testing::WriteFileBytes;

typedef std::vector<std::pair<std::string, std::string>> Entries;

// A temporary directory with the recording stand-in copied in as python.exe and bash.exe, a
// launcher copy made on request, and the recorder's variables set.
class LauncherRunTest : public ::testing::Test {
 protected:
  LauncherRunTest() {
    CreateDirectoryW(dir_.Path(L"bin").c_str(), nullptr);
    CreateDirectoryW(dir_.Path(L"interp").c_str(), nullptr);
    CopyFileW(BuildProgram(L"recorder.exe").c_str(), python_.c_str(), FALSE);
    CopyFileW(BuildProgram(L"recorder.exe").c_str(), bash_.c_str(), FALSE);
  }

  Entries PythonEntries(const std::string& extra_key = "use_zip_file",
                        const std::string& extra_value = "0") const {
    return {{"binary_type", "Python"},
            {"workspace_name", "ws"},
            {"symlink_runfiles_enabled", "0"},
            {"python_bin_path", Utf8(python_)},
            {extra_key, extra_value}};
  }

  ProcessResult Run(const Entries& entries, const std::vector<std::wstring>& args) {
    MakeLauncherCopy(launcher_, entries);
    return RunProcess(launcher_, args);
  }

  bool RecordExists() const {
    return GetFileAttributesW(record_.c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  TempDir dir_;
  const std::wstring python_ = dir_.Path(L"interp\\python.exe");
  const std::wstring bash_ = dir_.Path(L"interp\\bash.exe");
  std::wstring launcher_ = dir_.Path(L"bin\\tool.exe");
  const std::wstring record_ = dir_.Path(L"record");
  ScopedEnv out_{L"RECORDER_OUT", record_};
  ScopedEnv exit_{L"RECORDER_EXIT"};
  ScopedEnv manifest_env_{L"RUNFILES_MANIFEST_FILE"};
  ScopedEnv dir_env_{L"RUNFILES_DIR"};
  ScopedEnv manifest_only_env_{L"RUNFILES_MANIFEST_ONLY"};
};

// Runs the copy with LAUNCHER_DEBUG unset, "0", "" and "1": the child gets the same command
// line and arguments, and the run the same output and exit code, with and without the trace;
// only "1" traces, every line of it "LAUNCHER DEBUG: ...", before the child's lines (the child
// writes its stderr text). Gives the trace's lines.
std::vector<std::string> TraceOf(const std::wstring& copy, const std::vector<std::wstring>& args,
                                 const std::wstring& record) {
  ScopedEnv child_text(L"RECORDER_STDERR", L"child's own line\n");
  ProcessResult plain;
  testing::Record plain_record;
  for (const wchar_t* value : {static_cast<const wchar_t*>(nullptr), L"0", L"", L"1"}) {
    SCOPED_TRACE(value == nullptr ? "unset" : Utf8(value));
    ScopedEnv debug(L"LAUNCHER_DEBUG");
    if (value != nullptr) SetEnvironmentVariableW(L"LAUNCHER_DEBUG", value);
    DeleteFileW(record.c_str());
    const ProcessResult result = RunProcess(copy, args);
    const testing::Record run_record = ReadRecord(record);
    if (value == nullptr) {
      plain = result;
      plain_record = run_record;
      continue;
    }
    EXPECT_EQ(result.exit_code, plain.exit_code);
    EXPECT_EQ(result.out, plain.out);
    EXPECT_EQ(run_record.command_line, plain_record.command_line);
    EXPECT_EQ(run_record.argv, plain_record.argv);
    if (std::wstring(value) != L"1") {
      EXPECT_EQ(result.err, plain.err);
      continue;
    }
    std::vector<std::string> lines;
    std::string rest = result.err;
    const std::string prefix = "LAUNCHER DEBUG: ";
    while (rest.compare(0, prefix.size(), prefix) == 0) {
      const size_t end = rest.find("\r\n");
      lines.push_back(rest.substr(prefix.size(), end - prefix.size()));
      rest.erase(0, end + 2);
    }
    // The child's line, then the lines after its end.
    EXPECT_EQ(rest.compare(0, plain.err.size(), plain.err), 0) << result.err;
    rest.erase(0, plain.err.size());
    while (rest.compare(0, prefix.size(), prefix) == 0) {
      const size_t end = rest.find("\r\n");
      lines.push_back(rest.substr(prefix.size(), end - prefix.size()));
      rest.erase(0, end + 2);
    }
    EXPECT_EQ(rest, "") << result.err;
    return lines;
  }
  return {};
}

// True when one of `lines` starts with `head`.
bool HasLine(const std::vector<std::string>& lines, const std::string& head) {
  for (const std::string& line : lines) {
    if (line.compare(0, head.size(), head) == 0) return true;
  }
  return false;
}

// The trace says where the launch data, the MANIFEST and each runfile came from, which
// interpreter was taken, and the child's command line exactly as it was started.
TEST_F(LauncherRunTest, TheTraceSaysWhatTheCopyDid) {
  WriteFileBytes(dir_.Path(L"bin\\tool.exe.runfiles_manifest"),
                 "ws/pkg/main.py C:\\real\\main.py\nws/t.sh C:\\real\\t.sh\n");
  MakeLauncherCopy(launcher_, PythonEntries("python_file_short_path", "pkg/main.py"));
  std::vector<std::string> lines = TraceOf(launcher_, {L"a b"}, record_);
  for (const std::string& line : lines) printf("[ trace    ] %s\n", line.c_str());
  const testing::Record record = ReadRecord(record_);
  const std::string manifest = Utf8(dir_.Path(L"bin\\tool.exe.runfiles_manifest"));
  for (const std::string& head :
       {"launch data: " + Utf8(launcher_) + ", ", std::string("binary type: Python"),
        std::string("runfiles: RUNFILES_MANIFEST_FILE: not set"),
        "runfiles: MANIFEST " + Utf8(dir_.Path(L"bin\\tool.exe.runfiles")) +
            "/MANIFEST: no such file",
        "runfiles: MANIFEST " + manifest + ": taken",
        std::string("runfile ws/pkg/main.py: C:\\real\\main.py, by the MANIFEST's line"),
        "interpreter: python_bin_path is \"" + Utf8(python_) + "\"",
        "interpreter: " + Utf8(python_) + ": taken",
        std::string("runfiles: child gets RUNFILES_MANIFEST_ONLY=1"),
        "child: process " + std::to_string(record.pid) + " started: " + Utf8(record.command_line),
        "child: process " + std::to_string(record.pid) + " ended after "}) {
    EXPECT_TRUE(HasLine(lines, head)) << head;
  }
  // A bare name looked for on PATH: each entry that is passed over, and the one taken.
  Entries bash = {{"binary_type", "Bash"},
                  {"workspace_name", "ws"},
                  {"symlink_runfiles_enabled", "0"},
                  {"bash_bin_path", "bash"},
                  {"bash_file_rlocationpath", "ws/t.sh"}};
  ScopedEnv path(L"PATH", L"relative\\dir;" + dir_.Path(L"interp"));
  MakeLauncherCopy(launcher_, bash);
  lines = TraceOf(launcher_, {L"x"}, record_);
  for (const std::string& head :
       {std::string("binary type: Bash"),
        std::string("interpreter: PATH entry \"relative\\dir\" passed over: not absolute"),
        "interpreter: " + Utf8(bash_) + ", found on PATH: taken",
        std::string("runfile ws/t.sh: C:\\real\\t.sh, by the MANIFEST's line")}) {
    EXPECT_TRUE(HasLine(lines, head)) << head;
  }
}

// The subsystem field of a PE file's optional header.
uint16_t SubsystemOf(const std::wstring& path) {
  const std::string bytes = testing::ReadFileBytes(path);
  if (bytes.size() < 0x40) return 0;
  uint32_t pe = 0;
  memcpy(&pe, bytes.data() + 0x3c, 4);
  uint16_t subsystem = 0;
  if (pe + 24 + 70 <= bytes.size()) memcpy(&subsystem, bytes.data() + pe + 24 + 68, 2);
  return subsystem;
}

// A windowless copy (mklauncher --gui): of the GUI subsystem, also made from a console copy, and
// a console copy again when written without --gui from a windowless one. It starts the windowed
// interpreter that stands beside the console one, gives its child no console, waits for it and
// passes its exit code; its errors on a redirected stderr are the console copy's lines.
TEST_F(LauncherRunTest, AWindowlessCopy) {
  const std::wstring tool = BuildProgram(L"mklauncher.exe");
  const std::wstring launcher = BuildProgram(L"launcher.exe");
  // The windowed interpreter: the stand-in as a program of the GUI subsystem, which has no
  // console, as pythonw.exe has none.
  const std::wstring pythonw = dir_.Path(L"interp\\pythonw.exe");
  std::string windowed = testing::ReadFileBytes(BuildProgram(L"recorder.exe"));
  uint32_t pe = 0;
  memcpy(&pe, windowed.data() + 0x3c, 4);
  windowed[pe + 24 + 68] = 2;
  WriteFileBytes(pythonw, windowed);
  std::vector<std::wstring> entries = {L"binary_type=Python", L"workspace_name=ws",
                                       L"symlink_runfiles_enabled=0", L"python_bin_path=" + python_,
                                       L"use_zip_file=0"};
  const struct {
    const wchar_t* name;
    bool gui;
    const wchar_t* from;  // null: the bare launcher
    uint16_t subsystem;
  } copies[] = {
      {L"bin\\console.exe", false, nullptr, 3},
      {L"bin\\gui.exe", true, nullptr, 2},
      {L"bin\\gui_of_console.exe", true, L"bin\\console.exe", 2},
      {L"bin\\console_of_gui.exe", false, L"bin\\gui.exe", 3},
  };
  for (const auto& c : copies) {
    std::vector<std::wstring> args;
    if (c.gui) args.push_back(L"--gui");
    args.push_back(c.from == nullptr ? launcher : dir_.Path(c.from));
    args.push_back(dir_.Path(c.name));
    args.insert(args.end(), entries.begin(), entries.end());
    const ProcessResult written = RunProcess(tool, args);
    ASSERT_EQ(written.exit_code, 0u) << written.err;
    const uint16_t subsystem = SubsystemOf(dir_.Path(c.name));
    printf("[ subsystem] %-22s --gui %-3s from %-18s: %u\n", Utf8(c.name).c_str(),
           c.gui ? "yes" : "no", c.from == nullptr ? "launcher.exe" : Utf8(c.from).c_str(),
           subsystem);
    EXPECT_EQ(subsystem, c.subsystem) << Utf8(c.name);
  }
  const ProcessResult printed = RunProcess(tool, {L"--print", dir_.Path(L"bin\\gui.exe")});
  EXPECT_NE(printed.err.find(", windowless (GUI subsystem)\r\n"), std::string::npos) << printed.err;

  ScopedEnv exit_code(L"RECORDER_EXIT", L"5");
  ProcessResult result = RunProcess(dir_.Path(L"bin\\gui.exe"), {L"a b"});
  EXPECT_EQ(result.exit_code, 5u) << result.err;
  EXPECT_EQ(result.err, "");
  Record record = ReadRecord(record_);
  EXPECT_EQ(record.argv.at(0), pythonw);
  EXPECT_EQ(record.console_processes, 0u);
  // A console copy starts the console interpreter.
  result = RunProcess(dir_.Path(L"bin\\console.exe"), {L"a b"});
  EXPECT_EQ(result.exit_code, 5u) << result.err;
  EXPECT_EQ(ReadRecord(record_).argv.at(0), python_);

  // The same error lines from both forms: a runfile that the MANIFEST lacks.
  WriteFileBytes(dir_.Path(L"bin\\one.exe.runfiles_manifest"), "ws/other x\n");
  entries.back() = L"python_file_short_path=pkg/main.py";
  std::string lines[2];
  for (int gui = 0; gui < 2; ++gui) {
    std::vector<std::wstring> args;
    if (gui) args.push_back(L"--gui");
    args.push_back(launcher);
    args.push_back(dir_.Path(L"bin\\one.exe"));
    args.insert(args.end(), entries.begin(), entries.end());
    ASSERT_EQ(RunProcess(tool, args).exit_code, 0u);
    result = RunProcess(dir_.Path(L"bin\\one.exe"), {});
    EXPECT_EQ(result.exit_code, 1u);
    lines[gui] = result.err;
  }
  EXPECT_EQ(lines[1], lines[0]);
  EXPECT_EQ(lines[0].compare(0, 35, "LAUNCHER ERROR: Rlocation failed on"), 0) << lines[0];
}

TEST_F(LauncherRunTest, ArgumentsReachTheChildUnchanged) {
  std::vector<std::vector<std::wstring>> lists = {
      {},
      {L""},
      {L"a b", L"\t", L"x\ty", L"\"", L"\\\"", L"a\\\\\\\"b", L"end\\", L"end\\\\", L"\\"},
      {L"caf\u00e9 \u4e2d end", L"\U0001F600", L"--print_launcher_command=1", L"", L""},
      {L"C:\\path with blank\\", L"\\\\server\\share", L"'single'", L"%PATH%", L"a\"\"b"},
  };
  std::mt19937 random(42);
  const wchar_t* const pieces[] = {L" ", L"\t", L"\"", L"\\", L"a", L"\u00e9", L"\U0001F600"};
  for (int i = 0; i < 6; ++i) {
    std::vector<std::wstring> list(1 + random() % 4);
    for (std::wstring& arg : list) {
      for (int n = random() % 7; n > 0; --n) arg += pieces[random() % 7];
    }
    lists.push_back(list);
  }
  MakeLauncherCopy(launcher_, PythonEntries());
  for (const auto& list : lists) {
    SCOPED_TRACE(::testing::PrintToString(list.size()));
    DeleteFileW(record_.c_str());
    const ProcessResult result = RunProcess(launcher_, list);
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    EXPECT_EQ(result.err, "");
    const Record record = ReadRecord(record_);
    std::vector<std::wstring> expected = {python_, dir_.Path(L"bin\\tool")};
    expected.insert(expected.end(), list.begin(), list.end());
    EXPECT_EQ(record.argv, expected);
  }
}

// The child's command line at the limit arrives whole; one character more is refused.
TEST_F(LauncherRunTest, TheLongestCommandLine) {
  MakeLauncherCopy(launcher_, PythonEntries());
  // "<python>" <program> <argument>
  const size_t fixed = python_.size() + 2 + 1 + dir_.Path(L"bin\\tool").size() + 1;
  const std::wstring longest = std::wstring(32766 - fixed - 1, L'a') + L"Z";
  ProcessResult result = RunProcess(launcher_, {longest});
  ASSERT_EQ(result.exit_code, 0u) << result.err.substr(0, 200);
  const Record record = ReadRecord(record_);
  EXPECT_EQ(record.command_line.size(), 32766u);
  ASSERT_EQ(record.argv.size(), 3u);
  EXPECT_EQ(record.argv[2], longest);

  DeleteFileW(record_.c_str());
  result = RunProcess(launcher_, {longest + L"b"});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err.find("LAUNCHER ERROR: Command line too long: \""), 0u);
  EXPECT_FALSE(RecordExists());
}

TEST_F(LauncherRunTest, DryRunPrintsTheCommandAndStartsNothing) {
  const ProcessResult result =
      Run(PythonEntries(), {L"a b", L"--print_launcher_command", L"caf\u00e9 \u4e2d end", L""});
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, Utf8(python_) + "\r\n" + Utf8(dir_.Path(L"bin\\tool")) +
                            "\r\n\"a b\"\r\n--print_launcher_command\r\n\"caf\xc3\xa9 \xe4\xb8\xad "
                            "end\"\r\n\"\"\r\n");
  EXPECT_FALSE(RecordExists());
}

// A MANIFEST that another process holds open without read sharing is refused with the system's
// reason in words.
TEST_F(LauncherRunTest, AManifestHeldWithoutReadSharing) {
  const std::wstring manifest = launcher_ + L".runfiles_manifest";
  WriteFileBytes(manifest, "ws/pkg/main.py C:\\real\\main.py\n");
  windows::ScopedFileHandle holder(
      CreateFileW(manifest.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(holder.IsValid());
  const ProcessResult result = Run(PythonEntries("python_file_short_path", "pkg/main.py"), {});
  EXPECT_EQ(result.exit_code, 1u);
  const std::string head =
      "LAUNCHER ERROR: Couldn't open MANIFEST file: " + Utf8(ForwardSlashes(manifest)) +
      ": (error: 32): ";
  EXPECT_EQ(result.err.compare(0, head.size(), head), 0) << result.err;
  EXPECT_FALSE(RecordExists());
}

TEST_F(LauncherRunTest, ExitCodesPassWhole) {
  MakeLauncherCopy(launcher_, PythonEntries());
  for (const wchar_t* code : {L"3", L"256", L"3221225477", L"0"}) {
    SCOPED_TRACE(Utf8(code));
    SetEnvironmentVariableW(L"RECORDER_EXIT", code);
    const ProcessResult result = RunProcess(launcher_, {});
    EXPECT_EQ(result.exit_code, wcstoul(code, nullptr, 10));
    EXPECT_TRUE(RecordExists());  // the launcher waited for the child to finish
  }
}

TEST_F(LauncherRunTest, AProgramThatCannotStart) {
  Entries entries = PythonEntries();
  entries[3].second = Utf8(dir_.Path(L"missing\\python.exe"));
  const ProcessResult result = Run(entries, {L"x y"});
  EXPECT_EQ(result.exit_code, 2u);
  const std::string head = "LAUNCHER ERROR: Cannot launch process: \"python.exe\" " +
                           Utf8(dir_.Path(L"bin\\tool")) + " \"x y\"\r\nReason: (error: 2): ";
  EXPECT_EQ(result.err.substr(0, head.size()), head);
  // The system's text ends in its own line end; then what was looked for.
  const std::string looked_for =
      "\r\n\r\nLAUNCHER ERROR: The program is the launch data's "
      "python_bin_path, \"" +
      entries[3].second + "\": not found on PATH either\r\n";
  ASSERT_GT(result.err.size(), looked_for.size());
  EXPECT_EQ(result.err.substr(result.err.size() - looked_for.size()), looked_for) << result.err;
  EXPECT_EQ(result.err.find("\r\r"), std::string::npos) << result.err;
  EXPECT_EQ(result.out, "");
}

TEST_F(LauncherRunTest, RunfilesVariablesOfEachMode) {
  const std::wstring runfiles = AsciiLower(dir_.Path(L"bin\\tool.exe.runfiles"));
  const std::wstring manifest = dir_.Path(L"bin\\tool.exe.runfiles_manifest");

  // No MANIFEST: the runfiles directory.
  ProcessResult result = Run(PythonEntries(), {});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  Record record = ReadRecord(record_);
  EXPECT_EQ(record.env[L"RUNFILES_DIR"], runfiles);
  EXPECT_EQ(record.env.count(L"RUNFILES_MANIFEST_ONLY"), 0u);
  EXPECT_EQ(record.env.count(L"RUNFILES_MANIFEST_FILE"), 0u);

  // A MANIFEST: manifest-only mode; an inherited RUNFILES_DIR reaches the child unchanged.
  WriteFileBytes(manifest, "ws/x real\n");
  {
    ScopedEnv inherited(L"RUNFILES_DIR", L"C:\\Inherited\\Dir");
    result = Run(PythonEntries(), {});
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    record = ReadRecord(record_);
    EXPECT_EQ(record.env[L"RUNFILES_MANIFEST_ONLY"], L"1");
    EXPECT_EQ(record.env.at(L"RUNFILES_MANIFEST_FILE"), ForwardSlashes(manifest));
    EXPECT_EQ(record.env[L"RUNFILES_DIR"], L"C:\\Inherited\\Dir");
  }

  // A MANIFEST with symlinked runfiles: the runfiles directory again.
  Entries entries = PythonEntries();
  entries[2].second = "1";
  result = Run(entries, {});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  record = ReadRecord(record_);
  EXPECT_EQ(record.env[L"RUNFILES_DIR"], runfiles);
  EXPECT_EQ(record.env.count(L"RUNFILES_MANIFEST_ONLY"), 0u);
}

// "\\?\X:\" paths from the environment: the child sees the plain path below MAX_PATH; above it
// the prefix stays and every separator is a backslash.
TEST_F(LauncherRunTest, PrefixedRunfilesPathsFromTheEnvironment) {
  const std::wstring manifest = dir_.Path(L"MANIFEST");
  WriteFileBytes(manifest, "ws/pkg/main.py C:\\real\\main.py\n");
  const std::wstring long_dir = dir_.Path(std::wstring(MAX_PATH, L'R'));
  {
    ScopedEnv prefixed(L"RUNFILES_MANIFEST_FILE", L"\\\\?\\" + manifest);
    const ProcessResult result = Run(PythonEntries("python_file_short_path", "pkg/main.py"), {});
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    const Record record = ReadRecord(record_);
    EXPECT_EQ(record.env.at(L"RUNFILES_MANIFEST_FILE"), ForwardSlashes(manifest));
    EXPECT_EQ(record.argv.at(1), L"C:\\real\\main.py");
  }
  {
    ScopedEnv prefixed(L"RUNFILES_DIR", L"\\\\?\\" + dir_.Path(L"Runfiles"));
    const ProcessResult result = Run(PythonEntries("python_file_short_path", "pkg/main.py"), {});
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    const Record record = ReadRecord(record_);
    EXPECT_EQ(record.env.at(L"RUNFILES_DIR"), AsciiLower(dir_.Path(L"Runfiles")));
    EXPECT_EQ(record.argv.at(1), AsciiLower(dir_.Path(L"Runfiles")) + L"/ws/pkg/main.py");
  }
  {
    ScopedEnv prefixed(L"RUNFILES_DIR", L"\\\\?\\" + long_dir + L"/sub");
    const ProcessResult result =
        Run(PythonEntries("python_file_short_path", "pkg/main.py"), {L"--print_launcher_command"});
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    const std::wstring expected = L"\\\\?\\" + AsciiLower(long_dir) + L"\\sub\\ws\\pkg\\main.py";
    EXPECT_EQ(result.out,
              Utf8(python_) + "\r\n" + Utf8(expected) + "\r\n--print_launcher_command\r\n");
  }
}

// Paths rooted on the current drive ("\\dir\\MANIFEST") from the environment: the file that was
// found is the one read, and the child gets it with its drive, in forward slashes, without a
// separator after it.
TEST_F(LauncherRunTest, RunfilesVariablesRootedOnTheCurrentDrive) {
  ScopedCurrentDirectory cwd(dir_.path());
  ASSERT_TRUE(cwd.ok());
  const std::wstring rooted = dir_.path().substr(2);  // without the drive
  CreateDirectoryW(dir_.Path(L"Rd").c_str(), nullptr);
  WriteFileBytes(dir_.Path(L"Rd\\MANIFEST"), "ws/pkg/main.py C:\\real\\main.py\n");
  const Entries entries = PythonEntries("python_file_short_path", "pkg/main.py");
  const struct {
    const wchar_t* variable;
    std::wstring value;
  } cases[] = {{L"RUNFILES_MANIFEST_FILE", rooted + L"\\Rd\\MANIFEST"},
               {L"RUNFILES_MANIFEST_FILE", rooted + L"\\Rd\\MANIFEST\\"},
               {L"RUNFILES_DIR", rooted + L"\\Rd"},
               {L"RUNFILES_DIR", rooted + L"\\Rd\\"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.value));
    ScopedEnv variable(c.variable, c.value);
    ProcessResult result = Run(entries, {L"--print_launcher_command"});
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(result.exit_code, 0u);
    EXPECT_EQ(result.out, Utf8(python_) + "\r\nC:\\real\\main.py\r\n--print_launcher_command\r\n");
    result = Run(entries, {});
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    const Record record = ReadRecord(record_);
    EXPECT_EQ(record.argv.at(1), L"C:\\real\\main.py");
    EXPECT_EQ(record.env.at(L"RUNFILES_MANIFEST_FILE"), ForwardSlashes(dir_.Path(L"Rd\\MANIFEST")));
    EXPECT_EQ(record.env.at(L"RUNFILES_MANIFEST_ONLY"), L"1");
  }
}

TEST_F(LauncherRunTest, PythonProgramChoice) {
  const std::wstring manifest = dir_.Path(L"bin\\tool.exe.runfiles_manifest");
  // A long line too: its strings are larger than the launcher's small allocation blocks.
  const std::string long_path = "C:\\" + std::string(3000, 'l') + "\\long.py";
  WriteFileBytes(manifest, "ws/pkg/main.py C:\\real\\main.py\nother/lib.py C:\\real\\lib.py\nws/" +
                               std::string(2000, 'k') + " " + long_path + "\n");
  const struct {
    Entries entries;
    std::wstring program;
  } cases[] = {
      {PythonEntries("python_file_short_path", "pkg/main.py"), L"C:\\real\\main.py"},
      {PythonEntries("python_file_short_path", "../other/lib.py"), L"C:\\real\\lib.py"},
      {PythonEntries("python_file_short_path", std::string(2000, 'k')), testing::Wide(long_path)},
      {PythonEntries("use_zip_file", "1"), dir_.Path(L"bin\\tool.zip")},
      {PythonEntries("use_zip_file", "01"), dir_.Path(L"bin\\tool")},
      {PythonEntries("use_zip_file", ""), dir_.Path(L"bin\\tool")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.program));
    const ProcessResult result = Run(c.entries, {L"--print_launcher_command"});
    EXPECT_EQ(result.exit_code, 0u) << result.err;
    EXPECT_EQ(result.out,
              Utf8(python_) + "\r\n" + Utf8(c.program) + "\r\n--print_launcher_command\r\n");
  }
  // An empty short path needs use_zip_file.
  Entries entries = PythonEntries("python_file_short_path", "");
  const ProcessResult result = Run(entries, {});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err,
            "LAUNCHER ERROR: Cannot find key \"use_zip_file\" from launch data.\r\n\r\n");
}

TEST_F(LauncherRunTest, CapitalExeSuffixAndInterpreterByName) {
  launcher_ = dir_.Path(L"bin\\Tool.EXE");
  Entries entries = PythonEntries();
  entries[3].second = "python";
  const ProcessResult result = Run(entries, {L"--print_launcher_command"});
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.out,
            "python.exe\r\n" + Utf8(dir_.Path(L"bin\\Tool")) + "\r\n--print_launcher_command\r\n");
}

TEST_F(LauncherRunTest, AShortPathLaunchUsesTheLongPath) {
  const std::wstring long_dir = dir_.Path(L"A Directory With A Long Name");
  ASSERT_TRUE(CreateDirectoryW(long_dir.c_str(), nullptr));
  launcher_ = long_dir + L"\\long launcher name.exe";
  MakeLauncherCopy(launcher_, PythonEntries());
  wchar_t short_path[MAX_PATH];
  ASSERT_GT(GetShortPathNameW(launcher_.c_str(), short_path, MAX_PATH), 0u);
  ASSERT_EQ(std::wstring(short_path).find(L"Long Name"), std::wstring::npos);
  const ProcessResult result = RunProcess(short_path, {L"--print_launcher_command"});
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.out, Utf8(python_) + "\r\n\"" + Utf8(long_dir) +
                            "\\long launcher name\"\r\n--print_launcher_command\r\n");
}

// A python.exe planted in the current directory or beside the launcher never runs: a bare name,
// or a configured path that names no file, is looked up on PATH alone.
TEST_F(LauncherRunTest, PlantedInterpretersNeverRun) {
  const std::wstring cwd = dir_.Path(L"cwd");
  const std::wstring on_path = dir_.Path(L"on path");
  ASSERT_TRUE(CreateDirectoryW(cwd.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryW(on_path.c_str(), nullptr));
  for (const std::wstring& planted :
       {cwd + L"\\python.exe", dir_.Path(L"bin\\python.exe"), on_path + L"\\python.exe"}) {
    ASSERT_TRUE(CopyFileW(BuildProgram(L"recorder.exe").c_str(), planted.c_str(), FALSE));
  }
  testing::ScopedCurrentDirectory cwd_scope(cwd);
  ASSERT_TRUE(cwd_scope.ok());
  for (const std::string& bin_path : {std::string("python"), std::string("python.exe"),
                                      Utf8(dir_.Path(L"missing\\python.exe"))}) {
    SCOPED_TRACE(bin_path);
    Entries entries = PythonEntries();
    entries[3].second = bin_path;
    {
      ScopedEnv path(L"PATH", L"C:\\windows\\system32;\"" + on_path + L"\"");
      DeleteFileW(record_.c_str());
      const ProcessResult result = Run(entries, {L"x"});
      EXPECT_EQ(result.exit_code, 0u) << result.err;
      EXPECT_EQ(ReadRecord(record_).argv.at(0), on_path + L"\\python.exe");
      EXPECT_EQ(
          Run(entries, {L"--print_launcher_command"}).out.find(Utf8(on_path) + "\\python.exe\r\n"),
          0u);
    }
    ScopedEnv path(L"PATH", L"C:\\windows\\system32");
    DeleteFileW(record_.c_str());
    const ProcessResult result = Run(entries, {L"x"});
    EXPECT_EQ(result.exit_code, 2u);
    EXPECT_EQ(result.err.find("LAUNCHER ERROR: Cannot launch process: \"python.exe\" " +
                              Utf8(dir_.Path(L"bin\\tool")) + " x\r\nReason: (error: 2): "),
              0u)
        << result.err;
    EXPECT_FALSE(RecordExists());
  }
}

TEST_F(LauncherRunTest, BashLauncherCommandLineAndPath) {
  const std::wstring manifest = dir_.Path(L"bin\\tool.exe.runfiles_manifest");
  WriteFileBytes(manifest, "ws/t.sh C:\\w\\my tests\\t.sh\n");
  ScopedEnv path(L"PATH", L"C:\\windows\\system32");
  const Entries entries = {{"binary_type", "Bash"},
                           {"workspace_name", "ws"},
                           {"symlink_runfiles_enabled", "0"},
                           {"bash_bin_path", Utf8(bash_)},
                           {"bash_file_rlocationpath", "ws/t.sh"}};
  const ProcessResult result = Run(entries, {L"x y", L"z", L"q\"r", L"--print_launcher_command"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  const Record record = ReadRecord(record_);
  EXPECT_EQ(record.command_line,
            L"\"" + bash_ +
                L"\" -c \"\\\"C:\\\\\\\\w\\\\\\\\my tests\\\\\\\\t.sh\\\" \\\"x y\\\" z q\\\\\\\"r "
                L"--print_launcher_command\"");
  EXPECT_EQ(record.env.at(L"PATH"), L"C:\\windows\\system32;" + dir_.Path(L"interp"));
}

TEST_F(LauncherRunTest, PythonInterpreterResolution) {
  WriteFileBytes(dir_.Path(L"bin\\tool.exe.runfiles_manifest"),
                 "ws/interp/python.exe " + Utf8(python_) + "\n");
  const std::string rlocation_failure =
      "LAUNCHER ERROR: Rlocation failed on Python, path doesn't exist in MANIFEST file " +
      Utf8(ForwardSlashes(dir_.Path(L"bin\\tool.exe.runfiles_manifest"))) +
      "\r\nLAUNCHER ERROR: It is the launch data's python_bin_path\r\n";
  const struct {
    std::string bin_path;
    std::string interpreter;  // the first line of the dry run, or the error
    bool fails;
  } cases[] = {
      {"python", "python.exe", false},       {"python.exe", "python.exe", false},
      {"python.EXE", "python.exe", false},   {"ws/interp/python.exe", Utf8(python_), false},
      {Utf8(python_), Utf8(python_), false}, {Utf8(dir_.Path(L"missing.exe")), "python.exe", false},
      {"Python", rlocation_failure, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bin_path);
    Entries entries = PythonEntries();
    entries[3].second = c.bin_path;
    const ProcessResult result = Run(entries, {L"--print_launcher_command"});
    if (c.fails) {
      EXPECT_EQ(result.exit_code, 1u);
      EXPECT_EQ(result.err, c.interpreter);
    } else {
      EXPECT_EQ(result.exit_code, 0u) << result.err;
      EXPECT_EQ(result.out.substr(0, result.out.find("\r\n")), c.interpreter);
    }
  }
}

TEST_F(LauncherRunTest, BashInterpreterResolutionAndPath) {
  WriteFileBytes(dir_.Path(L"bin\\tool.exe.runfiles_manifest"),
                 "ws/t.sh C:\\t.sh\nws/interp/bash.exe " + Utf8(bash_) + "\n");
  Entries entries = {{"binary_type", "Bash"},
                     {"workspace_name", "ws"},
                     {"symlink_runfiles_enabled", "0"},
                     {"bash_bin_path", "ws/interp/bash.exe"},
                     {"bash_file_rlocationpath", "ws/t.sh"}};
  {
    // With PATH unset it becomes ";" and the interpreter's directory.
    ScopedEnv no_path(L"PATH");
    const ProcessResult result = Run(entries, {});
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    EXPECT_EQ(ReadRecord(record_).env.at(L"PATH"), L";" + dir_.Path(L"interp"));
  }
  // The bare name is started through the system's search, and PATH stays as it was.
  for (const char* bare : {"bash", "bash.exe"}) {
    SCOPED_TRACE(bare);
    entries[3].second = bare;
    ScopedEnv path(L"PATH", L"C:\\windows\\system32");
    const ProcessResult result = Run(entries, {});
    EXPECT_EQ(result.exit_code, 2u);
    EXPECT_EQ(result.err.find(
                  "LAUNCHER ERROR: Cannot launch process: \"bash.exe\" -c \"C:\\\\\\\\t.sh\"\r\n"
                  "Reason: (error: 2): "),
              0u)
        << result.err;
  }
  {
    // Found on PATH: run by its full path, and PATH stays as it was.
    entries[3].second = "bash";
    ScopedEnv path(L"PATH", dir_.Path(L"interp"));
    const ProcessResult result = Run(entries, {});
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    const Record record = ReadRecord(record_);
    EXPECT_EQ(record.argv.at(0), bash_);
    EXPECT_EQ(record.env.at(L"PATH"), dir_.Path(L"interp"));
  }
  entries[3].second = "Bash";
  const ProcessResult result = Run(entries, {});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err.find("LAUNCHER ERROR: Rlocation failed on Bash, path doesn't exist in "), 0u)
      << result.err;
}

// WSL puts its bash.exe into the system directory, which a default PATH names first: a bare
// "bash" passes over it, however PATH spells that directory, and runs the next bash.exe.
TEST_F(LauncherRunTest, ABareBashPassesOverTheSystemDirectory) {
  wchar_t system_dir[MAX_PATH];
  const UINT length = GetSystemDirectoryW(system_dir, MAX_PATH);
  ASSERT_GT(length, 0u);
  const std::wstring planted = std::wstring(system_dir, length) + L"\\bash.exe";
  ASSERT_EQ(GetFileAttributesW(planted.c_str()), INVALID_FILE_ATTRIBUTES)
      << "this prefix has a bash.exe of its own in its system directory";
  ASSERT_TRUE(CopyFileW(BuildProgram(L"recorder.exe").c_str(), planted.c_str(), TRUE));
  struct Remove {
    std::wstring path;
    ~Remove() { DeleteFileW(path.c_str()); }
  } remove{planted};
  WriteFileBytes(dir_.Path(L"bin\\tool.exe.runfiles_manifest"), "ws/t.sh C:\\t.sh\n");
  const Entries entries = {{"binary_type", "Bash"},
                           {"workspace_name", "ws"},
                           {"symlink_runfiles_enabled", "0"},
                           {"bash_bin_path", "bash"},
                           {"bash_file_rlocationpath", "ws/t.sh"}};
  const std::wstring drive(system_dir, 2);
  for (const std::wstring& spelling :
       {std::wstring(system_dir, length), AsciiLower(std::wstring(system_dir, length)),
        drive + L"\\WINDOWS\\.\\SYSTEM32\\", drive + L"\\windows\\system32\\..\\system32"}) {
    SCOPED_TRACE(Utf8(spelling));
    {
      ScopedEnv path(L"PATH", spelling + L";" + dir_.Path(L"interp"));
      DeleteFileW(record_.c_str());
      const ProcessResult result = Run(entries, {});
      ASSERT_EQ(result.exit_code, 0u) << result.err;
      EXPECT_EQ(ReadRecord(record_).argv.at(0), bash_);
    }
    ScopedEnv path(L"PATH", spelling);
    DeleteFileW(record_.c_str());
    const ProcessResult result = Run(entries, {});
    EXPECT_EQ(result.exit_code, 2u);
    EXPECT_EQ(result.err.find("LAUNCHER ERROR: Cannot launch process: \"bash.exe\" -c "), 0u)
        << result.err;
    EXPECT_FALSE(RecordExists());
  }
}

TEST_F(LauncherRunTest, MissingKeysOfTheLaunchers) {
  const struct {
    Entries entries;
    std::string key;
  } cases[] = {
      {{{"binary_type", "Bash"}, {"symlink_runfiles_enabled", "0"}}, "workspace_name"},
      {{{"binary_type", "Bash"}, {"workspace_name", "w"}, {"symlink_runfiles_enabled", "0"}},
       "bash_bin_path"},
      {{{"binary_type", "Bash"},
        {"workspace_name", "w"},
        {"symlink_runfiles_enabled", "0"},
        {"bash_bin_path", "bash"}},
       "bash_file_rlocationpath"},
      {{{"binary_type", "Python"}, {"workspace_name", "w"}, {"symlink_runfiles_enabled", "0"}},
       "python_bin_path"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const ProcessResult result = Run(c.entries, {});
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err,
              "LAUNCHER ERROR: Cannot find key \"" + c.key + "\" from launch data.\r\n\r\n");
    EXPECT_EQ(result.out, "");
  }
}

// A variable that names no Windows path (a Unix-style path from an MSYS2 shell, a network path,
// a name with '<') is passed over like a missing one: the MANIFEST beside the launcher, or the
// runfiles directory beside it, serves, and the child gets what was used.
TEST_F(LauncherRunTest, RunfilesVariablesThatNameNothingUsable) {
  const Entries entries = PythonEntries("python_file_short_path", "main.py");
  const std::wstring beside_manifest = dir_.Path(L"bin\\tool.exe.runfiles_manifest");
  for (const wchar_t* value : {L"/tmp/x", L"C:\\a<b", L"//server/share"}) {
    SCOPED_TRACE(Utf8(value));
    for (const bool manifest_beside : {true, false}) {
      SCOPED_TRACE(manifest_beside ? "a MANIFEST beside the launcher" : "no MANIFEST");
      if (manifest_beside) {
        WriteFileBytes(beside_manifest, "ws/main.py C:/src/main.py\n");
      } else {
        DeleteFileW(beside_manifest.c_str());
      }
      for (const int which : {0, 1, 2}) {
        ScopedEnv manifest(L"RUNFILES_MANIFEST_FILE");
        ScopedEnv runfiles_dir(L"RUNFILES_DIR");
        if (which != 1) SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", value);
        if (which != 0) SetEnvironmentVariableW(L"RUNFILES_DIR", value);
        const std::string program =
            manifest_beside
                ? "C:/src/main.py"
                : Utf8(AsciiLower(dir_.Path(L"bin\\tool.exe.runfiles"))) + "/ws/main.py";
        ProcessResult result = Run(entries, {L"--print_launcher_command"});
        EXPECT_EQ(result.exit_code, 0u);
        EXPECT_EQ(result.err, "");
        EXPECT_EQ(result.out,
                  Utf8(python_) + "\r\n" + program + "\r\n--print_launcher_command\r\n");
        DeleteFileW(record_.c_str());
        result = Run(entries, {});
        ASSERT_EQ(result.exit_code, 0u) << result.err;
        const Record record = ReadRecord(record_);
        if (manifest_beside) {
          EXPECT_EQ(record.env.at(L"RUNFILES_MANIFEST_FILE"), ForwardSlashes(beside_manifest));
          EXPECT_EQ(record.env.at(L"RUNFILES_MANIFEST_ONLY"), L"1");
          // An inherited value that was not used is left as it is.
          if (which != 0) {
            EXPECT_EQ(record.env.at(L"RUNFILES_DIR"), value);
          }
        } else {
          EXPECT_EQ(record.env.at(L"RUNFILES_DIR"),
                    AsciiLower(dir_.Path(L"bin\\tool.exe.runfiles")));
        }
      }
    }
  }
}

// A MANIFEST as editors write it: a byte order mark first, CR LF line ends, a last line that
// ends in a CR alone.
TEST_F(LauncherRunTest, ManifestTextAsEditorsWriteIt) {
  WriteFileBytes(
      dir_.Path(L"bin\\tool.exe.runfiles_manifest"),
      "\xEF\xBB\xBFws/pkg/main.py C:\\real\\main.py\r\nws/pkg/last.py C:\\real\\last.py\r");
  for (const char* program : {"main", "last"}) {
    SCOPED_TRACE(program);
    const ProcessResult result =
        Run(PythonEntries("python_file_short_path", std::string("pkg/") + program + ".py"),
            {L"--print_launcher_command"});
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    EXPECT_EQ(result.out,
              Utf8(python_) + "\r\nC:\\real\\" + program + ".py\r\n--print_launcher_command\r\n");
  }
}

// Hostile MANIFEST shapes are read in time linear in their size: a line far longer than the
// read block, and short lines followed by a long run of NUL bytes (a sparse file).
TEST_F(LauncherRunTest, LongLinesAndNulRunsInAManifest) {
  const std::wstring manifest = dir_.Path(L"bin\\tool.exe.runfiles_manifest");
  WriteFileBytes(manifest, "ws/other C:\\" + std::string(64 << 20, 'y') +
                               "\nws/pkg/main.py C:\\real\\main.py\n");
  ULONGLONG start = GetTickCount64();
  ProcessResult result =
      Run(PythonEntries("python_file_short_path", "pkg/main.py"), {L"--print_launcher_command"});
  printf("[ manifest ] a 64 MiB line: %llu ms\n", GetTickCount64() - start);
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.out, Utf8(python_) + "\r\nC:\\real\\main.py\r\n--print_launcher_command\r\n");

  // NUL runs after a line's value, in a line the run does not need and in the one it needs: the
  // value ends at the NUL, and the next line is found.
  WriteFileBytes(manifest, "ws/other C:\\o" + std::string(32 << 20, '\0') +
                               "\nws/pkg/main.py C:\\real\\main.py" + std::string(32 << 20, '\0') +
                               "x y\n");
  start = GetTickCount64();
  result =
      Run(PythonEntries("python_file_short_path", "pkg/main.py"), {L"--print_launcher_command"});
  printf("[ manifest ] two lines with 32 MiB NUL runs: %llu ms\n", GetTickCount64() - start);
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.out, Utf8(python_) + "\r\nC:\\real\\main.py\r\n--print_launcher_command\r\n");

  std::string lines;
  while (lines.size() < (1 << 20)) lines += "ws/a" + std::to_string(lines.size()) + " C:\\a\n";
  WriteFileBytes(manifest, lines);
  {
    const HANDLE file = CreateFileW(manifest.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER size;
    size.QuadPart = 256LL << 20;
    EXPECT_TRUE(SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && SetEndOfFile(file));
    CloseHandle(file);
  }
  start = GetTickCount64();
  result = Run(PythonEntries("python_file_short_path", "pkg/main.py"), {});
  const ULONGLONG elapsed = GetTickCount64() - start;
  printf("[ manifest ] 1 MiB of lines, then NUL bytes to 256 MiB: %llu ms\n", elapsed);
  EXPECT_EQ(result.exit_code, 1u);
  // The NUL run is the line after the last line of text.
  const size_t bad_line = static_cast<size_t>(std::count(lines.begin(), lines.end(), '\n')) + 1;
  EXPECT_EQ(result.err,
            "LAUNCHER ERROR: Wrong MANIFEST format at line: \r\nLAUNCHER ERROR: That is "
            "line " +
                std::to_string(bad_line) + " of the MANIFEST " + Utf8(ForwardSlashes(manifest)) +
                "\r\n");
  // Linear is about a second here; the quadratic carry of the NUL run took 40 s.
  EXPECT_LT(elapsed, 20000u);
}

// A MANIFEST on a network drive is read in blocks (the choice itself is shown in the unit
// tests): lines that cross the blocks, the one the run needs last.
TEST_F(LauncherRunTest, AManifestOnANetworkDrive) {
  wchar_t network_dir[MAX_PATH];
  if (GetEnvironmentVariableW(L"LAUNCHER_TEST_NETWORK_DIR", network_dir, MAX_PATH) == 0) {
    printf("[ network  ] no LAUNCHER_TEST_NETWORK_DIR: the case did not run\n");
    return;
  }
  const std::wstring manifest = std::wstring(network_dir) + L"\\launcher_e2e_" +
                                std::to_wstring(GetCurrentProcessId()) + L"_MANIFEST";
  std::string text = "ws/long C:\\" + std::string(3 << 20, 'y') + "\nws/nul C:\\n" +
                     std::string(3 << 20, '\0') + "\n";
  for (int i = 0; i < 20000; ++i) text += "ws/f" + std::to_string(i) + " C:\\f\n";
  WriteFileBytes(manifest, text + "ws/pkg/main.py C:\\real\\main.py");
  ScopedEnv variable(L"RUNFILES_MANIFEST_FILE", manifest);
  const ProcessResult result =
      Run(PythonEntries("python_file_short_path", "pkg/main.py"), {L"--print_launcher_command"});
  DeleteFileW(manifest.c_str());
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.exit_code, 0u);
  EXPECT_EQ(result.out, Utf8(python_) + "\r\nC:\\real\\main.py\r\n--print_launcher_command\r\n");
}

TEST_F(LauncherRunTest, RlocationFailure) {
  const std::wstring manifest = dir_.Path(L"bin\\tool.exe.runfiles_manifest");
  WriteFileBytes(manifest, "ws/other x\n");
  const ProcessResult result = Run(PythonEntries("python_file_short_path", "pkg/main.py"), {});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err,
            "LAUNCHER ERROR: Rlocation failed on ws/pkg/main.py, path doesn't exist in MANIFEST "
            "file " +
                Utf8(ForwardSlashes(manifest)) +
                "\r\nLAUNCHER ERROR: It is the launch data's python_file_short_path\r\n");
}

}  // namespace
}  // namespace launcher
}  // namespace morva
