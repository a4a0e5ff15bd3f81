// The Java launcher: wrapper flags, the JVM command line, and the run's classpath files (the
// argument file, the classpath jar made by the jar tool, the junctions for other drives).
#include "launcher/java/java_launcher.h"

#include <windows.h>

#include "launcher/error_output.h"
#include "launcher/java/jvm_arguments.h"
#include "launcher/launcher_util.h"
#include "launcher/process/output_tail.h"
#include "launcher/process/run_lock.h"
#include "launcher/process/standard_streams.h"
#include "launcher/process/windowless.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/junction.h"
#include "src/main/native/windows/number_text.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {
namespace {

// The most of the jar tool's error output that a failed run shows: its end.
constexpr size_t kJarToolErrorsShown = 4096;

// Writes `bytes` as the whole content of `path`; false on any failure, its error in
// GetLastError().
bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  windows::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file.IsValid() &&
      WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size() && CloseHandle(file.Release())) {
    return true;
  }
  const DWORD error = GetLastError();
  file.Reset(INVALID_HANDLE_VALUE);
  SetLastError(error);
  return false;
}

// The system's description of the last error, without its final line end: the end of a message
// that names a file the launcher could not make.
std::string LastErrorReason() {
  std::string reason = DescribeLastError();
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

// The relative classpath entry `entry` made absolute by the system's own rules against the
// current directory (as the JVM and the file system read it: "." and ".\\" are the directory
// itself, trailing dots and blanks of a name go). Ends the process when the system cannot.
std::wstring FullPathOf(const std::wstring& entry) {
  std::wstring full;
  std::string reason;
  if (!ResolvedPath(entry, &full, &reason)) {
    Die("Cannot make the classpath entry \"%s\" absolute: %hs", entry.c_str(), reason.c_str());
  }
  return full;
}

constexpr int32_t kDefaultClasspathLimit = 7000;
constexpr uint32_t kRandomNameLength = 10;

// The decimal number at the start of a wrapper flag's value, read as wcstol reads it: blanks,
// a sign, then digits up to the first other character. Ends the process when no digit starts
// there or the number lies outside the signed 32-bit range.
int32_t ReadNumber(const char* flag, const std::wstring& value) {
  const wchar_t* p = value.c_str();
  while (*p == L' ' || (*p >= L'\t' && *p <= L'\r')) ++p;
  const bool negative = *p == L'-';
  if (*p == L'-' || *p == L'+') ++p;
  int64_t number = 0;
  const wchar_t* const digits = p;
  for (; *p >= L'0' && *p <= L'9' && number <= int64_t{INT32_MAX} + 1; ++p) {
    number = number * 10 + (*p - L'0');
  }
  if (negative) number = -number;
  if (p == digits || number < INT32_MIN || number > INT32_MAX) {
    Die("Invalid value of %hs\"%s\": expected a decimal number in the signed 32-bit range", flag,
        value.c_str());
  }
  return static_cast<int32_t>(number);
}

// True when `path` names an existing directory as a Windows path. A value that is no Windows
// path (a Unix-style "/tmp" from an MSYS2 shell, a malformed one) is no usable directory.
bool IsUsableDirectory(const std::wstring& path) {
  return !path.empty() && IsWindowsPath(path) && IsExistingDirectory(path.c_str());
}

// The runfile paths that a run may resolve: the Java binary, the jar tool, the classpath, and
// the classpath of every "--main_advice_classpath=" among the arguments (wrapped or not).
std::vector<RunfileRequest> JavaRunfiles(const LaunchInfoMap& launch_info, int argc,
                                         wchar_t* argv[]) {
  std::vector<RunfileRequest> wanted =
      RunfileRequestsOf(launch_info, {{"java_bin_path", true}, {"jar_bin_path", false}});
  std::wstring classpaths = LaunchInfoValue(launch_info, "classpath");
  for (int i = 1; i < argc; ++i) {
    std::wstring argument = argv[i];
    std::wstring value;
    if (GetFlagValue(argument, L"--wrapper_script_flag=", &value)) argument = value;
    if (GetFlagValue(argument, L"--main_advice_classpath=", &value)) classpaths += L";" + value;
  }
  for (std::wstring& piece : SplitList(classpaths, L';')) wanted.push_back({piece, false});
  return wanted;
}

}  // namespace

bool GetFlagValue(const std::wstring& argument, const wchar_t* prefix, std::wstring* value) {
  const size_t length = wcslen(prefix);
  if (argument.compare(0, length, prefix) != 0 || argument.size() < length) return false;
  std::wstring rest = argument.substr(length);
  if (rest.size() >= 2 && rest.front() == L'"' && rest.back() == L'"') {
    rest = rest.substr(1, rest.size() - 2);
  }
  *value = std::move(rest);
  return true;
}

JavaBinaryLauncher::JavaBinaryLauncher(const LaunchInfoMap& info, const std::wstring& path,
                                       int argc, wchar_t* argv[])
    : BinaryLauncherBase(info, path, argc, argv, JavaRunfiles(info, argc, argv)),
      singlejar(false),
      print_javabin(false),
      classpath_limit(kDefaultClasspathLimit),
      java_version(kJavaVersionUnknown),
      random_name(MakeRandomName(kRandomNameLength)),
      code_page(GetACP()) {}

bool JavaBinaryLauncher::ProcessWrapperArgument(const std::wstring& argument) {
  std::wstring value;
  if (argument == L"--debug") {
    if (!ReadEnv(L"DEFAULT_JVM_DEBUG_PORT", &jvm_debug_port)) jvm_debug_port = L"5005";
  } else if (GetFlagValue(argument, L"--debug=", &jvm_debug_port) ||
             GetFlagValue(argument, L"--main_advice=", &main_advice) ||
             GetFlagValue(argument, L"--main_advice_classpath=", &main_advice_classpath)) {
    // Stored where it belongs: a flag that does not match leaves its member as it is.
  } else if (GetFlagValue(argument, L"--jvm_flag=", &value)) {
    // The JVM would take an empty argument for its main class.
    if (!value.empty()) jvm_flags_cmdline.push_back(std::move(value));
  } else if (GetFlagValue(argument, L"--jvm_flags=", &value)) {
    for (std::wstring& flag : JvmFlagsOf(value, L' ')) jvm_flags_cmdline.push_back(std::move(flag));
  } else if (argument == L"--singlejar") {
    singlejar = true;
  } else if (argument == L"--print_javabin") {
    print_javabin = true;
  } else if (GetFlagValue(argument, L"--classpath_limit=", &value)) {
    classpath_limit = ReadNumber("--classpath_limit=", value);
  } else if (GetFlagValue(argument, L"--java_version=", &value)) {
    java_version = ReadNumber("--java_version=", value);
  } else {
    return false;
  }
  return true;
}

std::vector<std::wstring> JavaBinaryLauncher::ProcessWrapperArguments() {
  std::vector<std::wstring> program_arguments;
  const std::vector<std::wstring>& given = GetArguments();
  for (size_t i = 1; i < given.size(); ++i) {
    const std::wstring& argument = given[i];
    std::wstring wrapped;
    if (GetFlagValue(argument, L"--wrapper_script_flag=", &wrapped)) {
      if (!ProcessWrapperArgument(wrapped)) {
        Die("invalid wrapper argument '%s'", argument.c_str());
      }
    } else if (!program_arguments.empty() || !ProcessWrapperArgument(argument)) {
      program_arguments.push_back(argument);
    }
  }
  return program_arguments;
}

ExitCode JavaBinaryLauncher::Launch() {
  std::vector<std::wstring> program_arguments = ProcessWrapperArguments();

  std::wstring java_runfiles;
  if (!ReadEnv(L"JAVA_RUNFILES", &java_runfiles)) java_runfiles = GetRunfilesPath();
  WriteEnv(L"JAVA_RUNFILES", java_runfiles);

  std::wstring java_bin = Rlocation(LookupLaunchInfo("java_bin_path"), true, "java_bin_path");
  if (print_javabin || LookupLaunchInfo("java_start_class") == L"--print_javabin") {
    WriteUtf8(STD_OUTPUT_HANDLE, wyrle_util::WstringToCstring(java_bin) + "\r\n");
    return 0;
  }

  const std::vector<std::wstring> entries = ClasspathEntries();
  JvmArgumentParts parts = JvmFlags();
  ClasspathRoute route = ClasspathRoute::kCommandLine;
  parts.classpath = ClasspathArgument(entries, &route);
  parts.command_line_flags = std::move(jvm_flags_cmdline);  // Launch runs once
  parts.main_advice = main_advice;
  parts.start_class = LookupLaunchInfo("java_start_class");
  parts.program_arguments = std::move(program_arguments);
  const std::vector<std::wstring> jvm_arguments = JvmArgumentList(parts);
  for (const std::wstring& argument : jvm_arguments) {
    if (argument == L"--print_launcher_command") {
      KeepFilesOfDryRun(route, parts.classpath);
      break;
    }
  }
  ChildOptions options;
  options.program_key = "java_bin_path";
  return RunChildProcess(java_bin, jvm_arguments, options);
}

std::vector<std::wstring> JavaBinaryLauncher::ClasspathEntries() const {
  std::vector<std::wstring> entries;
  if (singlejar) {
    std::wstring deploy_jar = PathWithoutExeSuffix(GetLauncherPath());
    deploy_jar += L"_deploy.jar";
    if (!IsExistingFile(deploy_jar.c_str())) {
      Die("Option --singlejar was passed, but %s does not exist.\n  (You may need to build it "
          "explicitly.)",
          deploy_jar.c_str());
    }
    entries.push_back(deploy_jar);
    return entries;
  }
  for (const std::wstring& piece : SplitList(main_advice_classpath, L';')) {
    entries.push_back(Rlocation(piece, false));
  }
  for (const std::wstring& piece : SplitList(LookupLaunchInfo("classpath"), L';')) {
    entries.push_back(Rlocation(piece, false, "classpath"));
  }
  // Every entry means the same file on every route: a relative one (".", "lib\\a.jar", "@x") is
  // made absolute against the current directory now, as the JVM would read it on the command
  // line, and not against the jar's directory, as a Class-Path entry would be read.
  for (std::wstring& entry : entries) {
    if (HoldsUnpassableCharacter(entry)) {
      Die("Cannot pass the classpath entry \"%s\" to the JVM: it holds a double quote, a CR or a "
          "line feed, which no file name holds",
          entry.c_str());
    }
    if (!entry.empty() && !wyrle_util::IsAbsolutePathW(entry)) entry = FullPathOf(entry);
  }
  return entries;
}

JvmArgumentParts JavaBinaryLauncher::JvmFlags() const {
  JvmArgumentParts parts;
  if (!jvm_debug_port.empty()) {
    std::wstring suspend;
    if (!ReadEnv(L"DEFAULT_JVM_DEBUG_SUSPEND", &suspend)) suspend = L"y";
    parts.debug_agent = L"-agentlib:jdwp=transport=dt_socket,server=y,suspend=";
    parts.debug_agent += suspend;
    parts.debug_agent += L",address=";
    parts.debug_agent += jvm_debug_port;
    std::wstring persistent;
    if (ReadEnv(L"PERSISTENT_TEST_RUNNER", &persistent) && persistent == L"true") {
      parts.debug_agent += L",quiet=y";
    }
  }
  ReadEnv(L"JVM_FLAGS", &parts.environment_flags);
  parts.launch_data_flags = LookupLaunchInfo("jvm_flags");
  // A directory that the JVM cannot be handed (outside the code page, without a short name) is
  // skipped as an unusable one is.
  std::wstring tmpdir;
  if (ReadEnv(L"TEST_TMPDIR", &tmpdir) && IsUsableDirectory(tmpdir)) {
    TryJvmVisiblePath(tmpdir, &parts.tmpdir);  // which sets it only when it can
  }
  return parts;
}

std::wstring JavaBinaryLauncher::ClasspathArgument(const std::vector<std::wstring>& entries,
                                                   ClasspathRoute* route) {
  bool no_entries = true;
  for (const std::wstring& entry : entries) no_entries = no_entries && entry.empty();
  // With no entry the JVM gets one that names nothing: an empty classpath would be the current
  // directory, where a planted class would run. Nothing can be below the launcher's own file.
  const std::wstring classpath =
      no_entries ? GetLauncherPath() + L"\\no-classpath" : JoinClasspath(entries);
  const bool separator_in_entry = AnyEntryHoldsSeparator(entries);
  const bool has_jar_tool = !LookupLaunchInfoOrEmpty("jar_bin_path").empty();
  if (separator_in_entry && !has_jar_tool) {
    Die("Cannot pass the classpath to the JVM: an entry holds \";\", which only a classpath jar "
        "passes as one entry, and the launch data names no jar tool (jar_bin_path)");
  }
  // A negative limit, compared as an unsigned number, is never exceeded.
  const uint64_t limit = static_cast<uint64_t>(static_cast<int64_t>(classpath_limit));
  std::string encoded;
  const size_t length = ClasspathRouteLength(entries);
  const bool fits_code_page = EncodeForCodePage(classpath, code_page, &encoded);
  *route = ChooseClasspathRoute(length, limit, java_version, fits_code_page, separator_in_entry,
                                has_jar_tool);
  static const char* const kRoutes[] = {"the command line", "an argument file", "a classpath jar"};
  Trace("java: %u entries, %u characters (limit %d), Java %d%hs%hs%hs: by %hs",
        static_cast<unsigned>(entries.size()), static_cast<unsigned>(length), classpath_limit,
        java_version, fits_code_page ? "" : ", outside the ANSI code page",
        separator_in_entry ? ", an entry holds \";\"" : "", has_jar_tool ? "" : ", no jar tool",
        kRoutes[static_cast<int>(*route)]);
  switch (*route) {
    case ClasspathRoute::kCommandLine:
      break;
    case ClasspathRoute::kArgumentFile:
      return L"@" + WriteClasspathFlagfile(classpath);
    case ClasspathRoute::kClasspathJar:
      return CreateClasspathJar(entries);
  }
  return classpath;
}

std::wstring JavaBinaryLauncher::WriteClasspathFlagfile(const std::wstring& classpath) {
  std::string bytes;
  if (!ClasspathFlagfileBytes(classpath, code_page, &bytes)) {
    Die("Couldn't convert classpath to the ANSI code page %u: %s", code_page,
        (L"\"" + classpath + L"\"\n").c_str());
  }
  BeginRunFiles();
  std::wstring path = run_files->Path(RunFile::kFlagfile);
  wyrle_util::PrefixLongPath(&path);
  {
    RunFileStepLock step;
    if (!WriteWholeFile(path, bytes)) {
      Die("Couldn't write classpath flagfile: %s: %hs", path.c_str(), LastErrorReason().c_str());
    }
  }
  Trace("java: made the argument file %s", path.c_str());
  return JvmVisiblePath(path);
}

bool JavaBinaryLauncher::TryJvmVisiblePath(const std::wstring& path, std::wstring* visible) const {
  std::string bytes;
  const bool representable = EncodeForCodePage(path, code_page, &bytes);
  // A prefixed path, one of MAX_PATH characters or more, is not documented to reach the JVM's
  // own file handling intact: its short form serves where there is one.
  const bool long_form =
      wyrle_util::SkipNamespacePrefix(path.c_str()) != path.c_str() || path.size() >= MAX_PATH;
  if (representable && !long_form) {
    *visible = path;
    return true;
  }
  const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  std::wstring short_path(size, L'\0');
  if (size > 0 && GetShortPathNameW(path.c_str(), &short_path[0], size) == size - 1) {
    short_path.resize(size - 1);
    const wchar_t* plain = wyrle_util::SkipNamespacePrefix(short_path.c_str());
    if (wcslen(plain) < MAX_PATH) short_path = plain;
    if (short_path.size() < MAX_PATH && EncodeForCodePage(short_path, code_page, &bytes)) {
      *visible = short_path;
      return true;
    }
  }
  if (!representable) return false;
  *visible = path;
  return true;
}

std::wstring JavaBinaryLauncher::JvmVisiblePath(const std::wstring& path) const {
  std::wstring visible;
  if (TryJvmVisiblePath(path, &visible)) return visible;
  Die("Cannot pass %s to the JVM: it holds characters outside the ANSI code page %u, and the "
      "volume gives it no short name without them",
      path.c_str(), code_page);
}

void JavaBinaryLauncher::KeepFilesOfDryRun(ClasspathRoute route,
                                           const std::wstring& classpath_argument) {
  std::vector<std::wstring> kept;
  if (route == ClasspathRoute::kArgumentFile) kept.push_back(classpath_argument.substr(1));
  if (route == ClasspathRoute::kClasspathJar) {
    kept.push_back(classpath_argument);
    for (const std::wstring& junction : made_junctions) kept.push_back(junction);
  }
  {
    RunLock lock;
    keeps_run_files = true;
  }
  for (const std::wstring& path : kept) {
    WriteUtf8(STD_ERROR_HANDLE, "LAUNCHER: kept " + wyrle_util::WstringToCstring(path) +
                                    ", which the printed command names\r\n");
  }
}

void JavaBinaryLauncher::BeginRunFiles() {
  if (run_files != nullptr) return;
  const std::wstring stem = PathWithoutExeSuffix(GetLauncherPath());
  const std::wstring junction_base = GetJunctionBaseDir();
  {
    RunFileStepLock step;
    run_files.reset(new RunFileSet(stem, junction_base, random_name));
    if (!run_files->Lock()) {
      Die("Couldn't create the run's lock file: %s: %hs", run_files->Path(RunFile::kLock).c_str(),
          LastErrorReason().c_str());
    }
  }
  RunFileSet::SweepAbandonedRuns(stem, junction_base);
}

void JavaBinaryLauncher::RemoveTemporaryFiles(unsigned long long deadline) const {
  if (run_files == nullptr) return;
  // A dry run keeps what its printed command names; the empty directory of a jar without
  // junctions is named by nothing.
  bool kept[RunFileSet::kFiles] = {};
  kept[static_cast<int>(RunFile::kFlagfile)] = keeps_run_files;
  kept[static_cast<int>(RunFile::kClasspathJar)] = keeps_run_files;
  kept[static_cast<int>(RunFile::kJunctionBase)] = keeps_run_files && !made_junctions.empty();
  // The jar tool replaced the jar through the path it was given, its short form where the long
  // one does not fit the code page: which long name the file has then depends on the file
  // system.
  run_files->Remove(deadline, RunFilesReportable(), kept, handed_jar);
}

std::wstring JavaBinaryLauncher::GetManifestJarDir(const std::wstring& base_path) {
  const bool has_separator = base_path.find_last_of(L"/\\") != std::wstring::npos;
  std::wstring dir = has_separator ? DirNameOf(base_path) : L"";
  if (!wyrle_util::IsAbsolutePathW(base_path)) dir = wyrle_util::CurrentDirectoryW() + L"\\" + dir;
  std::wstring canonical;
  if (!CanonicalizePath(dir, &canonical)) Die("GetManifestJarDir Failed");
  return canonical;
}

bool JavaBinaryLauncher::TryGetJunctionBaseDir(std::wstring* dir) const {
  std::wstring base = PathWithExeSuffix(GetLauncherPath());
  base += L".j-";
  base += random_name;
  return CanonicalizePath(base, dir);
}

std::wstring JavaBinaryLauncher::GetJunctionBaseDir() const {
  std::wstring canonical;
  if (!TryGetJunctionBaseDir(&canonical)) Die("Failed to get normalized junction base directory.");
  return canonical;
}

std::wstring JavaBinaryLauncher::CreateClasspathJar(const std::vector<std::wstring>& entries) {
  const std::wstring jar_dir = GetManifestJarDir(PathWithoutExeSuffix(GetLauncherPath()));
  const std::wstring junction_base = GetJunctionBaseDir();
  BeginRunFiles();
  // The plan looks at the entries only; the files are made in steps that a console event either
  // finds done, and removes, or stops before they begin.
  ClasspathJarPlan plan;
  std::string plan_error;
  if (!PlanClasspathJar(entries, jar_dir, junction_base, &plan, &plan_error)) {
    Die("CreateClasspathJar failed: %hs", plan_error.c_str());
  }
  MakeJunctions(junction_base, plan);
  std::wstring manifest = run_files->Path(RunFile::kJarManifest);
  wyrle_util::PrefixLongPath(&manifest);
  {
    RunFileStepLock step;
    if (!WriteWholeFile(manifest, JarManifestBytes(plan.class_path))) {
      Die("Couldn't write jar manifest file: %s: %hs", manifest.c_str(), LastErrorReason().c_str());
    }
  }
  Trace("java: made the jar manifest %s", manifest.c_str());
  std::wstring jar = run_files->Path(RunFile::kClasspathJar);
  {
    RunFileStepLock step;
    std::string bytes;
    // A path outside the code page gets its short name only once the file exists.
    if (!EncodeForCodePage(jar, code_page, &bytes) && !WriteWholeFile(jar, "")) {
      Die("Couldn't write classpath jar: %s: %hs", jar.c_str(), LastErrorReason().c_str());
    }
    jar = JvmVisiblePath(jar);
    handed_jar = ToAbsoluteWindowsPath(jar.c_str());
  }
  RunJarTool(jar, manifest);
  if (RemoveFilePath(manifest.c_str()))
    Trace("java: removed the jar manifest %s", manifest.c_str());
  return jar;
}

void JavaBinaryLauncher::MakeJunctions(const std::wstring& junction_base,
                                       const ClasspathJarPlan& plan) {
  {
    // The base is new (its name is the run's random one) and lies beside the launcher, in a
    // directory that exists.
    std::wstring directory = junction_base;
    wyrle_util::PrefixLongPath(&directory);
    RunFileStepLock step;
    if (!CreateDirectoryW(directory.c_str(), nullptr)) {
      Die("Couldn't create junction directory: %s: %hs", junction_base.c_str(),
          LastErrorReason().c_str());
    }
  }
  for (const auto& junction : plan.junctions) {
    RunFileStepLock step;
    made_junctions.push_back(junction.first);
    std::wstring error;
    const windows::JunctionResult result =
        windows::CreateJunction(junction.first, junction.second, &error);
    if (result != windows::JUNCTION_OK) {
      Die("CreateClasspathJar failed: %s",
          JunctionFailureReason(result, junction.first, junction.second, error).c_str());
    }
    Trace("java: made the junction %s to %s", junction.first.c_str(), junction.second.c_str());
  }
}

void JavaBinaryLauncher::RunJarTool(const std::wstring& jar, const std::wstring& manifest) const {
  const std::wstring jar_tool = Rlocation(LookupLaunchInfo("jar_bin_path"), false, "jar_bin_path");
  const std::wstring jar_tmp = run_files->Path(RunFile::kJarToolDir);
  {
    RunFileStepLock step;
    if (!CreateDirectoryW(jar_tmp.c_str(), nullptr)) {
      Die("Couldn't create the jar tool's temporary directory: %s: %hs", jar_tmp.c_str(),
          LastErrorReason().c_str());
    }
  }
  // The jar tool lists every entry on its standard output ("v"), which is not the target's
  // output: its input and output are the null device. Its error output is read through a pipe
  // and shown when it fails (its console of its own would lose it).
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  windows::ScopedFileHandle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    &inheritable, OPEN_EXISTING, 0, nullptr));
  OutputTail errors(kJarToolErrorsShown);
  windows::ScopedKernelHandle errors_pipe;
  if (!null_device.IsValid() || !errors.Start(&errors_pipe)) {
    Die("Couldn't start the jar tool: %hs", LastErrorReason().c_str());
  }
  HANDLE standard[3] = {null_device.Get(), null_device.Get(), errors_pipe.Get()};
  // The jar tool is a Java program too: it reads its command line as the JVM does.
  ChildOptions options;
  options.suppress_console_window = true;
  options.standard_handles = standard;
  options.target = false;
  options.program_key = "jar_bin_path";
  const ExitCode exit_code = RunChildProcess(
      jar_tool,
      {L"cvfm", jar, JvmVisiblePath(manifest), L"-J-Djava.io.tmpdir=" + JvmVisiblePath(jar_tmp)},
      options);
  errors_pipe.Reset(nullptr);
  const std::wstring text = errors.Finish();
  if (exit_code != 0) {
    if (text.empty()) Die("Couldn't create classpath jar: %s", jar.c_str());
    Die("Couldn't create classpath jar: %s\n%s", jar.c_str(), text.c_str());
  }
}

}  // namespace launcher
}  // namespace morva
