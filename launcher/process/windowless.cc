#include "launcher/process/windowless.h"

#include <cstdint>
#include <cstring>

#include "launcher/error_output.h"
#include "launcher/launcher_util.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/path_text.h"

namespace morva {
namespace launcher {
namespace {

// The user library's function `name`, loaded with the library, found by its name in the
// library's export table; null when it cannot be had (or is forwarded to another library). As
// the type that stands for any function: the caller casts it to its own. The table is read here
// rather than by GetProcAddress: a call of that in the launcher makes Debian 12's ld 2.40 crash
// (signal 11) on the link-time optimised program.
typedef void (*AnyFunction)();
AnyFunction UserFunction(const char* name) {
  const auto* base = reinterpret_cast<const unsigned char*>(LoadLibraryW(L"user32.dll"));
  if (base == nullptr) return nullptr;
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const IMAGE_DATA_DIRECTORY& table =
      headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
  if (table.Size == 0) return nullptr;
  const auto* exports =
      reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + table.VirtualAddress);
  const auto* names = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
  const auto* ordinals = reinterpret_cast<const WORD*>(base + exports->AddressOfNameOrdinals);
  const auto* functions = reinterpret_cast<const DWORD*>(base + exports->AddressOfFunctions);
  for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
    if (strcmp(reinterpret_cast<const char*>(base + names[i]), name) != 0) continue;
    const DWORD address = functions[ordinals[i]];
    const bool forwarded =
        address >= table.VirtualAddress && address - table.VirtualAddress < table.Size;
    return forwarded ? nullptr
                     : reinterpret_cast<AnyFunction>(reinterpret_cast<uintptr_t>(base) + address);
  }
  return nullptr;
}

}  // namespace

bool windowless_copy = false;

void ReadWindowlessCopy() {
  const auto* base = reinterpret_cast<const unsigned char*>(GetModuleHandleW(nullptr));
  const auto* headers = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<const IMAGE_DOS_HEADER*>(base)->e_lfanew);
  windowless_copy = headers->OptionalHeader.Subsystem == IMAGE_SUBSYSTEM_WINDOWS_GUI;
}

bool ErrorsGoToMessageBox(bool windowless, HANDLE standard_error) {
  return windowless && (standard_error == nullptr || standard_error == INVALID_HANDLE_VALUE);
}

void ShowErrorBox(const std::string& text) {
  typedef int(WINAPI * MessageBoxFunction)(HWND, LPCWSTR, LPCWSTR, UINT);
  const auto message_box = reinterpret_cast<MessageBoxFunction>(UserFunction("MessageBoxW"));
  std::wstring wide;
  if (message_box == nullptr || !wyrle_util::TryCstringToWstring(text, &wide, nullptr)) return;
  message_box(nullptr, wide.c_str(), L"launcher", MB_OK | MB_ICONERROR);
}

std::wstring WindowedInterpreter(const std::wstring& program) {
  const std::wstring name = BaseNameOf(program);
  if (!windows::EqualsIgnoringAsciiCase(name, L"python.exe") &&
      !windows::EqualsIgnoringAsciiCase(name, L"java.exe")) {
    return program;
  }
  // The windowed one's name: a "w" before ".exe".
  std::wstring windowed = program;
  windowed.insert(windowed.size() - 4, 1, L'w');
  if (!IsExistingFile(windowed.c_str())) return program;
  Trace("windowless copy: %s taken", windowed.c_str());
  return windowed;
}

void SettleWindowlessCopy() {
  SetProcessShutdownParameters(0x27F, 0);
  typedef BOOL(WINAPI * PostFunction)(HWND, UINT, WPARAM, LPARAM);
  typedef BOOL(WINAPI * GetFunction)(LPMSG, HWND, UINT, UINT);
  const auto post = reinterpret_cast<PostFunction>(UserFunction("PostMessageW"));
  const auto get = reinterpret_cast<GetFunction>(UserFunction("GetMessageW"));
  MSG message;
  if (post != nullptr && get != nullptr && post(nullptr, WM_NULL, 0, 0)) {
    get(&message, nullptr, 0, 0);
  }
}

}  // namespace launcher
}  // namespace morva
