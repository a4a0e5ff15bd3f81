// A windowless copy: a copy whose image is of the Windows GUI subsystem (mklauncher --gui), for
// a target that is a windowed program. It has no console and gives its child none, starts the
// windowed interpreter where one stands beside the console one, and shows its errors in a
// message box where it has no usable standard error. A console copy never loads the user
// library.
#ifndef LAUNCHER_PROCESS_WINDOWLESS_H_
#define LAUNCHER_PROCESS_WINDOWLESS_H_

#include <windows.h>

#include <string>

namespace morva {
namespace launcher {

// True when the running launcher's own image is of the GUI subsystem; read once, by
// ReadWindowlessCopy (InitDiagnostics calls it first).
void ReadWindowlessCopy();
extern bool windowless_copy;
inline bool IsWindowlessCopy() { return windowless_copy; }

// Whether a windowless copy (`windowless`) with this standard error handle shows its error
// lines in a message box: when it has no standard error (started from the shell, not by a
// caller that redirected it). A console copy always writes them to its standard error.
bool ErrorsGoToMessageBox(bool windowless, HANDLE standard_error);

// Shows `text` (UTF-8) in an error message box, loading the user library.
void ShowErrorBox(const std::string& text);

// The windowed form of a console interpreter: `program` when its name is python.exe or
// java.exe and pythonw.exe or javaw.exe stands beside it, that one; else `program`.
std::wstring WindowedInterpreter(const std::wstring& program);

// What a windowless copy does once its child has started: it takes its one message, which ends
// the start feedback cursor that Windows shows for a starting windowed program (it would spin
// over the target's own window), and it takes a shutdown level below its child's, so that the
// end of a session ends the child first (its job would end the child with the launcher).
void SettleWindowlessCopy();

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_PROCESS_WINDOWLESS_H_
