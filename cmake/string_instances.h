// Included first in every source of the launcher and its libraries (GCC's libstdc++ only).
//
// libstdc++ declares its std::string and std::wstring instances extern, so a program links the
// library's whole precompiled instance, built with exception tables that pull in the unwinder
// and the thread library. The value -1 is the library's own switch that lifts those
// declarations for basic_string alone: each object then instantiates just the members it uses,
// without exception tables, and the linker drops the rest.
#ifndef CMAKE_STRING_INSTANCES_H_
#define CMAKE_STRING_INSTANCES_H_
#include <bits/c++config.h>
#undef _GLIBCXX_EXTERN_TEMPLATE
#define _GLIBCXX_EXTERN_TEMPLATE -1
// The texts of the containers' length and range errors are never shown (the launcher's
// handlers end the process without them), and each object would carry its own copies: every
// such text is this one empty, writable array, which the compiler cannot read as a format.
namespace std {
inline char __launcher_no_message[1];
}
#undef __N
#define __N(msgid) std::__launcher_no_message
#endif  // CMAKE_STRING_INSTANCES_H_
