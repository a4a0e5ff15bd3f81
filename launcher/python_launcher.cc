#include "launcher/python_launcher.h"

#include "launcher/launcher_util.h"

namespace morva {
namespace launcher {

PythonBinaryLauncher::PythonBinaryLauncher(const LaunchInfoMap& launch_info,
                                           const std::wstring& launcher_path, int argc,
                                           wchar_t* argv[])
    : BinaryLauncherBase(launch_info, launcher_path, argc, argv,
                         {{LaunchInfoValue(launch_info, "python_bin_path"), true},
                          {LaunchInfoValue(launch_info, "python_file_short_path"), false}}) {}

ExitCode PythonBinaryLauncher::Launch() {
  std::wstring python;
  const InterpreterSource source =
      ResolveInterpreter(LookupLaunchInfo("python_bin_path"), L"python", &python);

  std::vector<std::wstring> arguments = GetArguments();
  std::wstring program;
  const std::wstring short_path = LookupLaunchInfoOrEmpty("python_file_short_path");
  if (!short_path.empty()) {
    program = Rlocation(short_path, false);
  } else {
    const std::wstring use_zip = LookupLaunchInfo("use_zip_file");
    program = PathWithoutExeSuffix(GetLauncherPath());
    if (use_zip == L"1") program += L".zip";
  }
  if (arguments.empty()) {
    arguments.push_back(program);  // started without even a program name
  } else {
    arguments[0] = program;
  }
  ChildOptions options;
  options.executable_exists = source != InterpreterSource::kNotFound;
  return RunChildProcess(python, arguments, options);
}

}  // namespace launcher
}  // namespace morva
