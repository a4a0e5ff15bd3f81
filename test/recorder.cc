// The recording stand-in for bash, python, java and jar in end-to-end tests.
//
// It writes to the file named by RECORDER_OUT: its raw command line, its argv as the C runtime
// parsed it, the variables of interest that are set, and the
// contents of every argument (with a leading '@' dropped) that names an existing file. Each
// item is "<tag>\n<byte length>\n<UTF-8 bytes>\n". It writes RECORDER_STDOUT to stdout and
// exits with RECORDER_EXIT (decimal, 32 bits; 0 when unset), after RECORDER_SLEEP_MS
// milliseconds when that is set. With RECORDER_TOUCH_ARG=N it first creates the file that its
// argument N names, with a few bytes in it, as a tool that had begun its output (the record
// then shows that file's bytes too). With RECORDER_REPLACE_ARG=N it replaces that file as the
// JDK's jar tool does: a new file beside it, moved onto the path it was given. With
// RECORDER_CTRL_C_EXIT=N it answers Ctrl+C by exiting with N after RECORDER_CTRL_C_ANSWER_MS
// (100 when unset), having first created the file RECORDER_CTRL_C_MARK names, where set. With
// RECORDER_ONLY_AS=NAME a copy of another file name exits 0 at once (the jar tool beside a JVM
// that sleeps). With
// RECORDER_FREE_CONSOLE set it first leaves its console, as a daemon or a GUI program would be
// without one. A copy named jar.exe with RECORDER_JAR_WRITERS=N and RECORDER_JAR_WRITERS_OUT=FILE
// leaves N processes behind that write to its standard error without end, their ids in FILE.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

bool GetEnv(const wchar_t* name, std::wstring* value) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return false;
  value->resize(size);
  const DWORD length = GetEnvironmentVariableW(name, &(*value)[0], size);
  value->resize(length);
  return true;
}

void Add(std::string* record, const std::string& tag, const std::string& bytes) {
  *record += tag + "\n" + std::to_string(bytes.size()) + "\n" + bytes + "\n";
}

bool ReadSmallFile(const std::wstring& path, std::string* bytes) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    return false;
  }
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  char buffer[65536];
  DWORD read = 0;
  while (bytes->size() < (1u << 20) && ReadFile(file, buffer, sizeof(buffer), &read, nullptr) &&
         read > 0) {
    bytes->append(buffer, read);
  }
  CloseHandle(file);
  return true;
}

bool WriteAll(HANDLE handle, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

DWORD ctrl_c_exit = 0;
DWORD ctrl_c_answer_ms = 100;
std::wstring ctrl_c_mark;

BOOL WINAPI ExitOnCtrlC(DWORD event) {
  if (event != CTRL_C_EVENT) return FALSE;
  if (!ctrl_c_mark.empty()) {
    const HANDLE mark = CreateFileW(ctrl_c_mark.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (mark != INVALID_HANDLE_VALUE) CloseHandle(mark);
  }
  Sleep(ctrl_c_answer_ms);  // the child's own cleanup
  ExitProcess(ctrl_c_exit);
}

// Starts this program again with only RECORDER_SLEEP_MS (= sleep_ms) of the recorder's
// settings; its process id, or 0.
DWORD SpawnSleeper(const std::wstring& sleep_ms) {
  for (const wchar_t* name :
       {L"RECORDER_SPAWN", L"RECORDER_OUT", L"RECORDER_READY", L"RECORDER_CTRL_C_EXIT",
        L"RECORDER_STDOUT", L"RECORDER_STDERR", L"RECORDER_EXIT"}) {
    SetEnvironmentVariableW(name, nullptr);
  }
  SetEnvironmentVariableW(L"RECORDER_SLEEP_MS", sleep_ms.c_str());
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command_line = L"\"" + std::wstring(self) + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(self, &command_line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return 0;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return process.dwProcessId;
}

// Writes to standard error without end: a process that a tool left behind, keeping the tool's
// error pipe fed.
[[noreturn]] void WriteForever() {
  const std::string line(64, 'w');
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  for (;;) {
    if (!WriteAll(err, line + "\n")) Sleep(1);
  }
}

// Starts `count` writers (this program with RECORDER_WRITE_FOREVER set and nothing else of the
// recorder's settings) that inherit its standard error, and writes their process ids, one a
// line, to the file `ids_path`.
void SpawnWriters(unsigned long count, const std::wstring& ids_path) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  HANDLE err = nullptr;
  DuplicateHandle(GetCurrentProcess(), GetStdHandle(STD_ERROR_HANDLE), GetCurrentProcess(), &err, 0,
                  TRUE, DUPLICATE_SAME_ACCESS);
  SetEnvironmentVariableW(L"RECORDER_WRITE_FOREVER", L"1");
  std::string ids;
  for (unsigned long i = 0; i < count; ++i) {
    std::wstring command_line = L"\"" + std::wstring(self) + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdError = err;
    PROCESS_INFORMATION process = {};
    if (CreateProcessW(self, &command_line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                       nullptr, &startup, &process)) {
      ids += std::to_string(process.dwProcessId) + "\n";
      CloseHandle(process.hThread);
      CloseHandle(process.hProcess);
    }
  }
  SetEnvironmentVariableW(L"RECORDER_WRITE_FOREVER", nullptr);
  CloseHandle(err);
  HANDLE file = CreateFileW(ids_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) {
    WriteAll(file, ids);
    CloseHandle(file);
  }
}

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  std::wstring forever, only_as;
  if (GetEnv(L"RECORDER_WRITE_FOREVER", &forever)) WriteForever();
  if (GetEnv(L"RECORDER_ONLY_AS", &only_as) && argc > 0) {
    const std::wstring self = argv[0];
    const std::wstring name = self.substr(self.find_last_of(L"\\/") + 1);
    if (_wcsicmp(name.c_str(), only_as.c_str()) != 0) return 0;
  }
  std::wstring out_path, ready, ctrl_c, spawn, out_text, err_text, sleep_ms, exit_code;
  const bool has_out = GetEnv(L"RECORDER_OUT", &out_path);
  const bool has_ready = GetEnv(L"RECORDER_READY", &ready);
  const bool has_ctrl_c = GetEnv(L"RECORDER_CTRL_C_EXIT", &ctrl_c);
  const bool has_spawn = GetEnv(L"RECORDER_SPAWN", &spawn);
  const bool has_out_text = GetEnv(L"RECORDER_STDOUT", &out_text);
  const bool has_err_text = GetEnv(L"RECORDER_STDERR", &err_text);
  const bool has_sleep = GetEnv(L"RECORDER_SLEEP_MS", &sleep_ms);
  const bool has_exit = GetEnv(L"RECORDER_EXIT", &exit_code);
  std::wstring touch, replace;
  const bool has_touch = GetEnv(L"RECORDER_TOUCH_ARG", &touch);
  const bool has_replace = GetEnv(L"RECORDER_REPLACE_ARG", &replace);

  std::wstring free_console;
  if (GetEnv(L"RECORDER_FREE_CONSOLE", &free_console)) FreeConsole();
  std::string record;
  Add(&record, "pid", std::to_string(GetCurrentProcessId()));
  DWORD console_process = 0;
  Add(&record, "console", std::to_string(GetConsoleProcessList(&console_process, 1)));
  Add(&record, "cmdline", Utf8(GetCommandLineW()));
  for (int i = 0; i < argc; ++i) Add(&record, "arg", Utf8(argv[i]));
  static const wchar_t* const kVariables[] = {
      L"RUNFILES_DIR", L"RUNFILES_MANIFEST_ONLY", L"RUNFILES_MANIFEST_FILE", L"JAVA_RUNFILES",
      L"PATH",         L"RECORDER_EXTRA"};
  for (const wchar_t* name : kVariables) {
    std::wstring value;
    if (GetEnv(name, &value)) Add(&record, "env:" + Utf8(name), Utf8(value));
  }
  if (has_touch) {
    // A tool's output, begun: the file named by that argument, with a few bytes in it.
    const unsigned long index = wcstoul(touch.c_str(), nullptr, 10);
    HANDLE file = index < static_cast<unsigned long>(argc)
                      ? CreateFileW(argv[index], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr)
                      : INVALID_HANDLE_VALUE;
    if (file == INVALID_HANDLE_VALUE || !WriteAll(file, "PK\3\4")) return 202;
    CloseHandle(file);
  }
  if (has_replace) {
    const unsigned long index = wcstoul(replace.c_str(), nullptr, 10);
    if (index >= static_cast<unsigned long>(argc)) return 203;
    const std::wstring target = argv[index];
    const std::wstring temporary = target.substr(0, target.find_last_of(L"\\/") + 1) + L"jar.tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !WriteAll(file, "PK\5\6")) return 204;
    CloseHandle(file);
    if (!MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING)) return 205;
  }
  for (int i = 1; i < argc; ++i) {
    std::wstring path = argv[i];
    if (!path.empty() && path[0] == L'@') path.erase(0, 1);
    std::string bytes;
    if (!path.empty() && ReadSmallFile(path, &bytes)) Add(&record, "file:" + Utf8(argv[i]), bytes);
  }
  if (has_spawn) Add(&record, "spawned", std::to_string(SpawnSleeper(spawn)));
  // Only as the jar tool (a copy named jar.exe): the JVM that follows leaves nothing behind.
  std::wstring writers, writers_out;
  const std::wstring self_name = argc > 0 ? argv[0] : L"";
  if (GetEnv(L"RECORDER_JAR_WRITERS", &writers) &&
      GetEnv(L"RECORDER_JAR_WRITERS_OUT", &writers_out) && self_name.size() >= 7 &&
      _wcsicmp(self_name.c_str() + self_name.size() - 7, L"jar.exe") == 0) {
    SpawnWriters(wcstoul(writers.c_str(), nullptr, 10), writers_out);
  }
  if (has_ctrl_c) {
    ctrl_c_exit = wcstoul(ctrl_c.c_str(), nullptr, 10);
    std::wstring answer_ms;
    if (GetEnv(L"RECORDER_CTRL_C_ANSWER_MS", &answer_ms)) {
      ctrl_c_answer_ms = wcstoul(answer_ms.c_str(), nullptr, 10);
    }
    GetEnv(L"RECORDER_CTRL_C_MARK", &ctrl_c_mark);
    SetConsoleCtrlHandler(&ExitOnCtrlC, TRUE);
  }

  if (has_out) {
    HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE || !WriteAll(out, record)) return 200;
    CloseHandle(out);
  }
  if (has_ready) {
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, ready.c_str());
    if (event == nullptr || !SetEvent(event)) return 201;
    CloseHandle(event);
  }
  if (has_out_text) WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), Utf8(out_text));
  if (has_err_text) WriteAll(GetStdHandle(STD_ERROR_HANDLE), Utf8(err_text));
  if (has_sleep) Sleep(wcstoul(sleep_ms.c_str(), nullptr, 10));
  return has_exit ? static_cast<int>(wcstoul(exit_code.c_str(), nullptr, 10)) : 0;
}
