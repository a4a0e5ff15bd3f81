#include "src/main/cpp/util/text_conversion.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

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

}  // namespace

bool TryCstringToWstring(const std::string& text, std::wstring* result, uint32_t* error) {
  return TryConvert(text, result, error);
}

bool TryWstringToCstring(const std::wstring& text, std::string* result, uint32_t* error) {
  return TryConvert(text, result, error);
}

void DieOfFailedConversion(const std::string& input, uint32_t error) {
  fprintf(stderr, "CstringToWstring: failed with error %d (0x%08x), invalid input \"%s\"\n",
          static_cast<int>(error), static_cast<unsigned>(error), input.c_str());
  exit(37);
}

void DieOfFailedConversion(const std::wstring& input, uint32_t error) {
  fprintf(stderr, "WstringToCstring: failed with error %d (0x%08x), invalid input \"%ls\"\n",
          static_cast<int>(error), static_cast<unsigned>(error), input.c_str());
  exit(37);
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
