// How a MANIFEST file is read: through a mapped view where its pages cannot fail to arrive, in
// blocks everywhere else.
#ifndef LAUNCHER_RUNFILES_H_
#define LAUNCHER_RUNFILES_H_

#include <cstdint>

namespace morva {
namespace launcher {

// What the system says of an opened file.
struct OpenedFileFacts {
  bool attributes_known = false;  // its attributes could be had
  uint32_t attributes = 0;
  bool remote_protocol = false;  // it answered the remote-protocol query: a redirector holds it
  bool volume_known = false;     // the volume of its final path was found
  unsigned drive_type = 0;       // GetDriveTypeW of that volume
};

// True when the file may be mapped: its final path is on a local fixed volume, no redirector
// holds it, and its data is present (not offline, not recalled on access, as a cloud
// placeholder is). A failing page read of a mapped view is an access fault that would end the
// launcher without its error line; any doubt reads in blocks.
bool MayMapFile(const OpenedFileFacts& facts);

// The facts of an opened file (`file` is a HANDLE). A remote-protocol query that the system does
// not support on the file (local files, and every file under Wine) counts as "not remote".
OpenedFileFacts FactsOfOpenedFile(void* file);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_RUNFILES_H_
