#include "launcher/python_launcher.h"

#include "launcher/launcher_util.h"
#include "launcher/process/windowless.h"

namespace morva {
namespace launcher {

PythonBinaryLauncher::PythonBinaryLauncher(const LaunchInfoMap& info, const std::wstring& path,
                                           int argc, wchar_t* argv[])
    : BinaryLauncherBase(
          info, path, argc, argv,
          RunfileRequestsOf(info, {{"python_bin_path", true}, {"python_file_short_path", false}})) {
}

ExitCode PythonBinaryLauncher::Launch() {
  std::wstring python;
  const InterpreterSource source = ResolveInterpreter("python_bin_path", L"python", &python);

  std::vector<std::wstring> child_arguments = GetArguments();
  std::wstring program;
  const std::wstring short_path = LookupLaunchInfoOrEmpty("python_file_short_path");
  if (!short_path.empty()) {
    program = Rlocation(short_path, false, "python_file_short_path");
  } else {
    const std::wstring use_zip = LookupLaunchInfo("use_zip_file");
    program = PathWithoutExeSuffix(GetLauncherPath());
    if (use_zip == L"1") program += L".zip";
  }
  if (child_arguments.empty()) {
    child_arguments.push_back(program);  // started without even a program name
  } else {
    child_arguments[0] = program;
  }
  ChildOptions options;
  options.executable_exists = source != InterpreterSource::kNotFound;
  options.program_key = "python_bin_path";
  options.not_on_path = !options.executable_exists;
  return RunChildProcess(python, child_arguments, options);
}

}  // namespace launcher
}  // namespace morva
