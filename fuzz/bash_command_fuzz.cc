// The bash command of a shell-script target: the -c string that BuildBashCommand makes for a
// script and its arguments is read back into the same words by a reading of bash's quoting rules
// of its own (unquoted blanks, tabs and line breaks end a word; single quotes take everything
// up to the next one; inside double quotes a backslash escapes only $ ` " \ and a line break;
// outside quotes it escapes the next character); and bash.exe's own command line, escaped for
// the Windows bash runtimes, splits back by those runtimes' rules (docs/windows-bash-quoting.md)
// into the program, "-c" and that string.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "launcher/bash_command.h"
#include "launcher/command_line.h"
#include "test/bash_runtime_model.h"

namespace {

bool IsBlank(wchar_t c) { return c == L' ' || c == L'\t' || c == L'\n'; }

// Words of a command that holds only quoting (no expansion, no operator: the pieces of a
// BuildBashCommand string); false when it holds a character that bash would act on unquoted.
bool BashWords(const std::wstring& command, std::vector<std::wstring>* words) {
  const std::wstring special = L"\r;&|<>()*?[]{}~#$`!";
  size_t i = 0;
  const size_t n = command.size();
  while (i < n) {
    while (i < n && IsBlank(command[i])) ++i;
    if (i == n) break;
    std::wstring word;
    while (i < n && !IsBlank(command[i])) {
      const wchar_t c = command[i];
      if (c == L'\'') {
        const size_t close = command.find(L'\'', i + 1);
        if (close == std::wstring::npos) return false;
        word += command.substr(i + 1, close - i - 1);
        i = close + 1;
      } else if (c == L'"') {
        ++i;
        for (;;) {
          if (i == n) return false;
          if (command[i] == L'"') {
            ++i;
            break;
          }
          if (command[i] == L'\\' && i + 1 < n &&
              std::wstring(L"$`\"\\\n").find(command[i + 1]) != std::wstring::npos) {
            word += command[i + 1];
            i += 2;
            continue;
          }
          if (command[i] == L'$' || command[i] == L'`') return false;
          word += command[i++];
        }
      } else if (c == L'\\') {
        if (i + 1 == n) return false;
        word += command[i + 1];
        i += 2;
      } else {
        if (special.find(c) != std::wstring::npos) return false;
        word += command[i++];
      }
    }
    words->push_back(word);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const morva::fuzz::ExactBytes input(data, size);
  std::vector<std::wstring> words = morva::fuzz::WordsFromBytes(input);
  if (words[0].empty()) words[0] = L"/s.sh";
  // BuildBashCommand takes the launcher's arguments, its own name first.
  std::vector<std::wstring> launcher_arguments = {L"tool.exe"};
  launcher_arguments.insert(launcher_arguments.end(), words.begin() + 1, words.end());
  const std::wstring command = morva::launcher::BuildBashCommand(words[0], launcher_arguments);
  std::vector<std::wstring> parsed;
  FUZZ_EXPECT(BashWords(command, &parsed));
  FUZZ_EXPECT(parsed == words);

  const std::wstring bash = L"C:\\Program Files\\Git\\bin\\bash.exe";
  const std::wstring line =
      morva::launcher::JoinCommandLine(bash, {morva::launcher::EscapeForBashRuntime(L"-c"),
                                              morva::launcher::EscapeForBashRuntime(command)});
  const std::vector<std::wstring> runtime = morva::testing::CygwinSplit(line);
  FUZZ_EXPECT(runtime.size() == 3 && runtime[0] == bash && runtime[1] == L"-c" &&
              runtime[2] == command);
  return 0;
}
