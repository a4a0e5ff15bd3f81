// The trivial spawner: starts the program named by its first argument with the rest of its own
// command line, waits for it and exits with its exit code. The benchmark's baseline for a
// program that does nothing but start a child; it hands on its standard handles as the launcher
// does, so that both pay the same for a start with or without a console.
#include <windows.h>

#include "launcher/process/child_start.h"

int wmain() {
  // Skip this program's own name in the raw command line (quoted or not).
  wchar_t* line = GetCommandLineW();
  if (*line == L'"') {
    for (++line; *line != 0 && *line != L'"'; ++line) {
    }
    if (*line == L'"') ++line;
  } else {
    while (*line != 0 && *line != L' ' && *line != L'\t') ++line;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  PROCESS_INFORMATION process = {};
  bool in_job = false;
  if (!morva::launcher::CreateChildProcess(line, 0, nullptr, nullptr, &process, &in_job)) {
    return static_cast<int>(GetLastError());
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
