#include "launcher/java/classpath_files.h"

#include <windows.h>

#include <algorithm>

#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/number_text.h"
#include "src/main/native/windows/path_text.h"

namespace morva {
namespace launcher {

bool EncodeForCodePage(const std::wstring& text, unsigned code_page, std::string* bytes) {
  if (text.empty()) {
    bytes->clear();
    return true;
  }
  // UTF-8 takes neither the best-fit flag nor the used-default pointer (the call fails with
  // them); it has a form for every character but a lone surrogate, which it must refuse.
  const bool utf8 = code_page == CP_UTF8;
  const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
  BOOL used_default = FALSE;
  BOOL* const used_default_pointer = utf8 ? nullptr : &used_default;
  const int length = static_cast<int>(text.size());
  const int size = WideCharToMultiByte(code_page, flags, text.data(), length, nullptr, 0, nullptr,
                                       used_default_pointer);
  if (size <= 0 || used_default) return false;
  std::string encoded(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(code_page, flags, text.data(), length, &encoded[0], size, nullptr,
                          used_default_pointer) != size ||
      used_default) {
    return false;
  }
  *bytes = std::move(encoded);
  return true;
}

bool ClasspathFlagfileBytes(const std::wstring& classpath, unsigned code_page, std::string* bytes) {
  std::wstring content = L"\"" + classpath + L"\"";
  windows::ReplaceAll(&content, L'\\', L'/');
  if (!EncodeForCodePage(content, code_page, bytes)) return false;
  *bytes += "\r\n";
  return true;
}

namespace {

// The drive letter of an absolute path, lowered, after any namespace prefix; 0 for a share.
wchar_t DriveOf(const std::wstring& path) {
  const wchar_t* plain = wyrle_util::SkipNamespacePrefix(path.c_str());
  if (plain[0] == L'\0' || plain[1] != L':') return 0;
  return plain[0] >= L'A' && plain[0] <= L'Z' ? static_cast<wchar_t>(plain[0] - L'A' + L'a')
                                              : plain[0];
}

// `path` without a namespace prefix where it is a drive path ("\\\\?\\C:\\x" is "C:\\x"): the
// Class-Path entry is text relative to the jar's directory, made from the plain forms.
std::wstring PlainDrivePath(const std::wstring& path) {
  const wchar_t* plain = wyrle_util::SkipNamespacePrefix(path.c_str());
  return plain != path.c_str() && DriveOf(path) != 0 ? std::wstring(plain) : path;
}

// True for a share's path: "\\\\server\\share\\..." or "\\\\?\\UNC\\server\\share\\...". Its
// plain form ("\\\\server\\share\\...") goes to *plain.
bool IsSharePath(const std::wstring& path, std::wstring* plain) {
  const auto separator = [](wchar_t c) { return c == L'\\' || c == L'/'; };
  if (path.size() > 8 && path.compare(0, 4, L"\\\\?\\") == 0 &&
      (path.compare(4, 4, L"UNC\\") == 0 || path.compare(4, 4, L"unc\\") == 0)) {
    *plain = L"\\\\" + path.substr(8);
    return true;
  }
  if (path.size() > 2 && separator(path[0]) && separator(path[1]) && path[2] != L'?' &&
      path[2] != L'.') {
    *plain = path;
    return true;
  }
  return false;
}

}  // namespace

bool ResolvedPath(const std::wstring& path, std::wstring* resolved, std::string* error) {
  if (wyrle_util::SkipNamespacePrefix(path.c_str()) != path.c_str()) {
    *resolved = path;
    return true;
  }
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0) {
      *error = DescribeLastError();
      while (!error->empty() && (error->back() == '\n' || error->back() == '\r')) error->pop_back();
      return false;
    }
    if (length < full.size()) {
      full.resize(length);
      *resolved = std::move(full);
      return true;
    }
    full.resize(length);
  }
}

bool PlanClasspathJar(const std::vector<std::wstring>& entries, const std::wstring& jar_dir,
                      const std::wstring& junction_base, ClasspathJarPlan* result,
                      std::string* error) {
  ClasspathJarPlan plan;
  const std::wstring plain_jar_dir = PlainDrivePath(jar_dir);
  // Target directory to the index of its junction in plan.junctions, sorted by directory.
  std::vector<std::pair<std::wstring, size_t>> junction_of;
  for (std::wstring entry : entries) {
    if (entry.empty()) continue;
    // The JVM takes a Class-Path entry for a directory only when it ends in "/"; any other it
    // opens as a jar, and drops when that fails. A relative entry is taken from the jar's
    // directory, as the JVM takes it; an absolute one through the junction is the directory
    // behind it.
    bool directory = false;
    std::wstring share;
    if (IsSharePath(entry, &share)) {
      // A junction cannot lead to a share and a relative entry cannot reach one: the JVM reads
      // an absolute file URL, "file://server/share/...".
      if (!ResolvedPath(share, &share, error)) return false;
      std::string encoded = "file:" + EncodeClassPathEntry(share);
      const std::wstring long_share = L"\\\\?\\UNC\\" + share.substr(2);
      const DWORD attributes = GetFileAttributesW(long_share.c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        while (!encoded.empty() && encoded.back() == '/') encoded.pop_back();
        encoded += '/';
      }
      plan.class_path += plan.class_path.empty() ? "Class-Path: " : " ";
      plan.class_path += encoded;
      continue;
    }
    if (wyrle_util::IsAbsolutePathW(entry)) {
      std::wstring canonical;
      if (!ResolvedPath(entry, &entry, error) || !TryCanonicalizePath(entry, &canonical, error)) {
        return false;
      }
      directory = IsExistingDirectory(canonical.c_str());
      canonical = PlainDrivePath(canonical);
      if (DriveOf(canonical) != DriveOf(plain_jar_dir)) {
        const std::wstring dir = DirNameOf(canonical);
        auto junction = std::lower_bound(junction_of.begin(), junction_of.end(), dir,
                                         [](const std::pair<std::wstring, size_t>& a,
                                            const std::wstring& b) { return a.first < b; });
        if (junction == junction_of.end() || junction->first != dir) {
          const size_t index = plan.junctions.size();
          std::wstring name = junction_base;
          name += L'\\';
          name += windows::DecimalText(index);
          plan.junctions.emplace_back(std::move(name), dir);
          junction = junction_of.emplace(junction, dir, index);
        }
        std::wstring below = plan.junctions[junction->second].first;
        below += L'\\';
        below += BaseNameOf(canonical);
        canonical = std::move(below);
      }
      if (!TryMakeRelativePath(canonical, plain_jar_dir, &entry, error)) return false;
    } else {
      std::wstring below_jar = jar_dir;
      below_jar += L'\\';
      below_jar += entry;
      directory = IsWindowsPath(below_jar) && IsExistingDirectory(below_jar.c_str());
    }
    // A directory ends in exactly one "/": the jar's own directory is "./" (a bare "/" would be
    // the root of the drive), its parent "../".
    std::string encoded = EncodeClassPathEntry(entry);
    if (directory) {
      while (!encoded.empty() && encoded.back() == '/') encoded.pop_back();
      encoded += encoded.empty() ? "./" : "/";
    }
    plan.class_path += plan.class_path.empty() ? "Class-Path: " : " ";
    plan.class_path += encoded;
  }
  *result = std::move(plan);
  return true;
}

std::wstring JunctionFailureReason(windows::JunctionResult result, const std::wstring& name,
                                   const std::wstring& target, const std::wstring& error) {
  // The reason is the text before the name, the name, and the text after it.
  const wchar_t* before = L"";
  const wchar_t* after = nullptr;
  switch (result) {
    case windows::JUNCTION_OTHER_TARGET:
      after = L" is a junction to another target than ";
      break;
    case windows::JUNCTION_EXISTS_NOT_JUNCTION:
      after = L" exists and is not a junction";
      break;
    case windows::JUNCTION_IN_USE:
      after = L" is in use by another process";
      break;
    case windows::JUNCTION_MISSING:
      before = L"the directory of ";
      after = L" does not exist";
      break;
    case windows::JUNCTION_UNSUPPORTED:
      before = L"the file system of ";
      after = L" cannot hold junctions";
      break;
    case windows::JUNCTION_OK:
    case windows::JUNCTION_ERROR:
    case windows::JUNCTION_TARGET_TOO_LONG:
      break;
  }
  if (after == nullptr) return error;
  std::wstring reason = before;
  reason += name;
  reason += after;
  if (result == windows::JUNCTION_OTHER_TARGET) reason += target;
  return reason;
}

}  // namespace launcher
}  // namespace morva
