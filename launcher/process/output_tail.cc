#include "launcher/process/output_tail.h"

#include "launcher/launcher_util.h"
#include "src/main/native/windows/number_text.h"

namespace morva {
namespace launcher {

bool OutputTail::Start(windows::ScopedKernelHandle* write_end) {
  std::wstring name = L"\\\\.\\pipe\\launcher-";
  name += windows::DecimalText(GetCurrentProcessId());
  name += L'-';
  name += MakeRandomName(10);
  pipe_read_end.Reset(CreateNamedPipeW(
      name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 4096, 0, nullptr));
  if (!pipe_read_end.IsValid()) return false;
  SECURITY_ATTRIBUTES inheritable = {sizeof(inheritable), nullptr, TRUE};
  windows::ScopedFileHandle opened(
      CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inheritable, OPEN_EXISTING, 0, nullptr));
  read_event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  stop_event.Reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  if (!opened.IsValid() || !read_event.IsValid() || !stop_event.IsValid()) return false;
  reader_thread.Reset(CreateThread(nullptr, 0, &OutputTail::Read, this, 0, nullptr));
  if (!reader_thread.IsValid()) return false;
  // Written on success alone.
  write_end->Reset(opened.Release());
  return true;
}

std::wstring OutputTail::Finish(DWORD wait_ms) {
  WaitForSingleObject(reader_thread.Get(), wait_ms);
  Stop();
  std::wstring text(tail_bytes.size(), L'\0');
  text.resize(static_cast<size_t>(MultiByteToWideChar(CP_ACP, 0, tail_bytes.data(),
                                                      static_cast<int>(tail_bytes.size()), &text[0],
                                                      static_cast<int>(text.size()))));
  // The error line's own end follows; a line feed inside gets its CR there.
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r')) text.pop_back();
  return text;
}

void OutputTail::Stop() {
  if (!reader_thread.IsValid()) return;
  SetEvent(stop_event.Get());
  WaitForSingleObject(reader_thread.Get(), INFINITE);
  reader_thread.Reset(nullptr);
}

DWORD WINAPI OutputTail::Read(void* context) {
  OutputTail* self = static_cast<OutputTail*>(context);
  const HANDLE pipe = self->pipe_read_end.Get();
  char buffer[4096];
  // The stop is looked at before every read: while writers keep the pipe fed, each read completes
  // at once and never waits on it.
  while (WaitForSingleObject(self->stop_event.Get(), 0) != WAIT_OBJECT_0) {
    OVERLAPPED overlapped = {};
    overlapped.hEvent = self->read_event.Get();
    DWORD read = 0;
    bool last = false;
    if (!ReadFile(pipe, buffer, sizeof(buffer), &read, &overlapped)) {
      // The pipe's end (every write end closed) or a failure ends the reading.
      if (GetLastError() != ERROR_IO_PENDING) break;
      const HANDLE events[2] = {self->read_event.Get(), self->stop_event.Get()};
      if (WaitForMultipleObjects(2, events, FALSE, INFINITE) != WAIT_OBJECT_0) {
        // Told to stop: a read that completed before the cancel keeps its bytes.
        CancelIoEx(pipe, &overlapped);
        last = true;
      }
      if (!GetOverlappedResult(pipe, &overlapped, &read, TRUE)) break;
    }
    self->tail_bytes.append(buffer, read);
    if (self->tail_bytes.size() > 2 * self->byte_limit) {
      self->tail_bytes.erase(0, self->tail_bytes.size() - self->byte_limit);
    }
    if (last) break;
  }
  if (self->tail_bytes.size() > self->byte_limit)
    self->tail_bytes.erase(0, self->tail_bytes.size() - self->byte_limit);
  return 0;
}

}  // namespace launcher
}  // namespace morva
