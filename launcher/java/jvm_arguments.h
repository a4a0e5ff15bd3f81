// The JVM's argument list as a rule of text, without a Windows header: what the Java launcher
// gathered (the classpath by its route, the debug agent, the flags of the environment, the launch
// data and the command line, the temporary directory, the main class and the program's
// arguments), in the order the JVM reads them.
#ifndef LAUNCHER_JAVA_JVM_ARGUMENTS_H_
#define LAUNCHER_JAVA_JVM_ARGUMENTS_H_

#include <string>
#include <vector>

namespace morva {
namespace launcher {

// The JVM flags in a list: the pieces between separators, without the empty ones. A JVM flag is
// never empty, and the JVM would take an empty argument for its main class.
std::vector<std::wstring> JvmFlagsOf(const std::wstring& list, wchar_t separator);

struct JvmArgumentParts {
  std::wstring classpath;                        // the classpath argument, as its route gives it
  std::wstring debug_agent;                      // empty: none
  std::wstring environment_flags;                // $JVM_FLAGS, separated by blanks
  std::wstring launch_data_flags;                // the launch data's jvm_flags, separated by TABs
  std::wstring tmpdir;                           // empty: none; else the JVM's java.io.tmpdir
  std::vector<std::wstring> command_line_flags;  // --jvm_flag= and --jvm_flags=, in order
  std::wstring main_advice;                      // empty: none
  std::wstring start_class;
  std::vector<std::wstring> program_arguments;
};

// "-classpath" and the classpath, the debug agent, the environment's flags, the launch data's
// flags, "-Djava.io.tmpdir=", the command line's flags, the main advice, the main class and the
// program's arguments: none of the flag lists gives an empty argument.
std::vector<std::wstring> JvmArgumentList(const JvmArgumentParts& parts);

}  // namespace launcher
}  // namespace morva

#endif  // LAUNCHER_JAVA_JVM_ARGUMENTS_H_
