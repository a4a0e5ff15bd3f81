#include "launcher/python_launcher.h"

#include "launcher/launcher_util.h"

namespace morva {
namespace launcher {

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
  return RunChildProcess(python, arguments, false, source != InterpreterSource::kNotFound);
}

}  // namespace launcher
}  // namespace morva
