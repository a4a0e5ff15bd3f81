#include "launcher/standard_streams.h"

#include <windows.h>

#include <cstdio>

#include "src/main/cpp/util/text_conversion.h"

namespace morva {
namespace launcher {

void WriteUtf8(unsigned long std_handle, const std::string& text) {
  // Whatever the C runtime has buffered goes first, so that lines keep their order.
  fflush(std_handle == STD_ERROR_HANDLE ? stderr : stdout);
  const HANDLE handle = GetStdHandle(std_handle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide;
    wyrle_util::TryCstringToWstring(text, &wide, nullptr);
    DWORD written;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    if (!WriteFile(handle, data, static_cast<DWORD>(left), &written, nullptr) || written == 0) {
      return;
    }
    data += written;
    left -= written;
  }
}

}  // namespace launcher
}  // namespace morva
