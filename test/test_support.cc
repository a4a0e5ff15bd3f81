/*
 * Gives the tests their process, event, file, environment and record helpers. A child's output
 * goes to temporary files that it inherits as handles, and Wait reads them back once the child has
 * ended, so no pipe can fill up and block it. A test can also start its own executable again:
 * RunChildAction passes --child=NAME, and MaybeRunChildAction, called first in main, looks NAME up
 * in the map that RegisterChildAction filled. Temporary directories, variables and the current
 * directory are put back by destructors, so objects that depend on each other must end in reverse
 * order.
 */
#include "test/test_support.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdlib>

#include "launcher/launcher_util.h"
#include "tools/launch_data_writer.h"

namespace morva {
namespace testing {
namespace {

// The map is built on first use, so a registration that runs while another source file's statics
// are initialized finds it ready.
std::map<std::string, ChildActionFunction>& ChildActions() {
  static std::map<std::string, ChildActionFunction> actions;
  return actions;
}

// An inheritable, self-deleting file that receives one output stream of a child.
HANDLE CreateCaptureFile() {
  wchar_t dir[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, dir);
  // With 0 as its number the call picks an unused name and creates the empty file, which reserves
  // the name; CREATE_ALWAYS below then reopens that file.
  GetTempFileNameW(dir, L"cap", 0, name);
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  // The file goes away when the last handle to it closes, the child's inherited ones included.
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                     CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

std::string ReadFromStart(HANDLE file) {
  std::string bytes;
  // An inherited handle shares its file position with this one, so after a child has written, the
  // position stands at the end of its output. Moving it while the child still writes would
  // misplace that output.
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  char buffer[65536];
  DWORD read = 0;
  while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0) {
    bytes.append(buffer, read);
  }
  return bytes;
}

}  // namespace

std::wstring SelfPath() {
  wchar_t buffer[32768];
  const DWORD length = GetModuleFileNameW(nullptr, buffer, 32768);
  return std::wstring(buffer, length);
}

std::wstring BuildProgram(const wchar_t* name) {
  const std::wstring self = SelfPath();
  // Gives a path beside this executable: for C:\t\a.exe and b.exe it is C:\t\b.exe. Without a
  // backslash, npos + 1 is 0 and the name stands alone.
  return self.substr(0, self.find_last_of(L'\\') + 1) + name;
}

std::wstring QuoteForCommandLine(const std::wstring& arg) {
  // An empty argument needs quotes or it would vanish from the command line. Backslashes alone
  // need none, as they are literal unless a quote follows.
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring quoted = L"\"";
  size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote are doubled and one more escapes the quote: a\"b has one, which
    // becomes three, giving a\\\"b. Before other characters the count stays as it is.
    if (c == L'"') backslashes = backslashes * 2 + 1;
    quoted.append(backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

CapturedProcess::CapturedProcess(const std::wstring& program, const std::wstring& command_line,
                                 unsigned long creation_flags)
    : out_(CreateCaptureFile()), err_(CreateCaptureFile()) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE in = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                          OPEN_EXISTING, 0, nullptr);
  // The child inherits its three standard handles and nothing else: not this program's own
  // output, which a process left behind (under Wine, the console host of a child ended early)
  // would keep open, and with it the test runner's wait for this program's end.
  HANDLE inherited[3] = {in, out_, err_};
  alignas(16) char attributes[128];
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes);
  SIZE_T size = sizeof(attributes);
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof(startup);
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = in;
  startup.StartupInfo.hStdOutput = out_;
  startup.StartupInfo.hStdError = err_;
  // The list has room for one attribute. It stores a pointer to the handle array, which must
  // therefore outlive the process start. If either call fails, the list stays unset and the child
  // inherits every inheritable handle.
  if (InitializeProcThreadAttributeList(list, 1, 0, &size) &&
      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                sizeof(inherited), nullptr, nullptr)) {
    startup.lpAttributeList = list;
  }
  PROCESS_INFORMATION process = {};
  // CreateProcessW may write to its command line, so it gets a copy of its own.
  std::wstring buffer = command_line;
  buffer.push_back(L'\0');
  // Inheritance must be on for the handle list to work, and the extended flag tells Windows to
  // read the list behind the plain startup structure.
  const bool started = CreateProcessW(program.c_str(), &buffer[0], nullptr, nullptr, TRUE,
                                      creation_flags | EXTENDED_STARTUPINFO_PRESENT, nullptr,
                                      nullptr, &startup.StartupInfo, &process);
  if (startup.lpAttributeList != nullptr) DeleteProcThreadAttributeList(list);
  if (started) {
    CloseHandle(process.hThread);
    process_ = process.hProcess;
    thread_id_ = process.dwThreadId;
  } else {
    ADD_FAILURE() << "cannot start " << Utf8(program) << ": error " << GetLastError();
  }
  CloseHandle(in);
}

CapturedProcess::~CapturedProcess() {
  if (process_ != nullptr) {
    // A test that stops early leaves no process behind (a launcher's tree ends with it).
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
    CloseHandle(process_);
  }
  CloseHandle(out_);
  CloseHandle(err_);
}

ProcessResult CapturedProcess::Wait() {
  ProcessResult result;
  if (process_ == nullptr) {
    // The constructor has already reported the failed start; this gives the caller a fixed exit
    // code with empty output instead of a wait on a null handle.
    result.exit_code = 0xDEADBEEF;
    return result;
  }
  // The output is complete for this process only after its end, so the wait comes before both
  // reads. It has no time limit: a child that never exits holds up the test.
  WaitForSingleObject(process_, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(process_, &code);
  result.exit_code = code;
  result.out = ReadFromStart(out_);
  result.err = ReadFromStart(err_);
  return result;
}

void NamedEvent::Reset() const {
  if (event_ != nullptr) ResetEvent(event_);
}

ProcessResult RunRawCommandLine(const std::wstring& program, const std::wstring& command_line) {
  // The temporary object lives until Wait has returned its result by value; only then does its
  // destructor close the handles.
  return CapturedProcess(program, command_line).Wait();
}

std::wstring CommandLineOf(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring command_line = QuoteForCommandLine(program);
  for (const std::wstring& arg : args) command_line += L" " + QuoteForCommandLine(arg);
  return command_line;
}

ProcessResult RunProcess(const std::wstring& program, const std::vector<std::wstring>& args,
                         unsigned long creation_flags) {
  return CapturedProcess(program, CommandLineOf(program, args), creation_flags).Wait();
}

NamedEvent::NamedEvent() {
  static unsigned counter = 0;
  name_ = L"launcher-test-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(++counter);
  // A manual-reset event, unset at first: once set it satisfies each later wait until Reset. The
  // process id and counter in its name keep events apart, and another process can open it by that
  // name.
  event_ = CreateEventW(nullptr, TRUE, FALSE, name_.c_str());
  if (event_ == nullptr) ADD_FAILURE() << "cannot create event " << Utf8(name_);
}

NamedEvent::~NamedEvent() {
  if (event_ != nullptr) CloseHandle(event_);
}

bool NamedEvent::WaitSet(unsigned long timeout_ms) const {
  // False stands for a timeout, a failed wait and an event that could not be created alike.
  return event_ != nullptr && WaitForSingleObject(event_, timeout_ms) == WAIT_OBJECT_0;
}

ProcessResult RunChildAction(const std::string& name, const std::vector<std::wstring>& args) {
  std::vector<std::wstring> all = {L"--child=" + Wide(name)};
  all.insert(all.end(), args.begin(), args.end());
  return RunProcess(SelfPath(), all);
}

bool RegisterChildAction(const char* name, ChildActionFunction function) {
  // A second registration under the same name replaces the first. The constant result lets a
  // static variable's initializer make the call.
  ChildActions()[name] = function;
  return true;
}

namespace {
// Set by MaybeRunChildAction before it runs an action; ChildCheckFailed writes to it.
HANDLE child_action_output = nullptr;
}  // namespace

int ChildCheckFailed(const std::string& what) {
  const std::string line = "check failed: " + what + "\n";
  DWORD written = 0;
  WriteFile(child_action_output, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  // Returned so that an action can fail with a single return statement, as its result becomes the
  // exit code.
  return 1;
}

bool MaybeRunChildAction(int argc, wchar_t** argv, int* exit_code) {
  // The prefix is 8 characters long, so the name starts at argv[1] + 8; the arguments from argv[2]
  // on go to the action.
  if (argc < 2 || wcsncmp(argv[1], L"--child=", 8) != 0) return false;
  child_action_output = GetStdHandle(STD_OUTPUT_HANDLE);
  const auto action = ChildActions().find(Utf8(argv[1] + 8));
  // An unknown name still counts as handled: otherwise main would go on to run the whole test
  // suite inside the child.
  if (action == ChildActions().end()) {
    *exit_code = 250;
    return true;
  }
  *exit_code = action->second(std::vector<std::wstring>(argv + 2, argv + argc));
  return true;
}

TempDir::TempDir() {
  static unsigned counter = 0;
  wchar_t base[MAX_PATH + 1];
  GetTempPathW(MAX_PATH + 1, base);
  for (;;) {
    // A random part: the process id alone is not unique on a machine that runs suites in two
    // Wine prefixes, whose processes get the same ids.
    path_ = std::wstring(base) + L"lt" + std::to_wstring(GetCurrentProcessId()) + L"_" +
            std::to_wstring(++counter) + L"_" + launcher::MakeRandomName(6);
    if (CreateDirectoryW(path_.c_str(), nullptr)) break;
    // A name already taken leads to another try with the next counter and a new random part; any
    // other error would repeat, so it ends the loop.
    if (GetLastError() != ERROR_ALREADY_EXISTS) {
      ADD_FAILURE() << "cannot create a temporary directory";
      break;
    }
  }
}

TempDir::~TempDir() { RemoveTree(path_); }

std::wstring TempDir::Path(const std::wstring& relative) const { return path_ + L"\\" + relative; }

void RemoveTree(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName;
      // In a do-while loop, continue goes to the condition, so the search still advances.
      if (name == L"." || name == L"..") continue;
      const std::wstring child = path + L"\\" + name;
      // A read-only file cannot be deleted until that attribute is cleared.
      SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A directory link is not entered, so its target keeps its contents; DeleteFileW fails on it
      // and RemoveDirectoryW then removes the link itself.
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        RemoveTree(child);
      } else if (!DeleteFileW(child.c_str())) {
        RemoveDirectoryW(child.c_str());
      }
    } while (FindNextFileW(search, &data));
    // The open search holds the directory, so it is closed before the directory is removed.
    FindClose(search);
  }
  RemoveDirectoryW(path.c_str());
}

std::vector<std::wstring> ListDirectory(const std::wstring& dir) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW data;
  HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &data);
  // A directory that is missing gives the same empty list as one with no entries.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = data.cFileName;
    if (name != L"." && name != L"..") names.push_back(name);
  } while (FindNextFileW(search, &data));
  FindClose(search);
  // Sorted so that tests can compare the list whatever order the file system returns.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // ASSERT_NE returns from this function alone; the calling test carries on with the failure
  // recorded.
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << Utf8(path);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
  EXPECT_EQ(written, bytes.size());
  CloseHandle(file);
}

std::string ReadFileBytes(const std::wstring& path) {
  // Sharing write access lets a file be read while another process still has it open for writing,
  // if that process shares reading.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot open " << Utf8(path);
    return std::string();
  }
  std::string bytes = ReadFromStart(file);
  CloseHandle(file);
  return bytes;
}

std::string Utf8(const std::wstring& text) {
  // The conversion reports a zero length as an error, so empty text is answered here.
  if (text.empty()) return std::string();
  // The first call only measures. With an explicit length no terminator is counted, and embedded
  // zero characters are converted too.
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size,
                      nullptr, nullptr);
  return out;
}

std::wstring AsciiLower(std::wstring text) {
  for (wchar_t& c : text) {
    // Only A to Z change, whatever the locale; a letter such as É stays as it is.
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return text;
}

std::wstring ForwardSlashes(std::wstring text) {
  for (wchar_t& c : text) {
    if (c == L'\\') c = L'/';
  }
  return text;
}

std::wstring Wide(const std::string& utf8) {
  if (utf8.empty()) return std::wstring();
  const int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), &out[0], size);
  return out;
}

// The delegated constructor saves the old value and clears the variable before the new value is
// set.
ScopedEnv::ScopedEnv(const wchar_t* name, const std::wstring& value) : ScopedEnv(name) {
  SetEnvironmentVariableW(name, value.c_str());
}

ScopedEnv::ScopedEnv(const wchar_t* name) : name_(name), had_value_(false) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  // The size includes the terminator: for "ab" it is 3, and the second call returns 2. A variable
  // that is set but empty gives 1, so it is restored as empty, not removed.
  if (size > 0) {
    old_value_.resize(size);
    old_value_.resize(GetEnvironmentVariableW(name, &old_value_[0], size));
    had_value_ = true;
  }
  SetEnvironmentVariableW(name, nullptr);
}

ScopedEnv::~ScopedEnv() {
  // A null value removes the variable, which restores the state of one that was not set before.
  SetEnvironmentVariableW(name_.c_str(), had_value_ ? old_value_.c_str() : nullptr);
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::wstring& dir) {
  const DWORD size = GetCurrentDirectoryW(0, nullptr);
  previous_.resize(size);
  previous_.resize(GetCurrentDirectoryW(size, &previous_[0]));
  ok_ = !previous_.empty() && SetCurrentDirectoryW(dir.c_str());
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  // Windows does not remove a directory that is a process's current one, so this object must end
  // before a TempDir that it entered.
  if (ok_) SetCurrentDirectoryW(previous_.c_str());
}

void MakeLauncherCopy(const std::wstring& output,
                      const std::vector<std::pair<std::string, std::string>>& entries) {
  std::string error;
  EXPECT_TRUE(tools::WriteLauncherCopy(BuildProgram(L"launcher.exe"), output, entries, &error))
      << error;
}

Record ReadRecord(const std::wstring& path) {
  Record record;
  const std::string bytes = ReadFileBytes(path);
  size_t pos = 0;
  while (pos < bytes.size()) {
    const size_t tag_end = bytes.find('\n', pos);
    // A missing first newline is passed on as npos, so the one check below covers both.
    const size_t size_end = tag_end == std::string::npos ? tag_end : bytes.find('\n', tag_end + 1);
    if (size_end == std::string::npos) {
      ADD_FAILURE() << "malformed record " << Utf8(path);
      break;
    }
    const std::string tag = bytes.substr(pos, tag_end - pos);
    const size_t size = std::strtoul(bytes.c_str() + tag_end + 1, nullptr, 10);
    const std::string value = bytes.substr(size_end + 1, size);
    // Values are cut by length, so they may hold newlines. For "arg\n3\na\nb\n" the newlines end
    // the tag at 3 and the size at 5, the value is the three bytes from 6, and the next item
    // starts at 5 + 1 + 3 + 1 = 10.
    pos = size_end + 1 + size + 1;
    if (tag == "pid") {
      record.pid = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (tag == "spawned") {
      record.spawned = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (tag == "console") {
      record.console_processes = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
    } else if (tag == "cmdline") {
      record.command_line = Wide(value);
    } else if (tag == "arg") {
      record.argv.push_back(Wide(value));
    } else if (tag.compare(0, 4, "env:") == 0) {
      record.env[Wide(tag.substr(4))] = Wide(value);
    } else if (tag.compare(0, 5, "file:") == 0) {
      // The key is the argument as given, with a leading '@' kept. Items with other tags are
      // skipped.
      record.files[Wide(tag.substr(5))] = value;
    }
  }
  return record;
}

}  // namespace testing
}  // namespace morva
