// The trivial spawner: starts the program named by its first argument with the rest of its own
// command line, waits for it and exits with its exit code. The benchmark's baseline for a
// program that does nothing but start a child.
#include <windows.h>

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
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                      &process)) {
    return static_cast<int>(GetLastError());
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return static_cast<int>(code);
}
