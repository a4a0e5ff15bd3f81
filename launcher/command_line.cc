// Command-line assembly: quoting for the Windows C runtime's parser and the length limit.
#include <cwchar>

#include "launcher/binary_launcher_base.h"
#include "launcher/error_output.h"

namespace morva {
namespace launcher {

std::wstring BinaryLauncherBase::EscapeArgument(const std::wstring& argument) const {
  return EscapeWindowsArgument(argument);
}

std::wstring BinaryLauncherBase::EscapeWindowsArgument(const std::wstring& argument) {
  if (argument.empty()) return L"\"\"";
  if (argument.find_first_of(L" \t\"") == std::wstring::npos) return argument;
  std::wstring escaped = L"\"";
  size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') {
      // Backslashes before a quote are doubled, and the quote itself is escaped.
      escaped.append(backslashes * 2 + 1, L'\\');
    } else {
      escaped.append(backslashes, L'\\');
    }
    backslashes = 0;
    escaped += c;
  }
  // Backslashes before the closing quote are doubled so that it stays a quote.
  escaped.append(backslashes * 2, L'\\');
  escaped += L'"';
  return escaped;
}

std::wstring BinaryLauncherBase::JoinCommandLine(const std::wstring& executable,
                                                 const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"" + executable + L"\"";
  for (const std::wstring& argument : arguments) {
    line += L' ';
    line += argument;
  }
  return line;
}

void BinaryLauncherBase::BuildCommandLine(const std::wstring& executable,
                                          const std::vector<std::wstring>& arguments,
                                          wchar_t* command_line) {
  const std::wstring line = JoinCommandLine(executable, arguments);
  if (line.size() > kMaxCommandLineLength) Die("Command line too long: %s", line.c_str());
  wmemcpy(command_line, line.c_str(), line.size() + 1);
}

}  // namespace launcher
}  // namespace morva
