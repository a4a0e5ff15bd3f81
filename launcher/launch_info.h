// The launch data appended to a launcher copy: a block of NUL-separated key=value entries
// followed by the block's size as an unsigned 64-bit little-endian integer (the last 8 bytes
// of the file).
#ifndef LAUNCHER_LAUNCH_INFO_H_
#define LAUNCHER_LAUNCH_INFO_H_

#include <cstddef>
#include <string>
#include <unordered_map>

namespace morva {
namespace launcher {

// Raw key bytes to the value converted from UTF-8.
typedef std::unordered_map<std::string, std::wstring> LaunchInfoMap;

// Reads the launch data from the end of the file at `launcher_path` into the empty map. On
// failure prints one error line and returns false; the map may then hold the entries before
// the faulty one.
bool ReadLaunchInfo(const std::wstring& launcher_path, LaunchInfoMap* launch_info);

// Parses a launch data block of `size` bytes. Empty entries (runs of NULs) are skipped; the key
// is everything before an entry's first '=' and must be non-empty and new. On failure prints
// one error line and returns false.
bool ParseLaunchInfo(LaunchInfoMap* launch_info, const char* data, size_t size);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_LAUNCH_INFO_H_
