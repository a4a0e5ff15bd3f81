#include "src/main/cpp/util/text_conversion.h"

#include <windows.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "src/main/cpp/util/logging.h"
#include "src/main/native/windows/number_text.h"

namespace wyrle_util {
namespace {

// One conversion call: output (or nullptr/0 for a size query) in, length out.
int Convert(const char* text, wchar_t* out, int out_size) {
  return MultiByteToWideChar(CP_UTF8, 0, text, -1, out, out_size);
}
int Convert(const wchar_t* text, char* out, int out_size) {
  return WideCharToMultiByte(CP_UTF8, 0, text, -1, out, out_size, nullptr, nullptr);
}

// First try a buffer sized from the input's length (always enough for UTF-8 to UTF-16, enough
// for ASCII the other way), then ask for the exact size and convert again.
template <typename From, typename To>
bool TryConvert(const std::basic_string<From>& text, std::basic_string<To>* result,
                uint32_t* error) {
  int size = static_cast<int>(text.size()) + 1;
  std::unique_ptr<To[]> buffer(new To[size]);
  int length = Convert(text.c_str(), buffer.get(), size);
  if (length <= 0) {
    DWORD code = GetLastError();
    if (code == ERROR_INSUFFICIENT_BUFFER) {
      size = Convert(text.c_str(), nullptr, 0);
      if (size > 0) {
        buffer.reset(new To[size]);
        length = Convert(text.c_str(), buffer.get(), size);
      }
      if (length <= 0) code = GetLastError();
    }
    if (length <= 0) {
      if (error != nullptr) *error = code;
      return false;
    }
  }
  // Output up to its first NUL (the converted terminator).
  result->assign(buffer.get());
  return true;
}

// "<what>: failed with error <decimal> (0x<8 hex digits>), invalid input "<input>"" on stderr
// (the line ends in CR LF), then the end of the process with status 37.
[[noreturn]] void DieWithConversionReport(const char* what, uint32_t error,
                                          const std::string& input) {
  const std::string line = std::string(what) + ": failed with error " +
                           morva::windows::SignedDecimalText<char>(static_cast<int>(error)) +
                           " (0x" + morva::windows::HexText<char>(error, 8) +
                           "), invalid input \"" + input + "\"\r\n";
  WriteStandardHandle(STD_ERROR_HANDLE, line);
  ExitFatally(37);
}

}  // namespace

bool TryCstringToWstring(const std::string& text, std::wstring* result, uint32_t* error) {
  return TryConvert(text, result, error);
}

bool TryWstringToCstring(const std::wstring& text, std::string* result, uint32_t* error) {
  return TryConvert(text, result, error);
}

void DieOfFailedConversion(const std::string& input, uint32_t error) {
  DieWithConversionReport("CstringToWstring", error, input);
}

void DieOfFailedConversion(const std::wstring& input, uint32_t error) {
  // The input is text that did not convert: each character that is no byte shows as '?'.
  std::string bytes;
  for (const wchar_t c : input) bytes += c < 0x100 ? static_cast<char>(c) : '?';
  DieWithConversionReport("WstringToCstring", error, bytes);
}

std::wstring CstringToWstring(const std::string& text) {
  std::wstring result;
  uint32_t error = 0;
  if (!TryCstringToWstring(text, &result, &error)) DieOfFailedConversion(text, error);
  return result;
}

std::string WstringToCstring(const std::wstring& text) {
  std::string result;
  uint32_t error = 0;
  if (!TryWstringToCstring(text, &result, &error)) DieOfFailedConversion(text, error);
  return result;
}

}  // namespace wyrle_util
