/*
 * Tests the path checks, the error texts and the long-path expansion against the real system. The
 * path checks and text formatting need no files, while the expansion tests create or name entries
 * in a TempDir. Where a message comes from Windows, the expected text is fetched through
 * SystemErrorText or only its shape is tested, so no system wording is fixed here.
 */
#include "src/main/native/windows/file.h"

#include <gtest/gtest.h>
#include <windows.h>

#include "test/test_support.h"

namespace morva {
namespace windows {
namespace {

using morva::testing::TempDir;
using morva::testing::Utf8;

TEST(IsWellFormedAbsolutePathTest, Table) {
  const struct {
    const wchar_t* path;
    bool expected;
  } cases[] = {
      {L"C:\\", true},
      {L"c:\\x\\y", true},
      {L"\\\\?\\C:\\x", true},
      {L"C:\\.hidden\\x", true},
      {L"nul", true},
      {L"NUL\\whatever/x", true},
      {L"C:\\a...\\b", true},
      {L"", false},
      {L"C:", false},
      {L"C:x", false},
      {L"\\\\server\\share", false},
      {L"C:\\x/y", false},
      {L"C:\\a\\.\\b", false},
      {L"C:\\a\\..\\b", false},
      {L"C:\\a\\.", false},
      {L"C:\\a\\..", false},
      {L"relative\\path", false},
      {L"\\\\?\\", false},
  };
  // The rows probe the edges of the rules: "C:\" is the shortest accepted drive path, "C:x" lacks
  // the root backslash, and "\\?\" is a prefix with no drive behind it.
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.path));
    EXPECT_EQ(IsWellFormedAbsolutePath(c.path), c.expected);
  }
}

TEST(WithNamespacePrefixTest, AddsThePrefixOnlyWhereItIsMissing) {
  EXPECT_EQ(WithNamespacePrefix(L""), L"");
  EXPECT_EQ(WithNamespacePrefix(L"nUl"), L"nUl");
  EXPECT_EQ(WithNamespacePrefix(L"\\\\?\\C:\\x"), L"\\\\?\\C:\\x");
  EXPECT_EQ(WithNamespacePrefix(L"\\\\.\\C:\\x"), L"\\\\.\\C:\\x");
  EXPECT_EQ(WithNamespacePrefix(L"\\??\\C:\\x"), L"\\??\\C:\\x");
  EXPECT_EQ(WithNamespacePrefix(L"C:\\x"), L"\\\\?\\C:\\x");
}

TEST(ErrorTextTest, FormatsThePiecesInOrder) {
  EXPECT_EQ(FormatNativeError(kFileSourcePath, 7, L"F", L"C:\\x", L"m"),
            L"ERROR: src/main/native/windows/file(7): F(C:\\x): m");
  // Code 0 has an empty system text, so the result ends right after the colon and space.
  EXPECT_EQ(FormatNativeError(kFileSourcePath, 9, L"G", L"p", 0u),
            L"ERROR: src/main/native/windows/file(9): G(p): ");
  EXPECT_EQ(FormatNativeError(kFileSourcePath, 9, L"G", L"p", 2u),
            L"ERROR: src/main/native/windows/file(9): G(p): " + SystemErrorText(2));
}

TEST(ErrorTextTest, SystemTexts) {
  EXPECT_EQ(SystemErrorText(0), L"");
  const std::wstring not_found = SystemErrorText(ERROR_FILE_NOT_FOUND);
  // Stops the test before size() - 2 could wrap around on a shorter text.
  ASSERT_GE(not_found.size(), 2u);
  EXPECT_EQ(not_found.substr(not_found.size() - 2), L"\r\n");
  // A code without a system text: the fallback names it and FormatMessageW's own error.
  const std::wstring unknown = SystemErrorText(0x2000FFFFu);
  // 536936447 is 0x2000FFFF in decimal.
  EXPECT_EQ(unknown.find(L"Error code 536936447; cannot format message due to error code "), 0u)
      << Utf8(unknown);
  // The fixed beginning has 62 characters, so a size above 63 requires at least two more for the
  // second code.
  EXPECT_GT(unknown.size(), 63u);
}

TEST(GetLongPathTest, RefusesPathsThatAreNotWellFormed) {
  for (const wchar_t* path : {L"C:/x", L"C:\\a\\..\\b", L"C:\\a\\.", L"relative\\path"}) {
    SCOPED_TRACE(Utf8(path));
    // The result starts out non-null, so comparing its address afterwards shows that a refused
    // path neither replaces nor clears it.
    std::unique_ptr<wchar_t[]> result(new wchar_t[2]{L'k', 0});
    wchar_t* const before = result.get();
    EXPECT_EQ(GetLongPath(path, &result), std::wstring(L"ERROR: src/main/native/windows/file(184): "
                                                       L"GetLongPath(") +
                                              path + L"): expected an absolute Windows path");
    EXPECT_EQ(result.get(), before);
  }
}

TEST(GetLongPathTest, ReportsAMissingPathWithTheSystemText) {
  TempDir dir;
  const std::wstring missing = dir.Path(L"no such file");
  std::unique_ptr<wchar_t[]> result;
  const std::wstring error = GetLongPath(missing.c_str(), &result);
  const std::wstring head =
      L"ERROR: src/main/native/windows/file(192): GetLongPathNameW(" + missing + L"): ";
  // Has to hold before the rest is cut off, since substr throws when its start lies past the end.
  // The 192 shows that a missing path already fails in the size query.
  ASSERT_EQ(error.substr(0, head.size()), head);
  const std::wstring message = error.substr(head.size());
  // Either code is accepted for a missing entry.
  EXPECT_TRUE(message == SystemErrorText(ERROR_FILE_NOT_FOUND) ||
              message == SystemErrorText(ERROR_PATH_NOT_FOUND))
      << Utf8(message);
  EXPECT_EQ(result, nullptr);
}

TEST(GetLongPathTest, ExpandsShortNames) {
  TempDir dir;
  const std::wstring long_dir = dir.Path(L"A directory with a long name");
  ASSERT_TRUE(CreateDirectoryW(long_dir.c_str(), nullptr));
  const std::wstring long_file = long_dir + L"\\some long file name.txt";
  // The file must exist, because Windows looks up short and long names on disk.
  testing::WriteFileBytes(long_file, "x");
  wchar_t short_path[MAX_PATH];
  ASSERT_GT(GetShortPathNameW(long_file.c_str(), short_path, MAX_PATH), 0u);
  // GetShortPathNameW can succeed without shortening anything, for instance on a volume without
  // 8.3 names. This check makes sure that the directory part really was shortened, as the
  // expansion below would otherwise prove nothing.
  ASSERT_EQ(std::wstring(short_path).find(L"long name"), std::wstring::npos) << Utf8(short_path);

  std::unique_ptr<wchar_t[]> unprefixed;
  EXPECT_EQ(GetLongPath(short_path, &unprefixed), L"");
  wchar_t expected[MAX_PATH];
  // The expected text comes from Windows and not from long_file itself, because the temporary
  // directory's own path may contain short names.
  ASSERT_GT(GetLongPathNameW(long_file.c_str(), expected, MAX_PATH), 0u);
  // The short path came in without a prefix, yet the result carries one.
  EXPECT_EQ(std::wstring(unprefixed.get()), L"\\\\?\\" + std::wstring(expected));

  // A prefixed path is expanded by the system as it is and keeps its prefix.
  std::unique_ptr<wchar_t[]> prefixed;
  // Here nothing is added, so the prefixed spelling goes to Windows whatever its length, and the
  // prefix must not appear twice.
  EXPECT_EQ(GetLongPath((L"\\\\?\\" + long_file).c_str(), &prefixed), L"");
  EXPECT_EQ(std::wstring(prefixed.get()), L"\\\\?\\" + std::wstring(expected));
}

}  // namespace
}  // namespace windows
}  // namespace morva
