// A model of how the Windows bash runtimes (Git for Windows, MSYS2, Cygwin) split a command line
// into words, for the tests and the fuzz target that check bash.exe's command line against it
// (docs/windows-bash-quoting.md): blanks, tabs, CR and LF separate words; a quoted run starts at
// " or '; inside double quotes \" and \\ stand for one character and "" for a quote, a backslash
// before anything else stays; inside single quotes every character stands for itself; outside
// quotes a backslash does not escape a quote. Standard C++ alone.
#ifndef TEST_BASH_RUNTIME_MODEL_H_
#define TEST_BASH_RUNTIME_MODEL_H_

#include <string>
#include <vector>

namespace morva {
namespace testing {

inline std::vector<std::wstring> CygwinSplit(const std::wstring& line) {
  std::vector<std::wstring> words;
  size_t i = 0;
  const size_t n = line.size();
  auto is_blank = [](wchar_t c) { return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n'; };
  while (i < n) {
    while (i < n && is_blank(line[i])) ++i;
    if (i == n) break;
    std::wstring word;
    while (i < n && !is_blank(line[i])) {
      const wchar_t c = line[i];
      if (c == L'"') {
        ++i;
        while (i < n) {
          if (line[i] == L'\\' && i + 1 < n && (line[i + 1] == L'"' || line[i + 1] == L'\\')) {
            word += line[i + 1];
            i += 2;
          } else if (line[i] == L'"' && i + 1 < n && line[i + 1] == L'"') {
            word += L'"';
            i += 2;
          } else if (line[i] == L'"') {
            ++i;
            break;
          } else {
            word += line[i++];
          }
        }
      } else if (c == L'\'') {
        ++i;
        while (i < n && line[i] != L'\'') word += line[i++];
        if (i < n) ++i;
      } else {
        word += line[i++];
      }
    }
    words.push_back(word);
  }
  return words;
}

}  // namespace testing
}  // namespace morva

#endif  // TEST_BASH_RUNTIME_MODEL_H_
