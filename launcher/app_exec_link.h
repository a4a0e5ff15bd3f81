// The reparse data of an App Execution Alias (IO_REPARSE_TAG_APPEXECLINK), as bytes: what it
// starts. No Windows header: the rule is the data's layout alone.
#ifndef LAUNCHER_APP_EXEC_LINK_H_
#define LAUNCHER_APP_EXEC_LINK_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace morva {
namespace launcher {

constexpr uint32_t kAppExecLinkTag = 0x8000001B;  // IO_REPARSE_TAG_APPEXECLINK

// What an App Execution Alias starts: its strings' UTF-16 code units, one per character of a
// wide string (whatever the width of wchar_t, no unit is combined with another here).
struct AppExecLink {
  std::wstring package_family;
  std::wstring app_user_model_id;
  std::wstring target;  // the executable's path
};

// Parses FSCTL_GET_REPARSE_POINT output of an alias: the reparse header (tag, data length,
// reserved), a 32-bit version 3, then NUL-terminated UTF-16 strings: the package family name,
// the application user model id, the target path (and, in newer versions, more). False, *link
// untouched, for any other data.
bool ParseAppExecLink(const unsigned char* data, size_t size, AppExecLink* link);

// True for an alias of App Installer's Python redirector, which offers to install Python from
// the Store instead of running one.
bool IsPythonInstallerAlias(const AppExecLink& link);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_APP_EXEC_LINK_H_
