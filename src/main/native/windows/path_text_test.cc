/*
 * Runs the path, comparison, list and number helpers on literal inputs, without touching the file
 * system. The path cases form a table that feeds ParentOf and NameOf alike.
 */
#include "src/main/native/windows/path_text.h"

#include <gtest/gtest.h>

namespace morva {
namespace windows {
namespace {

// A trailing separator gives an empty name. Drive roots keep their separator, but a network share
// gets no such treatment: its parent text ends at "share".
TEST(PathTextTest, ParentAndName) {
  const struct {
    const wchar_t* path;
    const wchar_t* parent;
    const wchar_t* name;
  } cases[] = {
      {L"a\\b/c", L"a\\b", L"c"},
      {L"abc", L"abc", L"abc"},
      {L"a\\b\\", L"a\\b", L""},
      {L"\\x", L"\\", L"x"},
      {L"/x", L"/", L"x"},
      {L"", L"", L""},
      {L"C:\\x", L"C:\\", L"x"},
      {L"C:\\", L"C:\\", L""},
      {L"r:/tool", L"r:/", L"tool"},
      {L"C:\\a\\b", L"C:\\a", L"b"},
      {L"\\\\?\\C:\\x", L"\\\\?\\C:\\", L"x"},
      {L"\\\\?\\C:\\a\\x", L"\\\\?\\C:\\a", L"x"},
      {L"\\\\server\\share\\x", L"\\\\server\\share", L"x"},
      {L"C:x\\y", L"C:x", L"y"},
  };
  for (const auto& c : cases) {
    // Labels a failure with the length of the path, not with its text.
    SCOPED_TRACE(::testing::Message() << static_cast<int>(wcslen(c.path)));
    EXPECT_EQ(ParentOf(c.path), c.parent);
    EXPECT_EQ(NameOf(c.path), c.name);
  }
}

TEST(PathTextTest, CaseAndLists) {
  EXPECT_TRUE(EqualsIgnoringAsciiCase(L"Bash.EXE", L"bash.exe"));
  // The second text goes on after the first has ended, so a common start is not enough.
  EXPECT_FALSE(EqualsIgnoringAsciiCase(L"bash", L"bash.exe"));
  // Only ASCII letters fold: "\u00c9" and "\u00e9" differ.
  EXPECT_FALSE(EqualsIgnoringAsciiCase(L"\u00c9", L"\u00e9"));
  EXPECT_EQ(SplitText(L"a;;b;", L';'), (std::vector<std::wstring>{L"a", L"", L"b"}));
  // A lone separator closes one empty piece and opens none after it.
  EXPECT_EQ(SplitText(L";", L';'), (std::vector<std::wstring>{L""}));
  EXPECT_TRUE(SplitText(L"", L';').empty());
  // Distinct bytes reveal a wrong order, and 0x88 sets the top bit of the 64-bit result.
  const unsigned char bytes[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x88};
  EXPECT_EQ(ReadLittleEndian16(bytes), 0x0201u);
  EXPECT_EQ(ReadLittleEndian32(bytes), 0x04030201u);
  EXPECT_EQ(ReadLittleEndian64(bytes), 0x8807060504030201ull);
}

}  // namespace
}  // namespace windows
}  // namespace morva
