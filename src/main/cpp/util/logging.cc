#include "src/main/cpp/util/logging.h"

#include <cstdio>
#include <cstdlib>

namespace wyrle_util {

namespace {
const char* const kLevelNames[] = {"INFO", "USER", "WARNING", "ERROR", "FATAL"};
void (*fatal_exit_hook)() = nullptr;
}  // namespace

void SetFatalExitHook(void (*hook)()) { fatal_exit_hook = hook; }

void ExitFatally(int status) {
  if (fatal_exit_hook != nullptr) fatal_exit_hook();
  exit(status);
}

const char* LogLevelName(int level) {
  WYRLE_CHECK(static_cast<int>(level) < 5)
      << "LogLevelName: level out of range, there are only 5 levels.";
  if (level < 0) return "UNKNOWN";
  return kLevelNames[level];
}

LogLine::~LogLine() {
  if (line_level != LOGLEVEL_INFO) {
    std::string line;
    if (line_level != LOGLEVEL_USER) {
      line = LogLevelName(line_level);
      line += ": ";
    }
    line += line_text;
    line += '\n';
    fwrite(line.data(), 1, line.size(), stderr);
    fflush(stderr);
  }
  if (line_level == LOGLEVEL_FATAL) ExitFatally(fatal_status);
}

}  // namespace wyrle_util
