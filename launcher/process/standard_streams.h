// Text on the launcher's standard output and standard error.
#ifndef LAUNCHER_PROCESS_STANDARD_STREAMS_H_
#define LAUNCHER_PROCESS_STANDARD_STREAMS_H_

#include <string>

namespace morva {
namespace launcher {

// Writes UTF-8 text to standard output or standard error (`std_handle` is STD_OUTPUT_HANDLE or
// STD_ERROR_HANDLE): on a console as wide text, otherwise as the bytes themselves.
void WriteUtf8(unsigned long std_handle, const std::string& text);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_PROCESS_STANDARD_STREAMS_H_
