// Move-only owners of Win32 resources. Each owner type knows its resource's invalid values and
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
  // Takes `value`, which may be any of the invalid values of its type (then it owns nothing).
  explicit ScopedResource(Type value) : owned_value(value) {}
  ScopedResource(ScopedResource&& other) noexcept : owned_value(other.Release()) {}
  ScopedResource& operator=(ScopedResource&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  ScopedResource(const ScopedResource&) = delete;
  ScopedResource& operator=(const ScopedResource&) = delete;
  ~ScopedResource() { Reset(Traits::Invalid()); }

  bool IsValid() const { return Traits::IsValid(owned_value); }
  Type Get() const { return owned_value; }
  // Gives up the resource without releasing it: the caller owns it now.
  [[nodiscard]] Type Release() {
    Type value = owned_value;
    owned_value = Traits::Invalid();
    return value;
  }
  // Releases what it holds and takes `value`; the value already held is kept as it is. The release
  // keeps the thread's last error, so that a reason read after it is the failed call's.
  void Reset(Type value) {
    if (value == owned_value) return;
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

// A handle that an API may give as null or as INVALID_HANDLE_VALUE when it has none (CreateFileW
// gives the one, OpenProcess the other, GetStdHandle either): neither is ever closed.
inline bool IsUsableHandle(HANDLE handle) {
  return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Handles of files and of devices: INVALID_HANDLE_VALUE when absent.
struct FileHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type handle) { return IsUsableHandle(handle); }
  static void Close(Type handle) { CloseHandle(handle); }
};
// Handles of processes, threads and other kernel objects: null when absent.
struct KernelHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type handle) { return IsUsableHandle(handle); }
  static void Close(Type handle) { CloseHandle(handle); }
};
// Directory searches of FindFirstFileW.
struct FindHandleTraits {
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type handle) { return IsUsableHandle(handle); }
  static void Close(Type handle) { FindClose(handle); }
};
// Buffers that the system allocated with LocalAlloc.
struct LocalMemoryTraits {
  using Type = HLOCAL;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type memory) { return memory != nullptr; }
  static void Close(Type memory) { LocalFree(memory); }
};

// A list of process and thread attributes for CreateProcessW's STARTUPINFOEXW, sized by the
// system for its number of attributes and deleted with its owner.
class ScopedProcThreadAttributeList {
 public:
  ScopedProcThreadAttributeList() = default;
  ScopedProcThreadAttributeList(const ScopedProcThreadAttributeList&) = delete;
  ScopedProcThreadAttributeList& operator=(const ScopedProcThreadAttributeList&) = delete;
  // Keeps the thread's last error, as the handle owners do.
  ~ScopedProcThreadAttributeList() {
    const DWORD error = GetLastError();
    if (initialized) DeleteProcThreadAttributeList(Get());
    delete[] buffer;
    SetLastError(error);
  }
  // Room for `count` attributes (at least one); false, with the system's error, when it refuses.
  bool Initialize(DWORD count) {
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, count, 0, &size);
    if (size == 0) return false;
    buffer = new char[size];
    initialized = InitializeProcThreadAttributeList(Get(), count, 0, &size) != 0;
    return initialized;
  }
  LPPROC_THREAD_ATTRIBUTE_LIST Get() const {
    return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(buffer);
  }

 private:
  char* buffer = nullptr;
  bool initialized = false;
};

using ScopedFileHandle = ScopedResource<FileHandleTraits>;
using ScopedKernelHandle = ScopedResource<KernelHandleTraits>;
using ScopedFindHandle = ScopedResource<FindHandleTraits>;
using ScopedLocalMemory = ScopedResource<LocalMemoryTraits>;

}  // namespace windows
}  // namespace morva

#endif  // SRC_MAIN_NATIVE_WINDOWS_SCOPED_HANDLE_H_
