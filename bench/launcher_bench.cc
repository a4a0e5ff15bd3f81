// The launcher's own cost: launch overhead against a trivial spawner, MANIFEST scale, long
// classpaths, and the size of launcher.exe. Prints a table and writes it as CSV.
//
//   launcher_bench [CSV_PATH] [RUNS]
//
// It expects launcher.exe, recorder.exe (the stand-in target) and spawner.exe beside itself.
#include <windows.h>
// psapi.h needs windows.h first.
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tools/launch_data_writer.h"

namespace {

// Builds a path in the folder of the running program. The cut at the last backslash plus one keeps
// the separator: from C:\b\launcher_bench.exe, "launcher.exe" gives C:\b\launcher.exe, whatever
// the current directory is.
std::wstring Beside(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring dir(self, length);
  return dir.substr(0, dir.find_last_of(L'\\') + 1) + name;
}

// Takes each UTF-16 unit by itself and turns one of 128 or above into '?'. The target's path goes
// into launch data through here, so it names the same file only when it is plain ASCII.
std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += c < 128 ? static_cast<char>(c) : '?';
  return out;
}

struct Run {
  // Counted from just before CreateProcessW until the wait on the process ends; stays 0 when the
  // process could not be started.
  double wall_ms = 0;
  double peak_mb = 0;  // its peak private memory
  // The process's own exit code, or the GetLastError value when CreateProcessW failed.
  DWORD exit_code = 0;
};

// Starts a command line with output to NUL, waits, and measures it.
Run Start(const std::wstring& command_line, bool sample_memory = false) {
  // The TRUE makes the NUL handle inheritable. Together with the TRUE passed to CreateProcessW, it
  // lets the child use the handle as its standard input, output and error.
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE nul = CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, OPEN_EXISTING, 0, nullptr);
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = startup.hStdOutput = startup.hStdError = nul;
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write into the command line it is given, so it gets a private, writable
  // copy.
  std::wstring buffer = command_line;
  Run run;
  LARGE_INTEGER frequency, start, end;
  QueryPerformanceFrequency(&frequency);
  QueryPerformanceCounter(&start);
  // With no application name given, the program is taken from the first word of the command line.
  // That is why callers put paths through Quote: a blank in an unquoted path would make the split
  // ambiguous.
  if (CreateProcessW(nullptr, &buffer[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                     &process)) {
    // The peak memory is sampled while the process runs (an ended process reports none under
    // Wine); sampling every millisecond costs the measured time little.
    size_t peak = 0;
    // Without sampling the wait is INFINITE, so it never times out and the body never runs. With
    // sampling it wakes about every millisecond to read the counters, then waits again until the
    // process ends.
    while (WaitForSingleObject(process.hProcess, sample_memory ? 1 : INFINITE) == WAIT_TIMEOUT) {
      PROCESS_MEMORY_COUNTERS memory = {};
      // The handle is that of the started process alone, so the memory of a process that it starts
      // in turn is not counted.
      if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof(memory))) {
        peak = std::max({peak, memory.PeakPagefileUsage, memory.PagefileUsage});
      }
    }
    // The clock is read before the last memory query and the closing of handles, so that neither
    // is part of the measured time.
    QueryPerformanceCounter(&end);
    run.wall_ms = 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                  static_cast<double>(frequency.QuadPart);
    // One more reading after the end catches a peak that fell between two samples, and is the only
    // reading when sampling is off.
    PROCESS_MEMORY_COUNTERS memory = {};
    if (GetProcessMemoryInfo(process.hProcess, &memory, sizeof(memory))) {
      peak = std::max(peak, memory.PeakPagefileUsage);
    }
    run.peak_mb = static_cast<double>(peak) / (1024.0 * 1024.0);
    GetExitCodeProcess(process.hProcess, &run.exit_code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  } else {
    // The error must be read before CloseHandle below, which could overwrite it.
    run.exit_code = GetLastError();
  }
  CloseHandle(nul);
  return run;
}

struct Stats {
  double median, low, high;  // median and the 10th and 90th percentiles
};

// Works on its own sorted copy, so the caller's order stays. Each quantile is the value at the
// nearest rank, not an average: with 40 values, the median is index 0.5 * 39 + 0.5 = 20, p10 is
// index 4 and p90 index 35. With 5 values they are indexes 2, 0 and 4. There must be at least one
// value, since size() - 1 would wrap on an empty vector.
Stats Summarise(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  auto at = [&](double q) { return values[static_cast<size_t>(q * (values.size() - 1) + 0.5)]; };
  return {at(0.5), at(0.1), at(0.9)};
}

// Adds the quotes without escaping anything inside, which is enough for file paths, as Windows
// allows no quote character in them.
std::wstring Quote(const std::wstring& path) { return L"\"" + path + L"\""; }

// Replaces any earlier content, which lets a measure reuse one MANIFEST path for several shapes.
// The length comes from size(), so NUL bytes inside the text are written too. The file is opened
// without sharing, so it has to be closed before a launcher copy is started to read it.
void WriteText(const std::wstring& path, const std::string& text) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

// Makes a launcher with the given launch data at the path. The default launcher is the one beside
// the benchmark; MeasureAgainstBaseline passes another. A false result, after the message on
// stderr, makes the calling measure return false, and wmain then stops.
bool MakeCopy(const std::wstring& path, const morva::tools::LaunchDataEntries& entries,
              const std::wstring& launcher = Beside(L"launcher.exe")) {
  std::string error;
  if (morva::tools::WriteLauncherCopy(launcher, path, entries, &error)) return true;
  fprintf(stderr, "cannot make %s: %s\n", Narrow(path).c_str(), error.c_str());
  return false;
}

// The format must hold exactly one conversion for a double. Whole numbers such as a run count
// arrive converted, hence "%.0f" for them. The buffer cuts the result at 63 characters.
std::string Format(const char* format, double value) {
  char buffer[64];
  snprintf(buffer, sizeof(buffer), format, value);
  return buffer;
}

struct Table {
  // The header's order of columns has to match the order in which Row joins its fields.
  std::string csv = "measure,value,unit,note\n";
  // Prints a row at once and also adds it to the CSV text, which wmain writes only at the end. A
  // run that stops early has thus shown the rows it reached.
  void Row(const std::string& measure, const std::string& value, const std::string& unit,
           const std::string& note) {
    printf("%-56s %12s %-4s %s\n", measure.c_str(), value.c_str(), unit.c_str(), note.c_str());
    csv += measure + "," + value + "," + unit + "," + note + "\n";
  }
};

// The DLL names of a PE file's import table.
std::vector<std::string> ImportedDlls(const std::wstring& path) {
  std::vector<std::string> names;
  // Maps the file as an image, without loading the DLLs it imports or running its code. Because it
  // is laid out as an image, the addresses in its headers can simply be added to the module's
  // base.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES);
  if (module == nullptr) return names;
  const auto* base = reinterpret_cast<const BYTE*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  const DWORD rva = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress;
  // An import directory at address 0 means that there is no import table, and a descriptor whose
  // Name is 0 ends the list.
  for (auto* d = reinterpret_cast<const IMAGE_IMPORT_DESCRIPTOR*>(base + rva); rva && d->Name;
       ++d) {
    // The name is copied here, since the text it points to goes away with FreeLibrary.
    names.emplace_back(reinterpret_cast<const char*>(base + d->Name));
  }
  FreeLibrary(module);
  return names;
}

// What every measure shares: the work directory, the stand-in target, the trivial spawner, the
// number of runs, and the table of results.
struct Bench {
  // Has no backslash at its end, so users add one before a file name. It is named after the
  // process and removed by wmain, which works only if each measure has deleted what it put there.
  std::wstring dir;
  std::wstring target;
  std::wstring spawner;
  // Not every measure uses it as it stands: MeasureLongClasspath takes a quarter but at least 5,
  // MeasureManifestCost at least 30, and the memory rounds are fixed at 5.
  int runs = 40;
  Table table;
};

// A spread of measurements for the table's note.
std::string Spread(const Stats& s) {
  return Format("p10 %.2f", s.low) + Format(" p90 %.2f", s.high);
}

// Launch overhead: launcher copy -> target against spawner -> target, alternated; first as
// started (a benchmark started by a script has no console), then in a console of its own.
bool MeasureLaunchOverhead(Bench& bench) {
  const std::wstring& dir = bench.dir;
  const std::wstring& target = bench.target;
  const std::wstring& spawner = bench.spawner;
  const int runs = bench.runs;
  Table& table = bench.table;
  DWORD console_process = 0;
  const std::wstring copy = dir + L"\\tool.exe";
  if (!MakeCopy(copy, {{"binary_type", "Python"},
                       {"workspace_name", "ws"},
                       {"symlink_runfiles_enabled", "0"},
                       {"python_bin_path", Narrow(target)},
                       {"use_zip_file", "0"}})) {
    return false;
  }
  // The order matters: once the second pass has made a console, the process keeps it, and the
  // measures called later run in it.
  for (const bool console : {false, true}) {
    if (console) {
      // A process can have only one console, so AllocConsole would fail while the old one is still
      // attached.
      FreeConsole();
      if (!AllocConsole()) fprintf(stderr, "cannot make a console: error %lu\n", GetLastError());
    }
    // Gives 0 when there is no console. With one it gives the number of attached processes, even
    // if the one-element buffer is too small for them. The label thus follows the real state and
    // not the loop: started from a console, the first pass is also labelled "(console)".
    const DWORD console_process_count = GetConsoleProcessList(&console_process, 1);
    const std::string where = console_process_count == 0 ? " (no console)" : " (console)";
    std::vector<double> through_launcher, through_spawner;
    Start(Quote(copy));  // warm the file cache
    Start(Quote(spawner) + L" " + Quote(target));
    // The two kinds of run take turns, so that a slow spell of the machine falls on both and
    // largely cancels out in the ratio.
    for (int i = 0; i < runs; ++i) {
      through_launcher.push_back(Start(Quote(copy) + L" a b").wall_ms);
      through_spawner.push_back(Start(Quote(spawner) + L" " + Quote(target) + L" a b").wall_ms);
    }
    const Stats launcher_stats = Summarise(through_launcher);
    const Stats spawner_stats = Summarise(through_spawner);
    table.Row("launch" + where + ": launcher copy -> target (median)",
              Format("%.2f", launcher_stats.median), "ms",
              Spread(launcher_stats) + Format(" n=%.0f", runs));
    table.Row("launch" + where + ": trivial spawner -> target (median)",
              Format("%.2f", spawner_stats.median), "ms",
              Spread(spawner_stats) + Format(" n=%.0f", runs));
    // Launcher median over spawner median: 10.5 ms against 10.0 ms gives 1.050. The limit is only
    // text in the note; going over it does not fail the benchmark.
    table.Row("launch" + where + ": overhead ratio",
              Format("%.3f", launcher_stats.median / spawner_stats.median), "x",
              "target at most 1.05");
  }
  DeleteFileW(copy.c_str());
  return true;
}

// With LAUNCHER_BENCH_BASELINE naming another launcher.exe (an earlier build's), the launch
// ratio of both, side by side in one run and alternated, in the console of MeasureLaunchOverhead:
// a Python run, and a Java run that makes files (its classpath by an argument file).
bool MeasureAgainstBaseline(Bench& bench) {
  wchar_t baseline[MAX_PATH];
  // Without the variable there is nothing to compare. That counts as success, so the measures
  // after this one still run.
  if (GetEnvironmentVariableW(L"LAUNCHER_BENCH_BASELINE", baseline, MAX_PATH) == 0) return true;
  const std::wstring& target = bench.target;
  const std::wstring spawn = Quote(bench.spawner) + L" " + Quote(target);
  struct Build {
    const char* name;
    std::wstring launcher, python, java;
    // The empty defaults let the two initialisers below leave the timings out.
    std::vector<double> python_ms = {}, java_ms = {};
  } builds[] = {
      {"baseline", baseline, bench.dir + L"\\base_py.exe", bench.dir + L"\\base_java.exe"},
      {"this build", Beside(L"launcher.exe"), bench.dir + L"\\this_py.exe",
       bench.dir + L"\\this_java.exe"}};
  for (Build& build : builds) {
    if (!MakeCopy(build.python,
                  {{"binary_type", "Python"},
                   {"workspace_name", "ws"},
                   {"symlink_runfiles_enabled", "0"},
                   {"python_bin_path", Narrow(target)},
                   {"use_zip_file", "0"}},
                  build.launcher) ||
        !MakeCopy(build.java,
                  {{"binary_type", "Java"},
                   {"workspace_name", "ws"},
                   {"symlink_runfiles_enabled", "0"},
                   {"java_bin_path", Narrow(target)},
                   {"java_start_class", "com.example.Main"},
                   {"classpath", "a.jar;b.jar"},
                   {"jvm_flags", ""}},
                  build.launcher)) {
      return false;
    }
  }
  std::vector<double> spawner_ms;
  // Each round starts the spawner once and then both builds, so all the ratios rest on runs made
  // under like conditions.
  for (int i = 0; i < bench.runs; ++i) {
    spawner_ms.push_back(Start(spawn + L" a b").wall_ms);
    for (Build& build : builds) {
      build.python_ms.push_back(Start(Quote(build.python) + L" a b").wall_ms);
      build.java_ms.push_back(
          Start(Quote(build.java) + L" --java_version=11 --classpath_limit=1").wall_ms);
    }
  }
  // One divisor for all four ratios, so the baseline's and this build's figures can be compared
  // directly.
  const double spawner = Summarise(spawner_ms).median;
  for (Build& build : builds) {
    const std::string name = build.name;
    bench.table.Row("console, " + name + ": Python launch, ratio",
                    Format("%.3f", Summarise(build.python_ms).median / spawner), "x",
                    Format("to the trivial spawner (%.2f ms)", spawner));
    bench.table.Row("console, " + name + ": Java, argument file, ratio",
                    Format("%.3f", Summarise(build.java_ms).median / spawner), "x",
                    "to the same spawner");
    DeleteFileW(build.python.c_str());
    DeleteFileW(build.java.c_str());
  }
  return true;
}

// MANIFEST scale: the launcher's dry run with MANIFESTs of growing size, one launcher copy
// for each size, the copies run in turn so that they share the machine's ups and downs.
bool MeasureManifestScale(Bench& bench) {
  const std::wstring& dir = bench.dir;
  const std::wstring& target = bench.target;
  const int runs = bench.runs;
  Table& table = bench.table;
  // The 0 has to come first: times[0] is the divisor for the ratios of the other sizes.
  const int kLines[] = {0, 10000, 100000, 200000};
  std::vector<std::wstring> copies;
  std::vector<double> sizes_mb;
  for (int lines : kLines) {
    // Each size gets a folder of its own, because the copies all have the same file name and the
    // MANIFEST is named after the copy.
    const std::wstring sub = dir + L"\\m" + std::to_wstring(lines);
    CreateDirectoryW(sub.c_str(), nullptr);
    copies.push_back(sub + L"\\tool.exe");
    if (!MakeCopy(copies.back(), {{"binary_type", "Python"},
                                  {"workspace_name", "ws"},
                                  {"symlink_runfiles_enabled", "0"},
                                  {"python_bin_path", Narrow(target)},
                                  {"use_zip_file", "0"}})) {
      return false;
    }
    std::string manifest;
    for (int i = 0; i < lines; ++i) {
      // About 80 bytes a line, as in a large build's MANIFEST.
      const std::string runfile =
          "ws/third_party/lib" + std::to_string(i % 997) + "/File" + std::to_string(i) + ".java";
      // For i = 5000 the runfile is ws/third_party/lib15/File5000.java, 34 characters. It appears
      // twice, with " C:/b/out/" between and a line break after: 34 + 10 + 34 + 1 = 79 bytes.
      manifest += runfile + " C:/b/out/" + runfile + "\n";
    }
    // For 0 lines no file is written at all, so the "empty" case is a copy without a MANIFEST
    // beside it.
    if (lines > 0) WriteText(copies.back() + L".runfiles_manifest", manifest);
    sizes_mb.push_back(manifest.size() / (1024.0 * 1024.0));
  }
  std::vector<std::vector<double>> times(copies.size()), peaks(copies.size());
  // One unmeasured run of each copy first, so that the timed rounds do not include the first read
  // of the files from disk.
  for (const std::wstring& c : copies) Start(Quote(c) + L" --print_launcher_command");
  for (int round = 0; round < runs; ++round) {
    for (size_t k = 0; k < copies.size(); ++k) {
      times[k].push_back(Start(Quote(copies[k]) + L" --print_launcher_command").wall_ms);
    }
  }
  // Memory gets its own rounds, because sampling wakes the benchmark every millisecond and would
  // disturb the timings above.
  for (int round = 0; round < 5; ++round) {
    for (size_t k = 0; k < copies.size(); ++k) {
      peaks[k].push_back(Start(Quote(copies[k]) + L" --print_launcher_command", true).peak_mb);
    }
  }
  const double empty_ms = Summarise(times[0]).median;
  for (size_t k = 0; k < copies.size(); ++k) {
    const Stats stats = Summarise(times[k]);
    const double peak = Summarise(peaks[k]).median;
    const std::string name = "manifest " + std::to_string(kLines[k]) + " lines";
    table.Row(name + ": dry run (median)", Format("%.2f", stats.median), "ms",
              Spread(stats) + Format(" (%.2f MB on disk)", sizes_mb[k]));
    // The first copy would only be compared with itself. The same test below also avoids dividing
    // by its file size, which is 0.
    if (k > 0) {
      table.Row(name + ": ratio to empty", Format("%.2f", stats.median / empty_ms), "x",
                kLines[k] == 200000 ? "target at most 5" : "");
    }
    table.Row(name + ": peak memory", Format("%.1f", peak), "MB",
              k > 0 ? Format("%.2fx the file", peak / sizes_mb[k]) : "");
    DeleteFileW((copies[k] + L".runfiles_manifest").c_str());
    DeleteFileW(copies[k].c_str());
    // Cuts the 9 characters of "\tool.exe" to get the folder. The files have to be deleted first,
    // as RemoveDirectoryW takes only an empty folder.
    RemoveDirectoryW(copies[k].substr(0, copies[k].size() - 9).c_str());
  }
  return true;
}

// Hostile MANIFESTs: one line of 64 MB (an entry the run does not need, before the one it
// needs), and 1 MB of short lines followed by NUL bytes up to 256 MB (a sparse file: the run
// ends with its "Wrong MANIFEST format" line).
bool MeasureHostileManifests(Bench& bench) {
  const std::wstring& dir = bench.dir;
  const std::wstring& target = bench.target;
  Table& table = bench.table;
  {
    const std::wstring sub = dir + L"\\hostile";
    CreateDirectoryW(sub.c_str(), nullptr);
    const std::wstring copy = sub + L"\\tool.exe";
    const std::wstring manifest = copy + L".runfiles_manifest";
    if (!MakeCopy(copy, {{"binary_type", "Python"},
                         {"workspace_name", "ws"},
                         {"symlink_runfiles_enabled", "0"},
                         {"python_bin_path", Narrow(target)},
                         {"python_file_short_path", "main.py"}})) {
      return false;
    }
    // The needed line comes last, so the 64 MB line has to be passed before it can be found.
    WriteText(manifest, "ws/other C:/" + std::string(64 << 20, 'y') + "\nws/main.py C:/main.py\n");
    std::vector<double> line_ms, line_mb;
    for (int i = 0; i < 5; ++i) {
      line_ms.push_back(Start(Quote(copy) + L" --print_launcher_command").wall_ms);
      line_mb.push_back(Start(Quote(copy) + L" --print_launcher_command", true).peak_mb);
    }
    table.Row("manifest one 64 MB line: dry run (median)",
              Format("%.1f", Summarise(line_ms).median), "ms",
              Format("peak memory %.0f MB", Summarise(line_mb).median));
    // A NUL run of 64 MB after a line's value against 64 MB of ordinary lines: after a NUL only
    // the line end is looked for, as fast as text is scanned.
    std::string text_lines;
    // The text's current length serves as the number in each name. It grows with every line, so no
    // two names are the same.
    while (text_lines.size() < (64u << 20)) {
      const std::string runfile = "ws/third_party/lib" + std::to_string(text_lines.size() % 997) +
                                  "/File" + std::to_string(text_lines.size()) + ".java";
      text_lines += runfile + " C:/b/out/" + runfile + "\n";
    }
    // The count constructor puts real NUL bytes into the string; a literal holding them would end
    // at the first one.
    const std::string nul_run = "ws/other C:/x" + std::string(64 << 20, '\0') + "\n";
    const std::string* const shapes[] = {&text_lines, &nul_run};
    std::vector<double> shape_ms[2];
    for (int i = 0; i < 10; ++i) {
      for (int k = 0; k < 2; ++k) {
        // Both shapes share one path, so the file is written anew before each run. This happens
        // before Start and is not in the measured time.
        WriteText(manifest, *shapes[k] + "ws/main.py C:/main.py\n");
        shape_ms[k].push_back(Start(Quote(copy) + L" --print_launcher_command").wall_ms);
      }
    }
    const double text_ms = Summarise(shape_ms[0]).median;
    const double nul_ms = Summarise(shape_ms[1]).median;
    table.Row("manifest 64 MB of ordinary lines: dry run (median)", Format("%.1f", text_ms), "ms",
              "");
    table.Row("manifest one line with a 64 MB NUL run: dry run (median)", Format("%.1f", nul_ms),
              "ms", Format("%.2fx the ordinary lines, target at most 1", nul_ms / text_ms));
    std::string lines;
    while (lines.size() < (1 << 20)) lines += "ws/a" + std::to_string(lines.size()) + " C:/a\n";
    WriteText(manifest, lines);
    // OPEN_EXISTING keeps the 1 MB of text just written, which CREATE_ALWAYS would have thrown
    // away.
    HANDLE file = CreateFileW(manifest.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size;
    size.QuadPart = 256LL << 20;
    // SetEndOfFile puts the end at the current file position, so the pointer has to be moved
    // first. The part added behind the text is what reads as NUL bytes.
    SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
    SetEndOfFile(file);
    CloseHandle(file);
    std::vector<double> sparse_ms, sparse_mb;
    for (int i = 0; i < 5; ++i) {
      // Started without --print_launcher_command, unlike the other runs here: this is a plain
      // launch that ends at the malformed MANIFEST.
      sparse_ms.push_back(Start(Quote(copy)).wall_ms);
      sparse_mb.push_back(Start(Quote(copy), true).peak_mb);
    }
    table.Row("manifest 256 MB, NUL bytes after 1 MB: refused (median)",
              Format("%.1f", Summarise(sparse_ms).median), "ms",
              Format("peak memory %.0f MB", Summarise(sparse_mb).median));
    DeleteFileW(manifest.c_str());
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(sub.c_str());
  }
  return true;
}

// What a large MANIFEST costs a run that needs a few of its lines: each copy's dry run with
// a MANIFEST of only the lines it needs, against the same copy with those lines spread among
// 85-byte lines it does not need; the runs interleaved.
bool MeasureManifestCost(Bench& bench) {
  const std::wstring& dir = bench.dir;
  const std::wstring& target = bench.target;
  const int runs = bench.runs;
  Table& table = bench.table;
  {
    const std::wstring sub = dir + L"\\needed";
    CreateDirectoryW(sub.c_str(), nullptr);
    const std::string real_target = Narrow(target);
    std::string java_classpath;
    // These 2000 names have to match those in needed_lines below, where each appears with "ws/" in
    // front.
    for (int i = 0; i < 2000; ++i) java_classpath += "lib/dep" + std::to_string(i) + ".jar;";
    struct Case {
      std::string name;
      int lines;
      bool java;
    };
    const Case cases[] = {{"python, 200000 lines", 200000, false},
                          {"python, 1000000 lines", 1000000, false},
                          {"java 2000 entries (argument file), 200000 lines", 200000, true}};
    // Gives the complete small MANIFEST, 2 lines for Python and 2001 for Java. The same lines are
    // later spread through the large one.
    auto needed_lines = [&](bool java) {
      std::vector<std::string> lines;
      if (java) {
        lines.push_back("ws/bin/java.exe " + real_target);
        for (int i = 0; i < 2000; ++i) {
          lines.push_back("ws/lib/dep" + std::to_string(i) + ".jar C:/m2/dep" + std::to_string(i) +
                          ".jar");
        }
      } else {
        lines.push_back("ws/bin/python.exe " + real_target);
        lines.push_back("ws/app/main.py C:/src/app/main.py");
      }
      return lines;
    };
    // The small and the large copy get the same launch data, so that the MANIFEST is the only
    // difference between them. The program is named as a runfile here, not by its full path, so it
    // too has to be looked up.
    auto make_copy = [&](const std::wstring& path, bool java) {
      if (java) {
        return MakeCopy(path, {{"binary_type", "Java"},
                               {"workspace_name", "ws"},
                               {"symlink_runfiles_enabled", "0"},
                               {"java_bin_path", "ws/bin/java.exe"},
                               {"java_start_class", "com.example.Main"},
                               {"classpath", java_classpath},
                               {"jvm_flags", ""}});
      }
      return MakeCopy(path, {{"binary_type", "Python"},
                             {"workspace_name", "ws"},
                             {"symlink_runfiles_enabled", "0"},
                             {"python_bin_path", "ws/bin/python.exe"},
                             {"python_file_short_path", "app/main.py"}});
    };
    for (const Case& c : cases) {
      const std::wstring small = sub + L"\\small.exe";
      const std::wstring large = sub + L"\\large.exe";
      if (!make_copy(small, c.java) || !make_copy(large, c.java)) return false;
      const std::vector<std::string> needed = needed_lines(c.java);
      std::string small_manifest;
      for (const std::string& line : needed) small_manifest += line + "\n";
      std::string large_manifest;
      large_manifest.reserve(static_cast<size_t>(c.lines) * 86);
      const int every = c.lines / static_cast<int>(needed.size() + 1);
      size_t next_needed = 0;
      for (int i = 0; i < c.lines; ++i) {
        if (next_needed < needed.size() && i == every * static_cast<int>(next_needed + 1)) {
          // A needed line takes the place of a filler line, so the total stays at exactly c.lines.
          large_manifest += needed[next_needed++] + "\n";
          continue;
        }
        std::string line = "ws/node_modules/pkg" + std::to_string(i % 4999) + "/lib/file" +
                           std::to_string(i) + ".js C:/b/out/node_modules/";
        // The text before this has 56 to 65 characters or so, always below 84, so this pads and
        // never cuts. The line break makes it 85 bytes.
        line.resize(84, 'x');
        large_manifest += line + "\n";
      }
      WriteText(small + L".runfiles_manifest", small_manifest);
      WriteText(large + L".runfiles_manifest", large_manifest);
      const std::wstring dry = L" --java_version=11 --print_launcher_command";
      std::vector<double> small_ms, large_ms, small_mb, large_mb;
      Start(Quote(small) + dry);
      Start(Quote(large) + dry);
      // At least 30 rounds even when RUNS is smaller, with the small and the large copy taking
      // turns.
      for (int i = 0; i < std::max(30, runs); ++i) {
        small_ms.push_back(Start(Quote(small) + dry).wall_ms);
        large_ms.push_back(Start(Quote(large) + dry).wall_ms);
      }
      for (int i = 0; i < 5; ++i) {
        small_mb.push_back(Start(Quote(small) + dry, true).peak_mb);
        large_mb.push_back(Start(Quote(large) + dry, true).peak_mb);
      }
      const Stats small_stats = Summarise(small_ms);
      const Stats large_stats = Summarise(large_ms);
      const double target = c.java ? 1.6 : c.lines == 200000 ? 1.5 : 3.0;
      table.Row(
          "needed lines, " + c.name + ": dry run (median)", Format("%.2f", large_stats.median),
          "ms",
          Spread(large_stats) + Format(" (%.1f MB on disk)", large_manifest.size() / 1048576.0));
      table.Row("needed lines, " + c.name + ": only the needed lines (median)",
                Format("%.2f", small_stats.median), "ms", Spread(small_stats));
      table.Row("needed lines, " + c.name + ": ratio",
                Format("%.2f", large_stats.median / small_stats.median), "x",
                Format("target at most %.1f", target));
      // Both copies do the same work on the needed lines, so the difference of the medians is the
      // memory that the other lines cost.
      const double extra_mb = Summarise(large_mb).median - Summarise(small_mb).median;
      table.Row("needed lines, " + c.name + ": peak memory above the small run",
                Format("%.1f", extra_mb), "MB",
                Format("%.1f MB for only the needed lines", Summarise(small_mb).median) +
                    (c.lines == 1000000 ? "; target at most 32" : ""));
      // The next case uses the same two names again, and the folder can only be removed once it is
      // empty.
      for (const std::wstring& path : {small, large}) {
        DeleteFileW((path + L".runfiles_manifest").c_str());
        DeleteFileW(path.c_str());
      }
    }
    RemoveDirectoryW(sub.c_str());
  }
  return true;
}

// Long classpath: 10,000 entries through the argument file and the classpath jar.
bool MeasureLongClasspath(Bench& bench) {
  const std::wstring& dir = bench.dir;
  const std::wstring& target = bench.target;
  const std::wstring& spawner = bench.spawner;
  const int runs = bench.runs;
  Table& table = bench.table;
  std::string classpath;
  for (int i = 0; i < 10000; ++i) {
    // An entry has 60 characters plus its number twice, which makes 677,780 characters for all
    // 10,000. That is far beyond the 32,767 that a Windows command line can hold, so the classpath
    // cannot be passed directly.
    classpath += "third_party/maven/com/example/artifact" + std::to_string(i) + "/1.0/artifact" +
                 std::to_string(i) + "-1.0.jar;";
  }
  const std::wstring java_copy = dir + L"\\app.exe";
  if (!MakeCopy(java_copy, {{"binary_type", "Java"},
                            {"workspace_name", "ws"},
                            {"symlink_runfiles_enabled", "0"},
                            {"java_bin_path", Narrow(target)},
                            {"jar_bin_path", Narrow(target)},
                            {"java_start_class", "com.example.Main"},
                            {"classpath", classpath},
                            {"jvm_flags", ""}})) {
    return false;
  }
  // The launcher's own work: its run less the stand-in JVM started by the trivial spawner with
  // an argument of the same kind (the jar tool's start counts as the launcher's work).
  std::vector<double> baseline;
  for (int i = 0; i < std::max(5, runs / 4); ++i) {
    baseline.push_back(
        Start(Quote(spawner) + L" " + Quote(target) + L" -classpath @x com.example.Main").wall_ms);
  }
  const double baseline_ms = Summarise(baseline).median;
  // The version passed to the copy decides the form: 11 gives the argument file, 8 the classpath
  // jar.
  for (const wchar_t* version : {L"11", L"8"}) {
    std::vector<double> wall;
    for (int i = 0; i < std::max(5, runs / 4); ++i) {
      wall.push_back(Start(Quote(java_copy) + L" --java_version=" + version).wall_ms);
    }
    const std::string form = std::wstring(version) == L"11" ? "argument file" : "classpath jar";
    const double median = Summarise(wall).median;
    table.Row("classpath 10000 entries, " + form + ": run", Format("%.2f", median), "ms",
              form == "classpath jar" ? "stand-in jar tool and JVM" : "stand-in JVM");
    // With a run of 30 ms and a baseline of 12 ms this reports 18 ms. It is a difference of two
    // medians, so noise can push a small value below 0.
    table.Row("classpath 10000 entries, " + form + ": own work",
              Format("%.2f", median - baseline_ms), "ms",
              Format("run less spawner -> stand-in (%.2f ms)", baseline_ms));
  }
  DeleteFileW(java_copy.c_str());
  return true;
}

// Size and imports of launcher.exe.
bool MeasureSize(Bench& bench) {
  Table& table = bench.table;
  WIN32_FILE_ATTRIBUTE_DATA attributes;
  GetFileAttributesExW(Beside(L"launcher.exe").c_str(), GetFileExInfoStandard, &attributes);
  table.Row("launcher.exe size", Format("%.1f", attributes.nFileSizeLow / 1024.0), "KB",
            Format("%.0f bytes; the size test's limit is 80 KB", attributes.nFileSizeLow));
  std::string dlls;
  for (const std::string& dll : ImportedDlls(Beside(L"launcher.exe"))) {
    // The names are joined by blanks and not commas, so that the list stays within one CSV field.
    dlls += (dlls.empty() ? "" : " ") + dll;
  }
  table.Row("launcher.exe imports", "-", "", dlls);
  return true;
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  const std::wstring csv_path = argc > 1 ? argv[1] : L"launcher_bench.csv";
  Bench bench;
  bench.runs = argc > 2 ? _wtoi(argv[2]) : 40;
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // GetTempPathW's result already ends in a backslash. The process id keeps two benchmarks that
  // run at the same time out of each other's folder.
  bench.dir = std::wstring(temp) + L"launcher_bench_" + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(bench.dir.c_str(), nullptr);
  // A null value removes the variable. The started processes inherit this environment, so settings
  // left over from the caller's shell would otherwise reach every measured run.
  SetEnvironmentVariableW(L"RUNFILES_MANIFEST_FILE", nullptr);
  SetEnvironmentVariableW(L"RUNFILES_DIR", nullptr);
  SetEnvironmentVariableW(L"RECORDER_OUT", nullptr);
  bench.target = Beside(L"recorder.exe");
  bench.spawner = Beside(L"spawner.exe");
  // The widths are those of Table::Row, so that the headings stand above their columns.
  printf("%-56s %12s %-4s %s\n", "measure", "value", "unit", "note");
  // The && runs the measures in this order and stops at the first that fails.
  // MeasureLaunchOverhead has to be first, since it leaves the process in the console that the
  // later ones use.
  const bool measured = MeasureLaunchOverhead(bench) && MeasureAgainstBaseline(bench) &&
                        MeasureManifestScale(bench) && MeasureHostileManifests(bench) &&
                        MeasureManifestCost(bench) && MeasureLongClasspath(bench) &&
                        MeasureSize(bench);
  // Leaves before the CSV is written, so an incomplete set of results never replaces an earlier
  // file.
  if (!measured) return 1;
  WriteText(csv_path, bench.table.csv);
  printf("CSV written to %s\n", Narrow(csv_path).c_str());
  RemoveDirectoryW(bench.dir.c_str());
  return 0;
}
