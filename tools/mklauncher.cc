// mklauncher: makes a launcher copy for one target, or shows the launch data of a copy.
//
//   mklauncher LAUNCHER OUTPUT ENTRY...   write OUTPUT as LAUNCHER with these entries, where an
//                                         ENTRY is KEY=VALUE, @FILE (the KEY=VALUE lines of
//                                         FILE) or @- (those of standard input)
//   mklauncher --print COPY               print the entries of COPY, one per line
#include <windows.h>

#include <string>
#include <vector>

#include "launcher/error_output.h"
#include "launcher/launch_info.h"
#include "src/main/cpp/util/text_conversion.h"
#include "tools/launch_data_writer.h"

namespace {

using morva::launcher::WriteUtf8;

int Fail(const std::string& message) {
  WriteUtf8(STD_ERROR_HANDLE, "mklauncher: " + message + "\r\n");
  return 1;
}

// The path made absolute by the system's own rules, as a shell means it: "/x/y" is on the
// current drive, "x" in the current directory. Unchanged when the system cannot.
std::wstring FullPath(const wchar_t* path) {
  std::wstring full(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetFullPathNameW(path, static_cast<DWORD>(full.size()), &full[0], nullptr);
    if (length == 0) return path;
    if (length < full.size()) {
      full.resize(length);
      return full;
    }
    full.resize(length);
  }
}

int Usage() {
  return Fail(
      "usage: mklauncher LAUNCHER OUTPUT KEY=VALUE... [@FILE...] [@-]\r\n"
      "       mklauncher --print COPY\r\n"
      "@FILE stands for the lines of FILE, one KEY=VALUE entry each (UTF-8 text); @- for those "
      "of standard input");
}

// Standard input, whole; false with a message when it cannot be read.
bool ReadStandardInput(std::string* text, std::string* error) {
  const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
  char buffer[65536];
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(input, buffer, sizeof(buffer), &read, nullptr)) {
      const DWORD code = GetLastError();
      if (code == ERROR_BROKEN_PIPE) return true;
      *error = "cannot read standard input (error " + std::to_string(code) + ")";
      return false;
    }
    if (read == 0) return true;
    text->append(buffer, read);
  }
}

int Print(const std::wstring& path) {
  std::vector<std::string> entries;
  std::string error;
  if (!morva::tools::ReadLaunchDataEntries(path, &entries, &error)) return Fail(error);
  // Entries that the launcher would not take are not shown as if it did: its reader gives its
  // own error line.
  morva::launcher::LaunchInfoMap launch_info;
  if (!entries.empty() && !morva::launcher::ReadLaunchInfo(path, &launch_info)) return 1;
  std::string text;
  for (const std::string& entry : entries) text += entry + "\r\n";
  WriteUtf8(STD_OUTPUT_HANDLE, text);
  return 0;
}

int Make(int argc, wchar_t** argv) {
  morva::tools::LaunchDataEntries entries;
  std::string error;
  for (int i = 3; i < argc; ++i) {
    const std::wstring argument = argv[i];
    if (argument.empty() || argument[0] != L'@') {
      if (!morva::tools::AddEntry(wyrle_util::WstringToCstring(argument), &entries, &error)) {
        return Fail(error);
      }
      continue;
    }
    std::string text;
    std::string source;
    if (argument == L"@-") {
      source = "standard input";
      if (!ReadStandardInput(&text, &error)) return Fail(error);
    } else {
      const std::wstring file = FullPath(argument.c_str() + 1);
      source = wyrle_util::WstringToCstring(file);
      if (!morva::tools::ReadWholeFile(file, &text, &error)) return Fail(error);
    }
    if (!morva::tools::AddEntriesFromText(text, source, &entries, &error)) return Fail(error);
  }
  if (!morva::tools::WriteLauncherCopy(FullPath(argv[1]), FullPath(argv[2]), entries, &error)) {
    return Fail(error);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  if (argc == 3 && std::wstring(argv[1]) == L"--print") return Print(FullPath(argv[2]));
  if (argc < 3 || argv[1][0] == L'-') return Usage();
  return Make(argc, argv);
}
