// Starts many freshly written copies of an image at once and counts the starts that fail.
//
// start_stress THREADS STARTS_PER_THREAD: every thread writes a new copy of this program into
// its own temporary directory, starts it (the copy exits 0 at once), waits for it and deletes it.
// Prints the number of starts and of failed starts with their error codes; exits 1 when any
// start failed or a copy did not exit 0. Under Wine this is the load that made process starts
// fail with error 1359 when the loader's heap was placed at random.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string g_image;
LONG g_failed = 0;
LONG g_bad_exit = 0;
LONG g_last_error = 0;
int g_starts_per_thread = 0;

bool ReadImage(const wchar_t* path) {
  HANDLE file =
      CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    g_image.append(buffer, read);
  }
  CloseHandle(file);
  return !g_image.empty();
}

bool WriteCopy(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, g_image.data(), static_cast<DWORD>(g_image.size()), &written, nullptr) &&
      written == g_image.size();
  return CloseHandle(file) && ok;
}

DWORD WINAPI StartCopies(void* parameter) {
  const std::wstring dir = *static_cast<const std::wstring*>(parameter);
  for (int i = 0; i < g_starts_per_thread; ++i) {
    const std::wstring copy = dir + L"\\copy" + std::to_wstring(i) + L".exe";
    if (!WriteCopy(copy)) {
      InterlockedIncrement(&g_bad_exit);
      continue;
    }
    std::wstring command_line = L"copy --exit";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(copy.c_str(), &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                       &startup, &process)) {
      WaitForSingleObject(process.hProcess, INFINITE);
      DWORD code = 1;
      GetExitCodeProcess(process.hProcess, &code);
      if (code != 0) InterlockedIncrement(&g_bad_exit);
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    } else {
      InterlockedExchange(&g_last_error, static_cast<LONG>(GetLastError()));
      InterlockedIncrement(&g_failed);
    }
    DeleteFileW(copy.c_str());
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 2 && std::wstring(argv[1]) == L"--exit") return 0;
  if (argc != 3) {
    std::fprintf(stderr, "usage: start_stress THREADS STARTS_PER_THREAD\n");
    return 2;
  }
  const int threads = _wtoi(argv[1]);
  g_starts_per_thread = _wtoi(argv[2]);
  wchar_t self[MAX_PATH + 1];
  wchar_t temp[MAX_PATH + 1];
  if (threads <= 0 || g_starts_per_thread <= 0 || threads > MAXIMUM_WAIT_OBJECTS ||
      GetModuleFileNameW(nullptr, self, MAX_PATH + 1) == 0 || !ReadImage(self) ||
      GetTempPathW(MAX_PATH + 1, temp) == 0) {
    std::fprintf(stderr, "start_stress: cannot set up\n");
    return 2;
  }
  std::vector<std::wstring> dirs(threads);
  std::vector<HANDLE> handles;
  for (int t = 0; t < threads; ++t) {
    dirs[t] = std::wstring(temp) + L"stress" + std::to_wstring(GetCurrentProcessId()) + L"_" +
              std::to_wstring(t);
    CreateDirectoryW(dirs[t].c_str(), nullptr);
    HANDLE thread = CreateThread(nullptr, 0, StartCopies, &dirs[t], 0, nullptr);
    if (thread != nullptr) handles.push_back(thread);
  }
  WaitForMultipleObjects(static_cast<DWORD>(handles.size()), handles.data(), TRUE, INFINITE);
  for (HANDLE thread : handles) CloseHandle(thread);
  for (const std::wstring& dir : dirs) RemoveDirectoryW(dir.c_str());
  const int starts = static_cast<int>(handles.size()) * g_starts_per_thread;
  std::printf("starts: %d, failed to start: %ld (last error %ld), other failures: %ld\n", starts,
              g_failed, g_last_error, g_bad_exit);
  return g_failed == 0 && g_bad_exit == 0 && static_cast<int>(handles.size()) == threads ? 0 : 1;
}
