// Writing launch data: a launcher copy is the launcher executable followed by a block of
// NUL-separated key=value entries and the block's size (unsigned 64-bit, little-endian).
// Portable: it runs on the build host (Windows, Linux, macOS); paths are UTF-8 text.
#ifndef TOOLS_LAUNCH_DATA_WRITER_H_
#define TOOLS_LAUNCH_DATA_WRITER_H_

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morva {
namespace tools {

// Keys and values as the bytes that are written (UTF-8 text).
typedef std::vector<std::pair<std::string, std::string>> LaunchDataEntries;

// False, with a message in *error, for what the launcher's reader rejects: no entries at all, an
// empty key, a key holding "=", a NUL in a key or a value, a key given twice.
bool CheckEntries(const LaunchDataEntries& entries, std::string* error);

// False, with a one-line message in *error that names the key, for entries that the launcher
// would refuse when the copy runs or would misread, by the launcher's own table of keys: no or
// an unknown `binary_type`, a key that the type requires and the entries lack, a key with a
// blank or a control character, a value with a line feed, a CR or a NUL (which --print could not
// show), a value that its key's meaning refuses (launcher::RefusedValueReason: a boolean other
// than 0 or 1, an empty name or path, a path with a blank at an end), and, unless
// `allow_unknown_keys`, a key that the type does not read. With `places`, the message of an
// entry starts with its place ("FILE:LINE: ") where that is not empty.
bool CheckLaunchKeys(const LaunchDataEntries& entries, bool allow_unknown_keys, std::string* error,
                     const std::vector<std::string>* places = nullptr);

// Adds "KEY=VALUE", split at its first "=", to *entries; false, with a message in *error, for
// text without "=".
bool AddEntry(const std::string& entry, LaunchDataEntries* entries, std::string* error);

// Adds the entries of `text`, one "KEY=VALUE" a line, to *entries, and, with `where`, the place
// of each ("`source`:<line number>") to *where. Lines end in LF or CR LF, a UTF-8 byte order mark
// at the start is skipped, and so are blank lines. False, with a message in *error that starts
// with "`source`:<line number>: ", for a line that is not UTF-8, holds a NUL, has no "=" or an
// empty key; *entries and *where may then hold the lines before it. UTF-16 text (a byte order
// mark of UTF-16, or a NUL in one of the first two bytes but not both) is refused as such.
bool AddEntriesFromText(const std::string& text, const std::string& source,
                        LaunchDataEntries* entries, std::string* error,
                        std::vector<std::string>* where = nullptr);

// The size trailer of a block of `size` bytes: unsigned 64-bit, little-endian.
std::string SizeTrailer(uint64_t size);

// The block and its size trailer for checked entries.
std::string EncodeLaunchData(const LaunchDataEntries& entries);

// `launcher`'s launcher part followed by the encoded entries, in *copy: the image and the eight
// zero bytes after it (a bare launcher whole, a copy without the blocks it carries, or the
// padding of a removed signature). False, with a message in *error that names `name`, for a
// signed file (one that carries a certificate table), or one without the eight zero bytes right
// after its image. The copy's image is of the GUI subsystem with `windowless` (a windowless
// copy), else of the console subsystem, whatever its input's was; its header checksum is zero.
bool MakeLauncherCopy(const std::string& launcher, const std::string& name,
                      const LaunchDataEntries& entries, std::string* copy, std::string* error,
                      bool windowless = false);

// The non-empty entries of the launch data in `file`, in file order (*entries is written on
// success alone), each as the launcher reads it: a value that is not UTF-8 with its ill-formed
// sequences as U+FFFD (WithReplacementCharacters), and a line for each such value in *notes
// (null: none), naming `name` and the key. False, with a message in *error that names `name`:
// launch data that the launcher would not find or not take (an entry without "=", an empty or a
// repeated key), and a file that carries none ("no launch data in NAME").
bool LaunchDataEntriesOf(const std::string& file, const std::string& name,
                         std::vector<std::string>* entries, std::string* error,
                         std::vector<std::string>* notes = nullptr);

// True when `file` is an image of the GUI subsystem (a windowless copy).
bool IsWindowlessImage(const std::string& file);

// The launcher version that `file` (a launcher or a copy) carries in its version resource,
// "MAJOR.MINOR.PATCH"; empty when it has none.
std::string LauncherVersionOf(const std::string& file);

// Writes `output` as a copy of the file `launcher` followed by `appended` (a block and its
// trailer, or any bytes a test wants to see read), in one step (see ReplaceFileWith). False,
// with a message in *error, on a file error.
bool WriteCopyWithAppendedBytes(const std::string& launcher, const std::string& output,
                                const std::string& appended, std::string* error);

// CheckEntries, then `output` as MakeLauncherCopy of the file `launcher`, in one step; nothing
// is written on any failure.
bool WriteLauncherCopy(const std::string& launcher, const std::string& output,
                       const LaunchDataEntries& entries, std::string* error,
                       bool windowless = false);

// LaunchDataEntriesOf the file at `path`, except that a file without launch data gives an
// empty list. *entries is written on success alone.
bool ReadLaunchDataEntries(const std::string& path, std::vector<std::string>* entries,
                           std::string* error);

#ifdef _WIN32
// The same for UTF-16 paths (the Windows programs' own form).
bool WriteCopyWithAppendedBytes(const std::wstring& launcher, const std::wstring& output,
                                const std::string& appended, std::string* error);
bool WriteLauncherCopy(const std::wstring& launcher, const std::wstring& output,
                       const LaunchDataEntries& entries, std::string* error,
                       bool windowless = false);
bool ReadLaunchDataEntries(const std::wstring& path, std::vector<std::string>* entries,
                           std::string* error);
bool ReadWholeFile(const std::wstring& path, std::string* data, std::string* error);
#endif

}  // namespace tools
}  // namespace morva

#endif  // TOOLS_LAUNCH_DATA_WRITER_H_
