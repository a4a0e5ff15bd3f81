/*
 * Builds the paths of one run's temporary files from a stem and a random name, and deletes them in
 * an order that lets a failed clean-up be taken up again. The lock file ties this together: Lock
 * creates it, Remove deletes it last, and SweepAbandonedRuns searches the disk for such files. For
 * each lock that it can open, the sweep builds a second RunFileSet with that run's name, gives it
 * the opened handle and calls the same Remove. The constructor allocates the paths and the scratch
 * buffer beforehand, so that removal can do without the heap.
 */
#include "launcher/process/run_file_set.h"

#include <cstring>
#include <cwchar>

#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "src/main/cpp/util/file_windows.h"

namespace morva {
namespace launcher {
namespace {

const wchar_t kLockSuffix[] = L"-run.lock";
// The sweep accepts only an R of exactly this length; a run named otherwise would never be swept.
constexpr size_t kRandomLength = 10;

bool IsDotEntry(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

}  // namespace

RunFileSet::RunFileSet(const std::wstring& stem, const std::wstring& junction_base,
                       const std::wstring& random) {
  // In the order of RunFile, whose values index system_. The sixth path, the junction base, comes
  // in whole and needs no suffix.
  static const wchar_t* const kSuffixes[] = {kLockSuffix, L"-classpath.txt", L".jar_manifest",
                                             L"-classpath.jar", L"-jar-tmp"};
  std::wstring run = stem;
  run += L'-';
  run += random;
  size_t longest = 0;
  for (int i = 0; i < kFiles; ++i) {
    system_[i] = ToAbsoluteWindowsPath(i < kFiles - 1 ? (run + kSuffixes[i]).c_str()
                                                      : junction_base.c_str());
    if (system_[i].size() > longest) longest = system_[i].size();
  }
  // Room behind the longest path for the separator, a name of at most MAX_PATH - 1 characters and
  // the terminator.
  scratch_size_ = longest + 2 + MAX_PATH;
  scratch_.reset(new wchar_t[scratch_size_]);
}

const wchar_t* RunFileSet::Shown(RunFile file) const {
  return wyrle_util::SkipNamespacePrefix(system_[static_cast<int>(file)].c_str());
}

bool RunFileSet::Lock() {
  // CREATE_NEW fails on an existing name, so two runs cannot share a lock. Sharing for reading
  // alone makes the sweep's open, which asks for DELETE, fail while this handle lives.
  lock_.Reset(CreateFileW(system_[static_cast<int>(RunFile::kLock)].c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (lock_.IsValid()) Trace("run files: made the lock %s", Shown(RunFile::kLock));
  return lock_.IsValid();
}

bool RunFileSet::RemoveOne(const wchar_t* system_path, const wchar_t* shown, bool directory,
                           unsigned long long deadline, bool report) const {
  for (;;) {
    if (directory ? RemoveDirectoryW(system_path) : DeleteFileW(system_path)) {
      // A trace line allocates: none once memory has run out (report is false then).
      if (report) Trace("run files: removed %s", shown);
      return true;
    }
    const DWORD error = GetLastError();
    // Remove does not know which files the run got to make, so one that is not there counts as
    // removed.
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
    // Only a sharing violation is worth waiting for. A deadline of 0 has already passed, so the
    // first failure is final.
    if (error != ERROR_SHARING_VIOLATION || GetTickCount64() >= deadline) {
      if (report) {
        SetLastError(error);
        PrintError("Couldn't remove %s: %hs", shown, DescribeLastError().c_str());
      }
      return false;
    }
    Sleep(20);
  }
}

bool RunFileSet::RemoveDirectoryTree(RunFile file, unsigned long long deadline, bool report) const {
  const std::wstring& dir = system_[static_cast<int>(file)];
  wchar_t* const path = scratch_.get();
  wmemcpy(path, dir.c_str(), dir.size());
  path[dir.size()] = L'\\';
  wchar_t* const name = path + dir.size() + 1;
  name[0] = L'*';
  name[1] = L'\0';
  bool removed = true;
  WIN32_FIND_DATAW data;
  const windows::ScopedFindHandle search(FindFirstFileW(path, &data));
  if (!search.IsValid()) {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ||
           RemoveOne(dir.c_str(), Shown(file), true, deadline, report);
  }
  do {
    const size_t length = wcslen(data.cFileName);
    if (IsDotEntry(data.cFileName) || length >= MAX_PATH) continue;
    wmemcpy(name, data.cFileName, length + 1);
    // A junction, or the empty directory that a refused junction leaves, goes as a directory:
    // removing a junction never touches what it leads to, and a directory that is not empty
    // stays.
    const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // The call stands left of && so that an earlier failure does not keep the remaining entries
    // from being tried.
    removed = RemoveOne(path, wyrle_util::SkipNamespacePrefix(path), directory, deadline, report) &&
              removed;
  } while (FindNextFileW(search.Get(), &data));
  return RemoveOne(dir.c_str(), Shown(file), true, deadline, report) && removed;
}

bool RunFileSet::Remove(unsigned long long deadline, bool report, const bool* kept,
                        const std::wstring& extra) const {
  bool removed = RemoveDirectoryTree(RunFile::kJarToolDir, deadline, report);
  for (const RunFile file : {RunFile::kFlagfile, RunFile::kJarManifest, RunFile::kClasspathJar}) {
    if (kept[static_cast<int>(file)]) continue;
    const int i = static_cast<int>(file);
    removed = RemoveOne(system_[i].c_str(), Shown(file), false, deadline, report) && removed;
  }
  // The extra path is the jar too, so the jar's flag decides for both.
  if (!extra.empty() && !kept[static_cast<int>(RunFile::kClasspathJar)]) {
    removed = RemoveOne(extra.c_str(), wyrle_util::SkipNamespacePrefix(extra.c_str()), false,
                        deadline, report) &&
              removed;
  }
  if (!kept[static_cast<int>(RunFile::kJunctionBase)]) {
    removed = RemoveDirectoryTree(RunFile::kJunctionBase, deadline, report) && removed;
  }
  // With the lock left on disk, a later sweep can still find this run.
  if (!removed) return false;
  // Closed first: the lock is held without delete sharing.
  lock_.Reset(INVALID_HANDLE_VALUE);
  return RemoveOne(system_[0].c_str(), Shown(RunFile::kLock), false, deadline, report);
}

void RunFileSet::SweepAbandonedRuns(const std::wstring& stem, const std::wstring& junction_base) {
  const wchar_t* const name = stem.c_str() + stem.find_last_of(L"\\/") + 1;
  const size_t name_size = wcslen(name);
  const size_t suffix_size = sizeof(kLockSuffix) / sizeof(wchar_t) - 1;
  WIN32_FIND_DATAW data;
  const windows::ScopedFindHandle search(
      FindFirstFileW(ToAbsoluteWindowsPath((stem + L"-*" + kLockSuffix).c_str()).c_str(), &data));
  if (!search.IsValid()) return;
  do {
    // STEM's name, "-", R, the suffix: nothing else is a run's lock.
    const wchar_t* const found = data.cFileName;
    // For a copy named tool the length must be 4 + 1 + 10 + 9 = 24. The search pattern also
    // matches the locks of a copy named tool-x, which have 26 and belong to another stem.
    const wchar_t* const random = found + name_size + 1;
    // The run's own lock is held: it cannot be opened below.
    if (wcslen(found) != name_size + 1 + kRandomLength + suffix_size ||
        memcmp(found, name, name_size * sizeof(wchar_t)) != 0 || found[name_size] != L'-' ||
        wcscmp(random + kRandomLength, kLockSuffix) != 0) {
      continue;
    }
    const std::wstring other_random(random, kRandomLength);
    std::wstring other_base = junction_base;
    // Only the last ten characters differ between runs: EXE.j-aaaaaaaaaa becomes EXE.j-bbbbbbbbbb.
    // The base must be at least that long, or the subtraction wraps around.
    other_base.replace(other_base.size() - kRandomLength, kRandomLength, other_random);
    const RunFileSet other(stem, other_base, other_random);
    // Opened without sharing: a live run holds its lock, and so does a second sweep.
    other.lock_.Reset(CreateFileW(other.system_[0].c_str(), GENERIC_READ | DELETE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr));
    static const bool kNothingKept[kFiles] = {};
    if (!other.lock_.IsValid()) continue;
    Trace("run files: %s: a gone run's lock", other.Shown(RunFile::kLock));
    // One try for each file. If any stays, the handle closes with `other` and the lock file
    // remains.
    other.Remove(0, false, kNothingKept, std::wstring());
  } while (FindNextFileW(search.Get(), &data));
}

}  // namespace launcher
}  // namespace morva
