// Log statements of the common utility library. A statement is a LogLine temporary; its pieces
// are appended with <<, and the line is written to stderr when the full expression ends:
//
//   wyrle_util::LogLine(wyrle_util::LOGLEVEL_FATAL, 36) << "text " << 5ul;
//
// FATAL lines end the process with the statement's exit status.
#ifndef SRC_MAIN_CPP_UTIL_LOGGING_H_
#define SRC_MAIN_CPP_UTIL_LOGGING_H_

#include <string>

namespace wyrle_util {

enum LogLevel {
  LOGLEVEL_INFO = 0,
  LOGLEVEL_USER = 1,
  LOGLEVEL_WARNING = 2,
  LOGLEVEL_ERROR = 3,
  LOGLEVEL_FATAL = 4,
};

// The level's name ("INFO" ... "FATAL"). A level of 5 or more fails a CHECK (exit status 37).
const char* LogLevelName(int level);

// Writes the bytes as they are to a standard handle (STD_OUTPUT_HANDLE, STD_ERROR_HANDLE): no C
// runtime stream is used, so nothing waits in a buffer. A missing handle or a failed write drops
// the rest.
void WriteStandardHandle(unsigned long std_handle, const std::string& text);

// The fatal end of the utility library (a FATAL log line, a failed text conversion): the hook
// that the program registered runs first (a null hook: none), then exit(status). The program's
// clean-up runs there, without the library calling into the program.
void SetFatalExitHook(void (*hook)());
[[noreturn]] void ExitFatally(int status);

class LogLine {
 public:
  LogLine(LogLevel level, int exit_status) : line_level(level), fatal_status(exit_status) {}
  LogLine(const LogLine&) = delete;
  LogLine& operator=(const LogLine&) = delete;
  // Writes the line: INFO nothing, USER the bare text, the others "NAME: text"; each line ends
  // in a newline. After a FATAL line the process exits with the exit status.
  ~LogLine();

  LogLine& operator<<(const char* text) {
    line_text += text;
    return *this;
  }
  LogLine& operator<<(const std::string& text) {
    line_text += text;
    return *this;
  }
  LogLine& operator<<(unsigned long value);

 private:
  const LogLevel line_level;
  const int fatal_status;
  std::string line_text;
};

}  // namespace wyrle_util

// A FATAL statement with exit status 37 unless the condition holds; more text may be appended.
#define WYRLE_CHECK(condition) \
  if (condition) {             \
  } else                       \
    ::wyrle_util::LogLine(::wyrle_util::LOGLEVEL_FATAL, 37) << "CHECK failed: " #condition ": "

#endif  // SRC_MAIN_CPP_UTIL_LOGGING_H_
