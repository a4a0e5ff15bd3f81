// Runfiles discovery: the MANIFEST file, the runfiles directory and runfile lookup.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "launcher/binary_launcher_base.h"
#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {
namespace {

// UTF-8 bytes to UTF-16; ill-formed input becomes replacement characters. ASCII text, the
// common case of runfile paths, is widened directly (the same result, without a system call).
bool ToWide(const char* text, size_t size, std::wstring* out) {
  out->resize(size);
  size_t i = 0;
  while (i < size && static_cast<unsigned char>(text[i]) < 0x80) {
    (*out)[i] = static_cast<wchar_t>(text[i]);
    ++i;
  }
  if (i == size) return true;
  const int length = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(size), &(*out)[0],
                                         static_cast<int>(size));
  if (length <= 0) return false;
  out->resize(static_cast<size_t>(length));
  return true;
}

std::wstring RunfilesDirBeside(const std::wstring& launcher_path) {
  return PathWithExeSuffix(launcher_path) + L".runfiles";
}

}  // namespace

bool ParseManifest(const char* text, size_t size, RunfilesManifest* manifest,
                   std::string* bad_line) {
  const char* const end = text + size;
  std::wstring runfile;
  std::wstring real;
  for (const char* line = text; line < end;) {
    const char* newline = static_cast<const char*>(memchr(line, '\n', end - line));
    const char* next = newline == nullptr ? end : newline + 1;
    const char* line_end = newline == nullptr ? end : newline;
    // A CR right before the line feed, or at the end of the last line, belongs to the line end.
    if (line_end > line && line_end[-1] == '\r') --line_end;
    // A NUL ends the line's text, as it ends any text converted from UTF-8.
    const char* nul = static_cast<const char*>(memchr(line, '\0', line_end - line));
    if (nul != nullptr) line_end = nul;
    const char* space =
        static_cast<const char*>(memchr(line, ' ', static_cast<size_t>(line_end - line)));
    if (space == nullptr) {
      bad_line->assign(line, line_end);
      return false;
    }
    if (!ToWide(line, static_cast<size_t>(space - line), &runfile) ||
        !ToWide(space + 1, static_cast<size_t>(line_end - space - 1), &real)) {
      wyrle_util::DieOfFailedConversion(std::string(line, line_end), GetLastError());
    }
    // emplace keeps the first line's entry for a repeated runfile path.
    manifest->emplace(std::move(runfile), std::move(real));
    line = next;
  }
  return true;
}

bool BinaryLauncherBase::LocateManifest(const std::wstring& launcher_path,
                                        std::wstring* manifest_path) {
  if (ReadPathEnv(L"RUNFILES_MANIFEST_FILE", manifest_path) &&
      IsExistingFile(manifest_path->c_str())) {
    return true;
  }
  if (ReadPathEnv(L"RUNFILES_DIR", manifest_path)) {
    *manifest_path = JoinBelow(*manifest_path, L"MANIFEST");
    if (IsExistingFile(manifest_path->c_str())) return true;
  }
  const std::wstring beside = RunfilesDirBeside(launcher_path);
  *manifest_path = beside + L"/MANIFEST";
  if (IsExistingFile(manifest_path->c_str())) return true;
  *manifest_path = beside + L"_manifest";
  return IsExistingFile(manifest_path->c_str());
}

std::wstring BinaryLauncherBase::GetRunfilesDir(const std::wstring& launcher_path) {
  std::wstring dir;
  if (!ReadPathEnv(L"RUNFILES_DIR", &dir)) dir = RunfilesDirBeside(launcher_path);
  if (!wyrle_util::IsAbsolutePathW(dir)) dir = wyrle_util::CurrentDirectoryW() + L"\\" + dir;
  std::wstring canonical;
  if (!CanonicalizePath(dir, &canonical)) Die(L"GetRunfilesDir Failed");
  return canonical;
}

void BinaryLauncherBase::ReadManifest(RunfilesManifest* manifest,
                                      const std::wstring& manifest_file) {
  const std::wstring path = ToAbsoluteWindowsPath(manifest_file.c_str());
  windows::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  LARGE_INTEGER file_size;
  if (!file.IsValid() || !GetFileSizeEx(file.Get(), &file_size)) {
    Die(L"Couldn't open MANIFEST file: %s", manifest_file.c_str());
  }
  // One pass in blocks of 1 MiB: the complete lines of each block are parsed, the unfinished
  // last line is carried into the next block. Every byte is looked at a bounded number of
  // times, so a line of any length costs time linear in its length.
  constexpr DWORD kBlock = 1 << 20;
  // The map is sized once from the first block's line density, but never beyond what the file
  // can hold (a line takes at least two bytes) or this many entries; past it, it grows.
  constexpr double kMaxReservedEntries = 1 << 22;
  std::string text;  // the unfinished line carried over, then the block read after it
  // A NUL ends a line's text: the rest of that line is read, but not kept.
  bool line_text_ended = false;
  bool first_block = true;
  bool reserved = false;
  std::string bad_line;
  for (;;) {
    size_t carried = text.size();
    text.resize(carried + kBlock);
    DWORD read = 0;
    if (!ReadFile(file.Get(), &text[carried], kBlock, &read, nullptr)) {
      Die(L"Couldn't open MANIFEST file: %s", manifest_file.c_str());
    }
    text.resize(carried + read);
    const bool at_end = read == 0;
    if (first_block && text.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      text.erase(0, 3);  // the byte order mark that some editors write
    }
    first_block = false;
    if (line_text_ended) {
      const size_t newline = text.find('\n', carried);
      text.erase(carried, newline == std::string::npos ? std::string::npos : newline - carried);
      line_text_ended = newline == std::string::npos;
    }
    // The carried text holds no line end: only the bytes after it can.
    size_t complete = at_end ? text.size() : 0;
    for (size_t i = text.size(); complete == 0 && i > carried; --i) {
      if (text[i - 1] == '\n') complete = i;
    }
    if (!reserved && complete > 0) {
      const double lines =
          static_cast<double>(std::count(text.begin(), text.begin() + complete, '\n') + 1);
      const double file_bytes = static_cast<double>(file_size.QuadPart);
      const double estimate = lines * file_bytes / static_cast<double>(complete) * 1.05;
      manifest->reserve(static_cast<size_t>(
          std::min(std::min(estimate, file_bytes / 2 + 1), kMaxReservedEntries)));
      reserved = true;
    }
    if (!ParseManifest(text.data(), complete, manifest, &bad_line)) {
      Die(L"Wrong MANIFEST format at line: %s", wyrle_util::CstringToWstring(bad_line).c_str());
    }
    if (at_end) return;
    text.erase(0, complete);
    // The bytes of the unfinished line that were not looked at for a NUL yet.
    carried = complete > 0 ? 0 : carried;
    const size_t nul = text.find('\0', carried);
    if (nul != std::string::npos) {
      text.resize(nul + 1);
      line_text_ended = true;
    }
  }
}

std::wstring BinaryLauncherBase::Rlocation(std::wstring path, bool has_workspace_name) const {
  if (wyrle_util::IsAbsolutePathW(path)) return path;
  if (path.compare(0, 3, L"../") == 0) {
    path.erase(0, 3);
  } else if (!has_workspace_name) {
    path = workspace + L"/" + path;
  }
  if (!runfiles_manifest.empty()) {
    const auto entry = runfiles_manifest.find(path);
    if (entry == runfiles_manifest.end()) {
      Die(L"Rlocation failed on %s, path doesn't exist in MANIFEST file %s", path.c_str(),
          manifest_file.c_str());
    }
    return entry->second;
  }
  return JoinBelow(runfiles_dir, path);
}

}  // namespace launcher
}  // namespace morva
