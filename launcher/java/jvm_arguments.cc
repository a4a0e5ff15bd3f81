#include "launcher/java/jvm_arguments.h"

#include "src/main/native/windows/path_text.h"

namespace morva {
namespace launcher {

std::vector<std::wstring> JvmFlagsOf(const std::wstring& list, wchar_t separator) {
  std::vector<std::wstring> flags;
  for (std::wstring& flag : windows::SplitText(list, separator)) {
    if (!flag.empty()) flags.push_back(std::move(flag));
  }
  return flags;
}

std::vector<std::wstring> JvmArgumentList(const JvmArgumentParts& parts) {
  std::vector<std::wstring> arguments = {L"-classpath", parts.classpath};
  if (!parts.debug_agent.empty()) arguments.push_back(parts.debug_agent);
  for (std::wstring& flag : JvmFlagsOf(parts.environment_flags, L' ')) arguments.push_back(flag);
  for (std::wstring& flag : JvmFlagsOf(parts.launch_data_flags, L'\t')) arguments.push_back(flag);
  if (!parts.tmpdir.empty()) arguments.push_back(L"-Djava.io.tmpdir=" + parts.tmpdir);
  for (const std::wstring& flag : parts.command_line_flags) arguments.push_back(flag);
  if (!parts.main_advice.empty()) arguments.push_back(parts.main_advice);
  arguments.push_back(parts.start_class);
  for (const std::wstring& argument : parts.program_arguments) arguments.push_back(argument);
  return arguments;
}

}  // namespace launcher
}  // namespace morva
