/*
 * Lets GetConsoleMode tell a console from a file or pipe, and picks the converted or the plain
 * write by its answer.
 */
#include "launcher/process/standard_streams.h"

#include <windows.h>

#include "src/main/cpp/util/logging.h"
#include "src/main/cpp/util/text_conversion.h"

namespace morva {
namespace launcher {

void WriteUtf8(unsigned long std_handle, const std::string& text) {
  const HANDLE handle = GetStdHandle(std_handle);
  // Null means that the process has no such stream, the invalid value that the lookup failed; the
  // text is dropped.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    std::wstring wide;
    wyrle_util::TryCstringToWstring(text, &wide, nullptr);
    DWORD written;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  wyrle_util::WriteStandardHandle(std_handle, text);
}

}  // namespace launcher
}  // namespace morva
