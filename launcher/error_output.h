// The launcher's diagnostics: one line "LAUNCHER ERROR: <message>" on standard error.
//
// Message formats are printf-style UTF-8 formats in which %s takes a wide string, %hs a narrow
// one (UTF-8, or text in the ANSI code page such as a system message) and %d an int; %ls and %u
// and %% are understood too. The line reaches a redirected stream as UTF-8 with a CR LF line end
// and a console as wide text, so that no character is lost in either.
#ifndef LAUNCHER_ERROR_OUTPUT_H_
#define LAUNCHER_ERROR_OUTPUT_H_

#include <cstdarg>
#include <string>

namespace morva {
namespace launcher {

// Writes one error line to standard error.
void PrintError(const char* format, ...);
// Writes one error line to standard error and ends the process with exit status 1.
[[noreturn]] void Die(const char* format, ...);

// The owner of a run's temporary files: Die calls `release(context)` once, after its line and
// before the process ends, so that no error leaves a file of the run behind. A null `release`
// clears it.
void SetReleaseOnDie(void (*release)(const void* context), const void* context);
// Calls that release now, once: the run ends by another way than Die.
void ReleaseRunFiles();

// "(error: <code>): <system text>" for GetLastError(), the system text untrimmed; empty when the
// last error is 0. Call it right after the failing call.
std::string DescribeLastError();

// Formats a message into UTF-8.
std::string FormatUtf8(const char* format, va_list args);

// Writes UTF-8 text to standard output or standard error (`std_handle` is STD_OUTPUT_HANDLE or
// STD_ERROR_HANDLE): on a console as wide text, otherwise as the bytes themselves.
void WriteUtf8(unsigned long std_handle, const std::string& text);

// For tests: while a capture is set, error lines are appended to it instead of being written.
void SetErrorCaptureForTesting(std::string* capture);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_ERROR_OUTPUT_H_
