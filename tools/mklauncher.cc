// mklauncher: makes a launcher copy for one target, or shows the launch data of a copy. The same
// program on every build host: a Windows program, and a native one on Linux or macOS.
//
//   mklauncher [--allow-unknown-keys] [--gui] LAUNCHER OUTPUT ENTRY...
//                          write OUTPUT as LAUNCHER with these entries, where an ENTRY is
//                          KEY=VALUE, @FILE (the KEY=VALUE lines of FILE) or @- (those of
//                          standard input); --gui: a windowless copy
//   mklauncher --print COPY
//                          print the entries of COPY, one per line
//   mklauncher --version | --help
#include <string>
#include <unordered_map>
#include <vector>

#include "launcher/launch_data/utf8_text.h"
#include "tools/host_file.h"
#include "tools/launch_data_writer.h"

#ifdef _WIN32
#include <windows.h>
#endif

#ifndef LAUNCHER_VERSION
#error LAUNCHER_VERSION must be defined by the build
#endif

namespace morva {
namespace tools {
namespace {

std::string UsageText() {
  const std::string end = kLineEnd;
  return "usage: mklauncher [--allow-unknown-keys] [--gui] LAUNCHER OUTPUT ENTRY..." + end +
         "       mklauncher --print COPY" + end + "       mklauncher --version | --help" + end +
         "An ENTRY is KEY=VALUE, @FILE (the lines of FILE, one KEY=VALUE entry each, UTF-8 text)" +
         end + "or @- (those of standard input). The entries are checked against the keys that" +
         end + "the launcher reads for their binary_type; --allow-unknown-keys lets others" + end +
         "through. --gui writes a windowless copy (for a windowed target: no console)." + end;
}

int Fail(const std::string& message) {
  WriteStandardError("mklauncher: " + message + kLineEnd);
  return 1;
}

int Usage() {
  WriteStandardError(UsageText());
  return 1;
}

int Print(const std::string& path) {
  std::string data;
  std::vector<std::string> entries;
  std::vector<std::string> notes;
  std::string error;
  if (!ReadWholeFile(path, &data, &error) ||
      !LaunchDataEntriesOf(data, path, &entries, &error, &notes)) {
    return Fail(error);
  }
  std::string text;
  for (const std::string& entry : entries) text += entry + kLineEnd;
  WriteStandardOutput(text);
  for (const std::string& note : notes) WriteStandardError("mklauncher: " + note + kLineEnd);
  // Which launcher the copy carries, so that a stale copy shows; on stderr, so that the entries
  // stay the whole of stdout.
  const std::string version = LauncherVersionOf(data);
  if (!version.empty()) {
    WriteStandardError("mklauncher: " + path + ": a copy of launcher " + version +
                       (IsWindowlessImage(data) ? ", windowless (GUI subsystem)" : "") + kLineEnd);
  }
  return 0;
}

int Make(const std::vector<std::string>& args, size_t first, bool allow_unknown_keys,
         bool windowless) {
  LaunchDataEntries entries;
  // Where each entry came from: "argument N", or "FILE:LINE"; and the places that a refusal of
  // the entry names: "FILE:LINE", or nothing for an argument (the entry is its own place).
  std::vector<std::string> where;
  std::vector<std::string> places;
  std::string error;
  for (size_t i = first + 2; i < args.size(); ++i) {
    const std::string& argument = args[i];
    if (argument.empty() || argument[0] != '@') {
      // The same rule as for the lines of a file: what the launcher reads is UTF-8 text.
      if (!launcher::IsUtf8Text(argument)) {
        return Fail("argument " + std::to_string(i) + " (\"" +
                    launcher::WithReplacementCharacters(argument) +
                    "\") is not UTF-8 text: give the entry as UTF-8");
      }
      if (!AddEntry(argument, &entries, &error)) return Fail(error);
      where.push_back("argument " + std::to_string(i));
      places.emplace_back();
      continue;
    }
    std::string text;
    std::string source;
    if (argument == "@-") {
      source = "standard input";
      if (!ReadStandardInput(&text, &error)) return Fail(error);
    } else if (argument == "@") {
      return Fail("\"@\" names no file: write @FILE, or @- for standard input");
    } else {
      source = AbsolutePath(argument.substr(1));
      if (!ReadWholeFile(source, &text, &error)) return Fail(error);
    }
    const size_t before = entries.size();
    if (!AddEntriesFromText(text, source, &entries, &error, &where)) return Fail(error);
    if (entries.size() == before) return Fail(source + ": holds no KEY=VALUE entry");
    places.insert(places.end(), where.begin() + static_cast<std::ptrdiff_t>(before), where.end());
  }
  if (args[first + 1].empty()) return Fail("the OUTPUT is empty: name the copy to write");
  // A key given twice names both places: in launch data of thousands of lines, from several
  // files, the key alone would not say where to look.
  std::unordered_map<std::string, size_t> first_of;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto seen = first_of.emplace(entries[i].first, i);
    if (!seen.second) {
      return Fail("key \"" + entries[i].first + "\" is given twice: at " +
                  where[seen.first->second] + " and at " + where[i]);
    }
  }
  if (!CheckEntries(entries, &error) ||
      !CheckLaunchKeys(entries, allow_unknown_keys, &error, &places) ||
      !WriteLauncherCopy(AbsolutePath(args[first]), AbsolutePath(args[first + 1]), entries, &error,
                         windowless)) {
    return Fail(error);
  }
  return 0;
}

}  // namespace

int Main(const std::vector<std::string>& args) {
  if (args.size() == 2 && (args[1] == "--version" || args[1] == "--help")) {
    WriteStandardOutput(
        args[1] == "--help" ? UsageText() : "mklauncher " LAUNCHER_VERSION + std::string(kLineEnd));
    return 0;
  }
  if (args.size() == 3 && args[1] == "--print") return Print(AbsolutePath(args[2]));
  // The options, each at most once, in any order, before LAUNCHER.
  bool allow_unknown_keys = false;
  bool windowless = false;
  size_t first = 1;
  for (; first < args.size(); ++first) {
    if (args[first] == "--allow-unknown-keys" && !allow_unknown_keys) {
      allow_unknown_keys = true;
    } else if (args[first] == "--gui" && !windowless) {
      windowless = true;
    } else {
      break;
    }
  }
  if (args.size() < first + 2 || args[first].empty() || args[first][0] == '-') return Usage();
  return Make(args, first, allow_unknown_keys, windowless);
}

}  // namespace tools
}  // namespace morva

#ifdef _WIN32
int wmain(int argc, wchar_t* argv[]) {
  std::vector<std::string> args;
  for (int i = 0; i < argc; ++i) {
    const int length = static_cast<int>(wcslen(argv[i]));
    const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, argv[i], length, nullptr, 0,
                                         nullptr, nullptr);
    if (size == 0 && length != 0) {
      morva::tools::WriteStandardError("mklauncher: argument " + std::to_string(i) +
                                       " is not valid UTF-16 text\r\n");
      return 1;
    }
    std::string arg(static_cast<size_t>(size), '\0');
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, argv[i], length, &arg[0], size, nullptr, nullptr);
    }
    args.push_back(arg);
  }
  return morva::tools::Main(args);
}
#else
int main(int argc, char* argv[]) {
  return morva::tools::Main(std::vector<std::string>(argv, argv + argc));
}
#endif
