/*
 * Collects a log statement's pieces in a LogLine and, when that object is destroyed, sends them
 * through WriteStandardHandle as one CR LF line. A FATAL line goes on to ExitFatally, which runs
 * the registered hook before exit. The hook pointer is shared state, so a hook set after the first
 * fatal line comes too late.
 */
#include "src/main/cpp/util/logging.h"

#include <windows.h>

#include <cstdlib>

#include "src/main/native/windows/number_text.h"

namespace wyrle_util {

namespace {
const char* const kLevelNames[] = {"INFO", "USER", "WARNING", "ERROR", "FATAL"};
void (*fatal_exit_hook)() = nullptr;
}  // namespace

void WriteStandardHandle(unsigned long std_handle, const std::string& text) {
  const HANDLE handle = GetStdHandle(std_handle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  const char* data = text.data();
  size_t left = text.size();
  while (left > 0) {
    DWORD written = 0;
    // WriteFile may take fewer bytes than offered, hence the loop; a success with 0 bytes would
    // repeat forever, so it ends the loop too.
    if (!WriteFile(handle, data, static_cast<DWORD>(left), &written, nullptr) || written == 0) {
      return;
    }
    data += written;
    left -= written;
  }
}

LogLine& LogLine::operator<<(unsigned long value) {
  line_text += morva::windows::DecimalText<char>(value);
  return *this;
}

void SetFatalExitHook(void (*hook)()) { fatal_exit_hook = hook; }

void ExitFatally(int status) {
  if (fatal_exit_hook != nullptr) fatal_exit_hook();
  exit(status);
}

const char* LogLevelName(int level) {
  WYRLE_CHECK(static_cast<int>(level) < 5)
      << "LogLevelName: level out of range, there are only 5 levels.";
  // A negative level passes the check above and has to stop here, before it indexes the array.
  if (level < 0) return "UNKNOWN";
  return kLevelNames[level];
}

LogLine::~LogLine() {
  if (line_level != LOGLEVEL_INFO) {
    std::string line;
    if (line_level != LOGLEVEL_USER) {
      line = kLevelNames[line_level];  // a LogLevel, so in range
      line += ": ";
    }
    line += line_text;
    line += "\r\n";
    WriteStandardHandle(STD_ERROR_HANDLE, line);
  }
  if (line_level == LOGLEVEL_FATAL) ExitFatally(fatal_status);
}

}  // namespace wyrle_util
