// Java launcher copies run end to end, with the recording stand-in as java and jar.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <future>
#include <memory>
#include <string>

#include "src/main/native/windows/junction.h"
#include "src/main/native/windows/scoped_handle.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::AsciiLower;
using morva::testing::BuildProgram;
using morva::testing::CapturedProcess;
using morva::testing::CommandLineOf;
using morva::testing::ForwardSlashes;
using morva::testing::ListDirectory;
using morva::testing::MakeLauncherCopy;
using morva::testing::NamedEvent;
using morva::testing::ProcessResult;
using morva::testing::ReadRecord;
using morva::testing::Record;
using morva::testing::RunProcess;
using morva::testing::RunRawCommandLine;
using morva::testing::ScopedEnv;
using morva::testing::TempDir;
using morva::testing::Utf8;
using morva::testing::WriteFileBytes;

typedef std::vector<std::pair<std::string, std::string>> Entries;

class JavaRunTest : public ::testing::Test {
 protected:
  JavaRunTest() {
    CreateDirectoryW(bin_.c_str(), nullptr);
    CreateDirectoryW(dir_.Path(L"jdk").c_str(), nullptr);
    CopyFileW(BuildProgram(L"recorder.exe").c_str(), java_.c_str(), FALSE);
    CopyFileW(BuildProgram(L"recorder.exe").c_str(), jar_.c_str(), FALSE);
    CreateDirectoryW(dir_.Path(L"tmp").c_str(), nullptr);
  }

  Entries JavaEntries(const std::string& classpath = "lib/a.jar;lib/b.jar",
                      const std::string& jvm_flags = "") const {
    return {{"binary_type", "Java"},           {"workspace_name", "ws"},
            {"symlink_runfiles_enabled", "0"}, {"java_bin_path", Utf8(java_)},
            {"jar_bin_path", Utf8(jar_)},      {"java_start_class", "com.example.Main"},
            {"classpath", classpath},          {"jvm_flags", jvm_flags}};
  }

  ProcessResult Run(const Entries& entries, const std::vector<std::wstring>& args) {
    MakeLauncherCopy(launcher_, entries);
    return RunProcess(launcher_, args);
  }

  // The real path of a classpath runfile below the runfiles directory.
  std::wstring Entry(const std::wstring& runfile) const {
    return AsciiLower(launcher_ + L".runfiles") + L"/ws/" + runfile;
  }

  TempDir dir_;
  const std::wstring bin_ = dir_.Path(L"bin");
  const std::wstring java_ = dir_.Path(L"jdk\\java.exe");
  const std::wstring jar_ = dir_.Path(L"jdk\\jar.exe");
  const std::wstring launcher_ = dir_.Path(L"bin\\tool.exe");
  const std::wstring record_ = dir_.Path(L"record");
  ScopedEnv out_{L"RECORDER_OUT", record_};
  ScopedEnv exit_{L"RECORDER_EXIT"};
  ScopedEnv manifest_env_{L"RUNFILES_MANIFEST_FILE"};
  ScopedEnv dir_env_{L"RUNFILES_DIR"};
  ScopedEnv java_runfiles_{L"JAVA_RUNFILES"};
  ScopedEnv jvm_flags_env_{L"JVM_FLAGS"};
  ScopedEnv tmpdir_{L"TEST_TMPDIR"};
  ScopedEnv port_{L"DEFAULT_JVM_DEBUG_PORT"};
  ScopedEnv suspend_{L"DEFAULT_JVM_DEBUG_SUSPEND"};
  ScopedEnv persistent_{L"PERSISTENT_TEST_RUNNER"};
};

TEST_F(JavaRunTest, JvmArgumentsInTheirOrder) {
  // Blanks and TABs in a row give no empty JVM argument.
  SetEnvironmentVariableW(L"JVM_FLAGS", L" -Denv=1  -Denv=2 ");
  SetEnvironmentVariableW(L"TEST_TMPDIR", dir_.Path(L"tmp").c_str());
  SetEnvironmentVariableW(L"PERSISTENT_TEST_RUNNER", L"true");
  const ProcessResult result =
      Run(JavaEntries("lib/a.jar;lib/b.jar", "\t-Dbuild=1\t\t-Dbuild=a b\t"),
          {L"--debug", L"--jvm_flag=-Dcmd=1", L"--jvm_flags=-Dj=1  -Dj=2", L"--main_advice=Advice",
           L"--main_advice_classpath=adv/x.jar", L"arg 1", L"--singlejar"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  const Record record = ReadRecord(record_);
  EXPECT_EQ(record.argv,
            (std::vector<std::wstring>{
                java_, L"-classpath",
                Entry(L"adv/x.jar") + L";" + Entry(L"lib/a.jar") + L";" + Entry(L"lib/b.jar"),
                L"-agentlib:jdwp=transport=dt_socket,server=y,suspend=y,address=5005,quiet=y",
                L"-Denv=1", L"-Denv=2", L"-Dbuild=1", L"-Dbuild=a b",
                L"-Djava.io.tmpdir=" + dir_.Path(L"tmp"), L"-Dcmd=1", L"-Dj=1", L"-Dj=2", L"Advice",
                L"com.example.Main", L"arg 1", L"--singlejar"}));
  EXPECT_EQ(record.env.at(L"JAVA_RUNFILES"), launcher_ + L".runfiles");
}

// A TEST_TMPDIR that names no usable Windows directory is skipped, as a missing one is.
TEST_F(JavaRunTest, DebugSuspendAndUnusableTmpdir) {
  SetEnvironmentVariableW(L"DEFAULT_JVM_DEBUG_SUSPEND", L"n");
  SetEnvironmentVariableW(L"PERSISTENT_TEST_RUNNER", L"TRUE");
  SetEnvironmentVariableW(L"JAVA_RUNFILES", L"C:\\given");
  WriteFileBytes(dir_.Path(L"a file"), "");
  for (const std::wstring& tmpdir :
       {dir_.Path(L"no such dir"), dir_.Path(L"a file"), std::wstring(L"/tmp"),
        std::wstring(L"\"\""), std::wstring(L"C:\\a<b")}) {
    SCOPED_TRACE(Utf8(tmpdir));
    SetEnvironmentVariableW(L"TEST_TMPDIR", tmpdir.c_str());
    const ProcessResult result = Run(JavaEntries("lib/a.jar"), {L"--debug=9"});
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    EXPECT_EQ(result.err, "");
    const Record record = ReadRecord(record_);
    EXPECT_EQ(record.argv, (std::vector<std::wstring>{
                               java_, L"-classpath", Entry(L"lib/a.jar"),
                               L"-agentlib:jdwp=transport=dt_socket,server=y,suspend=n,address=9",
                               L"com.example.Main"}));
    EXPECT_EQ(record.env.at(L"JAVA_RUNFILES"), L"C:\\given");
  }
}

TEST_F(JavaRunTest, SingleJar) {
  Entries entries = JavaEntries();
  entries.erase(entries.begin() + 6);  // no classpath key: it is not read
  ProcessResult result = Run(entries, {L"--singlejar"});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err, "LAUNCHER ERROR: Option --singlejar was passed, but " +
                            Utf8(dir_.Path(L"bin\\tool_deploy.jar")) +
                            " does not exist.\r\n  (You may need to build it explicitly.)\r\n");
  WriteFileBytes(dir_.Path(L"bin\\tool_deploy.jar"), "");
  result = Run(entries, {L"--singlejar", L"x"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(ReadRecord(record_).argv,
            (std::vector<std::wstring>{java_, L"-classpath", dir_.Path(L"bin\\tool_deploy.jar"),
                                       L"com.example.Main", L"x"}));
}

TEST_F(JavaRunTest, PrintJavabinInBothForms) {
  // Only java_bin_path is needed.
  const Entries minimal = {{"binary_type", "Java"},
                           {"workspace_name", "ws"},
                           {"symlink_runfiles_enabled", "0"},
                           {"java_bin_path", Utf8(dir_.Path(L"jdk\\caf\u00e9\\java.exe"))}};
  ProcessResult result = Run(minimal, {L"--print_javabin"});
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.out, Utf8(dir_.Path(L"jdk\\caf\u00e9\\java.exe")) + "\r\n");
  Entries entries = JavaEntries();
  entries[5].second = "--print_javabin";
  result = Run(entries, {});
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.out, Utf8(java_) + "\r\n");
  EXPECT_EQ(GetFileAttributesW(record_.c_str()), INVALID_FILE_ATTRIBUTES);
}

// The route counts every entry with a ';' after it; the text the JVM gets has no ';' at its end.
TEST_F(JavaRunTest, ClasspathDecision) {
  const std::wstring classpath = Entry(L"lib/a.jar") + L";" + Entry(L"lib/b.jar");
  const std::wstring length = std::to_wstring(classpath.size() + 1);
  const std::wstring shorter = std::to_wstring(classpath.size());
  const struct {
    std::vector<std::wstring> args;
    bool direct;
  } cases[] = {
      {{L"--java_version=11", L"--classpath_limit=" + length}, true},
      {{L"--java_version=11", L"--classpath_limit=" + shorter}, false},
      {{L"--java_version=11", L"--classpath_limit=-1"}, true},
      {{L"--java_version=11", L"--classpath_limit=0"}, false},
      {{L"--java_version=11"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.args.back()));
    const ProcessResult result = Run(JavaEntries(), c.args);
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    const Record record = ReadRecord(record_);
    if (c.direct) {
      EXPECT_EQ(record.argv[2], classpath);
      continue;
    }
    const std::wstring argument = record.argv[2];
    ASSERT_EQ(argument.substr(0, 1 + dir_.Path(L"bin\\tool-").size()),
              L"@" + dir_.Path(L"bin\\tool-"));
    EXPECT_EQ(argument.substr(argument.size() - 14), L"-classpath.txt");
    EXPECT_EQ(record.files.at(argument), "\"" + Utf8(ForwardSlashes(classpath)) + "\"\r\n");
    EXPECT_EQ(GetFileAttributesW(argument.substr(1).c_str()), INVALID_FILE_ATTRIBUTES);
  }
  // An empty classpath is one element that names nothing (a path below the launcher's own
  // file), never the current directory.
  const ProcessResult result = Run(JavaEntries(""), {L"--classpath_limit=0"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(ReadRecord(record_).argv[2], launcher_ + L"\\no-classpath");
}

TEST_F(JavaRunTest, ClasspathJarThroughTheJarTool) {
  const ProcessResult result = Run(JavaEntries("lib/a b.jar;lib/caf\xc3\xa9.jar"),
                                   {L"--classpath_limit=1", L"--java_version=8"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  // The last recorder run is java's; the jar tool's record came before and was overwritten, so
  // look at what java was given and at what the jar tool left behind.
  const Record record = ReadRecord(record_);
  const std::wstring jar = record.argv[2];
  const std::wstring prefix = dir_.Path(L"bin\\tool-");
  ASSERT_EQ(jar.substr(0, prefix.size()), prefix);
  EXPECT_EQ(jar.substr(jar.size() - 14), L"-classpath.jar");
  // Nothing of the run is left beside the launcher.
  EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
}

// The JVM reads argument files and its command line in the ANSI code page (1252 here): "é" is
// written as the byte 0xE9; a character outside the code page takes the classpath jar, whose
// Class-Path is percent-encoded UTF-8, however short the classpath.
TEST_F(JavaRunTest, NonAsciiClasspaths) {
  ASSERT_EQ(GetACP(), 1252u) << "the expected bytes below are those of code page 1252";
  ProcessResult result =
      Run(JavaEntries("lib/caf\xc3\xa9.jar"), {L"--java_version=11", L"--classpath_limit=1"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  Record record = ReadRecord(record_);
  const std::string entry = Utf8(ForwardSlashes(Entry(L"lib/caf")));
  EXPECT_EQ(record.files.at(record.argv.at(2)), "\"" + entry + "\xe9.jar\"\r\n");

  const struct {
    const char* runfile;
    const char* encoded;
  } cases[] = {{"lib/\xe4\xb8\xad.jar", "lib/%E4%B8%AD.jar"},
               {"lib/\xc4\x83.jar", "lib/%C4%83.jar"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.encoded);
    // The JVM gets the jar, with the default limit and a Java version that reads argument files.
    SetEnvironmentVariableW(L"RECORDER_EXIT", nullptr);
    result = Run(JavaEntries(c.runfile), {L"--java_version=11"});
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    record = ReadRecord(record_);
    EXPECT_EQ(record.argv.at(0), java_);
    EXPECT_EQ(record.argv.at(2).substr(record.argv.at(2).size() - 14), L"-classpath.jar");
    // The jar tool, failing on purpose, shows the manifest it was given.
    SetEnvironmentVariableW(L"RECORDER_EXIT", L"3");
    result = Run(JavaEntries(c.runfile), {L"--java_version=11"});
    EXPECT_EQ(result.exit_code, 1u);
    record = ReadRecord(record_);
    ASSERT_EQ(record.argv.size(), 5u);
    EXPECT_EQ(record.argv[0], jar_);
    EXPECT_NE(
        record.files.at(record.argv[3]).find(std::string("tool.exe.runfiles/ws/") + c.encoded),
        std::string::npos)
        << record.files.at(record.argv[3]);
  }

  // A launcher under a directory outside the code page: the JVM and the jar tool get the jar's
  // (and the manifest's) 8.3 short path.
  SetEnvironmentVariableW(L"RECORDER_EXIT", L"3");
  const std::wstring far_dir = dir_.Path(L"\u4e2d\u6587");
  ASSERT_TRUE(CreateDirectoryW(far_dir.c_str(), nullptr));
  MakeLauncherCopy(far_dir + L"\\tool.exe", JavaEntries("lib/a.jar"));
  result = RunProcess(far_dir + L"\\tool.exe", {L"--java_version=8", L"--classpath_limit=1"});
  EXPECT_EQ(result.exit_code, 1u);
  record = ReadRecord(record_);
  ASSERT_EQ(record.argv.size(), 5u);
  wchar_t short_dir[MAX_PATH];
  ASSERT_GT(GetShortPathNameW(far_dir.c_str(), short_dir, MAX_PATH), 0u);
  for (const std::wstring& path : {record.argv[2], record.argv[3]}) {
    SCOPED_TRACE(Utf8(path));
    EXPECT_EQ(path.find(L"\u4e2d"), std::wstring::npos);
    EXPECT_EQ(path.substr(0, wcslen(short_dir) + 1), std::wstring(short_dir) + L"\\");
    // The jar tool found the file there (the recorder reads every file its arguments name).
    EXPECT_EQ(record.files.count(path), 1u);
  }
  EXPECT_EQ(ListDirectory(far_dir), (std::vector<std::wstring>{L"tool.exe"}));
}

TEST_F(JavaRunTest, JarToolRunAndManifest) {
  // The jar tool "fails" after recording, so the launcher stops right after it: its record
  // is the last one, and shows the manifest, which the failed run then removed.
  SetEnvironmentVariableW(L"RECORDER_EXIT", L"3");
  const ProcessResult result =
      Run(JavaEntries("lib/a b.jar;lib/caf\xc3\xa9.jar;;rel/x.jar"), {L"--classpath_limit=1"});
  EXPECT_EQ(result.exit_code, 1u);
  const Record record = ReadRecord(record_);
  ASSERT_EQ(record.argv.size(), 5u);
  EXPECT_EQ(record.argv[0], jar_);
  EXPECT_EQ(record.argv[1], L"cvfm");
  const std::wstring jar = record.argv[2];
  const std::wstring manifest = record.argv[3];
  const std::wstring random = jar.substr(dir_.Path(L"bin\\tool-").size(), 10);
  EXPECT_EQ(jar, dir_.Path(L"bin\\tool-") + random + L"-classpath.jar");
  EXPECT_EQ(manifest, dir_.Path(L"bin\\tool-") + random + L".jar_manifest");
  // Its own temporary file goes in a directory of the run's, which the run removes.
  EXPECT_EQ(record.argv[4],
            L"-J-Djava.io.tmpdir=" + dir_.Path(L"bin\\tool-") + random + L"-jar-tmp");
  EXPECT_EQ(result.err, "LAUNCHER ERROR: Couldn't create classpath jar: " + Utf8(jar) + "\r\n");
  EXPECT_EQ(record.files.at(manifest),
            "Manifest-Version: 1.0\r\n"
            "Class-Path: tool.exe.runfiles/ws/lib/a%20b.jar tool.exe.runfiles/ws/lib\r\n"
            " /caf%C3%A9.jar tool.exe.runfiles/ws tool.exe.runfiles/ws/rel/x.jar\r\n");
  EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
}

// No empty element reaches the JVM, which would read one as the current directory: a MANIFEST
// entry with an empty real path is left out on every route, and still counts for the route.
TEST_F(JavaRunTest, NoEmptyClasspathElement) {
  WriteFileBytes(launcher_ + L".runfiles_manifest", "ws/lib/a.jar " + Utf8(dir_.Path(L"a.jar")) +
                                                        "\nws/lib/b.jar \nws/lib/c.jar " +
                                                        Utf8(dir_.Path(L"c.jar")) + "\n");
  const Entries entries = JavaEntries("lib/a.jar;lib/b.jar;lib/c.jar");
  const std::wstring jvm_text = dir_.Path(L"a.jar") + L";" + dir_.Path(L"c.jar");
  // As counted: "a;;c;".
  const std::wstring counted = std::to_wstring(jvm_text.size() + 2);
  const std::wstring one_less = std::to_wstring(jvm_text.size() + 1);
  ProcessResult result = Run(entries, {L"--java_version=11", L"--classpath_limit=" + counted});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(ReadRecord(record_).argv.at(2), jvm_text);
  result = Run(entries, {L"--java_version=11", L"--classpath_limit=" + one_less});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  Record record = ReadRecord(record_);
  EXPECT_EQ(record.files.at(record.argv.at(2)), "\"" + Utf8(ForwardSlashes(jvm_text)) + "\"\r\n");
  // The classpath jar, its manifest shown by a jar tool that fails on purpose.
  SetEnvironmentVariableW(L"RECORDER_EXIT", L"3");
  result = Run(entries, {L"--java_version=8", L"--classpath_limit=" + one_less});
  EXPECT_EQ(result.exit_code, 1u);
  record = ReadRecord(record_);
  ASSERT_EQ(record.argv.size(), 5u);
  EXPECT_EQ(record.files.at(record.argv[3]),
            "Manifest-Version: 1.0\r\nClass-Path: ../a.jar ../c.jar\r\n");
}

// A classpath means the same files on every route: relative and dot real paths of the MANIFEST
// (and one that starts with "@") are taken from the current directory, on the jar's route too;
// no entries left is no current directory either; an entry holding ';' goes by the jar, as one
// entry; one holding '"' is refused.
TEST_F(JavaRunTest, ClasspathMeansOneThingOnEveryRoute) {
  const std::wstring cwd = dir_.Path(L"cwd");
  CreateDirectoryW(cwd.c_str(), nullptr);
  testing::ScopedCurrentDirectory in_cwd(cwd);
  ASSERT_TRUE(in_cwd.ok());
  WriteFileBytes(launcher_ + L".runfiles_manifest",
                 "ws/rel lib\\good.jar\nws/dot .\nws/dot2 .\\\nws/at @x.jar\nws/e1 \nws/e2 \n"
                 "ws/semi " +
                     Utf8(dir_.Path(L"x;y.jar")) + "\nws/quote " + Utf8(dir_.path()) +
                     "\\q\"x.jar\n");
  const Entries relative = JavaEntries("rel;dot;dot2;at;e1");
  const std::wstring absolute =
      cwd + L"\\lib\\good.jar;" + cwd + L";" + cwd + L"\\;" + cwd + L"\\@x.jar";
  ProcessResult result = Run(relative, {L"--java_version=11"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(ReadRecord(record_).argv.at(2), absolute);
  result = Run(relative, {L"--java_version=11", L"--classpath_limit=1"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  Record record = ReadRecord(record_);
  EXPECT_EQ(record.files.at(record.argv.at(2)), "\"" + Utf8(ForwardSlashes(absolute)) + "\"\r\n");
  // The jar tool fails on purpose, to show the manifest it was given.
  SetEnvironmentVariableW(L"RECORDER_EXIT", L"3");
  result = Run(relative, {L"--java_version=8", L"--classpath_limit=1"});
  EXPECT_EQ(result.exit_code, 1u);
  record = ReadRecord(record_);
  ASSERT_EQ(record.argv.size(), 5u);
  EXPECT_EQ(record.files.at(record.argv[3]),
            "Manifest-Version: 1.0\r\nClass-Path: ../cwd/lib/good.jar ../cwd/ ../cwd/ "
            "../cwd/%40x.jar\r\n");

  // An entry holding ';', however short the classpath and whatever the Java version.
  result = Run(JavaEntries("semi"), {L"--java_version=17"});
  EXPECT_EQ(result.exit_code, 1u);
  record = ReadRecord(record_);
  ASSERT_EQ(record.argv.size(), 5u);
  EXPECT_EQ(record.argv[1], L"cvfm");
  EXPECT_EQ(record.files.at(record.argv[3]),
            "Manifest-Version: 1.0\r\nClass-Path: ../x%3By.jar\r\n");

  // No entries left: no Class-Path line in the jar's manifest, which the jar tool would refuse.
  result = Run(JavaEntries("e1;e2"), {L"--java_version=8", L"--classpath_limit=0"});
  EXPECT_EQ(result.exit_code, 1u);
  record = ReadRecord(record_);
  ASSERT_EQ(record.argv.size(), 5u);
  EXPECT_EQ(record.files.at(record.argv[3]), "Manifest-Version: 1.0\r\n");
  SetEnvironmentVariableW(L"RECORDER_EXIT", nullptr);
  result = Run(JavaEntries("e1;e2"), {L"--java_version=11", L"--classpath_limit=0"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  record = ReadRecord(record_);
  EXPECT_EQ(record.files.at(record.argv.at(2)),
            "\"" + Utf8(ForwardSlashes(launcher_ + L"\\no-classpath")) + "\"\r\n");

  DeleteFileW(record_.c_str());
  result = Run(JavaEntries("rel;quote"), {L"--java_version=11"});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err, "LAUNCHER ERROR: Cannot pass the classpath entry \"" + Utf8(dir_.path()) +
                            "\\q\"x.jar\" to the JVM: it holds a double quote, a CR or a line "
                            "feed, which no file name holds\r\n");
  EXPECT_EQ(GetFileAttributesW(record_.c_str()), INVALID_FILE_ATTRIBUTES);
  // A line feed, from a flag: the same refusal (the line feed ends its line as CR LF).
  result = Run(JavaEntries("rel"), {L"--main_advice_classpath=C:\\a\nb.jar"});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err,
            "LAUNCHER ERROR: Cannot pass the classpath entry \"C:\\a\r\nb.jar\" to the "
            "JVM: it holds a double quote, a CR or a line feed, which no file name "
            "holds\r\n");
  EXPECT_EQ(GetFileAttributesW(record_.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A file of the run that another process holds a moment (a scanner, without delete sharing) is
// removed once it lets go; one held longer than the retries last is given up with its name and
// the system's reason, and the run keeps its child's exit code.
TEST_F(JavaRunTest, RunFilesHeldByAnotherProcess) {
  const testing::NamedEvent ready;
  ScopedEnv ready_env(L"RECORDER_READY", ready.name());
  ScopedEnv sleep(L"RECORDER_SLEEP_MS", L"200");
  SetEnvironmentVariableW(L"RECORDER_EXIT", L"5");
  MakeLauncherCopy(launcher_, JavaEntries());
  for (const DWORD hold_ms : {DWORD{300}, DWORD{3000}}) {
    SCOPED_TRACE(hold_ms);
    ready.Reset();
    CapturedProcess run(launcher_,
                        CommandLineOf(launcher_, {L"--java_version=11", L"--classpath_limit=1"}));
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(ready.WaitSet(30000));
    const Record record = ReadRecord(record_);
    const std::wstring flagfile = record.argv.at(2).substr(1);
    windows::ScopedFileHandle holder(CreateFileW(flagfile.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                 nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(holder.IsValid());
    windows::ScopedKernelHandle jvm(OpenProcess(SYNCHRONIZE, FALSE, record.pid));
    ASSERT_TRUE(jvm.IsValid());
    ASSERT_EQ(WaitForSingleObject(jvm.Get(), 30000), WAIT_OBJECT_0);
    Sleep(hold_ms);  // how long the holder keeps the file after the JVM's end: the case itself
    holder.Reset(INVALID_HANDLE_VALUE);
    const ProcessResult result = run.Wait();
    EXPECT_EQ(result.exit_code, 5u);
    if (hold_ms < 1000) {
      EXPECT_EQ(result.err, "");
      EXPECT_EQ(GetFileAttributesW(flagfile.c_str()), INVALID_FILE_ATTRIBUTES);
    } else {
      const std::string head =
          "LAUNCHER ERROR: Couldn't remove " + Utf8(flagfile) + ": (error: 32): ";
      EXPECT_EQ(result.err.compare(0, head.size(), head), 0) << result.err;
      DeleteFileW(flagfile.c_str());
    }
  }
}

// A run ended from outside (a timeout's TerminateProcess) cannot remove its files; a later run of
// the copy does, once the first is gone, and never those of a run that lives (two at once, as
// test shards run): on the argument file's route and on the classpath jar's.
TEST_F(JavaRunTest, ARunEndedFromOutsideLeavesNothingForLong) {
  const testing::NamedEvent ready;
  ScopedEnv ready_env(L"RECORDER_READY", ready.name());
  ScopedEnv only_java(L"RECORDER_ONLY_AS", L"java.exe");
  ScopedEnv sleep(L"RECORDER_SLEEP_MS");
  MakeLauncherCopy(launcher_, JavaEntries());
  for (const wchar_t* route : {L"--java_version=11", L"--java_version=8"}) {
    SCOPED_TRACE(Utf8(route));
    const std::vector<std::wstring> args = {route, L"--classpath_limit=1"};
    // Two runs at once, each with its JVM sleeping; the second's start leaves the first's files.
    SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", L"60000");
    std::vector<std::unique_ptr<CapturedProcess>> runs;
    std::vector<size_t> listed;
    for (int i = 0; i < 2; ++i) {
      ready.Reset();
      runs.emplace_back(new CapturedProcess(launcher_, CommandLineOf(launcher_, args)));
      ASSERT_TRUE(runs.back()->started());
      ASSERT_TRUE(ready.WaitSet(30000));
      listed.push_back(ListDirectory(bin_).size());
    }
    ASSERT_GT(listed[0], 1u);
    EXPECT_EQ(listed[1], 2 * listed[0] - 1) << "the second run took files of the first";
    // Ended from outside, with their JVMs (their jobs end them): the files stay.
    for (const auto& run : runs) {
      TerminateProcess(run->process(), 1);
      run->Wait();
    }
    EXPECT_EQ(ListDirectory(bin_).size(), listed[1]);
    // The next run of the copy removes them, and its own at its end.
    SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", nullptr);
    const ProcessResult result = RunProcess(launcher_, args);
    EXPECT_EQ(result.exit_code, 0u) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
  }
}

// A dry run keeps the files that the command it prints names, says so on stderr, one line each,
// and leaves nothing else: the command can be run as printed.
// The trace of a Java run on each route: the classpath's length and the route with what chose
// it, the files made and removed, the jar tool's run; the run's output and exit code as without
// the trace.
TEST_F(JavaRunTest, TheTraceOfEachRoute) {
  SetEnvironmentVariableW(L"RECORDER_EXIT", L"4");
  ScopedEnv only_java(L"RECORDER_ONLY_AS", L"java.exe");  // the jar tool ends at once, with 0
  MakeLauncherCopy(launcher_, JavaEntries());
  const struct {
    std::vector<std::wstring> args;
    std::vector<std::string> lines;  // the starts of lines that the trace holds
  } cases[] = {
      {{}, {"java: 2 entries, ", "(limit 7000), Java 0: by the command line"}},
      {{L"--java_version=11", L"--classpath_limit=1"},
       {"java: 2 entries, ", "by an argument file", "run files: made the lock ",
        "java: made the argument file ", "run files: removed "}},
      {{L"--classpath_limit=1"},
       {"by a classpath jar", "run files: made the lock ", "java: made the jar manifest ",
        "child: process ", "run files: removed "}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines[c.lines.size() > 1 ? 1 : 0]);
    const ProcessResult plain = RunProcess(launcher_, c.args);
    ScopedEnv debug(L"LAUNCHER_DEBUG", L"1");
    const ProcessResult traced = RunProcess(launcher_, c.args);
    EXPECT_EQ(plain.exit_code, 4u) << plain.err;
    EXPECT_EQ(traced.exit_code, plain.exit_code);
    EXPECT_EQ(traced.out, plain.out);
    EXPECT_EQ(plain.err, "");
    for (const std::string& line : c.lines) {
      EXPECT_NE(traced.err.find("LAUNCHER DEBUG: "), std::string::npos);
      EXPECT_NE(traced.err.find(line), std::string::npos) << line << "\n" << traced.err;
    }
    // Every line is the trace's.
    for (size_t at = 0; at < traced.err.size(); at = traced.err.find("\r\n", at) + 2) {
      EXPECT_EQ(traced.err.compare(at, 16, "LAUNCHER DEBUG: "), 0) << traced.err.substr(at, 80);
    }
    EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
  }
}

TEST_F(JavaRunTest, ADryRunKeepsTheFilesItsCommandNames) {
  ProcessResult result = Run(
      JavaEntries(), {L"--java_version=11", L"--classpath_limit=1", L"--print_launcher_command"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  const std::string before = "\r\n-classpath\r\n@";
  const size_t at = result.out.find(before);
  ASSERT_NE(at, std::string::npos) << result.out;
  const size_t start = at + before.size();
  const std::string flagfile = result.out.substr(start, result.out.find("\r\n", start) - start);
  EXPECT_EQ(result.err, "LAUNCHER: kept " + flagfile + ", which the printed command names\r\n");
  EXPECT_EQ(
      testing::ReadFileBytes(testing::Wide(flagfile)),
      "\"" + Utf8(ForwardSlashes(Entry(L"lib/a.jar") + L";" + Entry(L"lib/b.jar"))) + "\"\r\n");
  EXPECT_EQ(ListDirectory(bin_).size(), 2u);  // the copy and its argument file
  DeleteFileW(testing::Wide(flagfile).c_str());

  // The classpath jar (made by a stand-in jar tool that writes it), without its manifest.
  ScopedEnv touch(L"RECORDER_TOUCH_ARG", L"2");
  result = Run(JavaEntries(),
               {L"--java_version=8", L"--classpath_limit=1", L"--print_launcher_command"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  const std::vector<std::wstring> left = ListDirectory(bin_);
  ASSERT_EQ(left.size(), 2u);
  const std::wstring jar = bin_ + L"\\" + (left[0] == L"tool.exe" ? left[1] : left[0]);
  EXPECT_EQ(jar.substr(jar.size() - 14), L"-classpath.jar");
  EXPECT_EQ(result.err, "LAUNCHER: kept " + Utf8(jar) + ", which the printed command names\r\n");
  EXPECT_NE(result.out.find("\r\n" + Utf8(jar) + "\r\n"), std::string::npos) << result.out;
}

// Processes that the jar tool leaves behind, writing to its error pipe without end, neither hold
// the run up (its reader ends within its bound whatever they do) nor outlive the jar tool's step
// (its job ends them).
TEST_F(JavaRunTest, JarToolThatLeavesWritersBehind) {
  ScopedEnv writers(L"RECORDER_JAR_WRITERS", L"3");
  ScopedEnv writers_out(L"RECORDER_JAR_WRITERS_OUT", dir_.Path(L"writers"));
  const ULONGLONG start = GetTickCount64();
  const ProcessResult result = Run(JavaEntries(), {L"--java_version=8", L"--classpath_limit=1"});
  const ULONGLONG elapsed = GetTickCount64() - start;
  printf("[ writers  ] the run with three writers left behind took %llu ms\n", elapsed);
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_LT(elapsed, 10000u);
  EXPECT_EQ(ReadRecord(record_).argv.at(0), java_);
  const std::string ids = testing::ReadFileBytes(dir_.Path(L"writers"));
  size_t count = 0;
  for (size_t start_of = 0; start_of < ids.size(); ++count) {
    const size_t end = ids.find('\n', start_of);
    const DWORD id = static_cast<DWORD>(std::stoul(ids.substr(start_of, end - start_of)));
    start_of = end + 1;
    windows::ScopedKernelHandle writer(OpenProcess(SYNCHRONIZE, FALSE, id));
    if (writer.IsValid()) {
      EXPECT_EQ(WaitForSingleObject(writer.Get(), 0), WAIT_OBJECT_0) << id;
    }
  }
  EXPECT_EQ(count, 3u);
}

// Class-Path entries for the jar's own directory, its parent and a directory below it end in
// one "/"; a file is written as it is.
TEST_F(JavaRunTest, ClasspathJarEntriesAroundItsDirectory) {
  CreateDirectoryW(dir_.Path(L"bin\\Sub").c_str(), nullptr);
  WriteFileBytes(launcher_ + L".runfiles_manifest",
                 "ws/own " + Utf8(bin_) + "\nws/parent " + Utf8(dir_.path()) + "\nws/sub " +
                     Utf8(dir_.Path(L"bin\\Sub")) + "\nws/b.jar " + Utf8(dir_.Path(L"b.jar")) +
                     "\n");
  SetEnvironmentVariableW(L"RECORDER_EXIT", L"3");
  const ProcessResult result =
      Run(JavaEntries("own;parent;sub;b.jar"), {L"--java_version=8", L"--classpath_limit=1"});
  EXPECT_EQ(result.exit_code, 1u);
  const Record record = ReadRecord(record_);
  ASSERT_EQ(record.argv.size(), 5u);
  EXPECT_EQ(record.files.at(record.argv[3]),
            "Manifest-Version: 1.0\r\nClass-Path: ./ ../ sub/ ../b.jar\r\n");
  EXPECT_EQ(ListDirectory(bin_),
            (std::vector<std::wstring>{L"Sub", L"tool.exe", L"tool.exe.runfiles_manifest"}));
}

TEST_F(JavaRunTest, NothingLeftBehind) {
  const std::vector<std::wstring> modes[] = {{L"--java_version=11"}, {L"--java_version=8"}};
  for (const auto& mode : modes) {
    SCOPED_TRACE(Utf8(mode[0]));
    std::vector<std::wstring> args = mode;
    args.push_back(L"--classpath_limit=1");
    // The child succeeds, fails, or cannot start.
    SetEnvironmentVariableW(L"RECORDER_EXIT", L"0");
    EXPECT_EQ(Run(JavaEntries(), args).exit_code, 0u);
    EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
  }
  SetEnvironmentVariableW(L"RECORDER_EXIT", L"7");
  EXPECT_EQ(Run(JavaEntries(), {L"--java_version=11", L"--classpath_limit=1"}).exit_code, 7u);
  EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
  SetEnvironmentVariableW(L"RECORDER_EXIT", nullptr);
  Entries entries = JavaEntries();
  entries[3].second = Utf8(dir_.Path(L"jdk\\missing.exe"));
  EXPECT_EQ(Run(entries, {L"--java_version=11", L"--classpath_limit=1"}).exit_code, 2u);
  EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
}

// A run that ends in an error removes what it made too: the jar manifest, the jar that the jar
// tool had begun, the junction base directory.
TEST_F(JavaRunTest, FailedRunsLeaveNothingBehind) {
  const std::string made =
      "LAUNCHER ERROR: Couldn't create classpath jar: " + Utf8(dir_.Path(L"bin\\tool-"));
  ScopedEnv touch(L"RECORDER_TOUCH_ARG", L"2");
  SetEnvironmentVariableW(L"RECORDER_EXIT", L"5");
  ProcessResult result = Run(JavaEntries(), {L"--java_version=8", L"--classpath_limit=1"});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err.substr(0, made.size()), made) << result.err;
  EXPECT_EQ(result.err.find("\r\n"), result.err.size() - 2) << result.err;
  const Record record = ReadRecord(record_);
  ASSERT_EQ(record.argv.size(), 5u);
  EXPECT_EQ(record.argv[1], L"cvfm");
  EXPECT_EQ(record.files.at(record.argv[2]), "PK\3\4");  // the jar was begun
  EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));

  // The jar tool cannot be started.
  SetEnvironmentVariableW(L"RECORDER_EXIT", nullptr);
  Entries entries = JavaEntries();
  entries[4].second = Utf8(dir_.Path(L"jdk\\missing.exe"));
  result = Run(entries, {L"--java_version=8", L"--classpath_limit=1"});
  EXPECT_EQ(result.exit_code, 1u);
  EXPECT_EQ(result.err.find("LAUNCHER ERROR: Cannot launch process: "), 0u) << result.err;
  EXPECT_NE(result.err.find("\r\n" + made), std::string::npos) << result.err;
  // What was looked for: the key that named the jar tool, and its value.
  EXPECT_NE(result.err.find("LAUNCHER ERROR: The program is the launch data's jar_bin_path, \"" +
                            entries[4].second + "\"\r\n"),
            std::string::npos)
      << result.err;
  EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
}

TEST_F(JavaRunTest, ConcurrentRunsUseDifferentFiles) {
  MakeLauncherCopy(launcher_, JavaEntries());
  SetEnvironmentVariableW(L"RECORDER_OUT", nullptr);
  ScopedEnv sleep(L"RECORDER_SLEEP_MS", L"2000");
  auto run = [this] {
    return RunProcess(launcher_, {L"--java_version=11", L"--classpath_limit=1"}).exit_code;
  };
  std::future<uint32_t> first = std::async(std::launch::async, run);
  std::future<uint32_t> second = std::async(std::launch::async, run);
  // While both stand-in JVMs sleep, each run's argument file is there.
  size_t files = 0;
  for (int i = 0; i < 400 && files < 2; ++i) {
    Sleep(10);
    const std::vector<std::wstring> names = ListDirectory(bin_);
    files =
        static_cast<size_t>(std::count_if(names.begin(), names.end(), [](const std::wstring& n) {
          return n.size() > 14 && n.compare(n.size() - 14, 14, L"-classpath.txt") == 0;
        }));
  }
  EXPECT_EQ(files, 2u);
  EXPECT_EQ(first.get(), 0u);
  EXPECT_EQ(second.get(), 0u);
  EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
}

// A fresh directory on another drive than `dir`'s (its "tmp" or "temp" directory), or empty
// when there is none.
std::wstring MakeDirOnAnotherDrive(const std::wstring& dir) {
  const DWORD drives = GetLogicalDrives();
  for (wchar_t letter = L'A'; letter <= L'Z'; ++letter) {
    if (!(drives & (1u << (letter - L'A'))) || towupper(dir[0]) == letter) continue;
    for (const wchar_t* base : {L":\\tmp", L":\\temp"}) {
      const std::wstring other = letter + std::wstring(base) + L"\\launcher_junction_" +
                                 std::to_wstring(GetCurrentProcessId());
      if (CreateDirectoryW(other.c_str(), nullptr)) return other;
    }
  }
  return L"";
}

// An entry on another drive is reached through a junction beside the launcher. Where junctions
// can be made (NTFS), the junction leads to the entry's directory and is removed after the run;
// where they cannot (Wine), the launcher stops with one line that gives the reason.
// The jar tool's own output never reaches the target's: its stdout (the "v" listing) goes to the
// null device, its stderr is shown after the launcher's line when it fails, and only then.
TEST_F(JavaRunTest, TheJarToolStaysOutOfTheTargetsOutput) {
  ScopedEnv out_text(L"RECORDER_STDOUT", L"added manifest\n");
  ScopedEnv err_text(L"RECORDER_STDERR", L"java.io.IOException: bad\nline two\n");
  MakeLauncherCopy(launcher_, JavaEntries());
  const std::vector<std::wstring> args = {L"--classpath_limit=1", L"app"};
  for (const bool console : {false, true}) {
    SCOPED_TRACE(console ? "in a console" : "detached");
    auto run = [&]() {
      if (!console) return RunProcess(launcher_, args, DETACHED_PROCESS);
      std::vector<std::wstring> action_args = {launcher_};
      action_args.insert(action_args.end(), args.begin(), args.end());
      return testing::RunChildAction("in_own_console", action_args);
    };
    SetEnvironmentVariableW(L"RECORDER_EXIT", nullptr);
    ProcessResult result = run();
    ASSERT_EQ(result.exit_code, 0u) << result.err;
    // The JVM stand-in's own lines, once: nothing of the jar tool's.
    EXPECT_EQ(result.out, "added manifest\n");
    EXPECT_EQ(result.err, "java.io.IOException: bad\nline two\n");
    EXPECT_EQ(ReadRecord(record_).argv.at(0), java_);

    SetEnvironmentVariableW(L"RECORDER_EXIT", L"3");
    result = run();
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.out, "");
    const Record record = ReadRecord(record_);
    ASSERT_EQ(record.argv.at(0), jar_);
    EXPECT_EQ(result.err, "LAUNCHER ERROR: Couldn't create classpath jar: " + Utf8(record.argv[2]) +
                              "\r\njava.io.IOException: bad\r\nline two\r\n");
    EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
  }
}

// "--jvm_flag=" with nothing behind it gives the JVM no empty argument.
TEST_F(JavaRunTest, AnEmptyJvmFlagIsDropped) {
  const ProcessResult result =
      Run(JavaEntries(), {L"--jvm_flag=", L"--jvm_flag=\"\"", L"--jvm_flag=-Dk=v", L"app"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(ReadRecord(record_).argv,
            (std::vector<std::wstring>{java_, L"-classpath",
                                       Entry(L"lib/a.jar") + L";" + Entry(L"lib/b.jar"), L"-Dk=v",
                                       L"com.example.Main", L"app"}));
}

// What the ANSI code page cannot hold reaches the JVM as an 8.3 path: a TEST_TMPDIR (Wine makes
// 8.3 names), and the classpath jar of a launcher under such a directory, which the jar tool
// replaces through that path; the run removes it through both its names.
TEST_F(JavaRunTest, PathsOutsideTheCodePageAndAJarReplacedThroughItsShortPath) {
  const std::wstring tmpdir = dir_.Path(L"tmp\\\u4e2d\u6587");
  ASSERT_TRUE(CreateDirectoryW(tmpdir.c_str(), nullptr));
  wchar_t short_tmpdir[MAX_PATH];
  ASSERT_GT(GetShortPathNameW(tmpdir.c_str(), short_tmpdir, MAX_PATH), 0u);
  ASSERT_NE(std::wstring(short_tmpdir), tmpdir) << "the volume makes no 8.3 names";
  SetEnvironmentVariableW(L"TEST_TMPDIR", tmpdir.c_str());
  ProcessResult result = Run(JavaEntries(), {L"app"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  const std::vector<std::wstring> argv = ReadRecord(record_).argv;
  EXPECT_NE(std::find(argv.begin(), argv.end(), L"-Djava.io.tmpdir=" + std::wstring(short_tmpdir)),
            argv.end());
  SetEnvironmentVariableW(L"TEST_TMPDIR", nullptr);

  const std::wstring far_dir = dir_.Path(L"\u4e2d\u6587");
  ASSERT_TRUE(CreateDirectoryW(far_dir.c_str(), nullptr));
  const std::wstring far_launcher = far_dir + L"\\tool.exe";
  MakeLauncherCopy(far_launcher, JavaEntries());
  ScopedEnv replace(L"RECORDER_REPLACE_ARG", L"2");
  SetEnvironmentVariableW(L"RECORDER_EXIT", L"3");  // the jar tool fails after its replacement
  result = RunProcess(far_launcher, {L"--classpath_limit=1", L"app"});
  EXPECT_EQ(result.exit_code, 1u);
  const Record record = ReadRecord(record_);
  ASSERT_EQ(record.argv.at(0), jar_);
  EXPECT_EQ(record.argv.at(2).find(far_dir), std::wstring::npos) << "handed its long path";
  EXPECT_EQ(ListDirectory(far_dir), (std::vector<std::wstring>{L"tool.exe"}));
  SetEnvironmentVariableW(L"RECORDER_EXIT", nullptr);
  result = RunProcess(far_launcher, {L"--classpath_limit=1", L"app"});
  ASSERT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(ListDirectory(far_dir), (std::vector<std::wstring>{L"tool.exe"}));
}

TEST_F(JavaRunTest, AnEntryOnAnotherDriveNeedsAJunction) {
  const std::wstring other = MakeDirOnAnotherDrive(dir_.path());
  if (other.empty()) GTEST_SKIP() << "no second drive with a tmp or temp directory";
  struct Cleanup {
    std::wstring dir;
    ~Cleanup() { testing::RemoveTree(dir); }
  } cleanup{other};
  WriteFileBytes(other + L"\\other.jar", "the jar's bytes");
  const std::string entry = Utf8(ForwardSlashes(other)) + "/other.jar";
  std::wstring error;
  const windows::JunctionResult probe = windows::CreateJunction(dir_.Path(L"probe"), other, &error);
  RemoveDirectoryW(dir_.Path(L"probe").c_str());

  MakeLauncherCopy(launcher_, JavaEntries(entry));
  const std::wstring command_line =
      CommandLineOf(launcher_, {L"--classpath_limit=1", L"--java_version=8"});
  ProcessResult result;
  if (probe != windows::JUNCTION_OK) {
    printf("[ junctions ] unsupported here (result %d): the refusal branch ran\n", probe);
    result = RunRawCommandLine(launcher_, command_line);
    EXPECT_EQ(result.exit_code, 1u);
    const std::string head = "LAUNCHER ERROR: CreateClasspathJar failed: ";
    EXPECT_EQ(result.err.substr(0, head.size()), head) << result.err;
    EXPECT_GT(result.err.size(), head.size() + 2) << "no reason given";
    EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
    return;
  }
  printf("[ junctions ] supported here: the junction branch ran\n");
  {
    // The jar tool stands still while the test looks at the junction, then fails: the launcher
    // stops after it and removes the junction and its base directory.
    NamedEvent ready;
    ScopedEnv ready_env(L"RECORDER_READY", ready.name());
    ScopedEnv sleep(L"RECORDER_SLEEP_MS", L"60000");
    CapturedProcess launcher(launcher_, command_line);
    ASSERT_TRUE(ready.WaitSet(30000));
    const Record record = ReadRecord(record_);
    const HANDLE jar_tool = OpenProcess(PROCESS_TERMINATE, FALSE, record.pid);
    ASSERT_NE(jar_tool, nullptr);
    ASSERT_EQ(record.argv.size(), 5u);
    const std::string& manifest = record.files.at(record.argv[3]);
    const std::wstring random = record.argv[2].substr(dir_.Path(L"bin\\tool-").size(), 10);
    const std::wstring junction = bin_ + L"\\tool.exe.j-" + AsciiLower(random) + L"\\0";
    EXPECT_NE(manifest.find(Utf8(L"tool.exe.j-" + AsciiLower(random)) + "/0/other.jar"),
              std::string::npos)
        << manifest;
    EXPECT_NE(GetFileAttributesW(junction.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
    EXPECT_EQ(testing::ReadFileBytes(junction + L"\\other.jar"), "the jar's bytes");
    TerminateProcess(jar_tool, 3);
    CloseHandle(jar_tool);
    result = launcher.Wait();
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
    EXPECT_EQ(testing::ReadFileBytes(other + L"\\other.jar"), "the jar's bytes");
  }

  // A run to its end removes the junction and its base directory, not what it led to.
  result = RunRawCommandLine(launcher_, command_line);
  EXPECT_EQ(result.exit_code, 0u) << result.err;
  EXPECT_EQ(ListDirectory(bin_), (std::vector<std::wstring>{L"tool.exe"}));
  EXPECT_EQ(testing::ReadFileBytes(other + L"\\other.jar"), "the jar's bytes");
}

}  // namespace
}  // namespace launcher
}  // namespace morva
