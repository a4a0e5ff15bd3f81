// The launcher of shell-script targets: bash -c "<script> <arguments>".
#ifndef LAUNCHER_BASH_LAUNCHER_H_
#define LAUNCHER_BASH_LAUNCHER_H_

#include <string>
#include <vector>

#include "launcher/bash_command.h"
#include "launcher/binary_launcher_base.h"

namespace morva {
namespace launcher {

class BashBinaryLauncher : public BinaryLauncherBase {
 public:
  BashBinaryLauncher(const LaunchInfoMap& launch_info, const std::wstring& launcher_path, int argc,
                     wchar_t* argv[]);
  ExitCode Launch() override;
  std::wstring EscapeArgument(const std::wstring& argument) const override;
};

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_BASH_LAUNCHER_H_
