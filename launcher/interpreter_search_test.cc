#include "launcher/interpreter_search.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "launcher/app_exec_link.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::TempDir;
using morva::testing::WriteFileBytes;

// The PATH walk skips what the system's search would take from the current directory.
TEST(FindOnPathTest, EntriesInOrder) {
  TempDir dir;
  const std::wstring cwd = dir.Path(L"cwd");
  for (const wchar_t* sub : {L"cwd", L"cwd\\rel", L"a b", L"dirs", L"dirs\\python.exe", L"last"}) {
    ASSERT_TRUE(CreateDirectoryW(dir.Path(sub).c_str(), nullptr));
  }
  for (const wchar_t* file : {L"cwd\\python.exe", L"cwd\\rel\\python.exe", L"a b\\python.exe",
                              L"last\\python.exe", L"last\\other"}) {
    testing::WriteFileBytes(dir.Path(file), "x");
  }
  testing::ScopedCurrentDirectory cwd_scope(cwd);
  ASSERT_TRUE(cwd_scope.ok());
  const std::wstring last = dir.Path(L"last");
  const struct {
    const char* name;
    std::wstring path;
    std::wstring found;  // empty: none
  } cases[] = {
      {"empty and relative entries", L";.;rel;" + last, last + L"\\python.exe"},
      {"a directory of that name", dir.Path(L"dirs") + L";" + last, last + L"\\python.exe"},
      {"a quoted entry", L"\"" + dir.Path(L"a b") + L"\";" + last, dir.Path(L"a b\\python.exe")},
      // A quote at one end only is no quoted entry: it names no absolute directory.
      {"a quote at the start only", L"\"" + dir.Path(L"a b") + L"\\;" + last,
       last + L"\\python.exe"},
      {"a quote at the end only", dir.Path(L"a b") + L"\";" + last, last + L"\\python.exe"},
      {"a separator at the end", last + L"\\", last + L"\\python.exe"},
      {"forward slashes", testing::ForwardSlashes(last),
       testing::ForwardSlashes(last) + L"\\python.exe"},
      {"a drive-relative entry", cwd.substr(0, 2) + L"rel", L""},
      {"only the current directory", L".;" + cwd.substr(2), L""},
      {"nothing", L"", L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::wstring found = L"untouched";
    EXPECT_EQ(FindOnPath(L"python", c.path, &found), !c.found.empty());
    EXPECT_EQ(found, c.found.empty() ? L"untouched" : c.found);
  }
  std::wstring found;
  EXPECT_FALSE(FindOnPath(L"other", last, &found));  // ".exe" is added
  EXPECT_TRUE(FindOnPath(L"python.exe", last, &found));
}

// One file under every spelling of its path, and through a hard link, is the same file.
TEST(IsSameFileTest, SpellingsAndLinks) {
  TempDir dir;
  CreateDirectoryW(dir.Path(L"a long directory name").c_str(), nullptr);
  const std::wstring file = dir.Path(L"a long directory name\\bash.exe");
  const std::wstring other = dir.Path(L"other.exe");
  WriteFileBytes(file, "x");
  WriteFileBytes(other, "x");
  wchar_t short_path[MAX_PATH];
  const DWORD short_length = GetShortPathNameW(file.c_str(), short_path, MAX_PATH);
  ASSERT_GT(short_length, 0u);
  ASSERT_NE(std::wstring(short_path), file) << "the volume makes no 8.3 names";
  const std::wstring link = dir.Path(L"link.exe");
  const bool linked = CreateHardLinkW(link.c_str(), file.c_str(), nullptr) != 0;
  const struct {
    std::wstring path;
    bool same;
  } cases[] = {
      {file, true},
      {testing::AsciiLower(file), true},
      {dir.Path(L"a long directory name\\.\\BASH.EXE"), true},
      {dir.Path(L"a long directory name\\..\\a long directory name\\bash.exe"), true},
      {testing::ForwardSlashes(file), true},
      {short_path, true},
      {other, false},
      {dir.Path(L"missing.exe"), false},
      {dir.path(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Utf8(c.path));
    EXPECT_EQ(IsSameFile(c.path, file), c.same);
    EXPECT_EQ(IsSameFile(file, c.path), c.same);
  }
  // Hard links exist on NTFS and under Wine; where they cannot be made, nothing to check.
  if (linked) {
    EXPECT_TRUE(IsSameFile(link, file));
  }
  EXPECT_FALSE(IsSameFile(dir.Path(L"missing.exe"), dir.Path(L"missing.exe")));
}

// A candidate that is no reparse point is judged by its identity alone: for "bash", the system
// directory's bash.exe; "python" and other names are never passed over.
TEST(IsPassedOverOnPathTest, PlainFiles) {
  TempDir dir;
  const std::wstring bash = dir.Path(L"bash.exe");
  WriteFileBytes(bash, "x");
  for (const wchar_t* name : {L"bash", L"bash.exe", L"BASH", L"python", L"python.exe", L"tool"}) {
    SCOPED_TRACE(testing::Utf8(name));
    EXPECT_FALSE(IsPassedOverOnPath(name, bash, FILE_ATTRIBUTE_NORMAL));
  }
}

}  // namespace
}  // namespace launcher
}  // namespace morva
