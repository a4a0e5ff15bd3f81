// The App Execution Alias data: the reparse bytes read back and the Store installer's alias
// told from a real interpreter's.
#include "launcher/app_exec_link.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "test/test_support.h"

namespace morva {
namespace launcher {
namespace {

// Shifting fixes the order as little-endian on any host: 0x8000001B becomes 1B 00 00 80.
void AppendUint32(std::string* bytes, uint32_t value) {
  for (int i = 0; i < 4; ++i) *bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

void AppendString(std::string* bytes, const std::wstring& text) {
  // The appended NUL goes through the loop like any other character, so L"F" becomes 46 00 00 00.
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
  // The length counts the version and the strings but not the 8-byte header. For F, F!A and
  // C:\a.exe that is 4 + 4 + 8 + 18 = 34, in a buffer of 42 bytes.
  bytes += static_cast<char>(data.size() & 0xFF);
  bytes += static_cast<char>(data.size() >> 8);
  // The reserved field, which completes the header so that the version starts at byte 8.
  bytes += std::string(2, '\0');
  return bytes + data;
}

const wchar_t kInstaller[] = L"Microsoft.DesktopAppInstaller_8wekyb3d8bbwe";
const wchar_t kRedirector[] =
    L"C:\\Program Files\\WindowsApps\\Microsoft.DesktopAppInstaller_1.21.3482.0_x64__"
    L"8wekyb3d8bbwe\\AppInstallerPythonRedirector.exe";
// This path also lies under WindowsApps, so the directory alone cannot tell an interpreter from
// the redirector.
const wchar_t kStorePython[] =
    L"C:\\Program Files\\WindowsApps\\PythonSoftwareFoundation.Python.3.12_3.12.1264.0_x64__"
    L"qbz5n2kfra8p0\\python3.12.exe";

TEST(AppExecLinkTest, TheAliasBytesAndTheInstallerDecision) {
  // The fourth string follows the target; the parser stops after three and must accept the data
  // all the same.
  const std::string redirector =
      AliasBytes({kInstaller, std::wstring(kInstaller) + L"!PythonRedirector", kRedirector, L"0"});
  const std::string store_python =
      AliasBytes({L"PythonSoftwareFoundation.Python.3.12_qbz5n2kfra8p0",
                  L"PythonSoftwareFoundation.Python.3.12_qbz5n2kfra8p0!Python", kStorePython});
  // The installer rows match by family, by file name or by both, one of them in capitals to cover
  // the case-insensitive comparison. Refused rows carry false for the installer, a value the loop
  // never compares. The header alone is 8 bytes, below the 12 that header and version need
  // together.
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
    // A marker that shows whether a refused parse wrote to the caller's link.
    link.target = L"untouched";
    const bool parsed = ParseAppExecLink(reinterpret_cast<const unsigned char*>(c.bytes.data()),
                                         c.bytes.size(), &link);
    EXPECT_EQ(parsed, c.parsed);
    if (!parsed) {
      EXPECT_EQ(link.target, L"untouched");
      // A refused alias has no parsed strings, so the installer question is not asked.
      continue;
    }
    EXPECT_EQ(IsPythonInstallerAlias(link), c.installer);
  }
  // The table checks only the two decisions; here each string is compared, which would expose
  // fields that were swapped or cut short.
  AppExecLink link;
  ASSERT_TRUE(ParseAppExecLink(reinterpret_cast<const unsigned char*>(store_python.data()),
                               store_python.size(), &link));
  EXPECT_EQ(link.package_family, L"PythonSoftwareFoundation.Python.3.12_qbz5n2kfra8p0");
  EXPECT_EQ(link.app_user_model_id, L"PythonSoftwareFoundation.Python.3.12_qbz5n2kfra8p0!Python");
  EXPECT_EQ(link.target, kStorePython);
}

}  // namespace
}  // namespace launcher
}  // namespace morva
