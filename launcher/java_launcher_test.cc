/*
 * Checks the Java launcher from wrapper flags through to the files that carry a long classpath.
 * Pure functions (encoding, manifest bytes, route choice, junction plan) run in-process against
 * tables of inputs and exact outputs. Paths on which the launcher ends its own process run in a
 * child through TEST_CHILD_ACTION and RunChildAction, and the parent compares exit code and error
 * text. Launchers are built from kInfo through TestJavaLauncher, so protected settings and file
 * names can be read. The file tests work in a TempDir and judge the result by what the directory
 * lists afterwards.
 */
#include "launcher/java_launcher.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "launcher/console_control.h"
#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "launcher/run_files.h"
#include "src/main/native/windows/junction.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::RunChildAction;
using morva::testing::ScopedEnv;
using morva::testing::TempDir;
using morva::testing::Utf8;
using morva::testing::WriteFileBytes;

// Exposes the settings.
class TestJavaLauncher : public JavaBinaryLauncher {
 public:
  using JavaBinaryLauncher::classpath_limit;
  using JavaBinaryLauncher::GetManifestJarDir;
  using JavaBinaryLauncher::java_version;
  using JavaBinaryLauncher::JavaBinaryLauncher;
  using JavaBinaryLauncher::jvm_debug_port;
  using JavaBinaryLauncher::jvm_flags_cmdline;
  using JavaBinaryLauncher::main_advice;
  using JavaBinaryLauncher::main_advice_classpath;
  using JavaBinaryLauncher::print_javabin;
  using JavaBinaryLauncher::random_name;
  using JavaBinaryLauncher::singlejar;
  using JavaBinaryLauncher::TemporaryFilePath;
};

// The launch info shared by the tests; one that needs a further key, such as jar_bin_path, copies
// the map and adds to the copy.
const LaunchInfoMap kInfo = {{"workspace_name", L"ws"}, {"symlink_runfiles_enabled", L"0"}};

// Runs ProcessWrapperArguments over the launcher's name and `args`.
struct Processed {
  // What is left for the Java program once the wrapper flags are taken out; the launcher's own
  // name is not part of it.
  std::vector<std::wstring> program;
  // Held by pointer so that a test can write p = Process(...) again: the launcher has a const
  // member (random_name) and so cannot be assigned itself.
  std::unique_ptr<TestJavaLauncher> launcher;
};
// Takes the arguments by value, as the launcher wants writable wchar_t* strings and the argv
// entries point straight into this copy.
Processed Process(std::vector<std::wstring> args) {
  args.insert(args.begin(), L"launcher.exe");
  std::vector<wchar_t*> argv;
  // Must come after the insert above, which moves the strings and would leave earlier pointers
  // dangling. The pointers last until Process returns, so tests look at the parsed settings and
  // not at argv.
  for (std::wstring& arg : args) argv.push_back(&arg[0]);
  Processed p;
  p.launcher.reset(new TestJavaLauncher(kInfo, L"C:\\out\\tool.exe", static_cast<int>(argv.size()),
                                        argv.data()));
  p.program = p.launcher->ProcessWrapperArguments();
  return p;
}

TEST(JavaWrapperFlagsTest, Defaults) {
  ScopedEnv no_manifest(L"RUNFILES_MANIFEST_FILE");
  const Processed p = Process({});
  EXPECT_TRUE(p.program.empty());
  EXPECT_EQ(p.launcher->jvm_debug_port, L"");
  EXPECT_FALSE(p.launcher->singlejar);
  EXPECT_FALSE(p.launcher->print_javabin);
  EXPECT_EQ(p.launcher->classpath_limit, 7000);
  EXPECT_EQ(p.launcher->java_version, kJavaVersionUnknown);
  // The random name goes into the name of each temporary file, so its differing between two
  // launchers keeps two runs in one directory apart.
  EXPECT_EQ(p.launcher->random_name.size(), 10u);
  EXPECT_NE(Process({}).launcher->random_name, p.launcher->random_name);
}

TEST(JavaWrapperFlagsTest, FlagsBeforeTheFirstProgramArgument) {
  ScopedEnv port(L"DEFAULT_JVM_DEBUG_PORT");
  // Flags are read from the left until the first argument that is none. Here app-arg stops the
  // reading, so the --jvm_flag behind it goes to the program unchanged and jvm_flags_cmdline stays
  // empty.
  Processed p = Process({L"--singlejar", L"--debug", L"app-arg", L"--jvm_flag=-Xmx1g"});
  EXPECT_TRUE(p.launcher->singlejar);
  // A bare --debug takes its port from DEFAULT_JVM_DEBUG_PORT, and 5005 when that gives none.
  EXPECT_EQ(p.launcher->jvm_debug_port, L"5005");
  EXPECT_EQ(p.program, (std::vector<std::wstring>{L"app-arg", L"--jvm_flag=-Xmx1g"}));
  EXPECT_TRUE(p.launcher->jvm_flags_cmdline.empty());

  // The --wrapper_script_flag= form is honoured even behind a program argument: it is taken out of
  // the program's list and the flag inside it is applied.
  p = Process({L"app-arg", L"--wrapper_script_flag=--jvm_flag=-Xmx1g"});
  EXPECT_EQ(p.program, (std::vector<std::wstring>{L"app-arg"}));
  EXPECT_EQ(p.launcher->jvm_flags_cmdline, (std::vector<std::wstring>{L"-Xmx1g"}));

  // Near misses are program arguments and end the flags.
  for (const wchar_t* near_miss : {L"--singlejar=1", L"--Debug", L"--print_javabin=1"}) {
    // The --singlejar behind the near miss shows that the reading really stopped: it is passed on
    // as text and the setting stays false.
    p = Process({near_miss, L"--singlejar"});
    EXPECT_EQ(p.program, (std::vector<std::wstring>{near_miss, L"--singlejar"}));
    EXPECT_FALSE(p.launcher->singlejar);
  }
}

TEST(JavaWrapperFlagsTest, Values) {
  ScopedEnv port(L"DEFAULT_JVM_DEBUG_PORT", L"8000");
  Processed p = Process({L"--debug"});
  EXPECT_EQ(p.launcher->jvm_debug_port, L"8000");
  // An explicit empty value is a value: it replaces the 8000 that the first --debug took from the
  // environment and does not fall back to it.
  p = Process({L"--debug", L"--debug="});
  EXPECT_EQ(p.launcher->jvm_debug_port, L"");
  // Settings with one value are overwritten by a later flag: the limit is first 12, then -1, and
  // -1 stays. The quotes around host:1 are removed before the value is stored.
  p = Process({L"--debug=\"host:1\"", L"--main_advice=Adv", L"--main_advice_classpath=a;b",
               L"--print_javabin", L"--classpath_limit= 12abc", L"--java_version=11",
               L"--classpath_limit=-1"});
  EXPECT_EQ(p.launcher->jvm_debug_port, L"host:1");
  EXPECT_EQ(p.launcher->main_advice, L"Adv");
  EXPECT_EQ(p.launcher->main_advice_classpath, L"a;b");
  EXPECT_TRUE(p.launcher->print_javabin);
  EXPECT_EQ(p.launcher->classpath_limit, -1);
  EXPECT_EQ(p.launcher->java_version, 11);
  // The number may have blanks before it and other text after it: " 12abc" reads as 12. A value
  // with no digits at the start, such as x1, is refused instead (see Refusals).
  EXPECT_EQ(Process({L"--classpath_limit= 12abc"}).launcher->classpath_limit, 12);
}

// --jvm_flags= splits its value at blanks and drops empty pieces, while a tab does not split.
// --jvm_flag= adds its value whole, blanks included, and adds nothing when it is empty. A lone
// quote is kept because there is no pair to remove, and "x"y" loses just the outer pair, giving
// x"y. Repeated flags of both kinds append to one list in the order given.
TEST(JavaWrapperFlagsTest, JvmFlagsSplitting) {
  const struct {
    std::vector<std::wstring> args;
    std::vector<std::wstring> flags;
  } cases[] = {
      {{L"--jvm_flags=\"-Xmx1g -Dk=v\""}, {L"-Xmx1g", L"-Dk=v"}},
      {{L"--jvm_flags=a  b"}, {L"a", L"b"}},
      {{L"--jvm_flags=a "}, {L"a"}},
      {{L"--jvm_flags= a"}, {L"a"}},
      {{L"--jvm_flags=  "}, {}},
      {{L"--jvm_flags="}, {}},
      {{L"--jvm_flags=a\tb"}, {L"a\tb"}},
      {{L"--jvm_flag="}, {}},
      {{L"--jvm_flag=\"\""}, {}},
      {{L"--jvm_flag=\""}, {L"\""}},
      {{L"--jvm_flag=a b", L"--jvm_flags=c", L"--jvm_flag=\"x\"y\""}, {L"a b", L"c", L"x\"y"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.args[0]));
    EXPECT_EQ(Process(c.args).launcher->jvm_flags_cmdline, c.flags);
  }
}

TEST(JavaWrapperFlagsTest, GetFlagValue) {
  std::wstring value = L"untouched";
  // An argument shorter than the prefix must give false without reading past its end.
  EXPECT_FALSE(GetFlagValue(L"--de", L"--debug=", &value));
  EXPECT_FALSE(GetFlagValue(L"--Debug=1", L"--debug=", &value));
  EXPECT_EQ(value, L"untouched");
  EXPECT_TRUE(GetFlagValue(L"--debug=", L"--debug=", &value));
  EXPECT_EQ(value, L"");
  // One pair of quotes is removed, not every pair: ""a"" becomes "a".
  EXPECT_TRUE(GetFlagValue(L"--debug=\"\"a\"\"", L"--debug=", &value));
  EXPECT_EQ(value, L"\"a\"");
}

// Runs in a child because a refused flag ends the process inside Process; exit code 0 therefore
// means that the flag was accepted.
TEST_CHILD_ACTION(wrapper) {
  Process(args);
  return 0;
}

// The messages are compared whole, with the CR LF at the end. 2147483648 is one more than the
// largest signed 32-bit value, so it must be refused and not wrap to a negative version.
TEST(JavaWrapperFlagsTest, Refusals) {
  const struct {
    std::wstring arg;
    std::string err;
  } cases[] = {
      {L"--wrapper_script_flag=--foo",
       "LAUNCHER ERROR: invalid wrapper argument '--wrapper_script_flag=--foo'\r\n"},
      {L"--wrapper_script_flag=",
       "LAUNCHER ERROR: invalid wrapper argument '--wrapper_script_flag='\r\n"},
      {L"--classpath_limit=x1",
       "LAUNCHER ERROR: Invalid value of --classpath_limit=\"x1\": expected a decimal number in "
       "the signed 32-bit range\r\n"},
      {L"--java_version=2147483648",
       "LAUNCHER ERROR: Invalid value of --java_version=\"2147483648\": expected a decimal "
       "number in the signed 32-bit range\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.err);
    ScopedEnv no_manifest(L"RUNFILES_MANIFEST_FILE");
    const auto result = RunChildAction("wrapper", {c.arg, L"app"});
    EXPECT_EQ(result.exit_code, 1u);
    EXPECT_EQ(result.err, c.err);
  }
}

// Child actions: a run file that cannot be made, because a directory (or, for the junction
// directory, a file) stands where it goes. args: the file ("flagfile", "manifest",
// "junctions") and the launcher's path.
TEST_CHILD_ACTION(unwritable_run_file) {
  std::wstring name = L"tool.exe";
  wchar_t* argv[] = {&name[0]};
  TestJavaLauncher launcher(kInfo, args[1], 1, argv);
  if (args[0] == L"flagfile") {
    // The obstacle has to be made here in the child, since its name contains the random name of
    // this one launcher object. Opening a directory as a file for writing fails with error 5,
    // access denied.
    CreateDirectoryW(launcher.TemporaryFilePath(L"-classpath.txt").c_str(), nullptr);
    launcher.WriteClasspathFlagfile(L"C:\\a.jar;");
  } else if (args[0] == L"manifest") {
    CreateDirectoryW(launcher.TemporaryFilePath(L".jar_manifest").c_str(), nullptr);
    launcher.CreateClasspathJar({L"C:\\a.jar"});
  } else {
    // A plain file at the directory's path makes the creation of the directory fail with error
    // 183, already exists.
    WriteFileBytes(launcher.GetJunctionBaseDir(), "x");
    launcher.CreateClasspathJar({L"C:\\a.jar"});
  }
  // Reached if the launcher carried on in spite of the obstacle; the parent expects exit code 1
  // and so would notice.
  return 0;
}

// A run file that cannot be made is named with the system's reason, on one line.
TEST(ClasspathFilesTest, RunFilesThatCannotBeMadeSayWhy) {
  ScopedEnv no_manifest(L"RUNFILES_MANIFEST_FILE");
  ScopedEnv no_dir(L"RUNFILES_DIR");
  TempDir dir;
  const std::wstring launcher = dir.Path(L"tool.exe");
  const struct {
    const wchar_t* file;
    std::string start;  // up to the system's text
    // The end of the path that the message must name; null for the junction directory, whose path
    // is not checked.
    const wchar_t* suffix;
  } cases[] = {
      {L"flagfile", "Couldn't write classpath flagfile: ", L"-classpath.txt"},
      {L"manifest", "Couldn't write jar manifest file: ", L".jar_manifest"},
      {L"junctions", "Couldn't create junction directory: ", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.file));
    const auto result = RunChildAction("unwritable_run_file", {c.file, launcher});
    EXPECT_EQ(result.exit_code, 1u);
    const std::string prefix = "LAUNCHER ERROR: " + c.start;
    // An ASSERT, as the substr below throws when the output is shorter than the prefix.
    ASSERT_EQ(result.err.compare(0, prefix.size(), prefix), 0) << result.err;
    const std::string rest = result.err.substr(prefix.size());
    const std::string code = c.suffix == nullptr ? "(error: 183): " : "(error: 5): ";
    EXPECT_NE(rest.find(": " + code), std::string::npos) << result.err;
    if (c.suffix != nullptr) {
      EXPECT_NE(rest.find(testing::Utf8(c.suffix) + ": " + code), std::string::npos) << result.err;
    }
    // One line: the system's text without its own line end, then the line's.
    EXPECT_EQ(result.err.find("\r\n"), result.err.size() - 2) << result.err;
    // Some system text must follow the error code: the 2 stands for the closing CR LF, so equality
    // would mean an empty reason.
    EXPECT_GT(rest.size(), rest.find(code) + code.size() + 2) << result.err;
    // The child leaves its obstacle behind. The directory is emptied by removing it and making it
    // again under the same path, as the launcher path used by the next case lies in it.
    testing::RemoveTree(dir.path());
    CreateDirectoryW(dir.path().c_str(), nullptr);
  }
}

// Child action: a console's close while the classpath jar's files are made, the handler called
// on a second thread as soon as the first of them appears. args: the launcher's path and the
// jar tool. The handler ends the process; 0 would mean it did not.
TEST_CHILD_ACTION(close_while_making_the_jar_files) {
  // A process can be attached to one console at a time, so the inherited one must be let go before
  // AllocConsole can succeed. Exit code 90 tells a failed set-up from a failed test.
  FreeConsole();
  if (!AllocConsole()) return 90;
  std::wstring name = L"tool.exe";
  wchar_t* argv[] = {&name[0]};
  LaunchInfoMap info = kInfo;
  info["jar_bin_path"] = args[1];
  const TestJavaLauncher launcher(info, args[0], 1, argv);
  // The owner is handed over as a plain pointer, so the launcher must stay alive as long as the
  // handler may run. The lambda captures nothing and gets the launcher back by casting that
  // pointer.
  SetRunFilesOwner(
      [](const void* owner) {
        static_cast<const TestJavaLauncher*>(owner)->RemoveTemporaryFiles();
      },
      &launcher);
  const std::wstring dir = args[0].substr(0, args[0].rfind(L'\\'));
  // Counted before the second thread starts, so that any growth seen there comes from the files of
  // this run.
  const size_t before = testing::ListDirectory(dir).size();
  std::thread closer([&] {
    while (testing::ListDirectory(dir).size() == before) Sleep(1);
    // Called directly on a thread of its own, which is also how Windows runs a console control
    // handler: beside the main thread, which goes on making files meanwhile.
    ConsoleControlHandler(CTRL_CLOSE_EVENT);
  });
  std::vector<std::wstring> classpath;
  // Ten thousand entries make a large manifest, which gives the close more time to arrive while
  // files are still being made.
  for (int i = 0; i < 10000; ++i) {
    classpath.push_back(dir + L"\\lib\\library-number-" + std::to_wstring(i) + L".jar");
  }
  const_cast<TestJavaLauncher&>(launcher).CreateClasspathJar(classpath);
  // If the jar is finished first, this waits for the handler, which is then expected to end the
  // process before the return below.
  closer.join();
  return 0;
}

// Close while a run makes its files: the handler either finds them made and removes them, or
// stops the making before the next one; nothing of the run is left either way.
TEST(ClasspathFilesTest, CloseWhileTheJarFilesAreMade) {
  ScopedEnv no_manifest(L"RUNFILES_MANIFEST_FILE");
  ScopedEnv no_dir(L"RUNFILES_DIR");
  ScopedEnv sleep(L"RECORDER_SLEEP_MS", L"60000");
  ScopedEnv out(L"RECORDER_OUT");
  TempDir dir;
  WriteFileBytes(dir.Path(L"tool.exe"), "");
  const std::wstring jar_tool = dir.Path(L"jar.exe");
  ASSERT_TRUE(CopyFileW(testing::BuildProgram(L"recorder.exe").c_str(), jar_tool.c_str(), FALSE));
  // Where the close lands depends on thread timing, so one round would test just one of the
  // possible moments.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    const auto result =
        RunChildAction("close_while_making_the_jar_files", {dir.Path(L"tool.exe"), jar_tool});
    // The status constant is a negative signed number; the cast gives it the unsigned form in
    // which Windows reports exit codes.
    EXPECT_EQ(result.exit_code, static_cast<uint32_t>(STATUS_CONTROL_C_EXIT)) << result.err;
    EXPECT_EQ(testing::ListDirectory(dir.path()),
              (std::vector<std::wstring>{L"jar.exe", L"tool.exe"}));
  }
}

// What a stopped run removes (a Ctrl+C during the jar tool or after it, an error): every file of
// the run, made or not.
TEST(ClasspathFilesTest, RemoveTemporaryFiles) {
  ScopedEnv no_manifest(L"RUNFILES_MANIFEST_FILE");
  ScopedEnv no_dir(L"RUNFILES_DIR");
  testing::TempDir dir;
  std::wstring name = L"tool.exe";
  wchar_t* argv[] = {&name[0]};
  const TestJavaLauncher launcher(kInfo, dir.Path(L"tool.exe"), 1, argv);
  testing::WriteFileBytes(dir.Path(L"other.txt"), "stays");
  for (const wchar_t* suffix : {L"-classpath.txt", L".jar_manifest", L"-classpath.jar"}) {
    testing::WriteFileBytes(launcher.TemporaryFilePath(suffix), "x");
  }
  ASSERT_TRUE(CreateDirectoryW(launcher.GetJunctionBaseDir().c_str(), nullptr));
  // Five entries: other.txt, the three files with the launcher's suffixes and the junction
  // directory. The check makes sure that there is something to remove before the removal is
  // tested.
  EXPECT_EQ(testing::ListDirectory(dir.path()).size(), 5u);
  launcher.RemoveTemporaryFiles();
  EXPECT_EQ(testing::ListDirectory(dir.path()), std::vector<std::wstring>{L"other.txt"});
  launcher.RemoveTemporaryFiles();  // nothing there: nothing to say
}

// Only a backslash counts as a separator; a '/' already in the entry is escaped as %2F. A
// surrogate pair is encoded as one character of four bytes, and half a pair becomes U+FFFD,
// written %EF%BF%BD. The literal with \xD800 is split in two because the hex escape would
// otherwise swallow the b.
TEST(ClasspathFilesTest, EncodeClassPathEntry) {
  const struct {
    const wchar_t* entry;
    const char* expected;
  } cases[] = {
      {L"lib\\a b.jar", "lib/a%20b.jar"},
      {L"a/b:c", "a%2Fb%3Ac"},
      {L"Az09.-_~", "Az09.-_~"},
      {L"caf\u00e9", "caf%C3%A9"},
      {L"\u4e2d", "%E4%B8%AD"},
      {L"\U0001F600", "%F0%9F%98%80"},
      // The last code point: a pair whose low half is U+DFFF, one character.
      {L"\U0010FFFF", "%F4%8F%BF%BF"},
      {L"\xDBFF\xDFFF", "%F4%8F%BF%BF"},
      {L"a\xD800"
       L"b",
       "a%EF%BF%BDb"},
      {L"\xDC00", "%EF%BF%BD"},
      {L"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(EncodeClassPathEntry(c.entry), c.expected);
  }
}

// The jar format allows 72 bytes a line, and a continuation line spends one on its leading blank,
// hence pieces of 71. A text of 72 puts one character on a second line, and 142 fills two lines
// exactly without an empty third one.
TEST(ClasspathFilesTest, ManifestLinesOf71And72Characters) {
  const std::string head = "Manifest-Version: 1.0\r\n";
  const std::string t71(71, 'a');
  EXPECT_EQ(JarManifestBytes(t71), head + t71 + "\r\n");
  EXPECT_EQ(JarManifestBytes(t71 + "b"), head + t71 + "\r\n b\r\n");
  const std::string t142 = t71 + std::string(71, 'c');
  EXPECT_EQ(JarManifestBytes(t142), head + t71 + "\r\n " + std::string(71, 'c') + "\r\n");
}

TEST(ClasspathFilesTest, FlagfileBytes) {
  std::string bytes;
  // The slashes are turned because a backslash inside quotes is an escape character in a Java
  // argument file.
  ASSERT_TRUE(ClasspathFlagfileBytes(L"C:\\a b\\x.jar;", 1252, &bytes));
  EXPECT_EQ(bytes, "\"C:/a b/x.jar;\"\r\n");
  ASSERT_TRUE(ClasspathFlagfileBytes(L"C:\\caf\u00e9.jar;", 1252, &bytes));
  EXPECT_EQ(bytes, "\"C:/caf\xe9.jar;\"\r\n");
  // The same é is one byte in 1252 and two in UTF-8, so the bytes depend on the code page passed
  // in and not on that of the test machine.
  ASSERT_TRUE(ClasspathFlagfileBytes(L"C:\\caf\u00e9.jar;", CP_UTF8, &bytes));
  EXPECT_EQ(bytes, "\"C:/caf\xc3\xa9.jar;\"\r\n");
  EXPECT_FALSE(ClasspathFlagfileBytes(L"C:\\\u4e2d.jar;", 1252, &bytes));
}

// The exact form of a text in an ANSI code page, or none: never '?' and never a best-fit
// lookalike ("a" for "\u0103", "\\" for the yen sign in 932).
TEST(EncodeForCodePageTest, ExactFormsOnly) {
  // Half of a surrogate pair has no UTF-8 form, so even CP_UTF8 must refuse this text, whereas
  // EncodeClassPathEntry replaces such a half with U+FFFD.
  const wchar_t lone_surrogate[] = {L'a', 0xD800, L'b', 0};
  const struct {
    const wchar_t* text;
    unsigned code_page;
    bool representable;
    std::string bytes;
  } cases[] = {
      {L"C:\\x y\\a.jar;", 1252, true, "C:\\x y\\a.jar;"},
      {L"C:\\x y\\a.jar;", 932, true, "C:\\x y\\a.jar;"},
      {L"C:\\x y\\a.jar;", CP_UTF8, true, "C:\\x y\\a.jar;"},
      {L"Jos\u00e9", 1252, true, "Jos\xe9"},
      {L"Jos\u00e9", 932, false, ""},
      {L"Jos\u00e9", CP_UTF8, true, "Jos\xc3\xa9"},
      {L"\u20ac", 1252, true, "\x80"},
      {L"\u0103", 1252, false, ""},
      {L"\u0103", 932, false, ""},
      {L"\u0103", CP_UTF8, true, "\xc4\x83"},
      {L"\uff41", 1252, false, ""},  // fullwidth a
      {L"\u4e2d", 1252, false, ""},
      {L"\u4e2d", 932, true, "\x92\x86"},
      {L"\u4e2d", CP_UTF8, true, "\xe4\xb8\xad"},
      {L"\u00a5", 932, false, ""},  // the yen sign
      {L"?", 1252, true, "?"},
      {L"\U0001F600", 1252, false, ""},
      {L"\U0001F600", CP_UTF8, true, "\xf0\x9f\x98\x80"},
      {lone_surrogate, CP_UTF8, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Utf8(c.text) + " in " + std::to_string(c.code_page));
    // Set to a known text before each call, to prove that a refusal leaves the output alone; the
    // empty bytes in the refused rows are not compared.
    std::string bytes = "untouched";
    EXPECT_EQ(EncodeForCodePage(c.text, c.code_page, &bytes), c.representable);
    EXPECT_EQ(bytes, c.representable ? c.bytes : "untouched");
  }
}

// The first two results pass on the module's own error text. The others ignore that text and build
// a reason from the junction's name, and JUNCTION_OTHER_TARGET adds the target.
TEST(ClasspathFilesTest, EveryJunctionFailureHasAReason) {
  const struct {
    windows::JunctionResult result;
    std::wstring reason;
  } cases[] = {
      {windows::JUNCTION_ERROR, L"the module's text"},
      {windows::JUNCTION_TARGET_TOO_LONG, L"the module's text"},
      {windows::JUNCTION_OTHER_TARGET, L"C:\\j\\0 is a junction to another target than D:\\t"},
      {windows::JUNCTION_EXISTS_NOT_JUNCTION, L"C:\\j\\0 exists and is not a junction"},
      {windows::JUNCTION_IN_USE, L"C:\\j\\0 is in use by another process"},
      {windows::JUNCTION_MISSING, L"the directory of C:\\j\\0 does not exist"},
      {windows::JUNCTION_UNSUPPORTED, L"the file system of C:\\j\\0 cannot hold junctions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(JunctionFailureReason(c.result, L"C:\\j\\0", L"D:\\t", L"the module's text"),
              c.reason);
  }
}

// A length equal to the limit still fits: 10 of 10 stays on the command line and 11 does not.
// Beyond it version 9 gets the argument file, while 8 and the unknown 0 get the jar. Text outside
// the code page forces the jar only when there is a jar tool; without one, length and version
// decide as usual.
TEST(ClasspathRouteTest, Decision) {
  using R = ClasspathRoute;
  const struct {
    size_t length;
    uint64_t limit;
    int32_t version;
    bool representable;
    // True when an entry contains ';' itself. Joined with the others it would be read as two
    // entries, while the jar can carry it as %3B.
    bool separator;
    bool jar_tool;
    ClasspathRoute route;
  } cases[] = {
      {10, 10, 0, true, false, true, R::kCommandLine},
      {11, 10, 11, true, false, true, R::kArgumentFile},
      {11, 10, 9, true, false, true, R::kArgumentFile},
      {11, 10, 8, true, false, true, R::kClasspathJar},
      {11, 10, 0, true, false, true, R::kClasspathJar},
      {1, 10, 11, false, false, true, R::kClasspathJar},
      {11, 10, 11, false, false, true, R::kClasspathJar},
      {1, 10, 11, false, false, false, R::kCommandLine},
      {11, 10, 11, false, false, false, R::kArgumentFile},
      {11, 10, 8, true, false, false, R::kClasspathJar},
      {5, UINT64_MAX, 0, true, false, true, R::kCommandLine},
      // An entry that holds ';' goes by the jar, whatever the length and the version.
      {1, 10, 11, true, true, true, R::kClasspathJar},
      {5, UINT64_MAX, 21, true, true, true, R::kClasspathJar},
      {11, 10, 11, true, true, true, R::kClasspathJar},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.length << " " << c.limit << " " << c.version << " " << c.representable << " "
                 << c.separator << " " << c.jar_tool);
    EXPECT_EQ(ChooseClasspathRoute(c.length, c.limit, c.version, c.representable, c.separator,
                                   c.jar_tool),
              c.route);
  }
}

// The plan of `entries`, which must succeed.
ClasspathJarPlan PlanEntries(const std::vector<std::wstring>& entries, const std::wstring& jar_dir,
                             const std::wstring& junction_base) {
  ClasspathJarPlan plan;
  std::string error;
  // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used in
  // a function that returns a plan.
  EXPECT_TRUE(PlanClasspathJar(entries, jar_dir, junction_base, &plan, &error)) << error;
  return plan;
}

// The plan of the entries of a text split at ';'.
ClasspathJarPlan PlanOf(const std::wstring& classpath, const std::wstring& jar_dir,
                        const std::wstring& junction_base) {
  return PlanEntries(SplitList(classpath, L';'), jar_dir, junction_base);
}

TEST(ClasspathFilesTest, JunctionPlan) {
  const ClasspathJarPlan plan =
      PlanOf(L"C:\\Out\\Lib\\a b.jar;D:\\x\\one.jar;;D:\\x\\two.jar;D:\\y\\three.jar;rel/p.jar;",
             L"c:\\out", L"c:\\out\\tool.exe.j-r");
  // The directory d:\x is met first and gets junction 0, which one.jar and two.jar share; d:\y
  // gets 1. The empty entry between the semicolons leaves no trace. Absolute entries come out in
  // lower case and relative to the jar's directory, while rel/p.jar is encoded as it was given, so
  // its slash turns into %2F.
  EXPECT_EQ(plan.class_path,
            "Class-Path: lib/a%20b.jar tool.exe.j-r/0/one.jar tool.exe.j-r/0/two.jar "
            "tool.exe.j-r/1/three.jar rel%2Fp.jar");
  EXPECT_EQ(plan.junctions,
            (std::vector<std::pair<std::wstring, std::wstring>>{
                {L"c:\\out\\tool.exe.j-r\\0", L"d:\\x"}, {L"c:\\out\\tool.exe.j-r\\1", L"d:\\y"}}));
  // The jar's own drive, however an entry writes it, gets no junction; an entry at the root of
  // another drive gets one to that root; an entry holding ';' stays one entry.
  const struct {
    std::vector<std::wstring> entries;
    std::string class_path;
    std::vector<std::pair<std::wstring, std::wstring>> junctions;
  } cases[] = {
      {{L"C:\\out\\a.jar"}, "Class-Path: a.jar", {}},
      {{L"\\\\?\\C:\\out\\a.jar"}, "Class-Path: a.jar", {}},
      {{L"\\\\?\\c:\\lib\\b.jar"}, "Class-Path: ../lib/b.jar", {}},
      {{L"S:\\a.jar"}, "Class-Path: j/0/a.jar", {{L"c:\\out\\j\\0", L"s:\\"}}},
      {{L"C:\\out\\x;y.jar"}, "Class-Path: x%3By.jar", {}},
      {{L"", L""}, "", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.class_path);
    const ClasspathJarPlan planned = PlanEntries(c.entries, L"c:\\out", L"c:\\out\\j");
    EXPECT_EQ(planned.class_path, c.class_path);
    EXPECT_EQ(planned.junctions, c.junctions);
  }
  // A plan without entries has an empty text, and the manifest then holds no Class-Path line at
  // all.
  EXPECT_EQ(JarManifestBytes(""), "Manifest-Version: 1.0\r\n");
  // A jar at the root of a drive (a launcher at R:\tool.exe).
  const ClasspathJarPlan at_root =
      PlanEntries({L"R:\\lib\\a.jar", L"S:\\b.jar"}, L"r:\\", L"r:\\tool.exe.j-r");
  EXPECT_EQ(at_root.class_path, "Class-Path: lib/a.jar tool.exe.j-r/0/b.jar");
  EXPECT_EQ(
      at_root.junctions,
      (std::vector<std::pair<std::wstring, std::wstring>>{{L"r:\\tool.exe.j-r\\0", L"s:\\"}}));
}

// Entries that name directories end in "/", also when reached through a junction; files and
// missing entries do not.
TEST(ClasspathFilesTest, DirectoryEntriesEndInASlash) {
  TempDir dir;
  for (const wchar_t* sub : {L"classes", L"rel", L"rel\\res"}) {
    ASSERT_TRUE(CreateDirectoryW(dir.Path(sub).c_str(), nullptr));
  }
  WriteFileBytes(dir.Path(L"lib.jar"), "x");
  std::wstring jar_dir;
  // The plan compares entries with a canonical directory. The drive checks further down also rely
  // on this form, as they look for a lower-case z.
  ASSERT_TRUE(CanonicalizePath(dir.path(), &jar_dir));
  const struct {
    std::wstring entry;
    std::string written;
  } cases[] = {
      {dir.Path(L"classes"), "classes/"},
      {dir.Path(L"classes\\"), "classes/"},
      {dir.Path(L"lib.jar"), "lib.jar"},
      {dir.Path(L"missing"), "missing"},
      {L"rel/res", "rel%2Fres/"},
      {L"rel\\res", "rel/res/"},
      {L"lib.jar", "lib.jar"},
      {L"nothing", "nothing"},
      {L"a<b", "a%3Cb"},
  };
  // Relative entries such as rel\res are looked up under jar_dir and not under the current
  // directory. A name that Windows does not allow, a<b, counts as no directory and is encoded
  // without a final slash.
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.entry));
    EXPECT_EQ(PlanOf(c.entry + L";", jar_dir, jar_dir + L"\\j").class_path,
              "Class-Path: " + c.written);
  }
  // The jar's own directory and those above it: one "/" at the end, never a bare "/" (the root
  // of the drive) or "//".
  ASSERT_TRUE(CreateDirectoryW(dir.Path(L"classes\\jar").c_str(), nullptr));
  // Two levels below the temporary directory, so an entry beside classes needs ../../ in front and
  // the jar's own directory becomes ./ instead of an empty path.
  const std::wstring inner = jar_dir + L"\\classes\\jar";
  const struct {
    std::wstring entry;
    std::string written;
  } around[] = {
      {dir.Path(L"classes\\jar"), "./"},
      {dir.Path(L"classes\\jar\\"), "./"},
      {dir.Path(L"classes"), "../"},
      {dir.path(), "../../"},
      {dir.Path(L"lib.jar"), "../../lib.jar"},
      {dir.Path(L"rel\\res"), "../../rel/res/"},
      {L".", "./"},
  };
  for (const auto& c : around) {
    SCOPED_TRACE(Utf8(c.entry));
    EXPECT_EQ(PlanOf(c.entry, inner, inner + L"\\j").class_path, "Class-Path: " + c.written);
  }
  // On another drive: the junction's entry names the directory behind it. Under Wine the Unix
  // root is such a drive.
  const std::wstring other = jar_dir[0] == L'z' ? L"C:\\windows" : L"Z:\\tmp";
  // The remaining checks need a real directory on a second drive; without one the test ends here,
  // with the results so far.
  if (GetFileAttributesW(other.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  const ClasspathJarPlan plan =
      PlanOf(other + L";" + other + L"\\missing.jar;", jar_dir, jar_dir + L"\\j");
  const std::string parent = jar_dir[0] == L'z' ? "windows" : "tmp";
  // A junction leads to the directory that contains the entry. For the directory entry that is the
  // drive's root, as junction 0, and the final slash still follows its name; for missing.jar it is
  // the directory itself, as junction 1.
  EXPECT_EQ(plan.class_path, "Class-Path: j/0/" + parent + "/ j/1/missing.jar");
}

}  // namespace
}  // namespace launcher
}  // namespace morva
