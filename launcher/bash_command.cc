/*
 * Text passes through two layers on its way to a script: BuildBashCommand quotes the script and
 * its arguments for bash's parser, and EscapeForBashRuntime then quotes that whole string for
 * bash.exe's command line. The order matters, because the runtime removes its layer before bash
 * parses the rest. For example, q"r becomes q\"r in the first layer and "q\\\"r" in the second.
 */
#include "launcher/bash_command.h"

#include <cwchar>

namespace morva {
namespace launcher {
namespace {

// Escapes every '\' and '"' with a backslash.
std::wstring EscapeBackslashesAndQuotes(const std::wstring& text) {
  std::wstring escaped;
  escaped.reserve(text.size());
  for (const wchar_t c : text) {
    if (c == L'\\' || c == L'"') escaped += L'\\';
    escaped += c;
  }
  return escaped;
}

bool IsPlainForBashRuntime(wchar_t c) {
  return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') ||
         wcschr(L"_-./:=+,%", c) != nullptr;
}

}  // namespace

std::wstring EscapeBashArgument(const std::wstring& argument) {
  if (argument.empty()) return L"\"\"";
  const std::wstring escaped = EscapeBackslashesAndQuotes(argument);
  if (argument.find(L' ') == std::wstring::npos) return escaped;
  return L"\"" + escaped + L"\"";
}

std::wstring QuoteForBashCommand(const std::wstring& piece) {
  // A blank, '\' and '"' are missing from this list because EscapeBashArgument handles them.
  if (piece.find_first_of(L"\t\n\r';&|<>()*?[]{}~#$`!") == std::wstring::npos) {
    return EscapeBashArgument(piece);
  }
  std::wstring quoted = L"'";
  for (const wchar_t c : piece) {
    if (c == L'\'') {
      // Nothing can be escaped inside single quotes, so this closes them, adds the ' in double
      // quotes and reopens them.
      quoted += L"'\"'\"'";
    } else {
      quoted += c;
    }
  }
  return quoted + L"'";
}

std::wstring EscapeForBashRuntime(const std::wstring& argument) {
  // An empty argument must not count as plain, or it would vanish from the command line.
  bool plain = !argument.empty();
  for (const wchar_t c : argument) plain = plain && IsPlainForBashRuntime(c);
  if (plain) return argument;
  return L"\"" + EscapeBackslashesAndQuotes(argument) + L"\"";
}

std::wstring BuildBashCommand(const std::wstring& script,
                              const std::vector<std::wstring>& launcher_arguments) {
  std::wstring command = QuoteForBashCommand(script);
  for (size_t i = 1; i < launcher_arguments.size(); ++i) {
    command += L' ';
    command += QuoteForBashCommand(launcher_arguments[i]);
  }
  return command;
}

}  // namespace launcher
}  // namespace morva
