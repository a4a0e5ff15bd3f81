// Directory junctions (NTFS mount points), made idempotently.
#ifndef SRC_MAIN_NATIVE_WINDOWS_JUNCTION_H_
#define SRC_MAIN_NATIVE_WINDOWS_JUNCTION_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace morva {
namespace windows {

enum JunctionResult {
  JUNCTION_OK = 0,                   // created, or one to the same target already there
  JUNCTION_ERROR = 1,                // described by the error text
  JUNCTION_TARGET_TOO_LONG = 2,      // described by the error text
  JUNCTION_OTHER_TARGET = 3,         // a reparse point to another target is there
  JUNCTION_EXISTS_NOT_JUNCTION = 4,  // something else is there
  JUNCTION_IN_USE = 5,               // sharing violation
  JUNCTION_MISSING = 6,              // the name or its parent does not exist
  JUNCTION_UNSUPPORTED = 7,          // the file system cannot hold the reparse data
};

// The largest reparse data Windows accepts, and the longest target that fits in it.
constexpr size_t kReparseBufferSize = 16384;
constexpr size_t kMaxJunctionTarget = 4089;

// Writes the mount-point reparse data for `target` (no namespace prefix, at most
// kMaxJunctionTarget characters) into the zero-filled buffer of kReparseBufferSize bytes and
// returns its size, 4n + 28 for a target of n characters.
size_t BuildMountPointReparseData(const std::wstring& target, uint8_t* buffer);

// True when reparse data read back from a reparse point names `target` (no namespace prefix),
// compared ignoring letter case.
bool ReparseDataNamesTarget(const uint8_t* buffer, const std::wstring& target);

// Makes a junction at `junction_name` leading to `junction_target` (both well-formed absolute
// paths). `error` (may be null) receives a text for JUNCTION_ERROR and JUNCTION_TARGET_TOO_LONG
// only. Nothing made is removed on failure.
JunctionResult CreateJunction(const std::wstring& junction_name,
                              const std::wstring& junction_target, std::wstring* error);

}  // namespace windows
}  // namespace morva

#endif  // SRC_MAIN_NATIVE_WINDOWS_JUNCTION_H_
