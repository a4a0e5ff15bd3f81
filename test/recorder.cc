// The recording stand-in for bash, python, java and jar in end-to-end tests.
//
// It writes to the file named by RECORDER_OUT: its raw command line, its argv as the C runtime
// parsed it, the variables of interest that are set, and the
// contents of every argument (with a leading '@' dropped) that names an existing file. Each
// item is "<tag>\n<byte length>\n<UTF-8 bytes>\n". It writes RECORDER_STDOUT to stdout and
// exits with RECORDER_EXIT (decimal, 32 bits; 0 when unset), after RECORDER_SLEEP_MS
// milliseconds when that is set.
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

}  // namespace

int wmain(int argc, wchar_t* argv[]) {
  std::string record;
  Add(&record, "cmdline", Utf8(GetCommandLineW()));
  for (int i = 0; i < argc; ++i) Add(&record, "arg", Utf8(argv[i]));
  static const wchar_t* const kVariables[] = {
      L"RUNFILES_DIR", L"RUNFILES_MANIFEST_ONLY", L"RUNFILES_MANIFEST_FILE", L"JAVA_RUNFILES",
      L"PATH",         L"RECORDER_EXTRA"};
  for (const wchar_t* name : kVariables) {
    std::wstring value;
    if (GetEnv(name, &value)) Add(&record, "env:" + Utf8(name), Utf8(value));
  }
  for (int i = 1; i < argc; ++i) {
    std::wstring path = argv[i];
    if (!path.empty() && path[0] == L'@') path.erase(0, 1);
    std::string bytes;
    if (!path.empty() && ReadSmallFile(path, &bytes)) Add(&record, "file:" + Utf8(argv[i]), bytes);
  }

  std::wstring out_path;
  if (GetEnv(L"RECORDER_OUT", &out_path)) {
    HANDLE out = CreateFileW(out_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE || !WriteAll(out, record)) return 200;
    CloseHandle(out);
  }
  std::wstring text;
  if (GetEnv(L"RECORDER_STDOUT", &text)) WriteAll(GetStdHandle(STD_OUTPUT_HANDLE), Utf8(text));
  std::wstring sleep_ms;
  if (GetEnv(L"RECORDER_SLEEP_MS", &sleep_ms)) Sleep(wcstoul(sleep_ms.c_str(), nullptr, 10));
  std::wstring exit_code;
  if (GetEnv(L"RECORDER_EXIT", &exit_code)) {
    return static_cast<int>(wcstoul(exit_code.c_str(), nullptr, 10));
  }
  return 0;
}
