// The launcher's diagnostics: one line "LAUNCHER ERROR: <message>" on standard error (a few of
// the errors add a line that says what was looked for), and the trace of LAUNCHER_DEBUG.
//
// The error rule of the launcher layer: a failure the run cannot go past ends the process here,
// with its line (Die: exit status 1, the run's files removed first); one it can go past is
// written and the run goes on (PrintError). The rules below the launchers return a status and a
// text and never print. A system error's text is DescribeLastError, the form of the native
// module's SystemErrorText that the launcher's lines use.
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
// Writes one error line to standard error, removes the run's files (RemoveRunFiles) and ends
// the process with exit status 1.
[[noreturn]] void Die(const char* format, ...);

// "(error: <code>): <system text>" for GetLastError(), the system text untrimmed; empty when the
// last error is 0. Call it right after the failing call.
std::string DescribeLastError();

// Where the diagnostics go, decided once, before anything else: a windowless copy without a
// standard error collects its error lines for a message box (ShowCollectedErrors; Die shows
// them), and drops the trace's.
//
// The trace of a copy's decisions: with LAUNCHER_DEBUG set to anything but "" or "0", Trace
// writes one line "LAUNCHER DEBUG: <message>" on standard error, in the formats of PrintError;
// otherwise it writes nothing, and a caller that would build its arguments asks Tracing() first.
void InitDiagnostics();
void ShowCollectedErrors();
extern bool trace_on;
inline bool Tracing() { return trace_on; }
void Trace(const char* format, ...);

// Formats a message into UTF-8.
std::string FormatUtf8(const char* format, va_list args);

// For tests: while a capture is set, error lines are appended to it instead of being written.
void SetErrorCaptureForTesting(std::string* capture);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_ERROR_OUTPUT_H_
