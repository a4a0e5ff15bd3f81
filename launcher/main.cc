// The launcher's entry point: reads the launch data appended to its own file, chooses the
// launcher for the target's `binary_type`, runs it once and exits with its exit code. The
// process's start before it, and the library overrides of a build without exceptions, are in
// startup.cc.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "launcher/bash_launcher.h"
#include "launcher/binary_launcher_base.h"
#include "launcher/error_output.h"
#include "launcher/java/java_launcher.h"
#include "launcher/launch_data/launch_info.h"
#include "launcher/launch_data/launch_keys.h"
#include "launcher/launcher_util.h"
#include "launcher/process/console_control.h"
#include "launcher/process/run_lock.h"
#include "launcher/python_launcher.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/logging.h"
#include "src/main/native/windows/file.h"

namespace morva {
namespace launcher {
namespace {

std::wstring GetExecutableFileName() {
  constexpr DWORD kSize = 0x8000;
  std::unique_ptr<wchar_t[]> buffer(new wchar_t[kSize]);
  const DWORD length = GetModuleFileNameW(nullptr, buffer.get(), kSize);
  if (length == 0 || length >= kSize) Die("Failed to obtain executable filename");
  return std::wstring(buffer.get(), length);
}

// The absolute long form of the executable's path, without namespace prefix. When the long
// form cannot be had, the absolute path itself serves.
std::wstring ToLongAbsolutePath(const std::wstring& path) {
  const std::wstring absolute = ToAbsoluteWindowsPath(path.c_str());
  std::unique_ptr<wchar_t[]> long_path;
  const std::wstring error = windows::GetLongPath(absolute.c_str(), &long_path);
  if (!error.empty()) {
    PrintError("Failed to get long path for %s: %s", path.c_str(), error.c_str());
    return wyrle_util::SkipNamespacePrefix(absolute.c_str());
  }
  return wyrle_util::SkipNamespacePrefix(long_path.get());
}

BinaryType ChooseBinaryType(const LaunchInfoMap& launch_info) {
  const auto entry = launch_info.find("binary_type");
  if (entry == launch_info.end()) {
    Die("Cannot find key \"%hs\" from launch data.", "binary_type");
  }
  Trace("binary type: %s", entry->second.c_str());
  // The names are ASCII: compared character by character with the wide value.
  for (size_t i = 0; i < kBinaryTypeCount; ++i) {
    const char* name = kBinaryTypes[i];
    size_t at = 0;
    while (name[at] != '\0' && entry->second[at] == static_cast<wchar_t>(name[at])) ++at;
    if (name[at] == '\0' && at == entry->second.size()) return static_cast<BinaryType>(i);
  }
  PrintError("Unknown binary type, cannot launch anything.");
  Die("binary_type is \"%s\"; the types: Bash, Python, Java", entry->second.c_str());
}

// Ends the run when the launch data lacks a key that every run of the target's type reads.
void CheckRequiredKeys(BinaryType type, const LaunchInfoMap& launch_info) {
  const char* missing =
      FirstMissingLaunchKey(kBinaryTypes[static_cast<int>(type)], false,
                            [&launch_info](const char* key) -> const std::wstring* {
                              const auto entry = launch_info.find(key);
                              return entry == launch_info.end() ? nullptr : &entry->second;
                            });
  if (missing != nullptr) Die("Cannot find key \"%hs\" from launch data.\n", missing);
}

// The launcher of the type. It is never destroyed: the process ends after its one run, and
// holds nothing but memory, which the system reclaims at the exit without a walk over the
// launcher's strings.
BinaryLauncherBase* CreateLauncher(BinaryType type, const LaunchInfoMap& launch_info,
                                   const std::wstring& launcher_path, int argc, wchar_t** argv) {
  switch (type) {
    case BinaryType::kPython:
      return new PythonBinaryLauncher(launch_info, launcher_path, argc, argv);
    case BinaryType::kBash:
      return new BashBinaryLauncher(launch_info, launcher_path, argc, argv);
    case BinaryType::kJava:
      return new JavaBinaryLauncher(launch_info, launcher_path, argc, argv);
  }
  return nullptr;
}

}  // namespace

int Main(int argc, wchar_t** argv) {
  InitDiagnostics();
  InstallConsoleControlHandler();
  // The utility library's fatal ends (its status 36 and 37) remove the run's files first too.
  wyrle_util::SetFatalExitHook(&RemoveRunFiles);
  const std::wstring launcher_path = ToLongAbsolutePath(GetExecutableFileName());
  LaunchInfoMap launch_info;
  if (!ReadLaunchInfo(launcher_path, &launch_info)) Die("Failed to parse launch info.");
  const BinaryType type = ChooseBinaryType(launch_info);
  CheckRequiredKeys(type, launch_info);
  BinaryLauncherBase* const launcher = CreateLauncher(type, launch_info, launcher_path, argc, argv);
  // The launcher owns the files its run makes: they go on every way out, an error's included.
  SetRunFilesOwner(
      [](const void* owner, unsigned long long deadline) {
        static_cast<const BinaryLauncherBase*>(owner)->RemoveTemporaryFiles(deadline);
      },
      launcher);
  const ExitCode exit_code = launcher->Launch();
  // One step under the run lock: a console event that comes meanwhile waits for the files to be
  // gone, and one that comes after finds nothing left to remove.
  RemoveRunFiles();
  ShowCollectedErrors();
  return static_cast<int>(exit_code);
}

}  // namespace launcher
}  // namespace morva

int wmain(int argc, wchar_t* argv[]) { return morva::launcher::Main(argc, argv); }
