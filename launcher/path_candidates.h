// The programs that the interpreter search on PATH passes over, because a stock Windows machine
// puts something there that is not the interpreter a Windows build meant: WSL's bash.exe in the
// system directory, WSL's bash.exe alias, and the python.exe alias that opens the Store.
#ifndef LAUNCHER_PATH_CANDIDATES_H_
#define LAUNCHER_PATH_CANDIDATES_H_

#include <cstddef>
#include <string>

namespace morva {
namespace launcher {

// What an App Execution Alias (a reparse point with IO_REPARSE_TAG_APPEXECLINK) starts.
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

// True when `a` and `b` name the same existing file (the same volume serial number and file
// index), whatever their spelling; false when either cannot be opened.
bool IsSameFile(const std::wstring& a, const std::wstring& b);

// True when the PATH walk for `name` passes over the existing file `candidate` with the file
// attributes `attributes`: for "bash", the bash.exe of the system directory and any alias; for
// "python", an alias of the Store's installer (an alias that cannot be read is used).
bool IsPassedOverOnPath(const std::wstring& name, const std::wstring& candidate,
                        unsigned long attributes);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_PATH_CANDIDATES_H_
