// The Windows command-line quoting: a list of arguments, each quoted and joined after a program
// path, splits back into the same list by the Microsoft C runtime's rules, read here on their
// own: a run of 2n backslashes before a double quote gives n backslashes and the quote opens or
// closes a quoted run; 2n+1 give n backslashes and a literal quote; backslashes before anything
// else stand as they are; blanks and tabs outside a quoted run end an argument. The program
// path, the first word, ends at its closing quote.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "launcher/command_line.h"

namespace {

std::vector<std::wstring> Split(const std::wstring& line) {
  std::vector<std::wstring> words;
  size_t i = 0;
  const size_t n = line.size();
  // The program path: up to the closing quote (it is always quoted here).
  if (i < n && line[i] == L'"') {
    ++i;
    std::wstring program;
    while (i < n && line[i] != L'"') program += line[i++];
    if (i < n) ++i;
    words.push_back(program);
  }
  for (;;) {
    while (i < n && (line[i] == L' ' || line[i] == L'\t')) ++i;
    if (i == n) break;
    std::wstring word;
    bool quoted = false;
    while (i < n) {
      size_t backslashes = 0;
      while (i < n && line[i] == L'\\') {
        ++backslashes;
        ++i;
      }
      if (i < n && line[i] == L'"') {
        word.append(backslashes / 2, L'\\');
        if (backslashes % 2 == 1) {
          word += L'"';
        } else if (quoted && i + 1 < n && line[i + 1] == L'"') {
          word += L'"';  // "" inside a quoted run: a quote
          ++i;
        } else {
          quoted = !quoted;
        }
        ++i;
        continue;
      }
      word.append(backslashes, L'\\');
      if (i == n) break;
      if (!quoted && (line[i] == L' ' || line[i] == L'\t')) break;
      word += line[i++];
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const morva::fuzz::ExactBytes input(data, size);
  std::vector<std::wstring> arguments = morva::fuzz::WordsFromBytes(input);
  std::vector<std::wstring> escaped;
  for (const std::wstring& argument : arguments) {
    escaped.push_back(morva::launcher::EscapeWindowsArgument(argument));
  }
  const std::wstring program = L"C:\\Program Files\\x y\\prog.exe";
  const std::vector<std::wstring> words = Split(morva::launcher::JoinCommandLine(program, escaped));
  std::vector<std::wstring> expected = {program};
  expected.insert(expected.end(), arguments.begin(), arguments.end());
  FUZZ_EXPECT(words == expected);
  return 0;
}
