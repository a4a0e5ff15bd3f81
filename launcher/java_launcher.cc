#include "launcher/java_launcher.h"

#include <windows.h>

#include <algorithm>

#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/text_conversion.h"

namespace morva {
namespace launcher {
namespace {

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

// The JVM flags in a list: the pieces between separators, without the empty ones. A JVM flag is
// never empty, and the JVM would take an empty argument for its main class.
std::vector<std::wstring> JvmFlagsOf(const std::wstring& list, wchar_t separator) {
  std::vector<std::wstring> flags = SplitList(list, separator);
  flags.erase(std::remove(flags.begin(), flags.end(), std::wstring()), flags.end());
  return flags;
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
  std::vector<RunfileRequest> wanted = {{LaunchInfoValue(launch_info, "java_bin_path"), true},
                                        {LaunchInfoValue(launch_info, "jar_bin_path"), false}};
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

bool GetFlagValue(const std::wstring& argument, const std::wstring& prefix, std::wstring* value) {
  if (argument.compare(0, prefix.size(), prefix) != 0 || argument.size() < prefix.size()) {
    return false;
  }
  std::wstring rest = argument.substr(prefix.size());
  if (rest.size() >= 2 && rest.front() == L'"' && rest.back() == L'"') {
    rest = rest.substr(1, rest.size() - 2);
  }
  *value = std::move(rest);
  return true;
}

JavaBinaryLauncher::JavaBinaryLauncher(const LaunchInfoMap& launch_info,
                                       const std::wstring& launcher_path, int argc, wchar_t* argv[])
    : BinaryLauncherBase(launch_info, launcher_path, argc, argv,
                         JavaRunfiles(launch_info, argc, argv)),
      singlejar(false),
      print_javabin(false),
      classpath_limit(kDefaultClasspathLimit),
      java_version(kJavaVersionUnknown),
      random_name(MakeRandomName(kRandomNameLength)),
      code_page(GetACP()) {}

bool JavaBinaryLauncher::ProcessWrapperArgument(const std::wstring& argument) {
  std::wstring value;
  if (argument == L"--debug") {
    std::wstring port;
    jvm_debug_port = ReadEnv(L"DEFAULT_JVM_DEBUG_PORT", &port) ? port : L"5005";
  } else if (GetFlagValue(argument, L"--debug=", &value)) {
    jvm_debug_port = value;
  } else if (GetFlagValue(argument, L"--main_advice=", &value)) {
    main_advice = value;
  } else if (GetFlagValue(argument, L"--main_advice_classpath=", &value)) {
    main_advice_classpath = value;
  } else if (GetFlagValue(argument, L"--jvm_flag=", &value)) {
    // The JVM would take an empty argument for its main class.
    if (!value.empty()) jvm_flags_cmdline.push_back(value);
  } else if (GetFlagValue(argument, L"--jvm_flags=", &value)) {
    for (std::wstring& flag : JvmFlagsOf(value, L' ')) jvm_flags_cmdline.push_back(flag);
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
  const std::vector<std::wstring>& arguments = GetArguments();
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::wstring& argument = arguments[i];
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
  const std::vector<std::wstring> program_arguments = ProcessWrapperArguments();

  std::wstring java_runfiles;
  if (!ReadEnv(L"JAVA_RUNFILES", &java_runfiles)) java_runfiles = GetRunfilesPath();
  WriteEnv(L"JAVA_RUNFILES", java_runfiles);

  const std::wstring java_bin = Rlocation(LookupLaunchInfo("java_bin_path"), true);
  if (print_javabin || LookupLaunchInfo("java_start_class") == L"--print_javabin") {
    WriteUtf8(STD_OUTPUT_HANDLE, wyrle_util::WstringToCstring(java_bin) + "\r\n");
    return 0;
  }

  std::vector<std::wstring> entries;
  if (singlejar) {
    const std::wstring deploy_jar = PathWithoutExeSuffix(GetLauncherPath()) + L"_deploy.jar";
    if (!IsExistingFile(deploy_jar.c_str())) {
      Die("Option --singlejar was passed, but %s does not exist.\n  (You may need to build it "
          "explicitly.)",
          deploy_jar.c_str());
    }
    entries.push_back(deploy_jar);
  } else {
    for (const std::wstring& piece : SplitList(main_advice_classpath, L';')) {
      entries.push_back(Rlocation(piece, false));
    }
    for (const std::wstring& piece : SplitList(LookupLaunchInfo("classpath"), L';')) {
      entries.push_back(Rlocation(piece, false));
    }
  }
  const std::wstring classpath = JoinClasspath(entries);

  std::vector<std::wstring> arguments = {L"-classpath", L""};
  if (!jvm_debug_port.empty()) {
    std::wstring suspend;
    if (!ReadEnv(L"DEFAULT_JVM_DEBUG_SUSPEND", &suspend)) suspend = L"y";
    std::wstring agent = L"-agentlib:jdwp=transport=dt_socket,server=y,suspend=" + suspend +
                         L",address=" + jvm_debug_port;
    std::wstring persistent;
    if (ReadEnv(L"PERSISTENT_TEST_RUNNER", &persistent) && persistent == L"true") {
      agent += L",quiet=y";
    }
    arguments.push_back(agent);
  }
  std::wstring env_flags;
  if (ReadEnv(L"JVM_FLAGS", &env_flags)) {
    for (std::wstring& flag : JvmFlagsOf(env_flags, L' ')) arguments.push_back(flag);
  }
  for (std::wstring& flag : JvmFlagsOf(LookupLaunchInfo("jvm_flags"), L'\t')) {
    arguments.push_back(flag);
  }
  // A directory that the JVM cannot be handed (outside the code page, without a short name) is
  // skipped as an unusable one is.
  std::wstring tmpdir;
  std::wstring visible_tmpdir;
  if (ReadEnv(L"TEST_TMPDIR", &tmpdir) && IsUsableDirectory(tmpdir) &&
      FindJvmVisiblePath(tmpdir, &visible_tmpdir)) {
    arguments.push_back(L"-Djava.io.tmpdir=" + visible_tmpdir);
  }

  // A negative limit, compared as an unsigned number, is never exceeded.
  const uint64_t limit = static_cast<uint64_t>(static_cast<int64_t>(classpath_limit));
  std::string encoded;
  const ClasspathRoute route =
      ChooseClasspathRoute(ClasspathRouteLength(entries), limit, java_version,
                           EncodeForCodePage(classpath, code_page, &encoded),
                           !LookupLaunchInfoOrEmpty("jar_bin_path").empty());
  switch (route) {
    case ClasspathRoute::kCommandLine:
      arguments[1] = classpath;
      break;
    case ClasspathRoute::kArgumentFile:
      arguments[1] = L"@" + WriteClasspathFlagfile(classpath);
      break;
    case ClasspathRoute::kClasspathJar:
      arguments[1] = CreateClasspathJar(classpath);
      break;
  }

  arguments.insert(arguments.end(), jvm_flags_cmdline.begin(), jvm_flags_cmdline.end());
  if (!main_advice.empty()) arguments.push_back(main_advice);
  arguments.push_back(LookupLaunchInfo("java_start_class"));
  arguments.insert(arguments.end(), program_arguments.begin(), program_arguments.end());

  return RunChildProcess(java_bin, arguments, false);
}

}  // namespace launcher
}  // namespace morva
