#include "launcher/bash_launcher.h"

#include "launcher/launcher_util.h"

namespace morva {
namespace launcher {
BashBinaryLauncher::BashBinaryLauncher(const LaunchInfoMap& info, const std::wstring& path,
                                       int argc, wchar_t* argv[])
    : BinaryLauncherBase(
          info, path, argc, argv,
          RunfileRequestsOf(info, {{"bash_bin_path", true}, {"bash_file_rlocationpath", true}})) {}

std::wstring BashBinaryLauncher::EscapeArgument(const std::wstring& argument) const {
  return EscapeForBashRuntime(argument);
}

ExitCode BashBinaryLauncher::Launch() {
  std::wstring bash;
  const InterpreterSource source = ResolveInterpreter("bash_bin_path", L"bash", &bash);
  if (source == InterpreterSource::kConfigured) {
    // What the script starts finds the interpreter's companions; one found on PATH has them.
    std::wstring path;
    ReadEnv(L"PATH", &path);
    path += L';';
    path += DirNameOf(bash);
    WriteEnv(L"PATH", path);
  }
  const std::wstring script =
      Rlocation(LookupLaunchInfo("bash_file_rlocationpath"), true, "bash_file_rlocationpath");
  ChildOptions options;
  options.executable_exists = source != InterpreterSource::kNotFound;
  options.program_key = "bash_bin_path";
  options.not_on_path = !options.executable_exists;
  return RunChildProcess(bash, {L"-c", BuildBashCommand(script, GetArguments())}, options);
}

}  // namespace launcher
}  // namespace morva
