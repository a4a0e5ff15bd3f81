/*
 * Decodes an App Execution Alias's reparse bytes into three strings and decides from the family or
 * the target's file name whether the alias leads to the Python installer redirector. The parser
 * checks tag, lengths and version first, then moves one cursor through the strings, each read
 * starting where the last one ended.
 */
#include "launcher/app_exec_link.h"

#include "src/main/native/windows/path_text.h"

namespace morva {
namespace launcher {
namespace {

using windows::EqualsIgnoringAsciiCase;
using windows::ReadLittleEndian32;

constexpr size_t kReparseHeaderSize = 8;  // tag, data length, reserved

// The NUL-terminated UTF-16 string at *pos of [*pos, end); false when it is not terminated.
bool ReadString(const unsigned char* end, const unsigned char** pos, std::wstring* text) {
  std::wstring result;
  // A lone last byte is not read as half a unit; the loop ends and the string counts as
  // unterminated.
  for (const unsigned char* p = *pos; end - p >= 2; p += 2) {
    const wchar_t c = static_cast<wchar_t>(p[0] | p[1] << 8);
    if (c == 0) {
      *pos = p + 2;
      *text = result;
      return true;
    }
    result += c;
  }
  return false;
}

}  // namespace

bool ParseAppExecLink(const unsigned char* data, size_t size, AppExecLink* link) {
  if (size < kReparseHeaderSize + 4 || ReadLittleEndian32(data) != kAppExecLinkTag) return false;
  const size_t data_length = static_cast<size_t>(data[4] | data[5] << 8);
  // The declared length, not the buffer's, bounds the strings, and must at least hold the 4-byte
  // version.
  if (data_length < 4 || data_length > size - kReparseHeaderSize) return false;
  const unsigned char* pos = data + kReparseHeaderSize;
  const unsigned char* const end = pos + data_length;
  if (ReadLittleEndian32(pos) != 3) return false;
  pos += 4;
  AppExecLink parsed;
  // Evaluation from left to right keeps the reads in stored order.
  if (!ReadString(end, &pos, &parsed.package_family) ||
      !ReadString(end, &pos, &parsed.app_user_model_id) || !ReadString(end, &pos, &parsed.target)) {
    return false;
  }
  *link = parsed;
  return true;
}

bool IsPythonInstallerAlias(const AppExecLink& link) {
  return EqualsIgnoringAsciiCase(link.package_family,
                                 L"Microsoft.DesktopAppInstaller_8wekyb3d8bbwe") ||
         EqualsIgnoringAsciiCase(windows::NameOf(link.target), L"AppInstallerPythonRedirector.exe");
}

}  // namespace launcher
}  // namespace morva
