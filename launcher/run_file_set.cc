#include "launcher/run_file_set.h"

#include <cwchar>

#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "src/main/cpp/util/file_windows.h"

namespace morva {
namespace launcher {
namespace {

const wchar_t kLockSuffix[] = L"-run.lock";
constexpr size_t kRandomLength = 10;

bool IsRandomName(const wchar_t* text, size_t length) {
  if (length != kRandomLength) return false;
  for (size_t i = 0; i < length; ++i) {
    const wchar_t c = text[i];
    if (!((c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9'))) {
      return false;
    }
  }
  return true;
}

bool IsDotEntry(const wchar_t* name) { return wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0; }

}  // namespace

RunFileSet::RunFileSet(const std::wstring& stem, const std::wstring& junction_base,
                       const std::wstring& random) {
  const std::wstring run = stem + L"-" + random;
  shown_[static_cast<int>(RunFile::kLock)] = run + kLockSuffix;
  shown_[static_cast<int>(RunFile::kFlagfile)] = run + L"-classpath.txt";
  shown_[static_cast<int>(RunFile::kJarManifest)] = run + L".jar_manifest";
  shown_[static_cast<int>(RunFile::kClasspathJar)] = run + L"-classpath.jar";
  shown_[static_cast<int>(RunFile::kJarToolDir)] = run + L"-jar-tmp";
  shown_[static_cast<int>(RunFile::kJunctionBase)] = junction_base;
  size_t longest = 0;
  for (int i = 0; i < kFiles; ++i) {
    system_[i] = ToAbsoluteWindowsPath(shown_[i].c_str());
    if (system_[i].size() > longest) longest = system_[i].size();
  }
  scratch_size_ = longest + 2 + MAX_PATH;
  scratch_.reset(new wchar_t[scratch_size_]);
}

bool RunFileSet::Lock() {
  lock_.Reset(CreateFileW(system_[static_cast<int>(RunFile::kLock)].c_str(), GENERIC_WRITE,
                          FILE_SHARE_READ, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  return lock_.IsValid();
}

bool RunFileSet::RemoveOne(const wchar_t* system_path, const wchar_t* shown, bool directory,
                           unsigned long long deadline, bool report) const {
  for (;;) {
    if (directory ? RemoveDirectoryW(system_path) : DeleteFileW(system_path)) return true;
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return true;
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
           RemoveOne(dir.c_str(), Path(file).c_str(), true, deadline, report);
  }
  do {
    const size_t length = wcslen(data.cFileName);
    if (IsDotEntry(data.cFileName) || length >= MAX_PATH) continue;
    wmemcpy(name, data.cFileName, length + 1);
    // A junction, or the empty directory that a refused junction leaves, goes as a directory:
    // removing a junction never touches what it leads to, and a directory that is not empty
    // stays.
    const bool directory = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    removed = RemoveOne(path, wyrle_util::SkipNamespacePrefix(path), directory, deadline, report) &&
              removed;
  } while (FindNextFileW(search.Get(), &data));
  return RemoveOne(dir.c_str(), Path(file).c_str(), true, deadline, report) && removed;
}

bool RunFileSet::Remove(unsigned long long deadline, bool report, const bool* kept,
                        const std::wstring& extra) const {
  bool removed = RemoveDirectoryTree(RunFile::kJarToolDir, deadline, report);
  for (const RunFile file : {RunFile::kFlagfile, RunFile::kJarManifest, RunFile::kClasspathJar}) {
    if (kept != nullptr && kept[static_cast<int>(file)]) continue;
    const int i = static_cast<int>(file);
    removed = RemoveOne(system_[i].c_str(), shown_[i].c_str(), false, deadline, report) && removed;
  }
  const bool keep_jar = kept != nullptr && kept[static_cast<int>(RunFile::kClasspathJar)];
  if (!extra.empty() && !keep_jar) {
    removed = RemoveOne(extra.c_str(), wyrle_util::SkipNamespacePrefix(extra.c_str()), false,
                        deadline, report) &&
              removed;
  }
  if (kept == nullptr || !kept[static_cast<int>(RunFile::kJunctionBase)]) {
    removed = RemoveDirectoryTree(RunFile::kJunctionBase, deadline, report) && removed;
  }
  if (!removed) return false;
  // Closed first: the lock is held without delete sharing.
  lock_.Reset(INVALID_HANDLE_VALUE);
  return RemoveOne(system_[0].c_str(), shown_[0].c_str(), false, deadline, report);
}

void RunFileSet::SweepAbandonedRuns(const std::wstring& stem, const std::wstring& junction_base,
                                    const std::wstring& own) {
  const std::wstring name = stem.substr(stem.find_last_of(L"\\/") + 1);
  const std::wstring pattern = ToAbsoluteWindowsPath((stem + L"-*" + kLockSuffix).c_str());
  WIN32_FIND_DATAW data;
  const windows::ScopedFindHandle search(FindFirstFileW(pattern.c_str(), &data));
  if (!search.IsValid()) return;
  const size_t suffix_length = wcslen(kLockSuffix);
  do {
    // STEM's name, "-", R, the suffix: nothing else is a run's lock.
    const std::wstring found = data.cFileName;
    if (found.size() != name.size() + 1 + kRandomLength + suffix_length ||
        found.compare(0, name.size(), name) != 0 || found[name.size()] != L'-' ||
        found.compare(found.size() - suffix_length, suffix_length, kLockSuffix) != 0) {
      continue;
    }
    const std::wstring random = found.substr(name.size() + 1, kRandomLength);
    if (!IsRandomName(random.c_str(), random.size()) || random == own) continue;
    const RunFileSet other(
        stem, junction_base.substr(0, junction_base.size() - kRandomLength) + random, random);
    // Opened without sharing: a live run holds its lock, and so does a second sweep.
    windows::ScopedFileHandle lock(CreateFileW(other.system_[0].c_str(), GENERIC_READ | DELETE, 0,
                                               nullptr, OPEN_EXISTING, 0, nullptr));
    if (!lock.IsValid()) continue;
    other.lock_ = std::move(lock);
    other.Remove(0, false, nullptr, std::wstring());
  } while (FindNextFileW(search.Get(), &data));
}

}  // namespace launcher
}  // namespace morva
