#include "launcher/error_output.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/process/run_lock.h"
#include "launcher/process/standard_streams.h"
#include "launcher/process/windowless.h"
#include "src/main/cpp/util/file_windows.h"
#include "src/main/cpp/util/text_conversion.h"
#include "src/main/native/windows/number_text.h"

namespace morva {
namespace launcher {
namespace {

std::string* error_capture = nullptr;

// Narrow text is UTF-8 where it is ours; text that is not valid UTF-8 came from the system's
// ANSI code page (system messages) and is converted from there.
void AppendNarrow(const char* text, std::string* out) {
  if (text == nullptr) text = "(null)";
  const int length = static_cast<int>(strlen(text));
  if (length == 0) return;
  if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, length, nullptr, 0) > 0) {
    out->append(text, length);
    return;
  }
  const int wide_length = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
  std::wstring wide(wide_length, L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, length, &wide[0], wide_length);
  std::string utf8;
  wyrle_util::TryWstringToCstring(wide, &utf8, nullptr);
  out->append(utf8);
}

void AppendWide(const wchar_t* text, std::string* out) {
  if (text == nullptr) text = L"(null)";
  std::string utf8;
  wyrle_util::TryWstringToCstring(text, &utf8, nullptr);
  out->append(utf8);
}

// A windowless copy without a standard error collects its error lines for a message box. Made
// when the first line comes: a global with a destructor would have the entry point register it
// through an imported atexit, which the launcher's own entry point does not relocate.
bool errors_to_box = false;
std::string* boxed_errors = nullptr;

void WriteLine(const char* prefix, const char* format, va_list args) {
  const std::string message = FormatUtf8(format, args);
  std::string line = prefix;
  line.reserve(line.size() + message.size() + 8);
  // Every line end is CR LF, as on a text stream: a line feed inside the message gets its CR,
  // and a CR LF already there (system texts end in one) stays one.
  for (size_t i = 0; i < message.size(); ++i) {
    if (message[i] == '\n' && (i == 0 || message[i - 1] != '\r')) line += '\r';
    line += message[i];
  }
  line += "\r\n";
  if (error_capture != nullptr) {
    error_capture->append(line);
    return;
  }
  if (errors_to_box) {
    // Error lines wait for the box; trace lines have nowhere to go.
    if (prefix[9] == 'E') {
      if (boxed_errors == nullptr) boxed_errors = new std::string;
      *boxed_errors += line;
    }
    return;
  }
  WriteUtf8(STD_ERROR_HANDLE, line);
}

void WriteErrorLine(const char* format, va_list args) {
  WriteLine("LAUNCHER ERROR: ", format, args);
}

}  // namespace

bool trace_on = false;

void InitDiagnostics() {
  ReadWindowlessCopy();
  errors_to_box = ErrorsGoToMessageBox(IsWindowlessCopy(), GetStdHandle(STD_ERROR_HANDLE));
  wchar_t value[2];
  const DWORD length = GetEnvironmentVariableW(L"LAUNCHER_DEBUG", value, 2);
  trace_on = length > 0 && !(length == 1 && value[0] == L'0');
}

void Trace(const char* format, ...) {
  if (!trace_on) return;
  va_list args;
  va_start(args, format);
  WriteLine("LAUNCHER DEBUG: ", format, args);
  va_end(args);
}

std::string FormatUtf8(const char* format, va_list args) {
  std::string out;
  const char* literal = format;
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') continue;
    out.append(literal, static_cast<size_t>(p - literal));
    const char* spec = p + 1;
    if (spec[0] == '%') {
      out += '%';
      p = spec;
    } else if (spec[0] == 's' || (spec[0] == 'l' && spec[1] == 's')) {
      AppendWide(va_arg(args, const wchar_t*), &out);
      p = spec[0] == 's' ? spec : spec + 1;
    } else if (spec[0] == 'h' && spec[1] == 's') {
      AppendNarrow(va_arg(args, const char*), &out);
      p = spec + 1;
    } else if (spec[0] == 'd') {
      out += windows::SignedDecimalText<char>(va_arg(args, int));
      p = spec;
    } else if (spec[0] == 'u') {
      out += windows::DecimalText<char>(va_arg(args, unsigned int));
      p = spec;
    } else {
      // Not a conversion of ours: the '%' stands for itself.
      out += '%';
    }
    literal = p + 1;
  }
  out.append(literal);
  return out;
}

void PrintError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteErrorLine(format, args);
  va_end(args);
}

void Die(const char* format, ...) {
  va_list args;
  va_start(args, format);
  WriteErrorLine(format, args);
  va_end(args);
  RemoveRunFiles();
  ShowCollectedErrors();
  exit(1);
}

void ShowCollectedErrors() {
  if (boxed_errors == nullptr || boxed_errors->empty()) return;
  ShowErrorBox(*boxed_errors);
  boxed_errors->clear();
}

std::string DescribeLastError() {
  if (GetLastError() == 0) return std::string();
  return wyrle_util::LastErrorText();
}

void SetErrorCaptureForTesting(std::string* capture) { error_capture = capture; }

}  // namespace launcher
}  // namespace morva
