/*
 * Compares the encoding, the manifest folding and the route choice with literal expected values,
 * needing neither files nor a JVM. The encoding and route tests walk tables and trace each row, so
 * that a failure shows which row it came from. The inputs sit mostly at the edges where a rule
 * changes its answer.
 */
#include "launcher/java/classpath_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace morva {
namespace launcher {
namespace {

TEST(ClasspathTextTest, EncodeClassPathEntry) {
  const struct {
    const wchar_t* entry;
    const char* expected;
  } cases[] = {
      {L"lib\\a b.jar", "lib/a%20b.jar"},
      {L"a/b:c", "a%2Fb%3Ac"},
      {L"Az09.-_~", "Az09.-_~"},
      {L"caf\u00e9", "caf%C3%A9"},
      {L"\u4e2d", "%E4%B8%AD"},
      {L"\U0001F600", "%F0%9F%98%80"},
      // The last code point: a pair whose low half is U+DFFF, one character.
      {L"\U0010FFFF", "%F4%8F%BF%BF"},
      {L"\xDBFF\xDFFF", "%F4%8F%BF%BF"},
      {L"a\xD800"
       L"b",
       "a%EF%BF%BDb"},
      {L"\xDC00", "%EF%BF%BD"},
      {L"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(EncodeClassPathEntry(c.entry), c.expected);
  }
}

TEST(ClasspathTextTest, ManifestLinesOf71And72Characters) {
  const std::string head = "Manifest-Version: 1.0\r\n";
  const std::string t71(71, 'a');
  // Exactly one full piece: the loop stops at 71, so no continuation line with only a blank
  // follows.
  EXPECT_EQ(JarManifestBytes(t71), head + t71 + "\r\n");
  // The 72nd character no longer fits and moves to a line of its own after the blank.
  EXPECT_EQ(JarManifestBytes(t71 + "b"), head + t71 + "\r\n b\r\n");
  const std::string t142 = t71 + std::string(71, 'c');
  // 142 is twice 71, so the text ends with the second line full and no third one begins.
  EXPECT_EQ(JarManifestBytes(t142), head + t71 + "\r\n " + std::string(71, 'c') + "\r\n");
}

TEST(ClasspathRouteTest, Decision) {
  using R = ClasspathRoute;
  // Length 10 against limit 10 shows that the limit itself still fits. Versions 9 and 8 lie on
  // either side of the argument file's bound, and 0 takes the jar as 8 does. UINT64_MAX is what
  // the launcher makes of a classpath limit of -1.
  const struct {
    size_t length;
    uint64_t limit;
    int32_t version;
    bool representable;
    bool separator;
    bool jar_tool;
    ClasspathRoute route;
  } cases[] = {
      {10, 10, 0, true, false, true, R::kCommandLine},
      {11, 10, 11, true, false, true, R::kArgumentFile},
      {11, 10, 9, true, false, true, R::kArgumentFile},
      {11, 10, 8, true, false, true, R::kClasspathJar},
      {11, 10, 0, true, false, true, R::kClasspathJar},
      {1, 10, 11, false, false, true, R::kClasspathJar},
      {11, 10, 11, false, false, true, R::kClasspathJar},
      {1, 10, 11, false, false, false, R::kCommandLine},
      {11, 10, 11, false, false, false, R::kArgumentFile},
      {11, 10, 8, true, false, false, R::kClasspathJar},
      {5, UINT64_MAX, 0, true, false, true, R::kCommandLine},
      // An entry that holds ';' goes by the jar, whatever the length and the version.
      {1, 10, 11, true, true, true, R::kClasspathJar},
      {5, UINT64_MAX, 21, true, true, true, R::kClasspathJar},
      {11, 10, 11, true, true, true, R::kClasspathJar},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message()
                 << c.length << " " << c.limit << " " << c.version << " " << c.representable << " "
                 << c.separator << " " << c.jar_tool);
    EXPECT_EQ(ChooseClasspathRoute(c.length, c.limit, c.version, c.representable, c.separator,
                                   c.jar_tool),
              c.route);
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
