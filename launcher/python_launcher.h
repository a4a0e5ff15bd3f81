// The launcher of Python targets: the interpreter with the program in place of the launcher's
// own name, followed by the user's arguments.
#ifndef LAUNCHER_PYTHON_LAUNCHER_H_
#define LAUNCHER_PYTHON_LAUNCHER_H_

#include "launcher/binary_launcher_base.h"

namespace morva {
namespace launcher {

class PythonBinaryLauncher : public BinaryLauncherBase {
 public:
  PythonBinaryLauncher(const LaunchInfoMap& launch_info, const std::wstring& launcher_path,
                       int argc, wchar_t* argv[]);
  ExitCode Launch() override;
};

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_PYTHON_LAUNCHER_H_
