// The runfiles of a launcher: its MANIFEST file (found in the environment or beside the
// launcher), its runfiles directory and the workspace, and the lookup of a runfile's real path.
// A MANIFEST is read through a mapped view where its pages cannot fail to arrive, in blocks
// everywhere else.
#ifndef LAUNCHER_RUNFILES_RUNFILES_H_
#define LAUNCHER_RUNFILES_RUNFILES_H_

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/runfiles/manifest_lookup.h"

namespace morva {
namespace launcher {

// A runfile path that a launcher will resolve, as its launch data or command line names it.
struct RunfileRequest {
  std::wstring path;
  bool has_workspace_name;
};

// A path from the environment in the prefixed drive form "\\?\X:\...": without the prefix when
// the rest is shorter than MAX_PATH, with the prefix and backslashes only when it is longer.
// A path rooted on the current drive ("\dir\x") gets that drive, by the system's rules
// (GetFullPathNameW). Anything else comes back unchanged (the "\\?\UNC\", "\\.\" and "\??\" forms
// among it, which the path helpers take as namespace prefixes). Separators at the end go, but for
// a root's.
std::wstring NormalizeEnvironmentPath(const std::wstring& path);
// ReadEnv, then NormalizeEnvironmentPath; false, as for an unset variable, when the value is no
// Windows path (a Unix-style path exported by an MSYS2 or Cygwin shell): it names nothing the
// launcher could use. *value may then hold the value.
bool ReadPathEnv(const wchar_t* name, std::wstring* value);
// `relative` ('/' separators) below `dir`: "dir/relative"; below a prefixed dir, where '/' is no
// separator, "dir\relative" with backslashes only.
std::wstring JoinBelow(const std::wstring& dir, const std::wstring& relative);

class Runfiles {
 public:
  // Finds the MANIFEST (LocateManifest) and the runfiles directory (GetRunfilesDir) of the
  // launcher at `launcher_path`. Ends the process when the directory cannot be normalised.
  explicit Runfiles(const std::wstring& launcher_path);
  Runfiles(const Runfiles&) = delete;
  Runfiles& operator=(const Runfiles&) = delete;

  // One pass over the MANIFEST, when there is one, that finds the runfile paths of `wanted` in
  // the workspace `workspace`; any other costs a pass of its own. Ends the process when it
  // cannot be read.
  void Read(const std::wstring& workspace, const std::vector<RunfileRequest>& wanted);
  // The real path of a runfile. `has_workspace_name`: the path already starts with its
  // workspace name. Ends the process when a MANIFEST is in use and lacks the path, naming the
  // launch data key `key_name` whose value it is (null: none) in a second line.
  std::wstring Rlocation(std::wstring path, bool has_workspace_name,
                         const char* key_name = nullptr) const;
  // The MANIFEST in use, with forward slashes (but for a prefixed path); empty without one.
  const std::wstring& ManifestFile() const { return manifest_file; }
  // The runfiles directory in use, GetRunfilesDir's value: $RUNFILES_DIR when set, else the
  // directory beside the launcher; normalised, ASCII capitals lowered.
  const std::wstring& RunfilesDir() const { return runfiles_dir; }
  // <launcher>.exe.runfiles as the launcher's path writes it, whatever $RUNFILES_DIR says and
  // whether it exists: where a MANIFEST beside the launcher is looked for. The launcher base's
  // GetRunfilesPath is this path with backslashes.
  const std::wstring& DirBesideLauncher() const { return beside_dir; }
  // The runfiles variables of the child, in the launcher's environment, which the child
  // inherits: RUNFILES_DIR for a real runfiles tree (`symlink_runfiles`) or when no MANIFEST is
  // in use, else RUNFILES_MANIFEST_ONLY=1 and RUNFILES_MANIFEST_FILE (what was read, with forward
  // slashes).
  void ExportToChild(bool symlink_runfiles) const;

  // The first existing MANIFEST of: $RUNFILES_MANIFEST_FILE, $RUNFILES_DIR/MANIFEST,
  // <launcher>.exe.runfiles/MANIFEST, <launcher>.exe.runfiles_manifest. On false,
  // *manifest_path holds the last candidate.
  static bool LocateManifest(const std::wstring& launcher_path, std::wstring* manifest_path) {
    return LocateManifestBeside(DirBeside(launcher_path), manifest_path);
  }
  // $RUNFILES_DIR or <launcher>.exe.runfiles, absolute, normalised, ASCII capitals lowered. Ends
  // the process when it cannot be normalised.
  static std::wstring GetRunfilesDir(const std::wstring& launcher_path) {
    return RunfilesDirOrBeside(DirBeside(launcher_path));
  }
  // One validating pass over the MANIFEST file that finds the keys *lookup wants: mapped when
  // the file is certainly local (MayMapFile), read in blocks elsewhere (or with `map_file`
  // false). Nothing of the file stays open. Ends the process on any error.
  static void ReadManifest(const std::wstring& manifest_file, ManifestLookup* lookup,
                           bool map_file = true);
  // The MANIFEST key of a runfile path: "../" removed, or the workspace name put in front when
  // the path lacks it. False, *path untouched, for an absolute path, which is no runfile.
  static bool ToRunfileKey(const std::wstring& workspace, bool has_workspace_name,
                           std::wstring* path);

 private:
  // <launcher>.exe.runfiles for the launcher at `launcher_path`.
  static std::wstring DirBeside(const std::wstring& launcher_path);
  // LocateManifest and GetRunfilesDir for the runfiles directory `beside` the launcher.
  static bool LocateManifestBeside(const std::wstring& beside, std::wstring* manifest_path);
  static std::wstring RunfilesDirOrBeside(const std::wstring& beside);

  std::wstring beside_dir;
  std::wstring manifest_file;
  std::wstring runfiles_dir;
  std::wstring workspace;
  ManifestLookup lookup;
};

// What the system says of an opened file.
struct OpenedFileFacts {
  bool attributes_known = false;  // its attributes could be had
  uint32_t attributes = 0;
  bool remote_protocol = false;  // it answered the remote-protocol query: a redirector holds it
  bool volume_known = false;     // the volume of its final path was found
  unsigned drive_type = 0;       // GetDriveTypeW of that volume
};

// True when the file may be mapped: its final path is on a local fixed volume, no redirector
// holds it, and its data is present (not offline, not recalled on access, as a cloud
// placeholder is). A failing page read of a mapped view is an access fault that would end the
// launcher without its error line; any doubt reads in blocks.
bool MayMapFile(const OpenedFileFacts& facts);

// The facts of an opened file (`file` is a HANDLE). A remote-protocol query that the system does
// not support on the file (local files, and every file under Wine) counts as "not remote".
OpenedFileFacts FactsOfOpenedFile(void* file);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_RUNFILES_RUNFILES_H_
