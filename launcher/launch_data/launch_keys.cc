#include "launcher/launch_data/launch_keys.h"

#include <cstring>

namespace morva {
namespace launcher {
namespace {

// The rules' type numbers: 1 + the BinaryType.
constexpr uint8_t kEvery = 0;
constexpr uint8_t kBash = 1 + static_cast<uint8_t>(BinaryType::kBash);
constexpr uint8_t kPython = 1 + static_cast<uint8_t>(BinaryType::kPython);
constexpr uint8_t kJava = 1 + static_cast<uint8_t>(BinaryType::kJava);

}  // namespace

const LaunchKeyRule kLaunchKeyRules[] = {
    {"binary_type", nullptr, kEvery, KeyNeed::kRequired, KeyValue::kText},
    {"workspace_name", nullptr, kEvery, KeyNeed::kRequired, KeyValue::kName},
    {"symlink_runfiles_enabled", nullptr, kEvery, KeyNeed::kRequired, KeyValue::kBoolean},
    {"bash_bin_path", nullptr, kBash, KeyNeed::kRequired, KeyValue::kPath},
    {"bash_file_rlocationpath", nullptr, kBash, KeyNeed::kRequired, KeyValue::kPath},
    {"python_bin_path", nullptr, kPython, KeyNeed::kRequired, KeyValue::kPath},
    {"python_file_short_path", nullptr, kPython, KeyNeed::kOptional, KeyValue::kOptionalPath},
    {"use_zip_file", "python_file_short_path", kPython, KeyNeed::kRequiredUnless,
     KeyValue::kBoolean},
    {"java_bin_path", nullptr, kJava, KeyNeed::kRequired, KeyValue::kPath},
    {"java_start_class", nullptr, kJava, KeyNeed::kRequiredForTarget, KeyValue::kText},
    {"classpath", nullptr, kJava, KeyNeed::kRequiredForTarget, KeyValue::kList},
    {"jvm_flags", nullptr, kJava, KeyNeed::kRequiredForTarget, KeyValue::kList},
    {"jar_bin_path", nullptr, kJava, KeyNeed::kOptional, KeyValue::kOptionalPath},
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
    if ((rule.type == 0 || SameText(rule.binary_type(), binary_type)) && SameText(rule.key, key)) {
      return &rule;
    }
  }
  return nullptr;
}

const char* RefusedValueReason(KeyValue kind, const char* value, size_t size) {
  const auto blank = [](char c) { return c == ' ' || c == '\t'; };
  switch (kind) {
    case KeyValue::kText:
    case KeyValue::kList:
      return nullptr;
    case KeyValue::kBoolean:
      return size == 1 && (value[0] == '0' || value[0] == '1')
                 ? nullptr
                 : "is neither 0 nor 1: the launcher reads anything but 1 as 0";
    case KeyValue::kName:
      return size == 0 ? "is empty: it names the workspace" : nullptr;
    case KeyValue::kPath:
      if (size == 0) return "is empty: it names a program or a file";
      break;
    case KeyValue::kOptionalPath:
      if (size == 0) return nullptr;
      break;
  }
  return blank(value[0]) || blank(value[size - 1])
             ? "begins or ends with a blank, which the launcher would take as part of the path"
             : nullptr;
}

}  // namespace launcher
}  // namespace morva
