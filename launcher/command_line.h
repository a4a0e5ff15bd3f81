// The command line of a child: the quoting of each argument for the Windows C runtime's parser,
// the joining, and the length limit of CreateProcessW. No Windows header: the rules are text.
#ifndef LAUNCHER_COMMAND_LINE_H_
#define LAUNCHER_COMMAND_LINE_H_

#include <cstddef>
#include <string>
#include <vector>

namespace morva {
namespace launcher {

// The longest command line that CreateProcessW takes: 32767 characters with the NUL.
constexpr size_t kMaxCommandLineLength = 32766;
// The size of the command-line buffer.
constexpr size_t kCommandLineBufferSize = 32768;

// Quotes an argument so that the Windows C runtime parses it back unchanged: as it is when it
// holds no blank, TAB or double quote and is not empty; else in double quotes, with each
// double quote escaped and the backslashes before it, and before the closing quote, doubled.
std::wstring EscapeWindowsArgument(const std::wstring& argument);

// `"executable"` and the arguments as they are, separated by blanks. It escapes nothing: each
// argument must already be in its command-line form (EscapeWindowsArgument, or the bash form),
// which the caller chooses for the child it starts.
std::wstring JoinCommandLine(const std::wstring& executable,
                             const std::vector<std::wstring>& arguments);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_COMMAND_LINE_H_
