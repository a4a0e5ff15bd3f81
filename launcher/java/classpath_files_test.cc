#include "launcher/java/classpath_files.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "launcher/launcher_util.h"
#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

using morva::testing::TempDir;
using morva::testing::Utf8;
using morva::testing::WriteFileBytes;

TEST(ClasspathFilesTest, FlagfileBytes) {
  std::string bytes;
  ASSERT_TRUE(ClasspathFlagfileBytes(L"C:\\a b\\x.jar;", 1252, &bytes));
  EXPECT_EQ(bytes, "\"C:/a b/x.jar;\"\r\n");
  ASSERT_TRUE(ClasspathFlagfileBytes(L"C:\\caf\u00e9.jar;", 1252, &bytes));
  EXPECT_EQ(bytes, "\"C:/caf\xe9.jar;\"\r\n");
  ASSERT_TRUE(ClasspathFlagfileBytes(L"C:\\caf\u00e9.jar;", CP_UTF8, &bytes));
  EXPECT_EQ(bytes, "\"C:/caf\xc3\xa9.jar;\"\r\n");
  EXPECT_FALSE(ClasspathFlagfileBytes(L"C:\\\u4e2d.jar;", 1252, &bytes));
}

// The exact form of a text in an ANSI code page, or none: never '?' and never a best-fit
// lookalike ("a" for "\u0103", "\\" for the yen sign in 932).
TEST(EncodeForCodePageTest, ExactFormsOnly) {
  const wchar_t lone_surrogate[] = {L'a', 0xD800, L'b', 0};
  const struct {
    const wchar_t* text;
    unsigned code_page;
    bool representable;
    std::string bytes;
  } cases[] = {
      {L"C:\\x y\\a.jar;", 1252, true, "C:\\x y\\a.jar;"},
      {L"C:\\x y\\a.jar;", 932, true, "C:\\x y\\a.jar;"},
      {L"C:\\x y\\a.jar;", CP_UTF8, true, "C:\\x y\\a.jar;"},
      {L"Jos\u00e9", 1252, true, "Jos\xe9"},
      {L"Jos\u00e9", 932, false, ""},
      {L"Jos\u00e9", CP_UTF8, true, "Jos\xc3\xa9"},
      {L"\u20ac", 1252, true, "\x80"},
      {L"\u0103", 1252, false, ""},
      {L"\u0103", 932, false, ""},
      {L"\u0103", CP_UTF8, true, "\xc4\x83"},
      {L"\uff41", 1252, false, ""},  // fullwidth a
      {L"\u4e2d", 1252, false, ""},
      {L"\u4e2d", 932, true, "\x92\x86"},
      {L"\u4e2d", CP_UTF8, true, "\xe4\xb8\xad"},
      {L"\u00a5", 932, false, ""},  // the yen sign
      {L"?", 1252, true, "?"},
      {L"\U0001F600", 1252, false, ""},
      {L"\U0001F600", CP_UTF8, true, "\xf0\x9f\x98\x80"},
      {lone_surrogate, CP_UTF8, false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Utf8(c.text) + " in " + std::to_string(c.code_page));
    std::string bytes = "untouched";
    EXPECT_EQ(EncodeForCodePage(c.text, c.code_page, &bytes), c.representable);
    EXPECT_EQ(bytes, c.representable ? c.bytes : "untouched");
  }
}

TEST(ClasspathFilesTest, EveryJunctionFailureHasAReason) {
  const struct {
    windows::JunctionResult result;
    std::wstring reason;
  } cases[] = {
      {windows::JUNCTION_ERROR, L"the module's text"},
      {windows::JUNCTION_TARGET_TOO_LONG, L"the module's text"},
      {windows::JUNCTION_OTHER_TARGET, L"C:\\j\\0 is a junction to another target than D:\\t"},
      {windows::JUNCTION_EXISTS_NOT_JUNCTION, L"C:\\j\\0 exists and is not a junction"},
      {windows::JUNCTION_IN_USE, L"C:\\j\\0 is in use by another process"},
      {windows::JUNCTION_MISSING, L"the directory of C:\\j\\0 does not exist"},
      {windows::JUNCTION_UNSUPPORTED, L"the file system of C:\\j\\0 cannot hold junctions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.result);
    EXPECT_EQ(JunctionFailureReason(c.result, L"C:\\j\\0", L"D:\\t", L"the module's text"),
              c.reason);
  }
}

// The plan of `entries`, which must succeed.
ClasspathJarPlan PlanEntries(const std::vector<std::wstring>& entries, const std::wstring& jar_dir,
                             const std::wstring& junction_base) {
  ClasspathJarPlan plan;
  std::string error;
  EXPECT_TRUE(PlanClasspathJar(entries, jar_dir, junction_base, &plan, &error)) << error;
  return plan;
}

// The plan of the entries of a text split at ';'.
ClasspathJarPlan PlanOf(const std::wstring& classpath, const std::wstring& jar_dir,
                        const std::wstring& junction_base) {
  return PlanEntries(SplitList(classpath, L';'), jar_dir, junction_base);
}

TEST(ClasspathFilesTest, JunctionPlan) {
  const ClasspathJarPlan plan =
      PlanOf(L"C:\\Out\\Lib\\a b.jar;D:\\x\\one.jar;;D:\\x\\two.jar;D:\\y\\three.jar;rel/p.jar;",
             L"c:\\out", L"c:\\out\\tool.exe.j-r");
  EXPECT_EQ(plan.class_path,
            "Class-Path: lib/a%20b.jar tool.exe.j-r/0/one.jar tool.exe.j-r/0/two.jar "
            "tool.exe.j-r/1/three.jar rel%2Fp.jar");
  EXPECT_EQ(plan.junctions,
            (std::vector<std::pair<std::wstring, std::wstring>>{
                {L"c:\\out\\tool.exe.j-r\\0", L"d:\\x"}, {L"c:\\out\\tool.exe.j-r\\1", L"d:\\y"}}));
  // The jar's own drive, however an entry writes it, gets no junction; an entry at the root of
  // another drive gets one to that root; an entry holding ';' stays one entry.
  const struct {
    std::vector<std::wstring> entries;
    std::string class_path;
    std::vector<std::pair<std::wstring, std::wstring>> junctions;
  } cases[] = {
      {{L"C:\\out\\a.jar"}, "Class-Path: a.jar", {}},
      {{L"\\\\?\\C:\\out\\a.jar"}, "Class-Path: a.jar", {}},
      {{L"\\\\?\\c:\\lib\\b.jar"}, "Class-Path: ../lib/b.jar", {}},
      {{L"S:\\a.jar"}, "Class-Path: j/0/a.jar", {{L"c:\\out\\j\\0", L"s:\\"}}},
      {{L"C:\\out\\x;y.jar"}, "Class-Path: x%3By.jar", {}},
      {{L"", L""}, "", {}},
      // A share: no junction can lead there, no relative entry reach it; a file URL does.
      {{L"\\\\server\\share\\x.jar"}, "Class-Path: file://server/share/x.jar", {}},
      {{L"\\\\?\\UNC\\server\\share\\a b.jar", L"C:\\out\\a.jar"},
       "Class-Path: file://server/share/a%20b.jar a.jar",
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.class_path);
    const ClasspathJarPlan planned = PlanEntries(c.entries, L"c:\\out", L"c:\\out\\j");
    EXPECT_EQ(planned.class_path, c.class_path);
    EXPECT_EQ(planned.junctions, c.junctions);
  }
  EXPECT_EQ(JarManifestBytes(""), "Manifest-Version: 1.0\r\n");
  // A jar at the root of a drive (a launcher at R:\tool.exe).
  const ClasspathJarPlan at_root =
      PlanEntries({L"R:\\lib\\a.jar", L"S:\\b.jar"}, L"r:\\", L"r:\\tool.exe.j-r");
  EXPECT_EQ(at_root.class_path, "Class-Path: lib/a.jar tool.exe.j-r/0/b.jar");
  EXPECT_EQ(
      at_root.junctions,
      (std::vector<std::pair<std::wstring, std::wstring>>{{L"r:\\tool.exe.j-r\\0", L"s:\\"}}));
}

// Entries that name directories end in "/", also when reached through a junction; files and
// missing entries do not.
TEST(ClasspathFilesTest, DirectoryEntriesEndInASlash) {
  TempDir dir;
  for (const wchar_t* sub : {L"classes", L"rel", L"rel\\res"}) {
    ASSERT_TRUE(CreateDirectoryW(dir.Path(sub).c_str(), nullptr));
  }
  WriteFileBytes(dir.Path(L"lib.jar"), "x");
  std::wstring jar_dir;
  ASSERT_TRUE(CanonicalizePath(dir.path(), &jar_dir));
  const struct {
    std::wstring entry;
    std::string written;
  } cases[] = {
      {dir.Path(L"classes"), "classes/"},
      {dir.Path(L"classes\\"), "classes/"},
      // Windows drops a trailing dot or blank of a name: the directory that the other routes
      // reach.
      {dir.Path(L"classes."), "classes/"},
      {dir.Path(L"classes "), "classes/"},
      {dir.Path(L"lib.jar"), "lib.jar"},
      {dir.Path(L"missing"), "missing"},
      {L"rel/res", "rel%2Fres/"},
      {L"rel\\res", "rel/res/"},
      {L"lib.jar", "lib.jar"},
      {L"nothing", "nothing"},
      {L"a<b", "a%3Cb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.entry));
    EXPECT_EQ(PlanOf(c.entry + L";", jar_dir, jar_dir + L"\\j").class_path,
              "Class-Path: " + c.written);
  }
  // The jar's own directory and those above it: one "/" at the end, never a bare "/" (the root
  // of the drive) or "//".
  ASSERT_TRUE(CreateDirectoryW(dir.Path(L"classes\\jar").c_str(), nullptr));
  const std::wstring inner = jar_dir + L"\\classes\\jar";
  const struct {
    std::wstring entry;
    std::string written;
  } around[] = {
      {dir.Path(L"classes\\jar"), "./"},
      {dir.Path(L"classes\\jar\\"), "./"},
      {dir.Path(L"classes"), "../"},
      {dir.path(), "../../"},
      {dir.Path(L"lib.jar"), "../../lib.jar"},
      {dir.Path(L"rel\\res"), "../../rel/res/"},
      {L".", "./"},
  };
  for (const auto& c : around) {
    SCOPED_TRACE(Utf8(c.entry));
    EXPECT_EQ(PlanOf(c.entry, inner, inner + L"\\j").class_path, "Class-Path: " + c.written);
  }
  // On another drive: the junction's entry names the directory behind it. Under Wine the Unix
  // root is such a drive.
  const std::wstring other = jar_dir[0] == L'z' ? L"C:\\windows" : L"Z:\\tmp";
  if (GetFileAttributesW(other.c_str()) == INVALID_FILE_ATTRIBUTES) return;
  const ClasspathJarPlan plan =
      PlanOf(other + L";" + other + L"\\missing.jar;", jar_dir, jar_dir + L"\\j");
  const std::string parent = jar_dir[0] == L'z' ? "windows" : "tmp";
  EXPECT_EQ(plan.class_path, "Class-Path: j/0/" + parent + "/ j/1/missing.jar");
}

}  // namespace
}  // namespace launcher
}  // namespace morva
