/*
 * Checks the log lines and the level names. Whatever ends the process runs as a child action, and
 * the parent compares the child's exit code and captured stderr with the expected values. Level
 * names that are in range are compared directly in the test process.
 */
#include "src/main/cpp/util/logging.h"

#include <gtest/gtest.h>

#include "test/test_support.h"

namespace wyrle_util {
namespace {

using morva::testing::RunChildAction;

TEST_CHILD_ACTION(log_levels) {
  LogLine(LOGLEVEL_INFO, 0) << "info is silent";
  LogLine(LOGLEVEL_USER, 0) << "user " << std::string("text");
  LogLine(LOGLEVEL_WARNING, 0) << "careful " << 0ul;
  LogLine(LOGLEVEL_ERROR, 0) << "bad";
  LogLine(LOGLEVEL_FATAL, 36) << "GetCurrentDirectoryW failed (error " << 5ul << ")";
  // The FATAL temporary above exits at its semicolon. If it returned instead, this text would show
  // up in err and the exit code would be 0, not 36.
  LogLine(LOGLEVEL_ERROR, 0) << "never reached";
  return 0;
}

TEST_CHILD_ACTION(level_name) {
  const int level = static_cast<int>(std::stoi(args.at(0)));
  LogLine(LOGLEVEL_USER, 0) << LogLevelName(level);
  return 0;
}

TEST(LoggingTest, LinesOfEachLevelAndTheFatalExit) {
  const auto result = RunChildAction("log_levels");
  EXPECT_EQ(result.exit_code, 36u);
  EXPECT_EQ(result.err,
            "user text\r\n"
            "WARNING: careful 0\r\n"
            "ERROR: bad\r\n"
            "FATAL: GetCurrentDirectoryW failed (error 5)\r\n");
  EXPECT_EQ(result.out, "");
}

TEST(LoggingTest, LevelNames) {
  const char* const names[] = {"INFO", "USER", "WARNING", "ERROR", "FATAL"};
  for (int level = 0; level < 5; ++level) EXPECT_STREQ(LogLevelName(level), names[level]);

  // 5 is the first level past the name array, so it pins the upper bound of the check.
  const auto result = RunChildAction("level_name", {L"5"});
  EXPECT_EQ(result.exit_code, 37u);
  EXPECT_EQ(result.err,
            "FATAL: CHECK failed: static_cast<int>(level) < 5: LogLevelName: level out of range, "
            "there are only 5 levels.\r\n");
}

}  // namespace
}  // namespace wyrle_util
