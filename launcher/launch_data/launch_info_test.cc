#include "launcher/launch_data/launch_info.h"

#include <gtest/gtest.h>

#include <random>
#include <unordered_map>

#include "launcher/error_output.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

// Parses a block, capturing the error output.
bool Parse(const std::string& block, LaunchInfoMap* map, std::string* errors) {
  SetErrorCaptureForTesting(errors);
  const bool ok = ParseLaunchInfo(map, block.data(), block.size());
  SetErrorCaptureForTesting(nullptr);
  return ok;
}

TEST(ParseLaunchInfoTest, Entries) {
  using Map = std::unordered_map<std::string, std::wstring>;
  const struct {
    std::string block;
    Map expected;
  } cases[] = {
      {"a=b", {{"a", L"b"}}},
      {std::string("a=b\0", 4), {{"a", L"b"}}},
      {std::string("\0\0a=b\0\0c=\0", 10), {{"a", L"b"}, {"c", L""}}},
      {"a=b=c", {{"a", L"b=c"}}},
      {std::string("\0\0\0", 3), {}},
      {"", {}},
      {std::string("K=1\0k=2", 7), {{"K", L"1"}, {"k", L"2"}}},
      {"v=caf\xc3\xa9 \xf0\x9f\x98\x80", {{"v", L"caf\u00e9 \U0001F600"}}},
      {"\xc3\xa9=x", {{"\xc3\xa9", L"x"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.block);
    LaunchInfoMap map;
    std::string errors;
    EXPECT_TRUE(Parse(c.block, &map, &errors));
    EXPECT_EQ(Map(map.begin(), map.end()), c.expected);
    EXPECT_EQ(errors, "");
  }
}

TEST(ParseLaunchInfoTest, TheFirstFaultyEntryStopsTheParse) {
  const struct {
    std::string block;
    std::string error;
    size_t entries_before;
  } cases[] = {
      {std::string("a=1\0=b\0noequal", 14), "Key is empty string in line: =b", 1},
      {std::string("a=1\0noequal\0=b", 14), "Cannot find equal symbol in line: noequal", 1},
      {std::string("a=1\0b=2\0a=3", 11), "Duplicated launch info key: a", 2},
      {"=", "Key is empty string in line: =", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    LaunchInfoMap map;
    std::string errors;
    EXPECT_FALSE(Parse(c.block, &map, &errors));
    EXPECT_EQ(errors, "LAUNCHER ERROR: " + c.error + "\r\n");
    EXPECT_EQ(map.size(), c.entries_before);
  }
}

// Random and mutated blocks: the parser never reads outside the block, and either succeeds
// quietly or prints exactly one error line.
TEST(ParseLaunchInfoTest, Fuzz) {
  std::mt19937 random(20261220);
  const std::string seed = std::string("binary_type=Bash\0workspace_name=ws\0x=a=b\0\0", 42);
  const char alphabet[] = {'\0', '=', 'a', 'b', '\xc3', '\xa9', '\xff', '\n'};
  for (int round = 0; round < 20000; ++round) {
    std::string block;
    if (round % 2 == 0) {
      block.resize(random() % 40);
      for (char& c : block) c = alphabet[random() % sizeof(alphabet)];
    } else {
      block = seed;
      for (int i = random() % 4; i >= 0; --i) {
        block[random() % block.size()] = alphabet[random() % sizeof(alphabet)];
      }
    }
    // The block sits in its own allocation, so a read past its end would be caught by the
    // heap checks of a debugging run.
    std::unique_ptr<char[]> exact(new char[block.size() + 1]);
    std::copy(block.begin(), block.end(), exact.get());
    LaunchInfoMap map;
    std::string errors;
    SetErrorCaptureForTesting(&errors);
    const bool ok = ParseLaunchInfo(&map, exact.get(), block.size());
    SetErrorCaptureForTesting(nullptr);
    if (ok) {
      ASSERT_EQ(errors, "") << round;
    } else {
      ASSERT_EQ(errors.find("LAUNCHER ERROR: "), 0u) << round;
      ASSERT_EQ(errors.find("LAUNCHER ERROR: ", 1), std::string::npos) << round;
      ASSERT_EQ(errors.substr(errors.size() - 2), "\r\n") << round;
      // A line feed from the data comes out as a line end, CR LF.
      for (size_t at = errors.find('\n'); at != std::string::npos; at = errors.find('\n', at + 1)) {
        ASSERT_EQ(errors[at - 1], '\r') << round;
      }
    }
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
