// Runfiles discovery: the MANIFEST file, the runfiles directory and runfile lookup.
#include "launcher/runfiles/runfiles.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>

#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/number_text.h"
#include "src/main/native/windows/path_text.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {
namespace {

// A read-only view of a whole file, unmapped on destruction.
class FileView {
 public:
  // Maps the first `size` bytes of `file`; false when the system refuses.
  bool Map(HANDLE file, uint64_t size) {
    windows::ScopedKernelHandle mapping(
        CreateFileMappingW(file, nullptr, PAGE_READONLY, 0, 0, nullptr));
    if (!mapping.IsValid() || size > SIZE_MAX) return false;
    mapped_view = static_cast<const char*>(
        MapViewOfFile(mapping.Get(), FILE_MAP_READ, 0, 0, static_cast<size_t>(size)));
    return mapped_view != nullptr;
  }
  ~FileView() {
    if (mapped_view != nullptr) UnmapViewOfFile(mapped_view);
  }
  const char* data() const { return mapped_view; }

 private:
  const char* mapped_view = nullptr;
};

// The most of a bad line that its error shows: a line of any length is one line of stderr.
constexpr size_t kBadLineShown = 300;

// The line `number` of `manifest_file`, `bad_line`, is no MANIFEST line.
[[noreturn]] void DieOfBadLine(const std::wstring& manifest_file, uint64_t number,
                               const std::string& bad_line) {
  // A long line is cut at the start of a character, never inside one.
  size_t shown = bad_line.size();
  std::string all;
  if (shown > kBadLineShown) {
    shown = kBadLineShown;
    while (shown > 0 && (static_cast<unsigned char>(bad_line[shown]) & 0xC0) == 0x80) --shown;
    all = "... (" + windows::DecimalText<char>(bad_line.size()) + " bytes in all)";
  }
  PrintError("Wrong MANIFEST format at line: %s%hs",
             wyrle_util::CstringToWstring(bad_line.substr(0, shown)).c_str(), all.c_str());
  Die("That is line %u of the MANIFEST %s", static_cast<unsigned>(number), manifest_file.c_str());
}

// ReadFile for the pass in blocks.
bool ReadFileBlock(void* file, char* buffer, size_t size, size_t* read) {
  DWORD got = 0;
  if (!ReadFile(static_cast<HANDLE>(file), buffer, static_cast<DWORD>(size), &got, nullptr)) {
    return false;
  }
  *read = got;
  return true;
}

// The path of an opened file, in the form `flags` asks for; empty when the system has none.
std::wstring FinalPathOf(HANDLE file, DWORD flags) {
  const DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, flags);
  std::wstring path(size, L'\0');
  if (size == 0 || GetFinalPathNameByHandleW(file, &path[0], size, flags) != size - 1) return L"";
  path.resize(size - 1);
  return path;
}

}  // namespace

bool MayMapFile(const OpenedFileFacts& facts) {
  // FILE_ATTRIBUTE_OFFLINE, _RECALL_ON_OPEN and _RECALL_ON_DATA_ACCESS (not in every SDK).
  constexpr uint32_t kDataElsewhere = 0x00001000 | 0x00040000 | 0x00400000;
  return facts.attributes_known && (facts.attributes & kDataElsewhere) == 0 &&
         !facts.remote_protocol && facts.volume_known && facts.drive_type == DRIVE_FIXED;
}

OpenedFileFacts FactsOfOpenedFile(void* file) {
  OpenedFileFacts facts;
  FILE_BASIC_INFO basic;
  if (GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof(basic))) {
    facts.attributes_known = true;
    facts.attributes = basic.FileAttributes;
  }
  FILE_REMOTE_PROTOCOL_INFO remote;
  facts.remote_protocol =
      GetFileInformationByHandleEx(file, FileRemoteProtocolInfo, &remote, sizeof(remote)) != 0;
  // The volume that holds the file's data, whatever links or mount points the path it was
  // opened by went through; a volume without a drive letter by its GUID name.
  std::wstring path = FinalPathOf(file, VOLUME_NAME_DOS);
  if (path.empty()) path = FinalPathOf(file, VOLUME_NAME_GUID);
  // Drive types are asked of "C:\", which every system answers as it should (Wine takes
  // "\\?\C:\" for a fixed drive whatever the drive is).
  const bool drive_form =
      path.size() >= 7 && path.compare(0, 4, L"\\\\?\\") == 0 && path[5] == L':';
  if (drive_form) path.erase(0, 4);
  if (!path.empty()) {
    std::unique_ptr<wchar_t[]> root(new wchar_t[path.size() + 1]);
    if (GetVolumePathNameW(path.c_str(), root.get(), static_cast<DWORD>(path.size() + 1))) {
      facts.volume_known = true;
      facts.drive_type = GetDriveTypeW(root.get());
    }
  }
  return facts;
}

namespace {

// `path` without separators at its end, but for a root's ("C:\\", "\\"): what the child is handed
// names the file or directory that was read, which Windows does not open with a separator after
// a file's name.
std::wstring WithoutTrailingSeparators(std::wstring path) {
  while (path.size() > 1 && (path.back() == L'\\' || path.back() == L'/') &&
         !wyrle_util::IsRootPathW(path)) {
    path.pop_back();
  }
  return path;
}

std::wstring NormalizeEnvironmentPathWithSeparators(const std::wstring& path) {
  // Rooted on the current drive ("\dir\x"): the drive comes from the system, before a later
  // turn of '\' into '/' makes it look like a Unix path.
  if (path.size() >= 2 && path[0] == L'\\' && path[1] != L'\\' && path[1] != L'/' &&
      wyrle_util::SkipNamespacePrefix(path.c_str()) == path.c_str()) {
    const DWORD size = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    std::wstring full(size, L'\0');
    if (size > 0 && GetFullPathNameW(path.c_str(), size, &full[0], nullptr) == size - 1) {
      full.resize(size - 1);
      return full;
    }
    return path;
  }
  const bool drive_form = path.size() >= 7 && path.compare(0, 4, L"\\\\?\\") == 0 &&
                          iswalpha(path[4]) && path[5] == L':' && path[6] == L'\\';
  if (!drive_form) return path;
  if (path.size() - 4 < MAX_PATH) return path.substr(4);
  std::wstring prefixed = path;
  windows::ReplaceAll(&prefixed, L'/', L'\\');
  return prefixed;
}

}  // namespace

std::wstring NormalizeEnvironmentPath(const std::wstring& path) {
  return WithoutTrailingSeparators(NormalizeEnvironmentPathWithSeparators(path));
}

bool ReadPathEnv(const wchar_t* name, std::wstring* value) {
  if (!ReadEnv(name, value)) return false;
  *value = NormalizeEnvironmentPath(*value);
  return IsWindowsPath(*value);
}

std::wstring JoinBelow(const std::wstring& dir, const std::wstring& relative) {
  if (wyrle_util::SkipNamespacePrefix(dir.c_str()) == dir.c_str()) return dir + L"/" + relative;
  std::wstring joined = dir;
  joined += L'\\';
  joined += relative;
  windows::ReplaceAll(&joined, L'/', L'\\');
  return joined;
}

Runfiles::Runfiles(const std::wstring& launcher_path) : beside_dir(DirBeside(launcher_path)) {
  std::wstring manifest_path;
  if (LocateManifestBeside(beside_dir, &manifest_path)) {
    // Forward slashes, but for a prefixed path, where they are no separators.
    if (wyrle_util::SkipNamespacePrefix(manifest_path.c_str()) == manifest_path.c_str()) {
      windows::ReplaceAll(&manifest_path, L'\\', L'/');
    }
    manifest_file = manifest_path;
  }
  runfiles_dir = RunfilesDirOrBeside(beside_dir);
  if (Tracing() && manifest_file.empty() && !IsExistingDirectory(runfiles_dir.c_str())) {
    Trace("runfiles: no MANIFEST, no directory: taken unchecked");
  }
}

void Runfiles::ExportToChild(bool symlink_runfiles) const {
  if (symlink_runfiles || manifest_file.empty()) {
    Trace("runfiles: child gets RUNFILES_DIR=%s", runfiles_dir.c_str());
    WriteEnv(L"RUNFILES_DIR", runfiles_dir);
  } else {
    Trace("runfiles: child gets RUNFILES_MANIFEST_ONLY=1 RUNFILES_MANIFEST_FILE=%s",
          manifest_file.c_str());
    WriteEnv(L"RUNFILES_MANIFEST_ONLY", L"1");
    WriteEnv(L"RUNFILES_MANIFEST_FILE", manifest_file);
  }
}

std::wstring Runfiles::DirBeside(const std::wstring& launcher_path) {
  std::wstring dir = PathWithExeSuffix(launcher_path);
  dir += L".runfiles";
  return dir;
}

void Runfiles::Read(const std::wstring& workspace_name, const std::vector<RunfileRequest>& wanted) {
  workspace = workspace_name;
  if (manifest_file.empty()) return;
  for (const RunfileRequest& request : wanted) {
    std::wstring key = request.path;
    std::string utf8;
    if (ToRunfileKey(workspace, request.has_workspace_name, &key) &&
        RunfilePathToUtf8(key, &utf8)) {
      lookup.Want(utf8);
    }
  }
  ReadManifest(manifest_file, &lookup);
}

bool Runfiles::LocateManifestBeside(const std::wstring& beside, std::wstring* manifest_path) {
  // In turn: the variables, then the files beside the launcher.
  for (int place = 0; place < 4; ++place) {
    const wchar_t* const variable = place == 0   ? L"RUNFILES_MANIFEST_FILE"
                                    : place == 1 ? L"RUNFILES_DIR"
                                                 : nullptr;
    if (variable != nullptr) {
      if (!ReadPathEnv(variable, manifest_path)) {
        Trace("runfiles: %s: not set, or no Windows path", variable);
        continue;
      }
      if (place == 1) *manifest_path = JoinBelow(*manifest_path, L"MANIFEST");
    } else {
      *manifest_path = beside;
      *manifest_path += place == 2 ? L"/MANIFEST" : L"_manifest";
    }
    const bool exists = IsExistingFile(manifest_path->c_str());
    Trace("runfiles: MANIFEST %s: %hs", manifest_path->c_str(), exists ? "taken" : "no such file");
    if (exists) return true;
  }
  return false;
}

std::wstring Runfiles::RunfilesDirOrBeside(const std::wstring& beside) {
  std::wstring dir;
  const bool from_variable = ReadPathEnv(L"RUNFILES_DIR", &dir);
  if (!from_variable) dir = beside;
  if (!wyrle_util::IsAbsolutePathW(dir)) dir = wyrle_util::CurrentDirectoryW() + L"\\" + dir;
  std::wstring canonical;
  if (!CanonicalizePath(dir, &canonical)) Die("GetRunfilesDir Failed");
  Trace("runfiles: directory %s (%hs)", canonical.c_str(),
        from_variable ? "RUNFILES_DIR" : "beside the launcher");
  return canonical;
}

void Runfiles::ReadManifest(const std::wstring& manifest_file, ManifestLookup* lookup,
                            bool map_file) {
  const std::wstring path = ToAbsoluteWindowsPath(manifest_file.c_str());
  windows::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER file_size;
  if (!file.IsValid() || !GetFileSizeEx(file.Get(), &file_size)) {
    Die("Couldn't open MANIFEST file: %s: %hs", manifest_file.c_str(), DescribeLastError().c_str());
  }
  if (file_size.QuadPart == 0) return;
  // The view goes with this function: a mapped file can be neither truncated nor replaced, and
  // the target may rewrite its own runfiles.
  FileView view;
  if (map_file && MayMapFile(FactsOfOpenedFile(file.Get())) &&
      view.Map(file.Get(), static_cast<uint64_t>(file_size.QuadPart))) {
    const char* text = view.data();
    size_t size = static_cast<size_t>(file_size.QuadPart);
    if (HasByteOrderMark(text, size)) {
      text += 3;  // the byte order mark that some editors write
      size -= 3;
    }
    std::string bad_line;
    if (!lookup->Scan(text, size, &bad_line)) {
      DieOfBadLine(manifest_file, lookup->lines_seen() + 1, bad_line);
    }
    return;
  }
  std::string bad_line;
  switch (ScanManifestInBlocks(&ReadFileBlock, file.Get(), 1 << 20, lookup, &bad_line)) {
    case BlockScan::kDone:
      return;
    case BlockScan::kBadLine:
      DieOfBadLine(manifest_file, lookup->lines_seen() + 1, bad_line);
    case BlockScan::kReadFailed:
      break;
  }
  Die("Couldn't open MANIFEST file: %s: %hs", manifest_file.c_str(), DescribeLastError().c_str());
}

bool Runfiles::ToRunfileKey(const std::wstring& workspace, bool has_workspace_name,
                            std::wstring* path) {
  if (wyrle_util::IsAbsolutePathW(*path)) return false;
  if (path->compare(0, 3, L"../") == 0) {
    path->erase(0, 3);
  } else if (!has_workspace_name) {
    std::wstring key = workspace;
    key += L'/';
    key += *path;
    *path = std::move(key);
  }
  return true;
}

std::wstring Runfiles::Rlocation(std::wstring path, bool has_workspace_name,
                                 const char* key_name) const {
  if (!ToRunfileKey(workspace, has_workspace_name, &path)) return path;
  if (lookup.lines_seen() == 0) {
    const std::wstring below = JoinBelow(runfiles_dir, path);
    Trace("runfile %s: %s, below the runfiles directory", path.c_str(), below.c_str());
    return below;
  }
  std::string key;
  std::string value;
  ManifestLookup::Result result = ManifestLookup::Result::kMissing;
  if (RunfilePathToUtf8(path, &key)) {
    result = lookup.Find(key, &value);
    if (result == ManifestLookup::Result::kNotWanted) {
      // A path that was not asked for before the first pass: one pass of its own.
      ManifestLookup single;
      single.Want(key);
      ReadManifest(manifest_file, &single);
      result = single.Find(key, &value);
    }
  }
  if (result != ManifestLookup::Result::kFound) {
    if (key_name == nullptr) {
      Die("Rlocation failed on %s, path doesn't exist in MANIFEST file %s", path.c_str(),
          manifest_file.c_str());
    }
    PrintError("Rlocation failed on %s, path doesn't exist in MANIFEST file %s", path.c_str(),
               manifest_file.c_str());
    Die("It is the launch data's %hs", key_name);
  }
  std::wstring real;
  if (!ManifestTextToWide(value.data(), value.size(), &real)) {
    wyrle_util::DieOfFailedConversion(key + " " + value, GetLastError());
  }
  Trace("runfile %s: %s, by the MANIFEST's line", path.c_str(), real.c_str());
  return real;
}

}  // namespace launcher
}  // namespace morva
