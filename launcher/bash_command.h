// The bash command of a shell-script target as text: the -c string that bash parses, and the
// quoting of bash.exe's own command line for the Windows bash runtimes. No Windows header: the
// rules are text (docs/windows-bash-quoting.md).
#ifndef LAUNCHER_BASH_COMMAND_H_
#define LAUNCHER_BASH_COMMAND_H_

#include <string>
#include <vector>

namespace morva {
namespace launcher {

// Bash quoting of one word: "" for the empty word, double quotes around a word with a blank,
// every '\' doubled and every '"' escaped.
std::wstring EscapeBashArgument(const std::wstring& argument);

// One piece of the -c command string, so that bash hands it to the script unchanged: a piece
// holding a character that bash's parser treats specially (tab, line break, quote, glob,
// expansion or control character) goes in single quotes, each ' written as '"'"'; any other
// piece is EscapeBashArgument of it.
std::wstring QuoteForBashCommand(const std::wstring& piece);

// One argument of bash.exe's own command line, so that the Windows bash runtimes hand it to
// bash unchanged: every '\' and '"' escaped with a backslash, and double quotes around it
// unless it is non-empty and holds only letters, digits and _ - . / : = + , %.
std::wstring EscapeForBashRuntime(const std::wstring& argument);

// The -c command string: the script and the launcher's arguments after its own name, each
// quoted by QuoteForBashCommand, separated by blanks.
std::wstring BuildBashCommand(const std::wstring& script,
                              const std::vector<std::wstring>& launcher_arguments);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_BASH_COMMAND_H_
