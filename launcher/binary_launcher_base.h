// The abstract launcher: launch-info lookups, runfiles (MANIFEST file and runfiles directory),
// command-line assembly and the start of the child process. The concrete launchers implement
// Launch().
#ifndef LAUNCHER_BINARY_LAUNCHER_BASE_H_
#define LAUNCHER_BINARY_LAUNCHER_BASE_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "launcher/command_line.h"
#include "launcher/error_output.h"
#include "launcher/interpreter_search.h"
#include "launcher/launch_data/launch_info.h"
#include "launcher/runfiles/manifest_lookup.h"
#include "launcher/runfiles/runfiles.h"

namespace morva {
namespace launcher {

typedef uint32_t ExitCode;

// How RunChildProcess starts a child.
struct ChildOptions {
  // CREATE_NO_WINDOW in every case (the jar tool's own console stays hidden).
  bool suppress_console_window = false;
  // False when the program was not found: the start fails with error 2 without an attempt.
  bool executable_exists = true;
  // The child's standard input, output and error, exactly these (see CreateChildProcess); null:
  // the launcher's situation decides.
  void* const* standard_handles = nullptr;
  // False for a child that is a step of the run (the jar tool): a console event after its end
  // still stops the run. The target's end gives the run its exit code.
  bool target = true;
  // The launch data key that names the program (null: none), and whether the name was looked
  // for on PATH and found nothing: what a failed start's error says was looked for.
  const char* program_key = nullptr;
  bool not_on_path = false;
};

// The launch-info value of `key`, empty when it is missing.
std::wstring LaunchInfoValue(const LaunchInfoMap& launch_info, const char* key);

// A launch data key whose value is a runfile path that a launcher resolves.
struct RunfilePathKey {
  const char* key;
  bool has_workspace_name;
};
// The requests for the values of `keys` (a missing key: an empty path).
std::vector<RunfileRequest> RunfileRequestsOf(const LaunchInfoMap& launch_info,
                                              std::initializer_list<RunfilePathKey> keys);

class BinaryLauncherBase {
 public:
  // Locates and reads the MANIFEST, computes the runfiles directory and copies the arguments.
  // The one pass over the MANIFEST finds the runfile paths of `wanted`, the ones that Launch()
  // will resolve; any other costs a pass of its own. Ends the process when `workspace_name` or
  // `symlink_runfiles_enabled` is missing, or the runfiles cannot be read. `launch_info` must
  // outlive the launcher.
  BinaryLauncherBase(const LaunchInfoMap& launch_info, const std::wstring& launcher_path, int argc,
                     wchar_t* argv[], const std::vector<RunfileRequest>& wanted = {});
  BinaryLauncherBase(const BinaryLauncherBase&) = delete;
  BinaryLauncherBase& operator=(const BinaryLauncherBase&) = delete;

  // Runs the target and gives its exit code.
  virtual ExitCode Launch() = 0;
  // Quotes one argument of the child's command line; by default EscapeWindowsArgument.
  virtual std::wstring EscapeArgument(const std::wstring& argument) const;
  // Removes the files and junctions that this run has made so far, reporting what it cannot
  // remove and never ending the process. Called on every way out: after Launch, from Die, and
  // when Ctrl+C ends the launcher between two children.
  virtual void RemoveTemporaryFiles(unsigned long long /*deadline*/) const {}

  // The rules of command_line.h, by the names a reader of the launcher's contract looks for.
  static std::wstring EscapeWindowsArgument(const std::wstring& argument);
  static std::wstring JoinCommandLine(const std::wstring& executable,
                                      const std::vector<std::wstring>& arguments);
  // JoinCommandLine into the caller's buffer of kCommandLineBufferSize characters. Ends the
  // process with "Command line too long: %s" for more than kMaxCommandLineLength characters.
  static void BuildCommandLine(const std::wstring& executable,
                               const std::vector<std::wstring>& arguments, wchar_t* command_line);

  // The runfiles operations of runfiles.h, by the names a reader of the launcher's contract
  // looks for.
  static bool LocateManifest(const std::wstring& launcher_path, std::wstring* manifest_path) {
    return Runfiles::LocateManifest(launcher_path, manifest_path);
  }
  static std::wstring GetRunfilesDir(const std::wstring& launcher_path) {
    return Runfiles::GetRunfilesDir(launcher_path);
  }
  static void ReadManifest(const std::wstring& manifest_file, ManifestLookup* lookup,
                           bool map_file = true) {
    Runfiles::ReadManifest(manifest_file, lookup, map_file);
  }
  static bool ToRunfileKey(const std::wstring& workspace, bool has_workspace_name,
                           std::wstring* path) {
    return Runfiles::ToRunfileKey(workspace, has_workspace_name, path);
  }

 protected:
  // Not virtual: a launcher is destroyed as what it is, never through this base (the launcher's
  // process ends without destroying the one it ran), so no launcher carries a destructor in its
  // table of virtual functions.
  ~BinaryLauncherBase() = default;

  // The launch-info value of `key`; ends the process when it is missing.
  std::wstring LookupLaunchInfo(const char* key) const;
  // The launch-info value of `key`, empty when it is missing: LaunchInfoValue on this
  // launcher's own data (the free function serves what runs before a launcher exists).
  std::wstring LookupLaunchInfoOrEmpty(const char* key) const;
  const std::wstring& GetLauncherPath() const { return launcher_path; }
  const std::vector<std::wstring>& GetArguments() const { return arguments; }
  // <launcher>.exe.runfiles with backslashes, whatever the environment says
  // (Runfiles::DirBesideLauncher); not the directory in use, which GetRunfilesDir names.
  std::wstring GetRunfilesPath() const;

  // The real path of a runfile (Runfiles::Rlocation).
  std::wstring Rlocation(std::wstring path, bool has_workspace_name,
                         const char* key_name = nullptr) const {
    return runfiles.Rlocation(std::move(path), has_workspace_name, key_name);
  }

  // The interpreter that the launch data's value of `key` names (FindInterpreter).
  using InterpreterSource = launcher::InterpreterSource;
  InterpreterSource ResolveInterpreter(const char* key, const std::wstring& bare_name,
                                       std::wstring* interpreter) const {
    const std::wstring value = LookupLaunchInfo(key);
    Trace("interpreter: %hs is \"%s\"", key, value.c_str());
    return FindInterpreter(key, value, bare_name, runfiles, interpreter);
  }

  // Escapes the arguments, prints them instead for a dry run ("--print_launcher_command"),
  // sets the runfiles variables, starts the child, waits for it and gives its exit code (the
  // Windows error code when it cannot be started).
  ExitCode RunChildProcess(const std::wstring& executable,
                           const std::vector<std::wstring>& arguments,
                           const ChildOptions& options = ChildOptions()) const;

 private:
  const std::wstring launcher_path;
  const LaunchInfoMap& launch_info;
  Runfiles runfiles;
  std::vector<std::wstring> arguments;
  bool symlink_runfiles;
};

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_BINARY_LAUNCHER_BASE_H_
