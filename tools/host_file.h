// The writer's files on the build host, Windows or POSIX: reading a file whole, replacing one in
// a single step, standard input and output. Paths are UTF-8 text.
#ifndef TOOLS_HOST_FILE_H_
#define TOOLS_HOST_FILE_H_

#include <cstdint>
#include <string>

namespace morva {
namespace tools {

// The line end of the host's text output: CR LF on Windows, LF elsewhere.
extern const char kLineEnd[];

// The whole content of the file at `path` in *data; false, with a message in *error that names
// the file and the system's reason, when it cannot be read or is no file (a directory, a device
// such as "nul" or "/dev/null"). *data is unchanged on failure.
bool ReadWholeFile(const std::string& path, std::string* data, std::string* error);

// Standard input, whole, appended to *data; false, with a message in *error, when it cannot be
// read.
bool ReadStandardInput(std::string* data, std::string* error);

// Writes `text` to standard output or standard error, as bytes.
void WriteStandardOutput(const std::string& text);
void WriteStandardError(const std::string& text);

// `path` made absolute as a shell of the host means it (on Windows "\x" is on the current drive,
// and a drive path or a share written with a namespace prefix, "\\?\C:\x", "\\.\C:\x",
// "\\?\UNC\server\share", is taken in its plain form). Unchanged when the system cannot.
std::string AbsolutePath(const std::string& path);

// Puts a file of `data` at the absolute `path` in one step: the new file is written beside it
// under a short name of this writer's (.~mkl-<process id>-<n>, whatever the length of the
// output's name) and renamed onto it, so that `path` is always the old file or the new one,
// whole. On Windows a running copy, which cannot be replaced, is first moved aside
// (.~mkl-old-<process id>-<n>): for that moment there is no file at `path`; what was moved aside
// goes when it can, else with a later write into the same directory. Files that earlier writers
// left in the directory and no longer hold (a writer that was killed) are removed first. On
// any failure `path` is as it was and nothing of the write stays; a read-only or a directory
// `path` is refused. *error names `path` (not the file beside it) and the system's reason.
bool ReplaceFileWith(const std::string& path, const std::string& data, std::string* error);

// For tests: a write fails, as on a full volume, after this many bytes of a file (-1: never).
void SetWriteLimitForTesting(int64_t bytes);

}  // namespace tools
}  // namespace morva

#endif  // TOOLS_HOST_FILE_H_
