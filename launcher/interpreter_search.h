// The interpreter search: a bare "bash" or "python" is looked up on PATH alone, in its entries'
// order, passing over what a stock Windows machine puts there that is not the interpreter a
// Windows build meant (WSL's bash.exe in the system directory, WSL's bash.exe alias, the
// python.exe alias that opens the Store).
#ifndef LAUNCHER_INTERPRETER_SEARCH_H_
#define LAUNCHER_INTERPRETER_SEARCH_H_

#include <string>

namespace morva {
namespace launcher {

class Runfiles;

// Where an interpreter was found.
enum class InterpreterSource { kConfigured, kPath, kNotFound };

// The interpreter that the launch data's `value` of `key` names: the bare `bare_name` ("bash",
// "python"), with or without ".exe", is looked up on PATH (FindOnPath, IsPassedOverOnPath);
// anything else is a runfile path with its workspace name, resolved by `runfiles`, or an absolute
// path, and falls back to the PATH search when it names no existing file. *interpreter is the full
// path, or for kNotFound the bare name with ".exe". Only PATH: the system's own search would try
// the launcher's and the current directory first, where a planted program of that name would run.
// Ends the process, naming `key`, when the runfile cannot be resolved.
InterpreterSource FindInterpreter(const char* key, const std::wstring& value,
                                  const std::wstring& bare_name, const Runfiles& runfiles,
                                  std::wstring* interpreter);

// True when the launch-info value `value` is the bare interpreter name `bare_name` ("bash",
// "python"), with or without ".exe": it is looked up on PATH. Anything else is a runfile or an
// absolute path.
bool IsBareInterpreterName(const std::wstring& value, const std::wstring& bare_name);

// Whether the PATH walk for `name` passes over the existing file `candidate` that has the file
// attributes `attributes`.
typedef bool (*PathCandidateFilter)(const std::wstring& name, const std::wstring& candidate,
                                    unsigned long attributes);

// The first existing file named `name` (".exe" added when missing) in the entries of
// `path_list`, separated by ';', in order, that `passed_over` (when given) does not refuse: an
// entry in double quotes loses them; empty and relative entries are skipped, so the current
// directory is never searched. False, *found untouched, when there is none.
bool FindOnPath(const std::wstring& name, const std::wstring& path_list, std::wstring* found,
                PathCandidateFilter passed_over = nullptr);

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

#endif  // LAUNCHER_INTERPRETER_SEARCH_H_
