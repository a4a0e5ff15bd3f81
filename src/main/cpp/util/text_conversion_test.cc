/*
 * Runs the UTF-8 and UTF-16 conversions in both directions, through the dying and the Try forms.
 * Successful conversions, including replaced ill-formed text, are compared in the test process.
 * The fatal reports end the process, so they run in child actions whose exit code and stderr are
 * compared.
 */
#include "src/main/cpp/util/text_conversion.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "test/test_support.h"

namespace wyrle_util {
namespace {

using morva::testing::RunChildAction;

TEST(TextConversionTest, RoundTrips) {
  const struct {
    std::string utf8;
    std::wstring wide;
  } cases[] = {
      {"", L""},
      {"plain ascii", L"plain ascii"},
      {"caf\xc3\xa9 \xe4\xb8\xad", L"caf\u00e9 \u4e2d"},
      {"\xf0\x9f\x98\x80", L"\U0001F600"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(CstringToWstring(c.utf8), c.wide);
    // The third case drives the retry in TryConvert: 6 wide characters give a first buffer of 7
    // bytes, but the UTF-8 text needs 9 plus the NUL.
    EXPECT_EQ(WstringToCstring(c.wide), c.utf8);
    // The old text and the 99 are markers: success must replace the first and leave the second
    // alone.
    std::wstring wide = L"old";
    uint32_t error = 99;
    EXPECT_TRUE(TryCstringToWstring(c.utf8, &wide, &error));
    EXPECT_EQ(wide, c.wide);
    EXPECT_EQ(error, 99u);
    std::string narrow = "old";
    EXPECT_TRUE(TryWstringToCstring(c.wide, &narrow, nullptr));
    EXPECT_EQ(narrow, c.utf8);
  }
}

TEST(TextConversionTest, EmbeddedNulEndsTheTextAndIllFormedInputIsReplaced) {
  // The explicit length 5 carries the NUL into the string; without it the constructor would stop
  // after "ab".
  EXPECT_EQ(CstringToWstring(std::string("ab\0cd", 5)), L"ab");
  EXPECT_EQ(WstringToCstring(std::wstring(L"ab\0cd", 5)), "ab");
  // The literal is split because a hex escape would otherwise take in the following b as another
  // digit.
  EXPECT_EQ(CstringToWstring("a\xff"
                             "b"),
            L"a\ufffdb");
  // 0xD800 is a high surrogate without its partner, so it becomes U+FFFD, which is EF BF BD in
  // UTF-8.
  EXPECT_EQ(WstringToCstring(std::wstring(1, static_cast<wchar_t>(0xD800))), "\xef\xbf\xbd");
}

// The conversions cannot be made to fail through their input (no flag refuses ill-formed
// text), so the report of a failure is exercised directly.
TEST_CHILD_ACTION(narrow_failure) {
  DieOfFailedConversion(std::string("bad \xc3\xa9"), ERROR_NO_UNICODE_TRANSLATION);
}
TEST_CHILD_ACTION(wide_failure) { DieOfFailedConversion(std::wstring(L"bad"), 87); }

TEST(TextConversionTest, FailureReports) {
  auto result = RunChildAction("narrow_failure");
  EXPECT_EQ(result.exit_code, 37u);
  EXPECT_EQ(result.err,
            "CstringToWstring: failed with error 1113 (0x00000459), invalid input \"bad "
            "\xc3\xa9\"\r\n");
  result = RunChildAction("wide_failure");
  EXPECT_EQ(result.exit_code, 37u);
  EXPECT_EQ(result.err,
            "WstringToCstring: failed with error 87 (0x00000057), invalid input \"bad\"\r\n");
}

}  // namespace
}  // namespace wyrle_util
