#include "launcher/binary_launcher_base.h"

#include <algorithm>
#include <cwchar>

#include "launcher/error_output.h"
#include "launcher/interpreter_search.h"
#include "launcher/launcher_util.h"
#include "src/main/cpp/util/file_windows.h"

namespace morva {
namespace launcher {

BinaryLauncherBase::BinaryLauncherBase(const LaunchInfoMap& launch_info,
                                       const std::wstring& launcher_path, int argc, wchar_t* argv[],
                                       const std::vector<RunfileRequest>& wanted)
    : launcher_path(launcher_path),
      launch_info(launch_info),
      runfiles(launcher_path),
      symlink_runfiles(false) {
  const std::wstring workspace = LookupLaunchInfo("workspace_name");
  symlink_runfiles = LookupLaunchInfo("symlink_runfiles_enabled") == L"1";
  arguments.assign(argv, argv + argc);
  runfiles.Read(workspace, wanted);
}

std::wstring BinaryLauncherBase::LookupLaunchInfo(const std::string& key) const {
  const auto entry = launch_info.find(key);
  if (entry == launch_info.end()) {
    Die("Cannot find key \"%hs\" from launch data.\n", key.c_str());
  }
  return entry->second;
}

std::wstring LaunchInfoValue(const LaunchInfoMap& launch_info, const std::string& key) {
  const auto entry = launch_info.find(key);
  return entry == launch_info.end() ? std::wstring() : entry->second;
}

std::wstring BinaryLauncherBase::LookupLaunchInfoOrEmpty(const std::string& key) const {
  return LaunchInfoValue(launch_info, key);
}

BinaryLauncherBase::InterpreterSource BinaryLauncherBase::ResolveInterpreter(
    const std::wstring& value, const std::wstring& bare_name, std::wstring* interpreter) const {
  if (!IsBareInterpreterName(value, bare_name)) {
    *interpreter = Rlocation(value, true);
    if (IsExistingFile(interpreter->c_str())) return InterpreterSource::kConfigured;
  }
  // Only PATH: the system's own search would try the launcher's and the current directory
  // first, where a planted program of that name would run.
  std::wstring path;
  ReadEnv(L"PATH", &path);
  if (FindOnPath(bare_name, path, interpreter, IsPassedOverOnPath)) return InterpreterSource::kPath;
  *interpreter = PathWithExeSuffix(bare_name);
  return InterpreterSource::kNotFound;
}

std::wstring BinaryLauncherBase::EscapeArgument(const std::wstring& argument) const {
  return launcher::EscapeWindowsArgument(argument);
}

std::wstring BinaryLauncherBase::EscapeWindowsArgument(const std::wstring& argument) {
  return launcher::EscapeWindowsArgument(argument);
}

std::wstring BinaryLauncherBase::JoinCommandLine(const std::wstring& executable,
                                                 const std::vector<std::wstring>& arguments) {
  return launcher::JoinCommandLine(executable, arguments);
}

void BinaryLauncherBase::BuildCommandLine(const std::wstring& executable,
                                          const std::vector<std::wstring>& arguments,
                                          wchar_t* command_line) {
  const std::wstring line = launcher::JoinCommandLine(executable, arguments);
  if (line.size() > kMaxCommandLineLength) Die("Command line too long: %s", line.c_str());
  wmemcpy(command_line, line.c_str(), line.size() + 1);
}

std::wstring BinaryLauncherBase::GetRunfilesPath() const {
  std::wstring path = PathWithExeSuffix(launcher_path) + L".runfiles";
  std::replace(path.begin(), path.end(), L'/', L'\\');
  return path;
}

}  // namespace launcher
}  // namespace morva
