// Move-only owners of Win32 resources. Each owner type knows its resource's invalid value and
// its release call, so nothing is released by hand on an error path.
#ifndef SRC_MAIN_NATIVE_WINDOWS_SCOPED_HANDLE_H_
#define SRC_MAIN_NATIVE_WINDOWS_SCOPED_HANDLE_H_

#include <windows.h>

namespace morva {
namespace windows {

template <typename Traits>
class ScopedResource {
 public:
  using Type = typename Traits::Type;

  ScopedResource() : owned_value(Traits::Invalid()) {}
  explicit ScopedResource(Type value) : owned_value(value) {}
  ScopedResource(ScopedResource&& other) noexcept : owned_value(other.Release()) {}
  ScopedResource& operator=(ScopedResource&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedResource(const ScopedResource&) = delete;
  ScopedResource& operator=(const ScopedResource&) = delete;
  ~ScopedResource() { Reset(Traits::Invalid()); }

  bool IsValid() const { return owned_value != Traits::Invalid(); }
  Type Get() const { return owned_value; }
  Type Release() {
    Type value = owned_value;
    owned_value = Traits::Invalid();
    return value;
  }
  // The release keeps the thread's last error, so that a reason read after it is the failed
  // call's.
  void Reset(Type value) {
    if (IsValid()) {
      const DWORD error = GetLastError();
      Traits::Close(owned_value);
      SetLastError(error);
    }
    owned_value = value;
  }

 private:
  Type owned_value;
};

// Handles of files and of devices: INVALID_HANDLE_VALUE when absent.
struct FileHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Type handle) { CloseHandle(handle); }
};
// Handles of processes, threads and other kernel objects: null when absent.
struct KernelHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return nullptr; }
  static void Close(Type handle) { CloseHandle(handle); }
};
// Directory searches of FindFirstFileW.
struct FindHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static void Close(Type handle) { FindClose(handle); }
};
// Buffers that the system allocated with LocalAlloc.
struct LocalMemoryTraits {
  using Type = HLOCAL;
  static Type Invalid() { return nullptr; }
  static void Close(Type memory) { LocalFree(memory); }
};

using ScopedFileHandle = ScopedResource<FileHandleTraits>;
using ScopedKernelHandle = ScopedResource<KernelHandleTraits>;
using ScopedFindHandle = ScopedResource<FindHandleTraits>;
using ScopedLocalMemory = ScopedResource<LocalMemoryTraits>;

}  // namespace windows
}  // namespace morva

#endif  // SRC_MAIN_NATIVE_WINDOWS_SCOPED_HANDLE_H_
