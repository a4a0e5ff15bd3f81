/*
 * Holds the table of launch data keys and the lookups over it. A rule names its binary type by
 * number, which LaunchKeyRule::binary_type() turns into a name from kBinaryTypes, so the two
 * tables must change together. Callers pass type names, and matching is by text.
 */
#include "launcher/launch_keys.h"

#include <cstring>

namespace morva {
namespace launcher {
namespace {

// The rules' type numbers: 1 + the index in kBinaryTypes.
constexpr uint8_t kEvery = 0;
constexpr uint8_t kBash = 1;
constexpr uint8_t kPython = 2;
constexpr uint8_t kJava = 3;

}  // namespace

// Order matters: FirstMissingLaunchKey reports the first gap it meets. A Python copy needs
// use_zip_file only when python_file_short_path is missing or empty.
const LaunchKeyRule kLaunchKeyRules[] = {
    {"binary_type", nullptr, kEvery, KeyNeed::kRequired},
    {"workspace_name", nullptr, kEvery, KeyNeed::kRequired},
    {"symlink_runfiles_enabled", nullptr, kEvery, KeyNeed::kRequired},
    {"bash_bin_path", nullptr, kBash, KeyNeed::kRequired},
    {"bash_file_rlocationpath", nullptr, kBash, KeyNeed::kRequired},
    {"python_bin_path", nullptr, kPython, KeyNeed::kRequired},
    {"python_file_short_path", nullptr, kPython, KeyNeed::kOptional},
    {"use_zip_file", "python_file_short_path", kPython, KeyNeed::kRequiredUnless},
    {"java_bin_path", nullptr, kJava, KeyNeed::kRequired},
    {"java_start_class", nullptr, kJava, KeyNeed::kRequiredForTarget},
    {"classpath", nullptr, kJava, KeyNeed::kRequiredForTarget},
    {"jvm_flags", nullptr, kJava, KeyNeed::kRequiredForTarget},
    {"jar_bin_path", nullptr, kJava, KeyNeed::kOptional},
};
// Counted here because the header declares the array without its length.
const size_t kLaunchKeyRuleCount = sizeof(kLaunchKeyRules) / sizeof(kLaunchKeyRules[0]);

// Position gives the type number: kPython is 2, so its rules read index 1, "Python".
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
    // Type 0 is tested first because binary_type() is then nullptr, which strcmp must not get.
    // Asking for "classpath" with "Bash" finds no rule.
    if ((rule.type == 0 || SameText(rule.binary_type(), binary_type)) && SameText(rule.key, key)) {
      return &rule;
    }
  }
  return nullptr;
}

}  // namespace launcher
}  // namespace morva
