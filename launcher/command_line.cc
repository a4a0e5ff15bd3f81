#include "launcher/command_line.h"

namespace morva {
namespace launcher {

std::wstring EscapeWindowsArgument(const std::wstring& argument) {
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

std::wstring JoinCommandLine(const std::wstring& executable,
                             const std::vector<std::wstring>& arguments) {
  std::wstring line = L"\"";
  line += executable;
  line += L'"';
  for (const std::wstring& argument : arguments) {
    line += L' ';
    line += argument;
  }
  return line;
}

}  // namespace launcher
}  // namespace morva
