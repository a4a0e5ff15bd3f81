// The start of the launcher's process and the library overrides of a build without exceptions:
// the standard containers' failures and an exhausted heap end the process where they happen,
// an exhausted heap and a length failure after the run's files (ExitOutOfMemory).
#include <cstdint>
#include <cstdlib>

#include "launcher/process/run_lock.h"

#if defined(__GLIBCXX__)
// An exception that escapes (only the standard containers throw: allocation and length errors)
// ends the process. The library's default handler would first demangle the exception's type
// name, which would link the library's demangler.
namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

// The launcher is built without exceptions: the containers' allocation and length failures end
// the process right where they happen, without the library's exception objects and unwinder.
namespace std {
void __throw_bad_alloc() { morva::launcher::ExitOutOfMemory(); }
void __throw_bad_array_new_length() { morva::launcher::ExitOutOfMemory(); }
void __throw_length_error(const char*) { morva::launcher::ExitOutOfMemory(); }
void __throw_logic_error(const char*) { std::abort(); }
void __throw_out_of_range_fmt(const char*, ...) { std::abort(); }
}  // namespace std
#endif

// The library's operator new throws std::bad_alloc, which would link the exception runtime: out
// of memory ends the process here instead, as the escaping exception would.
namespace {
void* AllocateOrAbort(size_t size) {
  void* block = malloc(size == 0 ? 1 : size);
  if (block == nullptr) morva::launcher::ExitOutOfMemory();
  return block;
}
}  // namespace
void* operator new(size_t size) { return AllocateOrAbort(size); }
void* operator new[](size_t size) { return AllocateOrAbort(size); }
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }

#if defined(LAUNCHER_OWN_ENTRY)
int wmain(int argc, wchar_t* argv[]);

// The process's entry point in place of the MinGW-w64 runtime's startup, whose pseudo-relocation,
// floating-point, TLS, signal and exit machinery the launcher has no use for. msvcrt.dll
// initialises itself when it is loaded, and the launcher has no thread-local data. Global
// constructors, should there be any, run as the runtime would run them, last entry first. Code that
// imports data from a DLL would need the runtime's pseudo-relocations: such an image ends at once
// instead of running unrelocated.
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
