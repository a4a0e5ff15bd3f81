// Support for tests that run real processes: the programs of this build, a child process with
// captured output, temporary directories, launcher copies and the recording stand-in.
#ifndef TEST_TEST_SUPPORT_H_
#define TEST_TEST_SUPPORT_H_

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace morva {
namespace testing {

// A program of this build: it lies beside the running test program.
std::wstring BuildProgram(const wchar_t* name);  // e.g. L"launcher.exe"
std::wstring SelfPath();

struct ProcessResult {
  uint32_t exit_code = 0;
  std::string out;  // the exact bytes written to stdout
  std::string err;  // the exact bytes written to stderr
};

// A child process with stdin from NUL and stdout and stderr captured in files.
class CapturedProcess {
 public:
  // Starts `program` with `command_line` and these extra creation flags (DETACHED_PROCESS, for
  // instance); fails the test when it cannot. A process still running at destruction is ended.
  CapturedProcess(const std::wstring& program, const std::wstring& command_line,
                  unsigned long creation_flags = 0);
  ~CapturedProcess();
  CapturedProcess(const CapturedProcess&) = delete;
  CapturedProcess& operator=(const CapturedProcess&) = delete;
  bool started() const { return process_ != nullptr; }
  void* process() const { return process_; }
  unsigned long thread_id() const { return thread_id_; }
  // Waits for the end and gives the exit code and the output.
  ProcessResult Wait();

 private:
  void* out_;
  void* err_;
  void* process_ = nullptr;
  unsigned long thread_id_ = 0;
};

// Runs `program` with `args` (quoted for the C runtime's parser) as a CapturedProcess and
// waits for it. RunRawCommandLine takes the whole command line as it is.
ProcessResult RunProcess(const std::wstring& program, const std::vector<std::wstring>& args,
                         unsigned long creation_flags = 0);
ProcessResult RunRawCommandLine(const std::wstring& program, const std::wstring& command_line);
// The command line RunProcess uses.
std::wstring CommandLineOf(const std::wstring& program, const std::vector<std::wstring>& args);

// A named event, unique to this process and object, reset on creation.
class NamedEvent {
 public:
  NamedEvent();
  ~NamedEvent();
  NamedEvent(const NamedEvent&) = delete;
  NamedEvent& operator=(const NamedEvent&) = delete;
  const std::wstring& name() const { return name_; }
  // True when the event was set within `timeout_ms`.
  bool WaitSet(unsigned long timeout_ms) const;
  void Reset() const;

 private:
  std::wstring name_;
  void* event_;
};

// Quotes one argument so that the Microsoft C runtime parses it back unchanged.
std::wstring QuoteForCommandLine(const std::wstring& arg);

// Runs this test program again with "--child=NAME" and the args; the child runs the action
// registered under NAME (see TEST_CHILD_ACTION) and exits with its result.
ProcessResult RunChildAction(const std::string& name, const std::vector<std::wstring>& args = {});

typedef int (*ChildActionFunction)(const std::vector<std::wstring>& args);
bool RegisterChildAction(const char* name, ChildActionFunction function);
// Called from the test main: runs the child action named by argv[1], if any.
bool MaybeRunChildAction(int argc, wchar_t** argv, int* exit_code);
// For a child action: says on the action's standard output, as it was when the action began
// (a console of its own may have replaced it since), which check failed, and gives the exit code
// of a failed action (1). The test shows that text with the exit code.
int ChildCheckFailed(const std::string& what);

// A fresh, empty directory, removed with its contents on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::wstring& path() const { return path_; }
  // path() + "\" + relative.
  std::wstring Path(const std::wstring& relative) const;

 private:
  std::wstring path_;
};

void RemoveTree(const std::wstring& path);
// The names in a directory, sorted, "." and ".." left out.
std::vector<std::wstring> ListDirectory(const std::wstring& dir);
void WriteFileBytes(const std::wstring& path, const std::string& bytes);
std::string ReadFileBytes(const std::wstring& path);
std::string Utf8(const std::wstring& text);
// The text with ASCII capitals lowered, as the launcher's canonical paths have them.
std::wstring AsciiLower(std::wstring text);
// The text with every '\' turned into '/'.
std::wstring ForwardSlashes(std::wstring text);
std::wstring Wide(const std::string& utf8);

// Sets (or with `unset`, removes) an environment variable for the life of the object.
class ScopedEnv {
 public:
  ScopedEnv(const wchar_t* name, const std::wstring& value);
  explicit ScopedEnv(const wchar_t* name);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::wstring name_;
  bool had_value_;
  std::wstring old_value_;
};

// Makes `dir` the current directory for the life of the object; the one before comes back on
// destruction, also when an assertion ended the test. ok() is false when the change failed.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::wstring& dir);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;
  bool ok() const { return ok_; }

 private:
  std::wstring previous_;
  bool ok_;
};

// Writes a launcher copy at `output` with these key=value entries (UTF-8); fails the test on
// error.
void MakeLauncherCopy(const std::wstring& output,
                      const std::vector<std::pair<std::string, std::string>>& entries);

// What the recording stand-in (recorder.exe) saw. It writes its record to the file named by
// RECORDER_OUT and exits with RECORDER_EXIT (0 when unset).
struct Record {
  uint32_t pid = 0;                           // its process id
  uint32_t spawned = 0;                       // the process id of the copy it started
  uint32_t console_processes = 0;             // processes attached to its console (0: none)
  std::wstring command_line;                  // GetCommandLineW()
  std::vector<std::wstring> argv;             // as the C runtime parsed it, program name first
  std::map<std::wstring, std::wstring> env;   // the variables of interest that were set
  std::map<std::wstring, std::string> files;  // contents of files named by arguments
};
// Reads the record a recorder run wrote; fails the test when it is missing or malformed.
Record ReadRecord(const std::wstring& path);

}  // namespace testing
}  // namespace morva

// Registers a child action: TEST_CHILD_ACTION(name) { ...; return exit_code; }
#define TEST_CHILD_ACTION(name)                                                          \
  static int ChildAction_##name([[maybe_unused]] const std::vector<std::wstring>& args); \
  static const bool child_action_registered_##name =                                     \
      ::morva::testing::RegisterChildAction(#name, &ChildAction_##name);                 \
  static int ChildAction_##name([[maybe_unused]] const std::vector<std::wstring>& args)

#endif  // TEST_TEST_SUPPORT_H_
