#include "launcher/launch_keys.h"

#include <cstring>

namespace morva {
namespace launcher {

const LaunchKeyRule kLaunchKeyRules[] = {
    {nullptr, "binary_type", KeyNeed::kRequired, nullptr},
    {nullptr, "workspace_name", KeyNeed::kRequired, nullptr},
    {nullptr, "symlink_runfiles_enabled", KeyNeed::kRequired, nullptr},
    {"Bash", "bash_bin_path", KeyNeed::kRequired, nullptr},
    {"Bash", "bash_file_rlocationpath", KeyNeed::kRequired, nullptr},
    {"Python", "python_bin_path", KeyNeed::kRequired, nullptr},
    {"Python", "python_file_short_path", KeyNeed::kOptional, nullptr},
    {"Python", "use_zip_file", KeyNeed::kRequiredUnless, "python_file_short_path"},
    {"Java", "java_bin_path", KeyNeed::kRequired, nullptr},
    {"Java", "java_start_class", KeyNeed::kRequiredForTarget, nullptr},
    {"Java", "classpath", KeyNeed::kRequiredForTarget, nullptr},
    {"Java", "jvm_flags", KeyNeed::kRequiredForTarget, nullptr},
    {"Java", "jar_bin_path", KeyNeed::kOptional, nullptr},
};
const size_t kLaunchKeyRuleCount = sizeof(kLaunchKeyRules) / sizeof(kLaunchKeyRules[0]);

const char* const kBinaryTypes[] = {"Bash", "Python", "Java"};
const size_t kBinaryTypeCount = sizeof(kBinaryTypes) / sizeof(kBinaryTypes[0]);

bool SameText(const char* a, const char* b) { return strcmp(a, b) == 0; }

bool IsBinaryType(const char* type) {
  for (size_t i = 0; i < kBinaryTypeCount; ++i) {
    if (SameText(kBinaryTypes[i], type)) return true;
  }
  return false;
}

const LaunchKeyRule* FindLaunchKeyRule(const char* binary_type, const char* key) {
  for (size_t i = 0; i < kLaunchKeyRuleCount; ++i) {
    const LaunchKeyRule& rule = kLaunchKeyRules[i];
    if ((rule.binary_type == nullptr || SameText(rule.binary_type, binary_type)) &&
        SameText(rule.key, key)) {
      return &rule;
    }
  }
  return nullptr;
}

}  // namespace launcher
}  // namespace morva
