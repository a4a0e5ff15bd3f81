// The launcher's entry point: reads the launch data appended to its own file, chooses the
// launcher for the target's `binary_type`, runs it once and exits with its exit code.
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "launcher/bash_launcher.h"
#include "launcher/binary_launcher_base.h"
#include "launcher/error_output.h"
#include "launcher/java_launcher.h"
#include "launcher/launch_info.h"
#include "launcher/launcher_util.h"
#include "launcher/process.h"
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

enum class BinaryType { kPython, kBash, kJava };

BinaryType ChooseBinaryType(const LaunchInfoMap& launch_info) {
  const auto entry = launch_info.find("binary_type");
  if (entry == launch_info.end()) {
    Die("Cannot find key \"%hs\" from launch data.", "binary_type");
  }
  if (entry->second == L"Python") return BinaryType::kPython;
  if (entry->second == L"Bash") return BinaryType::kBash;
  if (entry->second == L"Java") return BinaryType::kJava;
  Die("Unknown binary type, cannot launch anything.");
}

std::unique_ptr<BinaryLauncherBase> CreateLauncher(BinaryType type,
                                                   const LaunchInfoMap& launch_info,
                                                   const std::wstring& launcher_path, int argc,
                                                   wchar_t** argv) {
  switch (type) {
    case BinaryType::kPython:
      return std::make_unique<PythonBinaryLauncher>(launch_info, launcher_path, argc, argv);
    case BinaryType::kBash:
      return std::make_unique<BashBinaryLauncher>(launch_info, launcher_path, argc, argv);
    case BinaryType::kJava:
      return std::make_unique<JavaBinaryLauncher>(launch_info, launcher_path, argc, argv);
  }
  return nullptr;
}

}  // namespace

int Main(int argc, wchar_t** argv) {
  InstallConsoleControlHandler();
  // The utility library's fatal ends (its status 36 and 37) remove the run's files first too.
  wyrle_util::SetFatalExitHook(&ReleaseRunFiles);
  const std::wstring launcher_path = ToLongAbsolutePath(GetExecutableFileName());
  LaunchInfoMap launch_info;
  if (!ReadLaunchInfo(launcher_path, &launch_info)) Die("Failed to parse launch info.");
  const BinaryType type = ChooseBinaryType(launch_info);
  std::unique_ptr<BinaryLauncherBase> launcher =
      CreateLauncher(type, launch_info, launcher_path, argc, argv);
  // The launcher owns the files its run makes: they go on every way out, an error's included.
  SetReleaseOnDie(
      [](const void* owner) {
        static_cast<const BinaryLauncherBase*>(owner)->RemoveTemporaryFiles();
      },
      launcher.get());
  const ExitCode exit_code = launcher->Launch();
  SetReleaseOnDie(nullptr, nullptr);
  launcher->RemoveTemporaryFiles();
  // The process ends here. The launcher now holds nothing but memory, and destroying it would
  // walk every entry of a large MANIFEST map only for the system to reclaim the memory anyway;
  // so it is left to the process exit.
  launcher.release();
  return static_cast<int>(exit_code);
}

}  // namespace launcher
}  // namespace morva

#if defined(__GLIBCXX__)
// An exception that escapes (only the standard containers throw: allocation and length errors)
// ends the process. The library's default handler would first demangle the exception's type
// name, and its demangler is a third of the executable's size.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The launcher is built without exceptions: the containers' allocation and length failures end
// the process right where they happen, without the library's exception objects and unwinder.
namespace std {
void __throw_bad_alloc() { std::abort(); }
void __throw_bad_array_new_length() { std::abort(); }
void __throw_length_error(const char*) { std::abort(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
}  // namespace std
#endif

// The library's operator new throws std::bad_alloc, which would link the exception runtime: out
// of memory ends the process here instead, as the escaping exception would.
namespace {
void* AllocateOrAbort(size_t size) {
  void* block = malloc(size == 0 ? 1 : size);
  if (block == nullptr) std::abort();
  return block;
}
}  // namespace
void* operator new(size_t size) { return AllocateOrAbort(size); }
void* operator new[](size_t size) { return AllocateOrAbort(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

int wmain(int argc, wchar_t* argv[]) { return morva::launcher::Main(argc, argv); }

#if defined(LAUNCHER_OWN_ENTRY)
// The process's entry point in place of the MinGW-w64 runtime's startup, whose pseudo-relocation,
// floating-point, TLS, signal and exit machinery the launcher has no use for and which was a
// tenth of its size. msvcrt.dll initialises itself when it is loaded, and the launcher has no
// thread-local data. Global constructors, should there be any, run as the runtime would run
// them, last entry first. Code that imports data from a DLL would need the runtime's
// pseudo-relocations: such an image ends at once instead of running unrelocated.
extern "C" {
int __cdecl __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expand_wildcards,
                           int* new_mode);
void __cdecl __set_app_type(int type);
extern void (*__CTOR_LIST__[])();
extern const char __RUNTIME_PSEUDO_RELOC_LIST__[];
extern const char __RUNTIME_PSEUDO_RELOC_LIST_END__[];
void LauncherEntry() {
  __set_app_type(1);  // a console program: runtime errors go to stderr, not to a message box
  if (reinterpret_cast<uintptr_t>(__RUNTIME_PSEUDO_RELOC_LIST__) !=
      reinterpret_cast<uintptr_t>(__RUNTIME_PSEUDO_RELOC_LIST_END__)) {
    std::abort();
  }
  size_t constructors = 0;
  while (__CTOR_LIST__[constructors + 1] != nullptr) ++constructors;
  for (; constructors > 0; --constructors) __CTOR_LIST__[constructors]();
  int argc = 0;
  wchar_t** argv = nullptr;
  wchar_t** env = nullptr;
  int new_mode = 0;
  if (__wgetmainargs(&argc, &argv, &env, 0, &new_mode) < 0) std::abort();
  exit(wmain(argc, argv));
}
}
#endif
