// The end of what a child writes into a pipe, read while the child runs.
#ifndef LAUNCHER_PROCESS_OUTPUT_TAIL_H_
#define LAUNCHER_PROCESS_OUTPUT_TAIL_H_

#include <windows.h>

#include <string>

#include "src/main/native/windows/scoped_handle.h"

namespace morva {
namespace launcher {

// What a child writes into a pipe, its last `limit` bytes, read by a thread of its own while the
// child runs (a child that fills the pipe would otherwise wait for ever). The pipe is a named
// one, read overlapped, so that the reader ends for certain when it is told to: a process that
// the child left holding the write end cannot keep it.
class OutputTail {
 public:
  explicit OutputTail(size_t limit) : byte_limit(limit) {}
  OutputTail(const OutputTail&) = delete;
  OutputTail& operator=(const OutputTail&) = delete;
  ~OutputTail() { Stop(); }

  // The pipe and its reader; false when the system refuses either, *write_end then holding
  // nothing. `write_end` is inheritable.
  bool Start(windows::ScopedKernelHandle* write_end);
  // The text once the child has ended and the caller's write end is closed, decoded from the
  // ANSI code page, without its last line end. The pipe ends when the last write end closes; a
  // process that the child left holding one is waited for `wait_ms` at most.
  std::wstring Finish(DWORD wait_ms = 2000);

 private:
  // Tells the reader to end and waits for it: its reads wait on the stop event too, so it ends
  // at once, and touches nothing of this object afterwards.
  void Stop();
  static DWORD WINAPI Read(void* context);

  const size_t byte_limit;
  windows::ScopedFileHandle pipe_read_end;
  windows::ScopedKernelHandle read_event;
  windows::ScopedKernelHandle stop_event;
  windows::ScopedKernelHandle reader_thread;
  std::string tail_bytes;
};

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_PROCESS_OUTPUT_TAIL_H_
