// Writes the launcher files that the signing test needs and cannot make with mklauncher:
//
//   launch_data_file write LAUNCHER OUTPUT ENTRIES   OUTPUT as a copy of LAUNCHER with the
//                                                    KEY=VALUE lines of the UTF-8 file ENTRIES
//                                                    (a value may be longer than a command line)
//   launch_data_file bare IMAGE OUTPUT               OUTPUT as IMAGE and the eight zero bytes
//                                                    that end a bare launcher
//
// Exits 0 on success; otherwise 1 with a line on stderr (2 for a wrong command line).
#include <cstdio>
#include <string>

#include "tools/launch_data_writer.h"

namespace {

int Fail(const std::string& message) {
  std::fprintf(stderr, "launch_data_file: %s\n", message.c_str());
  return 1;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  using namespace morva::tools;
  const std::wstring command = argc > 1 ? argv[1] : L"";
  std::string error;
  if (command == L"write" && argc == 5) {
    std::string text;
    if (!ReadWholeFile(argv[4], &text, &error)) return Fail(error);
    LaunchDataEntries entries;
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      if (!AddEntry(text.substr(start, end - start), &entries, &error)) return Fail(error);
      start = end + 1;
    }
    return WriteLauncherCopy(argv[2], argv[3], entries, &error) ? 0 : Fail(error);
  }
  if (command == L"bare" && argc == 4) {
    return WriteCopyWithAppendedBytes(argv[2], argv[3], SizeTrailer(0), &error) ? 0 : Fail(error);
  }
  return 2;
}
