// Writing launch data: a launcher copy is the launcher executable followed by a block of
// NUL-separated key=value entries and the block's size (unsigned 64-bit, little-endian).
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

// Adds "KEY=VALUE", split at its first "=", to *entries; false, with a message in *error, for
// text without "=".
bool AddEntry(const std::string& entry, LaunchDataEntries* entries, std::string* error);

// Adds the entries of `text`, one "KEY=VALUE" a line, to *entries. Lines end in LF or CR LF, a
// UTF-8 byte order mark at the start is skipped, and so are blank lines. False, with a message in
// *error that starts with "`source`:<line number>: ", for a line that is not UTF-8, holds a NUL,
// has no "=" or an empty key.
bool AddEntriesFromText(const std::string& text, const std::string& source,
                        LaunchDataEntries* entries, std::string* error);

// The whole content of the file at `path`; false, with a message in *error, when it cannot be
// read.
bool ReadWholeFile(const std::wstring& path, std::string* data, std::string* error);

// The size trailer of a block of `size` bytes: unsigned 64-bit, little-endian.
std::string SizeTrailer(uint64_t size);

// The block and its size trailer for checked entries.
std::string EncodeLaunchData(const LaunchDataEntries& entries);

// Writes `output` as a copy of `launcher` followed by `appended` (a block and its trailer, or
// any bytes a test wants to see read). False, with a message in *error, on a file error.
//
// Every write of an output happens in one step: the new file is written beside it under a name
// of this writer's (`output`.~new-<process id>-<n>) and renamed onto it through its own handle,
// so that the output is always the old file or the new one, whole. A running copy, which cannot
// be replaced, is first moved aside (`output`.~old-<process id>-<n>): for that moment there is no
// file at `output`. What was moved aside goes when it can, else with a later write of the same
// output. On any failure `output` is as it was and nothing of the write stays; a read-only
// output is refused. The whole input is read before anything is written.
bool WriteCopyWithAppendedBytes(const std::wstring& launcher, const std::wstring& output,
                                const std::string& appended, std::string* error);

// CheckEntries, then `output` as the launcher part of `launcher` followed by the encoded
// entries. The launcher part is the image and the eight zero bytes after it: a bare launcher
// whole, a copy (however many blocks it carries, or with a removed signature's padding) without
// what follows them. A signed file (one that carries a certificate table), or one without the
// eight zero bytes right after its image, is refused, and nothing written.
bool WriteLauncherCopy(const std::wstring& launcher, const std::wstring& output,
                       const LaunchDataEntries& entries, std::string* error);

// For tests: a write fails, as on a full volume, after this many bytes of a file (-1: never).
void SetWriteLimitForTesting(int64_t bytes);

// The non-empty entries of the launch data of a launcher copy, signed or not, in file order; an
// empty list for a file without launch data. False, with a message in *error, for an unreadable
// file or launch data that the launcher would not find.
bool ReadLaunchDataEntries(const std::wstring& path, std::vector<std::string>* entries,
                           std::string* error);

}  // namespace tools
}  // namespace morva

#endif  // TOOLS_LAUNCH_DATA_WRITER_H_
