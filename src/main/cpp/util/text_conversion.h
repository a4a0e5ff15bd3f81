// UTF-8 <-> UTF-16 conversion of NUL-terminated text (code page 65001, no flags: ill-formed
// input becomes replacement characters; an embedded NUL ends the text).
#ifndef SRC_MAIN_CPP_UTIL_TEXT_CONVERSION_H_
#define SRC_MAIN_CPP_UTIL_TEXT_CONVERSION_H_

#include <cstdint>
#include <string>

namespace wyrle_util {

// On success stores the converted text in *result and returns true. On failure returns false,
// leaves *result as it was and stores the Windows error code in *error when error is not null.
bool TryCstringToWstring(const std::string& text, std::wstring* result, uint32_t* error);
bool TryWstringToCstring(const std::wstring& text, std::string* result, uint32_t* error);

// The same, ending the process with exit status 37 and one line on stderr on failure.
std::wstring CstringToWstring(const std::string& text);
std::string WstringToCstring(const std::wstring& text);

// The fatal report of a failed conversion: the narrow line and exit(37).
[[noreturn]] void DieOfFailedConversion(const std::string& input, uint32_t error);
[[noreturn]] void DieOfFailedConversion(const std::wstring& input, uint32_t error);

}  // namespace wyrle_util

#endif  // SRC_MAIN_CPP_UTIL_TEXT_CONVERSION_H_
