// The files that one run of a copy makes beside it, and their removal, by the run itself or by a
// later run of the copy once the first is gone (ended from outside, it could not remove them).
// Named by the copy's path without ".exe" (STEM), the junction base's (EXE.j-R) and the run's
// random name R:
//   STEM-R-run.lock        the mark of a live run: held open without delete sharing from before
//                          the first of the others is made, it closes with the process however
//                          that ends
//   STEM-R-classpath.txt   the argument file
//   STEM-R.jar_manifest    the classpath jar's manifest, STEM-R-classpath.jar the jar,
//   STEM-R-jar-tmp\        the jar tool's java.io.tmpdir, where it writes the jar before it
//                          renames it onto its path: a jar tool ended early leaves its file
//                          there, not in %TEMP%
//   EXE.j-R\               the classpath jar's junctions
#ifndef LAUNCHER_PROCESS_RUN_FILE_SET_H_
#define LAUNCHER_PROCESS_RUN_FILE_SET_H_

#include <windows.h>

#include <memory>
#include <string>

#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {

enum class RunFile { kLock, kFlagfile, kJarManifest, kClasspathJar, kJarToolDir, kJunctionBase };

class RunFileSet {
 public:
  static constexpr int kFiles = 6;  // the values of RunFile

  // `stem` and `junction_base` absolute; `random` the run's name R.
  RunFileSet(const std::wstring& stem, const std::wstring& junction_base,
             const std::wstring& random);

  // A file's path as messages and children show it (no namespace prefix).
  std::wstring Path(RunFile file) const { return Shown(file); }

  // Makes and holds the lock: false, the system's error in GetLastError(), when it cannot.
  bool Lock();
  bool Locked() const { return lock_.IsValid(); }

  // Removes the files, those that `kept` (kFiles flags, by RunFile) keeps excepted (a dry run's),
  // the junctions as links (their targets untouched), and the directory of the jar tool with what
  // it left; `extra` (empty: none) is one more file to remove, the jar as the jar tool got it. A
  // file that another process holds without delete sharing is tried again until `deadline`
  // (GetTickCount64); each that stays is reported on standard error with `report`. The lock goes
  // last, and only when nothing else stayed. Allocates nothing: it serves a run whose memory ran
  // out. True when nothing stayed.
  bool Remove(unsigned long long deadline, bool report, const bool* kept,
              const std::wstring& extra) const;

  // Removes the files of every earlier run of the copy at `stem` whose lock nobody holds (the
  // run is gone), trying each file once; a run whose files cannot all go keeps its lock, for a
  // later sweep (the sweeping run holds its own lock: its files stay). One directory
  // search. `junction_base` is the sweeping run's, whose last characters are its R.
  static void SweepAbandonedRuns(const std::wstring& stem, const std::wstring& junction_base);

 private:
  // Removes the entries right under the directory `file` and then it: false when one stays.
  bool RemoveDirectoryTree(RunFile file, unsigned long long deadline, bool report) const;
  bool RemoveOne(const wchar_t* system_path, const wchar_t* shown, bool directory,
                 unsigned long long deadline, bool report) const;

  const wchar_t* Shown(RunFile file) const;
  std::wstring system_[kFiles];  // absolute, with the namespace prefix, for any length
  // Room for a directory's entry path: the longest directory, "\", a file name.
  std::unique_ptr<wchar_t[]> scratch_;
  size_t scratch_size_ = 0;
  mutable windows::ScopedFileHandle lock_;
};

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_PROCESS_RUN_FILE_SET_H_
