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

void AppendUint32(std::string* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) *bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void AppendString(std::string* bytes, const std::wstring& text) {
  for (const wchar_t c : text + L'\0') {
    *bytes += static_cast<char>(c & 0xFF);
    *bytes += static_cast<char>((c >> 8) & 0xFF);
  }
}

// The reparse data of an alias as FSCTL_GET_REPARSE_POINT returns it.
std::string AliasBytes(const std::vector<std::wstring>& strings, uint32_t version = 3,
                       uint32_t tag = 0x8000001B) {
  std::string data;
  AppendUint32(&data, version);
  for (const std::wstring& s : strings) AppendString(&data, s);
  std::string bytes;
  AppendUint32(&bytes, tag);
  bytes += static_cast<char>(data.size() & 0xFF);
  bytes += static_cast<char>(data.size() >> 8);
  bytes += std::string(2, '\0');
  return bytes + data;
}

const wchar_t kInstaller[] = L"Microsoft.DesktopAppInstaller_8wekyb3d8bbwe";
const wchar_t kRedirector[] =
    L"C:\\Program Files\\WindowsApps\\Microsoft.DesktopAppInstaller_1.21.3482.0_x64__"
    L"8wekyb3d8bbwe\\AppInstallerPythonRedirector.exe";
const wchar_t kStorePython[] =
    L"C:\\Program Files\\WindowsApps\\PythonSoftwareFoundation.Python.3.12_3.12.1264.0_x64__"
    L"qbz5n2kfra8p0\\python3.12.exe";

TEST(AppExecLinkTest, TheAliasBytesAndTheInstallerDecision) {
  const std::string redirector =
      AliasBytes({kInstaller, std::wstring(kInstaller) + L"!PythonRedirector", kRedirector, L"0"});
  const std::string store_python =
      AliasBytes({L"PythonSoftwareFoundation.Python.3.12_qbz5n2kfra8p0",
                  L"PythonSoftwareFoundation.Python.3.12_qbz5n2kfra8p0!Python", kStorePython});
  const struct {
    const char* name;
    std::string bytes;
    bool parsed;
    bool installer;
  } cases[] = {
      {"App Installer's redirector", redirector, true, true},
      {"the redirector named by its file alone",
       AliasBytes({L"Other_1", L"Other_1!App", L"D:\\x\\APPINSTALLERPYTHONREDIRECTOR.EXE"}), true,
       true},
      {"the family alone", AliasBytes({kInstaller, L"a", L"C:\\x\\other.exe"}), true, true},
      {"an installed Store Python", store_python, true, false},
      {"a version 3 alias without the application type", AliasBytes({L"F", L"F!A", L"C:\\a.exe"}),
       true, false},
      {"version 2", AliasBytes({kInstaller, L"a", kRedirector}, 2), false, false},
      {"another reparse tag", AliasBytes({kInstaller, L"a", kRedirector}, 3, 0xA000000C), false,
       false},
      {"a target without its NUL", redirector.substr(0, redirector.size() - 6), false, false},
      {"two strings only", AliasBytes({kInstaller, L"a"}), false, false},
      {"an odd byte count", AliasBytes({kInstaller, L"a"}) + "x", false, false},
      {"the header alone", redirector.substr(0, 8), false, false},
      {"too short for the header", redirector.substr(0, 7), false, false},
      {"nothing", "", false, false},
      {"garbage", std::string(64, '\xFF'), false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AppExecLink link;
    link.target = L"untouched";
    const bool parsed = ParseAppExecLink(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                         c.bytes.size(), &link);
    EXPECT_EQ(parsed, c.parsed);
    if (!parsed) {
      EXPECT_EQ(link.target, L"untouched");
      continue;
    }
    EXPECT_EQ(IsPythonInstallerAlias(link), c.installer);
  }
  AppExecLink link;
  ASSERT_TRUE(ParseAppExecLink(reinterpret_cast<const unsigned char*>(store_python.data()),
                               store_python.size(), &link));
  EXPECT_EQ(link.package_family, L"PythonSoftwareFoundation.Python.3.12_qbz5n2kfra8p0");
  EXPECT_EQ(link.app_user_model_id, L"PythonSoftwareFoundation.Python.3.12_qbz5n2kfra8p0!Python");
  EXPECT_EQ(link.target, kStorePython);
}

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
