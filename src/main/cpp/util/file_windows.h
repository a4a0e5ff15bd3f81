// Windows paths of the common utility library: which forms are accepted, their Windows form
// (backslashes, drive letter, "." and ".." resolved), absolute "\\?\" forms, and the directory
// operations built on them.
//
// A namespace prefix is one of the four-character starts "\\?\", "\\.\" and "\??\".
//
// The error rule of the utility library: a function returns its refusal (false with a text, or
// an empty result), or, where no caller can go on, writes one FATAL line and ends the process
// (36 for a path, 37 for a text conversion; see logging.h). Nothing here returns a system error
// code to print: LastErrorText is that text, in the form of SystemErrorText (file.h).
#ifndef SRC_MAIN_CPP_UTIL_FILE_WINDOWS_H_
#define SRC_MAIN_CPP_UTIL_FILE_WINDOWS_H_

#include <string>
#include <utility>
#include <vector>

namespace wyrle_util {

// Windows form of a path. Empty stays empty, the null device becomes "NUL", a prefixed path is
// copied unchanged; network paths, drive-relative paths (C:foo) and Unix-style paths (/x) are
// refused: false, *result untouched, the refusal text in *error when error is not null. A path
// rooted on the current drive (\x) gets the current drive letter. A relative path stays
// relative.
bool AsWindowsPath(const std::wstring& path, std::wstring* result, std::string* error);

// The absolute form of an acceptable path, always with exactly one "\\?\" prefix (empty stays
// empty, the null device is "NUL"); relative paths are joined to CurrentDirectoryW(). Refusals
// as AsWindowsPath.
bool MakeAbsoluteWindowsPathW(const std::wstring& path, std::wstring* result, std::string* error);

// Resolves "." and ".." segments and joins the segments with '\'. Drops a namespace prefix;
// nothing climbs above a drive root; a relative path keeps its leading "..".
std::wstring NormalizePathSegments(const std::wstring& path);

// \x, C:\x and \\?\C:\x are absolute; C: and C:x are not.
bool IsAbsolutePathW(const std::wstring& path);
// Exactly one of \, C:\ and \\?\C:\ (either separator).
bool IsRootPathW(const std::wstring& path);
// "/dev/null" or "NUL" in any case; false for null or empty.
bool IsNullDevicePath(const wchar_t* path);

// Parent and last component, split at the last separator; a root parent keeps its separator.
std::pair<std::wstring, std::wstring> SplitDirAndName(const std::wstring& path);

// The current directory, lower-cased. Ends the process (FATAL, exit status 36) when it cannot be
// read.
std::wstring CurrentDirectoryW();
// The current directory's drive letter in lower case.
char CurrentDriveLetter();

// Puts "\\?\" in front of a path of 260 characters or more that has no namespace prefix.
void PrefixLongPath(std::wstring* path);
// The text behind a namespace prefix, or the text itself.
const wchar_t* SkipNamespacePrefix(const wchar_t* path);

class DirectoryEntryConsumerW {
 public:
  virtual ~DirectoryEntryConsumerW() = default;
  // One entry: its full path (no namespace prefix) and whether it is a real directory (a
  // junction or directory symlink is not).
  virtual void OnEntry(const std::wstring& path, bool is_directory) = 0;
};

// Collects the files below a directory, descending into subdirectories depth first.
class DirectoryTreeWalkerW : public DirectoryEntryConsumerW {
 public:
  explicit DirectoryTreeWalkerW(std::vector<std::wstring>* files) : files_out(files) {}
  void OnEntry(const std::wstring& path, bool is_directory) override;

 private:
  std::vector<std::wstring>* files_out;
};

// Calls consumer->OnEntry for every entry of an absolute directory except "." and "..". A
// missing or unreadable directory, the empty path and the null device give no entries. A path
// that AsWindowsPath refuses ends the process (FATAL, exit status 36).
void ForEachDirectoryEntryW(const std::wstring& path, DirectoryEntryConsumerW* consumer);

// Appends every non-directory entry below the directory to *files (kept as it was before).
void ListFilesUnderW(const std::wstring& path, std::vector<std::wstring>* files);

// Creates the directory and its missing parents, top down. True when the directory exists
// afterwards. An unusable path ends the process (FATAL, exit status 36). The mode is unused on
// Windows.
bool MakeDirectoriesW(const std::wstring& path, unsigned int mode);

// "success" for 0, else "(error: <code>): <system text>" for GetLastError().
std::string LastErrorText();

}  // namespace wyrle_util

#endif  // SRC_MAIN_CPP_UTIL_FILE_WINDOWS_H_
