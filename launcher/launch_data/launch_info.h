// The launch data of the running copy: read from the end of its own file and parsed into the
// map of its entries, with the launcher's error lines. The rules of the bytes are in
// launch_data.h.
#ifndef LAUNCHER_LAUNCH_DATA_LAUNCH_INFO_H_
#define LAUNCHER_LAUNCH_DATA_LAUNCH_INFO_H_

#include <cstddef>
#include <string>

#include "launcher/launch_data/launch_data.h"

namespace morva {
namespace launcher {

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

#endif  // LAUNCHER_LAUNCH_DATA_LAUNCH_INFO_H_
