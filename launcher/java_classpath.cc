// The Java launcher's classpath files: the argument file, the classpath jar with its manifest,
// and the junctions for entries on other drives.
#include <windows.h>

#include <algorithm>

#include "launcher/error_output.h"
#include "launcher/java_launcher.h"
#include "launcher/launcher_util.h"
#include "launcher/process.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/junction.h"
#include "src/main/native/windows/number_text.h"
#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {
namespace {

constexpr size_t kManifestLineLength = 71;
const wchar_t kFlagfileSuffix[] = L"-classpath.txt";
const wchar_t kJarManifestSuffix[] = L".jar_manifest";
const wchar_t kClasspathJarSuffix[] = L"-classpath.jar";
// The most of the jar tool's error output that a failed run shows: its end.
constexpr size_t kJarToolErrorsShown = 4096;

// Writes `bytes` as the whole content of `path`; false on any failure, its error in
// GetLastError().
bool WriteWholeFile(const std::wstring& path, const std::string& bytes) {
  windows::ScopedFileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                             CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (file.IsValid() &&
      WriteFile(file.Get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size() && CloseHandle(file.Release())) {
    return true;
  }
  const DWORD error = GetLastError();
  file.Reset(INVALID_HANDLE_VALUE);
  SetLastError(error);
  return false;
}

// The system's description of the last error, without its final line end: the end of a message
// that names a file the launcher could not make.
std::string LastErrorReason() {
  std::string reason = DescribeLastError();
  while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r')) reason.pop_back();
  return reason;
}

bool IsUnreserved(wchar_t c) {
  return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z') || (c >= L'0' && c <= L'9') ||
         c == L'.' || c == L'-' || c == L'_' || c == L'~';
}

}  // namespace

std::wstring JoinClasspath(const std::vector<std::wstring>& entries) {
  std::wstring text;
  for (const std::wstring& entry : entries) {
    if (entry.empty()) continue;
    if (!text.empty()) text += L';';
    text += entry;
  }
  return text;
}

size_t ClasspathRouteLength(const std::vector<std::wstring>& entries) {
  size_t length = 0;
  for (const std::wstring& entry : entries) length += entry.size() + 1;
  return length;
}

std::string EncodeClassPathEntry(const std::wstring& entry) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (size_t i = 0; i < entry.size(); ++i) {
    const wchar_t c = entry[i];
    if (IsUnreserved(c)) {
      encoded += static_cast<char>(c);
    } else if (c == L'\\') {
      encoded += '/';
    } else {
      // The JVM decodes Class-Path URLs as UTF-8: percent-encode the character's UTF-8 bytes
      // (a surrogate pair is one character; a lone surrogate becomes U+FFFD).
      size_t length = 1;
      if (c >= 0xD800 && c <= 0xDBFF && i + 1 < entry.size() && entry[i + 1] >= 0xDC00 &&
          entry[i + 1] <= 0xDFFF) {
        length = 2;
      }
      std::string utf8;
      wyrle_util::TryWstringToCstring(entry.substr(i, length), &utf8, nullptr);
      for (const char byte : utf8) {
        const unsigned char b = static_cast<unsigned char>(byte);
        encoded += '%';
        encoded += kHex[b >> 4];
        encoded += kHex[b & 0xF];
      }
      i += length - 1;
    }
  }
  return encoded;
}

std::string JarManifestBytes(const std::string& class_path) {
  std::string bytes = "Manifest-Version: 1.0\r\n";
  for (size_t pos = 0; pos < class_path.size(); pos += kManifestLineLength) {
    if (pos > 0) bytes += ' ';
    bytes += class_path.substr(pos, kManifestLineLength);
    bytes += "\r\n";
  }
  return bytes;
}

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
  for (wchar_t& c : content) c = c == L'\\' ? L'/' : c;
  if (!EncodeForCodePage(content, code_page, bytes)) return false;
  *bytes += "\r\n";
  return true;
}

ClasspathRoute ChooseClasspathRoute(size_t length, uint64_t limit, int32_t java_version,
                                    bool representable, bool has_jar_tool) {
  if (!representable && has_jar_tool) return ClasspathRoute::kClasspathJar;
  if (length <= limit) return ClasspathRoute::kCommandLine;
  return java_version > 8 ? ClasspathRoute::kArgumentFile : ClasspathRoute::kClasspathJar;
}

ClasspathJarPlan PlanClasspathJar(const std::wstring& classpath, const std::wstring& jar_dir,
                                  const std::wstring& junction_base) {
  ClasspathJarPlan plan;
  plan.class_path = "Class-Path:";
  // Target directory to the index of its junction in plan.junctions, sorted by directory.
  std::vector<std::pair<std::wstring, size_t>> junction_of;
  for (std::wstring entry : SplitList(classpath, L';')) {
    // The JVM takes a Class-Path entry for a directory only when it ends in "/"; any other it
    // opens as a jar, and drops when that fails. A relative entry is taken from the jar's
    // directory, as the JVM takes it; an absolute one through the junction is the directory
    // behind it.
    bool directory = false;
    if (wyrle_util::IsAbsolutePathW(entry)) {
      std::wstring canonical;
      if (!CanonicalizePath(entry, &canonical)) Die("CreateClasspathJar failed");
      directory = IsExistingDirectory(canonical.c_str());
      if (canonical[0] != jar_dir[0]) {
        const std::wstring dir = DirNameOf(canonical);
        auto junction = std::lower_bound(junction_of.begin(), junction_of.end(), dir,
                                         [](const std::pair<std::wstring, size_t>& a,
                                            const std::wstring& b) { return a.first < b; });
        if (junction == junction_of.end() || junction->first != dir) {
          const size_t index = plan.junctions.size();
          plan.junctions.emplace_back(junction_base + L"\\" + windows::DecimalText(index), dir);
          junction = junction_of.emplace(junction, dir, index);
        }
        canonical = plan.junctions[junction->second].first + L"\\" + BaseNameOf(canonical);
      }
      if (!MakeRelativePath(canonical, jar_dir, &entry)) Die("CreateClasspathJar failed");
    } else if (!entry.empty()) {
      const std::wstring below_jar = jar_dir + L"\\" + entry;
      directory = IsWindowsPath(below_jar) && IsExistingDirectory(below_jar.c_str());
    }
    // A directory ends in exactly one "/": the jar's own directory is "./" (a bare "/" would be
    // the root of the drive), its parent "../".
    std::string encoded = EncodeClassPathEntry(entry);
    if (directory) {
      while (!encoded.empty() && encoded.back() == '/') encoded.pop_back();
      encoded += encoded.empty() ? "./" : "/";
    }
    plan.class_path += ' ';
    plan.class_path += encoded;
  }
  return plan;
}

std::wstring JunctionFailureReason(windows::JunctionResult result, const std::wstring& name,
                                   const std::wstring& target, const std::wstring& error) {
  switch (result) {
    case windows::JUNCTION_OTHER_TARGET:
      return name + L" is a junction to another target than " + target;
    case windows::JUNCTION_EXISTS_NOT_JUNCTION:
      return name + L" exists and is not a junction";
    case windows::JUNCTION_IN_USE:
      return name + L" is in use by another process";
    case windows::JUNCTION_MISSING:
      return L"the directory of " + name + L" does not exist";
    case windows::JUNCTION_UNSUPPORTED:
      return L"the file system of " + name + L" cannot hold junctions";
    case windows::JUNCTION_OK:
    case windows::JUNCTION_ERROR:
    case windows::JUNCTION_TARGET_TOO_LONG:
      break;
  }
  return error;
}

std::wstring JavaBinaryLauncher::WriteClasspathFlagfile(const std::wstring& classpath) {
  std::string bytes;
  if (!ClasspathFlagfileBytes(classpath, code_page, &bytes)) {
    Die("Couldn't convert classpath to the ANSI code page %u: %s", code_page,
        (L"\"" + classpath + L"\"\n").c_str());
  }
  std::wstring path = TemporaryFilePath(kFlagfileSuffix);
  wyrle_util::PrefixLongPath(&path);
  {
    RunFileStep step;
    if (!WriteWholeFile(path, bytes)) {
      Die("Couldn't write classpath flagfile: %s: %hs", path.c_str(), LastErrorReason().c_str());
    }
  }
  return JvmVisiblePath(path);
}

bool JavaBinaryLauncher::FindJvmVisiblePath(const std::wstring& path, std::wstring* visible) const {
  std::string bytes;
  const bool representable = EncodeForCodePage(path, code_page, &bytes);
  // A prefixed path, one of MAX_PATH characters or more, is not documented to reach the JVM's
  // own file handling intact: its short form serves where there is one.
  const bool long_form =
      wyrle_util::SkipNamespacePrefix(path.c_str()) != path.c_str() || path.size() >= MAX_PATH;
  if (representable && !long_form) {
    *visible = path;
    return true;
  }
  const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
  std::wstring short_path(size, L'\0');
  if (size > 0 && GetShortPathNameW(path.c_str(), &short_path[0], size) == size - 1) {
    short_path.resize(size - 1);
    const wchar_t* plain = wyrle_util::SkipNamespacePrefix(short_path.c_str());
    if (wcslen(plain) < MAX_PATH) short_path = plain;
    if (short_path.size() < MAX_PATH && EncodeForCodePage(short_path, code_page, &bytes)) {
      *visible = short_path;
      return true;
    }
  }
  if (!representable) return false;
  *visible = path;
  return true;
}

std::wstring JavaBinaryLauncher::JvmVisiblePath(const std::wstring& path) const {
  std::wstring visible;
  if (FindJvmVisiblePath(path, &visible)) return visible;
  Die("Cannot pass %s to the JVM: it holds characters outside the ANSI code page %u, and the "
      "volume gives it no short name without them",
      path.c_str(), code_page);
}

std::wstring JavaBinaryLauncher::TemporaryFilePath(const wchar_t* suffix) const {
  return PathWithoutExeSuffix(GetLauncherPath()) + L"-" + random_name + suffix;
}

void JavaBinaryLauncher::RemoveTemporaryFiles() const {
  for (const wchar_t* suffix : {kFlagfileSuffix, kJarManifestSuffix, kClasspathJarSuffix}) {
    RemoveFilePath(TemporaryFilePath(suffix).c_str());
  }
  // The jar tool replaced the jar through the path it was given, its short form where the long
  // one does not fit the code page: which long name the file has then depends on the file
  // system.
  if (!handed_jar.empty()) RemoveFilePath(handed_jar.c_str());
  DeleteJunctionDirectory();
}

std::wstring JavaBinaryLauncher::GetManifestJarDir(const std::wstring& base_path) {
  const size_t separator = base_path.find_last_of(L"/\\");
  std::wstring dir = separator == std::wstring::npos ? L"" : base_path.substr(0, separator);
  if (!wyrle_util::IsAbsolutePathW(base_path)) dir = wyrle_util::CurrentDirectoryW() + L"\\" + dir;
  std::wstring canonical;
  if (!CanonicalizePath(dir, &canonical)) Die("GetManifestJarDir Failed");
  return canonical;
}

bool JavaBinaryLauncher::JunctionBaseDir(std::wstring* dir) const {
  return CanonicalizePath(PathWithExeSuffix(GetLauncherPath()) + L".j-" + random_name, dir);
}

std::wstring JavaBinaryLauncher::GetJunctionBaseDir() const {
  std::wstring canonical;
  if (!JunctionBaseDir(&canonical)) Die("Failed to get normalized junction base directory.");
  return canonical;
}

void JavaBinaryLauncher::DeleteJunctionDirectory() const {
  std::wstring base;
  if (!JunctionBaseDir(&base) || !IsExistingDirectory(base.c_str())) return;
  // The entries right under the base: junctions, and the empty directory that a junction leaves
  // where the file system refused it. Removing a junction never touches what it leads to, and
  // a directory that is not empty stays.
  struct Entries : wyrle_util::DirectoryEntryConsumerW {
    void OnEntry(const std::wstring& path, bool) override { paths.push_back(path); }
    std::vector<std::wstring> paths;
  } junctions;
  wyrle_util::ForEachDirectoryEntryW(base, &junctions);
  for (const std::wstring& junction : junctions.paths) {
    if (!RemoveDirectoryPath(junction.c_str())) {
      PrintError("Failed to delete junction directory: %hs", DescribeLastError().c_str());
    }
  }
  if (!RemoveDirectoryPath(base.c_str())) {
    PrintError("Failed to delete junction directory: %hs", DescribeLastError().c_str());
  }
}

std::wstring JavaBinaryLauncher::CreateClasspathJar(const std::wstring& classpath) {
  const std::wstring base = PathWithoutExeSuffix(GetLauncherPath());
  const std::wstring jar_dir = GetManifestJarDir(base);
  const std::wstring junction_base = GetJunctionBaseDir();
  DeleteJunctionDirectory();
  // The plan looks at the entries only; the files are made in steps that a console event either
  // finds done, and removes, or stops before they begin.
  const ClasspathJarPlan plan = PlanClasspathJar(classpath, jar_dir, junction_base);
  {
    RunFileStep step;
    if (!wyrle_util::MakeDirectoriesW(junction_base, 0755)) {
      Die("Couldn't create junction directory: %s: %hs", junction_base.c_str(),
          LastErrorReason().c_str());
    }
  }
  for (const auto& junction : plan.junctions) {
    RunFileStep step;
    std::wstring error;
    const windows::JunctionResult result =
        windows::CreateJunction(junction.first, junction.second, &error);
    if (result != windows::JUNCTION_OK) {
      Die("CreateClasspathJar failed: %s",
          JunctionFailureReason(result, junction.first, junction.second, error).c_str());
    }
  }

  std::wstring manifest = TemporaryFilePath(kJarManifestSuffix);
  wyrle_util::PrefixLongPath(&manifest);
  {
    RunFileStep step;
    if (!WriteWholeFile(manifest, JarManifestBytes(plan.class_path))) {
      Die("Couldn't write jar manifest file: %s: %hs", manifest.c_str(), LastErrorReason().c_str());
    }
  }
  std::wstring jar = TemporaryFilePath(kClasspathJarSuffix);
  {
    RunFileStep step;
    std::string bytes;
    // A path outside the code page gets its short name only once the file exists.
    if (!EncodeForCodePage(jar, code_page, &bytes) && !WriteWholeFile(jar, "")) {
      Die("Couldn't write classpath jar: %s: %hs", jar.c_str(), LastErrorReason().c_str());
    }
    jar = JvmVisiblePath(jar);
    handed_jar = jar;
  }
  const std::wstring jar_tool = Rlocation(LookupLaunchInfo("jar_bin_path"), false);
  // The jar tool lists every entry on its standard output ("v"), which is not the target's
  // output: its input and output are the null device. Its error output is read through a pipe
  // and shown when it fails (its console of its own would lose it).
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  windows::ScopedFileHandle null_device(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                                    FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                    &inheritable, OPEN_EXISTING, 0, nullptr));
  OutputTail errors(kJarToolErrorsShown);
  windows::ScopedKernelHandle errors_pipe;
  if (!null_device.IsValid() || !errors.Start(&errors_pipe)) {
    Die("Couldn't start the jar tool: %hs", LastErrorReason().c_str());
  }
  HANDLE standard[3] = {null_device.Get(), null_device.Get(), errors_pipe.Get()};
  // The jar tool is a Java program too: it reads its command line as the JVM does.
  const ExitCode exit_code = RunChildProcess(jar_tool, {L"cvfm", jar, JvmVisiblePath(manifest)},
                                             true, true, standard, false);
  errors_pipe.Reset(nullptr);
  const std::wstring text = errors.Finish();
  if (exit_code != 0) {
    if (text.empty()) Die("Couldn't create classpath jar: %s", jar.c_str());
    Die("Couldn't create classpath jar: %s\n%s", jar.c_str(), text.c_str());
  }
  RemoveFilePath(manifest.c_str());
  return jar;
}

}  // namespace launcher
}  // namespace morva
